#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

#include "parsers/Slug.h"
#include "wirefile/WireFormat.h"

class CWireService;

// Reading helpers the wire parsers share. Every one stays inside the text it is given, so a rule
// that looks at a fixed place never reads an earlier story's bytes left in the buffer.

// The story exactly as long as it is.
std::string_view StoryView(const CWireService& service);

// The part of a fixed field that lies inside the text.
std::string_view FieldAt(std::string_view text, std::size_t pos, std::size_t length);

// The character at pos, or zero past the text's end (a story holds no zero bytes).
inline char CharAt(std::string_view text, std::size_t pos) { return pos < text.size() ? text[pos] : '\0'; }

// Cut at the first CR or LF that follows a character other than CR and LF; leading line ends stay.
std::string_view CutAtLineEndAfterText(std::string_view text);
// Cut at the first CR or LF.
std::string_view CutAtLineEnd(std::string_view text);
// The field of `length` characters at pos, cut as CutAtLineEndAfterText does.
std::string_view LineField(std::string_view text, std::size_t pos, std::size_t length);

// The first position at or after pos that holds none of `chars` (the text's size when none).
std::size_t SkipChars(std::string_view text, std::size_t pos, std::string_view chars);

// The lines of a text split at CR and LF, empty ones left out, with their offsets in the text.
struct TextLine {
    std::size_t pos;
    std::string_view text;
};
std::vector<TextLine> SplitLines(std::string_view text, std::size_t maxLines);

// One of the priority letters "fburdsaw".
inline bool IsPriorityLetter(char c) { return std::string_view("fburdsaw").find(c) != std::string_view::npos; }

// A name and the letter it stands for, in the tables of names some wires send.
struct tagNamedLetter {
    char letter;
    const char* name;
};
// The letter of the first row whose name equals `name` ignoring case; 'z' when none does.
char LetterFromName(const tagNamedLetter* table, std::size_t rows, std::string_view name);
template <std::size_t N>
char LetterFromName(const tagNamedLetter (&table)[N], std::string_view name) {
    return LetterFromName(table, N, name);
}

// The slug field: at most 24 characters of value, the rest zeros.
void SetSlug(tagStoryHeader& header, std::string_view value);
