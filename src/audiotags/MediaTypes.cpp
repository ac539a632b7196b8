/*
 * Sorts media by extension, names their side files, matches file times loosely, and converts
 * between sample or frame counts and microseconds. The conversions multiply in 128 bits and
 * saturate to int64, so the product cannot overflow before the division.
 */
#include "audiotags/MediaTypes.h"

#include "platform/FileSystem.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace {

constexpr std::array<const char*, 10> kCompressedMedia = {"mp1", "mp2", "mp3", "mp4", "3gp",
                                                           "AIFF", "OGG", "mpg", "avi", "mov"};
constexpr std::array<const char*, 9> kAudioFiles = {"wav", "rpl", "rot", "mp1", "mp2", "mp3", "3gp", "AIFF", "OGG"};

// One leading '.' is dropped, so ".MP3" and "mp3" both match the entry "mp3".
template <std::size_t N>
bool IsListed(std::string extension, const std::array<const char*, N>& list) {
    if (!extension.empty() && extension.front() == '.')
        extension.erase(0, 1);
    return std::any_of(list.begin(), list.end(), [&](const char* e) { return platform::EqualsNoCase(extension, e); });
}

std::int64_t Saturated(__int128 value) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    return value > kMax ? kMax : value < kMin ? kMin : static_cast<std::int64_t>(value);
}

} // namespace

bool IsCompressedMediaExtension(const std::string& extension) { return IsListed(extension, kCompressedMedia); }

bool IsAudioFileExtension(const std::string& extension) { return IsListed(extension, kAudioFiles); }

// Example: "song.mp3" gives ".mp3". The dot is kept here and stripped later by IsListed.
std::string MediaExtensionOf(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot);
}

// Examples: "a/song.wav" gives "a/song.mtx", ".cfg" gives ".cfg.mtx" and "notes" gives
// "notes.mtx".
std::string SidecarPathFor(const std::string& mediaPath) {
    const std::size_t dot = mediaPath.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return mediaPath + ".mtx";
    return mediaPath.substr(0, dot) + ".mtx";
}

bool TimesMatch(std::time_t a, std::time_t b) {
    // Example: a = 1000 and b = 4601 fail with no shift, but match with the 3600 shift at distance
    // 1.
    for (std::time_t shift : {0, 3600, -3600, 1800, -1800}) {
        const std::time_t distance = b - (a + shift);
        if (distance >= -1 && distance <= 1)
            return true;
    }
    return false;
}

bool FileTimeMatches(const std::string& path, std::time_t time, bool missingFails) {
    const auto info = platform::StatPath(platform::ToNativePath(path));
    if (!info)
        return !missingFails;
    return TimesMatch(info->modified, time);
}

std::int64_t SamplesToMicroseconds(std::int64_t count, std::int64_t rate) {
    if (count == 0 || rate == 0)
        return 0;
    // Example: 2997 frames at 29970 give 100000 + 1 = 100001, and the remainder 1 snaps the result
    // to 100000. A value of 1999990 has remainder 990, which lies within 32 of the next second, so
    // it becomes 2000000.
    std::int64_t value = Saturated(static_cast<__int128>(count) * 1000000 / rate + 1);
    // The +1 and the truncation leave whole seconds a little off; put them back on the second.
    const std::int64_t rest = value % 1000;
    if (rest >= -32 && rest <= 32)
        value -= rest;
    else if (rest >= 1000 - 32)
        value += 1000 - rest;
    else if (rest <= -(1000 - 32))
        value -= 1000 + rest;
    return value;
}

std::int64_t MicrosecondsToSamples(std::int64_t value, std::int64_t rate) {
    if (rate == 0)
        return 0;
    // The +1 makes up for truncation: 100000 at 29970 gives 100001 * 29970 / 1000000 = 2997
    // frames.
    return Saturated((static_cast<__int128>(value) + 1) * rate / 1000000);
}
