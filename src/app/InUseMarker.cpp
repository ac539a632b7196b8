#include "app/InUseMarker.h"

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/HostName.h"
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

void MarkInUse(const std::string& markerPath) {
    const std::string nativePath = platform::ToNativePath(markerPath);
    platform::File marker;
    if (marker.Open(nativePath, platform::File::WriteOnly | platform::File::Truncate | platform::File::NoFollow)) {
        const std::string id = std::to_string(platform::CurrentProcessId()) + "\n";
        marker.Write(id.data(), id.size());
        marker.Close();
    }
    platform::SetReadOnly(nativePath, true);
}

long InUseMarkerProcessId(const std::string& markerPath) {
    platform::File marker;
    if (!marker.Open(platform::ToNativePath(markerPath), platform::File::ReadOnly | platform::File::NoFollow))
        return 0;
    char text[24] = {};
    const std::int64_t n = marker.Read(text, sizeof text - 1);
    long id = 0;
    for (std::int64_t i = 0; i < n && text[i] >= '0' && text[i] <= '9' && id < 100000000; ++i)
        id = id * 10 + (text[i] - '0');
    return id;
}

void ReleaseInUseMarker(const std::string& baseDir) {
    platform::SetReadOnly(platform::ToNativePath(InUseMarkerPath(baseDir)), false);
}
