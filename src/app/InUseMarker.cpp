/*
 * Manages the single-instance marker through its read-only bit and its one line of text.
 * FindOrCreateInUseMarker reports the bit, creating an empty file when none exists. MarkInUse
 * writes "PID HOST" and then sets the bit, and ReleaseInUseMarker clears the bit. ReadMarkerHolder
 * parses that line so a second station can name the holder or learn that the holder no longer runs
 * here. Every open passes NoFollow.
 */
#include "app/InUseMarker.h"

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/HostName.h"
#include "platform/NativePath.h"
#include "platform/Process.h"

#include <algorithm>
#include <cstring>

namespace {

struct MarkerHolder {
    long processId = 0;
    std::string host;  // empty when the marker names none
};

// "PID" or "PID HOST", up to the line end.
MarkerHolder ReadMarkerHolder(const std::string& markerPath) {
    MarkerHolder holder;
    platform::File marker;
    if (!marker.Open(platform::ToNativePath(markerPath), platform::File::ReadOnly | platform::File::NoFollow))
        return holder;
    // The buffer is zeroed and read one byte short, so the text always ends in a terminator for
    // strcspn. A failed read counts as 0 bytes.
    char text[320] = {};
    const std::int64_t n = std::max<std::int64_t>(0, marker.Read(text, sizeof text - 1));
    std::int64_t i = 0;
    // Digits stop being added once the value reaches 100000000, so a long run of digits cannot
    // overflow. "1234 newsroom1\r\n" gives 1234.
    for (; i < n && text[i] >= '0' && text[i] <= '9' && holder.processId < 100000000; ++i)
        holder.processId = holder.processId * 10 + (text[i] - '0');
    // A host is taken only after exactly one space following the digits, up to CR, LF or the end:
    // "newsroom1" in the example above.
    if (i < n && text[i] == ' ')
        holder.host.assign(text + i + 1, std::strcspn(text + i + 1, "\r\n"));
    return holder;
}

} // namespace

std::string InUseMarkerPath(const std::string& baseDir) { return baseDir + "$inuse.dat"; }

std::optional<bool> FindOrCreateInUseMarker(const std::string& markerPath) {
    const std::string nativePath = platform::ToNativePath(markerPath);
    auto status = platform::StatPath(nativePath);
    if (!status) {
        // A dangling link must not make us create a file somewhere else.
        platform::File marker;
        // The open's result is not checked; the second StatPath alone decides whether the marker
        // now exists.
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
    // The read-only bit is set below even when this write fails.
    if (marker.Open(nativePath, platform::File::WriteOnly | platform::File::Truncate | platform::File::NoFollow)) {
        const std::string id = std::to_string(platform::CurrentProcessId()) + " " +
                               platform::HostName().value_or(std::string()) + "\n";
        marker.Write(id.data(), id.size());
        marker.Close();
    }
    platform::SetReadOnly(nativePath, true);
}

long InUseMarkerProcessId(const std::string& markerPath) { return ReadMarkerHolder(markerPath).processId; }

std::optional<long> InUseMarkerHolderGone(const std::string& markerPath) {
    const MarkerHolder holder = ReadMarkerHolder(markerPath);
    const std::optional<std::string> here = platform::HostName();
    // A gone holder needs a nonzero id, a host that matches this computer's name, and a process
    // with that id that no longer runs; any other case gives nothing.
    if (holder.processId <= 0 || holder.host.empty() || !here || holder.host != *here ||
        platform::ProcessRuns(holder.processId))
        return std::nullopt;
    return holder.processId;
}

void ReleaseInUseMarker(const std::string& baseDir) {
    platform::SetReadOnly(platform::ToNativePath(InUseMarkerPath(baseDir)), false);
}
