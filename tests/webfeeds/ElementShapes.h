#pragma once
// Markup in the shapes that made the element steps slow or could trip a faster way: thousands of
// elements nested, in sequence, left open, written in other letter cases, of several names mixed,
// and fragments that edits join into new tags. Shared by the element step tests.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace shapes {

struct NamedMarkup {
    std::string name;
    std::string markup;
};

struct ElementKind {
    const char* open;
    const char* close;
};

// Start tags as the steps treat them differently: plain, with attributes, with what the span,
// anchor and frame steps pick out.
inline const std::vector<ElementKind>& Kinds() {
    static const std::vector<ElementKind> kinds = {
        {"<div>", "</div>"},
        {"<div class=\"c\">", "</div>"},
        {"<span>", "</span>"},
        {"<span>xx src=\"http://v/1.mp4\" ", "</span>"},
        {"<p>", "</p>"},
        {"<p class=\"x\">", "</p>"},
        {"<li>", "</li>"},
        {"<a href=\"http://h/p.html\">", "</a>"},
        {"<a href=\"http://h/s.mp3\">", "</a>"},
        {"<iframe href=\"http://v/2\">", "</iframe>"},
        {"<img src=\"i.png\">", "</img>"},
    };
    return kinds;
}

inline std::string Repeat(const std::string& piece, std::size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Every letter of the tag upper case: no longer the step's element.
inline std::string Upper(std::string tag) {
    for (char& c : tag)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return tag;
}

// Elements of div, span, p and li opened and closed at random, now and then closed by the wrong
// end tag or left open.
inline std::string MixedNesting(std::mt19937& random, std::size_t count) {
    static const ElementKind kMix[] = {{"<div>", "</div>"}, {"<div class=\"c\">", "</div>"}, {"<span>", "</span>"},
                                       {"<p>", "</p>"},     {"<p class=\"x\">", "</p>"},     {"<li>", "</li>"}};
    std::uniform_int_distribution<std::size_t> kind(0, std::size(kMix) - 1);
    std::uniform_int_distribution<int> choice(0, 19);
    std::vector<const ElementKind*> open;
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const int c = choice(random);
        if (c < 9 || open.empty()) {
            open.push_back(&kMix[kind(random)]);
            text += open.back()->open;
            text += "w ";
        } else if (c < 17) {
            text += open.back()->close;
            open.pop_back();
        } else if (c < 18) {
            text += kMix[kind(random)].close;
        } else {
            text += "x\n";
        }
    }
    while (open.size() > 3) {
        text += open.back()->close;
        open.pop_back();
    }
    return text;
}

// The four names whose steps nest deepest on real pages.
inline const std::vector<ElementKind>& PlainKinds() {
    static const std::vector<ElementKind> kinds = {
        {"<div>", "</div>"}, {"<span>", "</span>"}, {"<p>", "</p>"}, {"<li>", "</li>"}};
    return kinds;
}

// `count` elements of each kind in each shape, the first four shapes only unless `everyShape`,
// then elements of the plain kinds mixed.
inline std::vector<NamedMarkup> DeepAndLongRuns(const std::vector<ElementKind>& kinds, std::size_t count,
                                                bool everyShape) {
    std::vector<NamedMarkup> runs;
    for (const ElementKind& kind : kinds) {
        const std::string open = kind.open;
        const std::string close = kind.close;
        const std::size_t nameEnd = open.find_first_of(" >");
        const std::string upperOpen = Upper(open.substr(0, nameEnd)) + open.substr(nameEnd);
        const std::string upperClose = Upper(close);
        const std::string element = open + "w" + close;
        auto add = [&](const char* shape, std::string markup) {
            runs.push_back({open + " " + shape, std::move(markup)});
        };
        add("nested", Repeat(open, count) + "words" + Repeat(close, count));
        add("nested, half of them closed", Repeat(open, count) + "words" + Repeat(close, count / 2));
        add("in sequence", Repeat(element, count));
        add("in sequence, none closed", Repeat(open + "w ", count));
        if (!everyShape)
            continue;
        add("nested, one more end tag than start tags", Repeat(open, count) + Repeat(close, count + 1) + "tail");
        add("nested under one left open", open + "x" + Repeat(open, count) + Repeat(close, count));
        add("in sequence, the last one open", Repeat(element, count) + open + "w");
        add("in sequence, the first one open", open + Repeat(element, count));
        add("nested, every other in upper case",
            Repeat(open + upperOpen, count / 2) + "w" + Repeat(upperClose + close, count / 2));
        add("nested, closed in upper case", Repeat(open, count) + Repeat(upperClose, count) + Repeat(close, count));
        add("in sequence, every other in upper case", Repeat(element + upperOpen + "W" + upperClose, count / 2));
    }
    std::mt19937 random(static_cast<std::uint32_t>(count));
    for (int i = 0; i < 3; ++i)
        runs.push_back({"div, span, p and li mixed #" + std::to_string(i), MixedNesting(random, count)});
    return runs;
}

// Fragments of tags that edits can join: a start or end tag whose halves stand on both sides of
// an element or of an end tag that a step takes out.
inline std::string JoiningSoup(std::mt19937& random) {
    static const char* const kPieces[] = {
        "<d", "iv>", "</div>", "<div>", "<div", "i", "v", ">", "<", "/", "</d", "</di", "x", "div", "<l", "i>",
        "<li>", "</li>", "li>", "</l", "<a", "<a href=\"h\">", "a href=\"<a\">", "</a>", "a>", "<p", "<p x>", "</p>",
        "p>", "<sp", "an>", "<span>", "</span>", " src=\"", "\"", "<im", "g>", "</img>", "<if", "rame href=\"f\">",
        "</iframe>", "<p/>", "<div/>", "<span x/>", "<a href=\"y.wav\"/>"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
    std::string soup;
    for (int i = 0, n = std::uniform_int_distribution<int>(0, 40)(random); i < n; ++i)
        soup += kPieces[pick(random)];
    return soup;
}

} // namespace shapes
