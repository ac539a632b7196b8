#include "app/InUseMarker.h"

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"

std::string InUseMarkerPath(const std::string& baseDir) { return baseDir + "$inuse.dat"; }

std::optional<bool> FindOrCreateInUseMarker(const std::string& markerPath) {
    const std::string nativePath = platform::ToNativePath(markerPath);
    auto status = platform::StatPath(nativePath);
    if (!status) {
        // A dangling link must not make us create a file somewhere else.
        platform::File marker;
        marker.Open(nativePath, platform::File::ReadWrite | platform::File::Create | platform::File::NoFollow, 0644);
        marker.Close();
        status = platform::StatPath(nativePath);
    }
    if (!status)
        return std::nullopt;
    return status->isReadOnly;
}

void MarkInUse(const std::string& markerPath) { platform::SetReadOnly(platform::ToNativePath(markerPath), true); }

void ReleaseInUseMarker(const std::string& baseDir) {
    platform::SetReadOnly(platform::ToNativePath(InUseMarkerPath(baseDir)), false);
}
