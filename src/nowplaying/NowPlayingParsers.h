#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/Refeed.h"

// The now-playing messages of the automation systems, each into the refeed fields. The parse
// frame of the service calls them with the story's bytes and turns the verdict into its own way
// out; a message that fails a rule is rejected (106 to 109) or dropped (111 to 115).
enum class NowPlayingVerdict { Keep, Reject, Drop };

// (0-based offset, length) of each of the fifteen fields in a fixed-column record; an offset
// below 0 or a length of 0 leaves the field out.
using RefeedColumns = std::array<std::pair<int, int>, tagRefeedFields::kFieldCount>;

// The value after the first occurrence of name: from one byte past it to the next '&', or to the
// end. The lookup is literal: "&artist" also finds "&artistid". Empty when name does not occur.
std::string GetQueryValue(std::string_view text, std::string_view name);

// 106: "DM" and six '&' parameters: Artist, Description, Album, Length In Seconds. storyStart is
// where "DM" stands (0 when it leads the text).
NowPlayingVerdict ParseQueryLine(std::string_view text, tagRefeedFields& fields, std::size_t& storyStart);

// 107: "N;0" or "N;1", N from 1 to 100, turns the capture of the service of "Service%u" N off or
// on. Only reads the line: the caller switches the service.
struct CaptureSwitch {
    int serviceNumber = 0;
    bool enabled = false;
};
NowPlayingVerdict ParseCaptureSwitch(std::string_view text, CaptureSwitch& out);

// 108: nine '~'-separated fields: Description, Artist, Length In Seconds, Category, Album, Year,
// ISRC, Label, Tag1 (to the end of the text).
NowPlayingVerdict ParseTildeRecord(std::string_view text, tagRefeedFields& fields);

// 109: "CurrentEvent:" then Category, File, Description, Artist separated by ','. A non-empty
// include list drops a Category it does not name (any case).
NowPlayingVerdict ParseEventLine(std::string_view text, tagRefeedFields& fields, std::size_t& storyStart,
                                 const std::vector<std::string>& include);

// 111: the configured columns, trimmed; Length In Seconds "h:m:s" becomes seconds. The include
// list as for 109, else the exclude list drops a Category it names.
NowPlayingVerdict ParseFixedColumns(std::string_view text, tagRefeedFields& fields, const RefeedColumns& columns,
                                    const std::vector<std::string>& include, const std::vector<std::string>& exclude);

// 113, 114: "title;artist".
NowPlayingVerdict ParseTitleArtist(std::string_view text, tagRefeedFields& fields);

// 115: title, artist, album and length separated by tabs, ended by CR.
NowPlayingVerdict ParseTabLine(std::string_view text, tagRefeedFields& fields);
