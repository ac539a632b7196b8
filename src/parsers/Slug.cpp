#include "parsers/Slug.h"

#include <algorithm>
#include <cstring>

void SetSlug(char* slug, std::string_view value) {
    std::memset(slug, 0, kSlugChars + 1);
    value.copy(slug, kSlugChars);
}

void AppendToSlug(char* slug, std::string_view value) {
    const std::size_t length = SlugText(slug).size();
    value.copy(slug + length, kSlugChars - length);
    slug[std::min(kSlugChars, length + value.size())] = '\0';
}

std::string_view SlugText(const char* slug) {
    return std::string_view(slug, static_cast<std::size_t>(std::find(slug, slug + kSlugChars, '\0') - slug));
}
