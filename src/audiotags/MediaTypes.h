#pragma once
#include <cstdint>
#include <ctime>
#include <string>

// Media that keep their tag in a side file instead of a WAV chunk. One leading '.' is ignored;
// letters compare ignoring ASCII case.
bool IsCompressedMediaExtension(const std::string& extension);
// Audio whose side file ReadHeader brings up to date.
bool IsAudioFileExtension(const std::string& extension);

// The part of a path from its last '.'; the whole path when it has none.
std::string MediaExtensionOf(const std::string& path);

// The ".mtx" side file of a media path: the path up to its last '.' (even one in a folder name),
// or the whole path when it has no '.' or only a leading one. Playout systems look for it there.
std::string SidecarPathFor(const std::string& mediaPath);

// b lies within a second of a, or of a shifted by half an hour or an hour either way: copies and
// clock changes move file times by that much.
bool TimesMatch(std::time_t a, std::time_t b);
// TimesMatch with the file's modification time; a missing file matches unless missingFails.
bool FileTimeMatches(const std::string& path, std::time_t time, bool missingFails);

// Between a count and microseconds at `rate` per second; with frames and frames per 1000 seconds,
// between frames and milliseconds. A rate of 0 gives 0. Results beyond 64 bits saturate.
std::int64_t SamplesToMicroseconds(std::int64_t count, std::int64_t rate);
std::int64_t MicrosecondsToSamples(std::int64_t value, std::int64_t rate);
