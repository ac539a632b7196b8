/*
 * Builds the page with a small pseudo-random generator seeded by seed, so a given size and seed
 * give the same page on each run. It writes a fixed head and navigation, then appends randomly
 * chosen article blocks until the page comes within 700 bytes of size, then a fixed closing. The
 * result can run past size by the last block's overshoot plus the closing text.
 */
#pragma once
// A news web page as content management systems write them, of about the size asked for: a head,
// a navigation list, an article whose entry-content division holds paragraphs with and without
// classes, links to pages and audio, embedded players, images, entities and UTF-8 punctuation,
// then a footer. Header-only, for the tests and the benchmarks alike.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace testsupport {

inline std::string NewsPage(std::size_t size, std::uint32_t seed = 1) {
    // Unsigned arithmetic wraps modulo 2^32. Seed 0 starts from state 1, and seed 1 from
    // 2654435762.
    std::uint32_t state = seed * 2654435761u + 1;
    // A linear congruential step. The low 8 bits are dropped, because the low bits of such a
    // generator repeat on short cycles. The result lies in 0 to n-1, and n must not be 0.
    auto next = [&state](std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    static const char* const kWords[] = {"council", "voted", "Tuesday", "to", "approve", "the", "new", "budget",
                                         "after", "hours", "of", "debate", "residents", "said", "they", "were",
                                         "worried", "about", "taxes", "and", "roads", "in", "county", "mayor"};
    // One sentence: "The", then 6 to 17 words drawn with repeats, then a full stop. The count
    // follows because next(12) gives 0 to 11.
    auto sentence = [&] {
        std::string s = "The";
        for (std::uint32_t i = 0, n = 6 + next(12); i < n; ++i) {
            s += ' ';
            s += kWords[next(std::size(kWords))];
        }
        return s + ".";
    };

    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en-US\">\n<head>\n<meta charset=\"UTF-8\" />\n"
        "<title>County approves budget &#8211; Valley News</title>\n"
        "<link rel=\"stylesheet\" href=\"/wp-content/themes/site/style.css\" />\n"
        "<script type=\"text/javascript\">var site = {\"name\":\"news\"};</script>\n</head>\n"
        "<body class=\"post-template-default single\">\n<div class=\"site-container\">\n"
        "<header class=\"site-header\"><div class=\"wrap\"><p class=\"site-title\"><a href=\"/\">Valley News</a></p>"
        "</div></header>\n<nav class=\"nav-primary\"><ul class=\"menu\">\n";
    for (const char* section : {"Local", "Sports", "Weather", "Business", "Obituaries"})
        page += std::string("  <li class=\"menu-item\"><a href=\"/category/") + section + "/\">" + section +
                "</a></li>\n";
    page += "</ul></nav>\n<div class=\"site-inner\"><div class=\"content-sidebar-wrap\"><main class=\"content\">"
            "<article class=\"post entry\">\n<header class=\"entry-header\"><h1 class=\"entry-title\">"
            "County approves budget</h1><p class=\"entry-meta\">By <span class=\"author\">Staff</span></p></header>\n"
            "<div class=\"entry-content\">\n";

    // Keeps room for the closing text: size 5000 stops the blocks at 4300, and any size of 700 or
    // less gives an article with no blocks.
    const std::size_t articleEnd = size > 700 ? size - 700 : 0;
    // The size is checked before each block, so the last block can carry the page past articleEnd
    // by its whole length.
    while (page.size() < articleEnd) {
        // Twelve outcomes, each with one chance in twelve: cases 0 to 10 are listed, and 11 falls
        // to the default two-sentence paragraph.
        switch (next(12)) {
        case 0:
            page += "<p class=\"lead\">" + sentence() + "</p>\n";
            break;
        case 1:
            page += "<p>" + sentence() + " <a href=\"https://valley.example/2024/05/story-" +
                    std::to_string(next(9999)) + ".html\">Read more</a></p>\n";
            break;
        case 2:
            page += "<p>Listen: <a href=\"https://media.valley.example/audio/clip" + std::to_string(next(99)) +
                    ".mp3\">audio</a></p>\n";
            break;
        case 3:
            page += "<div class=\"video\"><span class=\"embed\"> <script src=\"https://player.example/p.js\"></script>"
                    "</span><iframe href=\"https://player.example/v/" + std::to_string(next(999)) +
                    "\" width=\"560\"></iframe></div>\n";
            break;
        case 4:
            page += "<figure><img src=\"/img/photo" + std::to_string(next(99)) +
                    ".jpg\" alt=\"photo\" /><figcaption>" + sentence() + "</figcaption></figure>\n";
            break;
        case 5:
            // Punctuation written as raw UTF-8 byte sequences rather than as entities.
            page += "<p>\xE2\x80\x9C" + sentence() + "\xE2\x80\x9D she said \xE2\x80\x93 it\xE2\x80\x99s late.</p>\n";
            break;
        case 6:
            // Numeric and named entities, left encoded in the page.
            page += "<p>Prices rose 3&#8212;4&nbsp;percent &amp; more &#8230; &#8220;quoted&#8221; caf&eacute;.</p>\n";
            break;
        case 7:
            page += "<ul class=\"related\"><li><a href=\"/related\">Related story</a></li><li>" + sentence() +
                    "</li></ul>\n";
            break;
        case 8:
            page += "<p><strong>" + sentence() + "</strong><br />\n<em>" + sentence() + "</em></p>\n";
            break;
        case 9:
            page += "<div class=\"ad\"><div class=\"inner\"><p>Advertisement</p></div></div>\n";
            break;
        case 10:
            // A whitespace-only paragraph and an empty one.
            page += "<p>   </p>\n<p></p>\n";
            break;
        default:
            page += "<p>" + sentence() + " " + sentence() + "</p>\n";
            break;
        }
    }
    // Closes the entry-content division opened above, then the article, the sidebar and the page.
    page += "</div>\n<footer class=\"entry-footer\"><p class=\"entry-meta\">Filed under <a href=\"/category/local/\">"
            "Local</a></p></footer>\n</article></main><aside class=\"sidebar\"><section><h3>Popular</h3>"
            "<ul><li><a href=\"/a\">A</a></li></ul></section></aside></div></div>\n"
            "<footer class=\"site-footer\"><p>&copy; 2024 Valley News</p></footer>\n</div>\n</body>\n</html>\n";
    return page;
}

} // namespace testsupport
