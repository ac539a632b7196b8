#pragma once
#include <cstddef>
#include <string_view>

// The story header's slug: at most 24 characters and a terminator.
inline constexpr std::size_t kSlugChars = 24;

// Replaces the slug with the first 24 characters of value, which may be the slug's own text.
void SetSlug(char* slug, std::string_view value);
// Appends to the slug's text, as far as the 24 characters reach.
void AppendToSlug(char* slug, std::string_view value);
// The slug's text.
std::string_view SlugText(const char* slug);
