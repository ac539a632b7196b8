#pragma once
// Story markup of about the size asked for, in shapes made of the same pieces: flat, each piece's
// division and paragraph closed before the next piece; nested, each piece opening a division and a
// paragraph that close only at the end of the page; or bare divisions nested all the way down, as
// some sites' item pages nest them thousands deep. Header-only, for the tests and the benchmarks.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace testsupport {

enum class PageShape { Flat, Nested, BareDivisions };

inline std::string ShapedPage(std::size_t size, PageShape shape, std::uint32_t seed = 1) {
    if (shape == PageShape::BareDivisions) {
        const std::size_t depth = size * 8 / 93;  // 93 bytes for every eight levels
        std::string page;
        page.reserve(size);
        for (std::size_t i = 0; i < depth; ++i)
            page += i % 8 == 0 ? "<div>Text\n" : "<div>";
        for (std::size_t i = 0; i < depth; ++i)
            page += "</div>";
        return page;
    }
    std::uint32_t state = seed * 2654435761u + 1;
    auto next = [&state](std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    static const char* const kWords[] = {"council", "voted", "to",  "approve", "the",   "budget", "after",
                                         "hours",   "of",    "debate", "residents", "said", "taxes", "roads"};
    auto words = [&] {
        std::string s = "The";
        for (std::uint32_t i = 0, n = 4 + next(8); i < n; ++i) {
            s += ' ';
            s += kWords[next(std::size(kWords))];
        }
        return s;
    };

    static const char* const kClose = "</p></div>\n";
    std::string page;
    std::size_t depth = 0;
    while (page.size() + depth * 11 < size) {
        page += "<div class=\"wrap\"><p class=\"para\">" + words();
        switch (next(6)) {
        case 0:
            page += " <a href=\"https://valley.example/story-" + std::to_string(next(999)) + ".html\">more</a>";
            break;
        case 1:
            page += " <a href=\"https://media.valley.example/clip" + std::to_string(next(99)) + ".mp3\">audio</a>";
            break;
        case 2:
            page += "<span class=\"s\">aside</span> \xE2\x80\x9Cquoted\xE2\x80\x9D &#8212; caf&eacute;";
            break;
        case 3:
            page += "<ul><li>item</li><li>" + words() + "</li></ul>";
            break;
        case 4:
            page += "<img src=\"/p.jpg\" /><iframe href=\"https://player.example/v/1\">video</iframe>";
            break;
        default:
            page += "<br />\n<p>" + words() + "</p>";
            break;
        }
        page += ".\n";
        if (shape == PageShape::Nested)
            ++depth;
        else
            page += kClose;
    }
    for (; depth > 0; --depth)
        page += kClose;
    return page;
}

} // namespace testsupport
