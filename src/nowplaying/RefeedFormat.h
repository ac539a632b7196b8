#pragma once
#include <string>
#include <string_view>

#include "capture/Refeed.h"

class CWireService;

// The text one refeed target sends for the service's current story, in `format`: a line, a
// record, an XML document or a song-report URL built from the service's now-playing fields, or
// (None, Same and unknown numbers) the raw input up to its first zero byte. A URL target passes
// its record; the others pass none. Values put into URLs are percent-encoded (escapes already in
// them stay), "]]>" inside a CDATA value is split, and numbers saturate instead of wrapping.
std::string FormatRefeed(const CWireService& service, int format, const tagURL_REFEED_STRUCT* record,
                         std::string_view rawBlock);

// The title or artist of a display line: %XX decoded, cut to 50 bytes, and every byte but ASCII
// letters, digits, ',', '-' and blanks made a blank.
std::string CleanDisplayText(std::string_view text);
