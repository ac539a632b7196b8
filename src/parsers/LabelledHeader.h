#pragma once
#include <cstddef>
#include <string_view>

#include "parsers/StoryText.h"

// What the labelled-header wires share: the names their "CATEGORY:" and "PRIORITY:" lines carry,
// and the reading of a label's value.

extern const tagNamedLetter g_CategoryNames[26];
extern const tagNamedLetter g_PriorityNames[9];

inline constexpr std::string_view kHeadline = "HEADLINE:";
inline constexpr std::string_view kCategory = "CATEGORY:";
inline constexpr std::string_view kPriority = "PRIORITY:";
inline constexpr std::size_t kLabelNameChars = 29;

// The value after the label that starts at labelPos: blanks skipped, at most `length` characters,
// cut at the first line end that follows other text.
std::string_view LabelValue(std::string_view text, std::size_t labelPos, std::string_view label, std::size_t length);
