#pragma once
#include <QString>

#include <string_view>

namespace gui {

// Feed and settings text is Windows-1252: 0x80-0x9F are the code page's punctuation and letters
// (its five unassigned bytes keep their C1 code points), every other byte is its Latin-1 character.
QString FromWindows1252(std::string_view bytes);

} // namespace gui
