#pragma once
#include <cstddef>
#include <string>

// Named entity references ("&amp;", "&mdash;", "&eacute;" ...) become their single Windows-1252
// byte, in one pass: a byte that decoding produced is never decoded again. Numeric references,
// unknown names, names in another case and an '&' without a ';' within the next 19 bytes stay.
//
// The buffer holds `length` bytes and one more; every position from the decoded length up to
// `length` is set to zero. Returns the decoded length.
std::size_t DecodeHtmlEntitiesInPlace(char* buffer, std::size_t length);
void DecodeHtmlEntities(std::string& text);
