#pragma once
#include <string_view>

// The category letter of a wire product id: 'A' to 'X' by the id's range, 'z' for 0 and for ids
// from 3800 up.
char CategoryFromProductId(unsigned id);

// The number of a "PRODUCT ID:n" text that starts at "PRODUCT" (blanks may stand before "ID:" and
// before the number); 0 when the text does not read so.
unsigned ScanProductId(std::string_view text);
