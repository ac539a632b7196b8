/*
 * Writes and reads the fixed 24-character slug buffer, always ending it with a terminator.
 */
#include "parsers/Slug.h"

#include <algorithm>
#include <cstring>

void SetSlug(char* slug, std::string_view value) {
    // The value may be the slug's own text.
    char copy[kSlugChars];
    const std::size_t length = value.copy(copy, kSlugChars);
    // Clears all 25 bytes, so text shorter than 24 characters is padded with zeros and always
    // terminated.
    std::memset(slug, 0, kSlugChars + 1);
    std::memcpy(slug, copy, length);
}

void AppendToSlug(char* slug, std::string_view value) {
    const std::size_t length = SlugText(slug).size();
    value.copy(slug + length, kSlugChars - length);
    // The terminator goes at the smaller of 24 and the old length plus the value's length.
    // Appending "ABCDE" to a 22-character slug keeps "AB" and puts the zero at index 24.
    slug[std::min(kSlugChars, length + value.size())] = '\0';
}

std::string_view SlugText(const char* slug) {
    return std::string_view(slug, static_cast<std::size_t>(std::find(slug, slug + kSlugChars, '\0') - slug));
}
