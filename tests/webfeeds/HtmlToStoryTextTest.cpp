#include "webfeeds/HtmlToStoryText.h"
#include "ElementShapes.h"
#include "HtmlReference.h"
#include "support/NewsPage.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Audio links that record what they were asked to fetch.
struct RecordedAudio {
    RecordedAudio() {
        links.audioPath = "C:\\Audio\\";
        links.startDownload = [this](const std::string& address) { downloads.push_back(address); };
    }
    AudioLinks links;
    std::vector<std::string> downloads;
};

TEST(HtmlToStoryTextTest, CasesOfThePagesFeedsSend) {
    struct Case {
        const char* what;
        std::string html;
        std::string text;
        std::vector<std::string> downloads = {};
    } cases[] = {
        {"paragraphs", "<p>First</p><p>Second</p>", "First\nSecond\n"},
        {"audio link", "<p>Listen <a href=\"http://h/audio/news.MP3\">here</a> now</p>",
         "Listen\n\n[C:\\Audio\\news.MP3]\n\n now\n", {"http://h/audio/news.MP3"}},
        {"page link", "<p>See <a href=\"http://h/story.html\">the story</a>.</p>",
         "See\n\n[http://h/story.html]\n\nthe story.\n"},
        {"named anchor", "<p>A<a name=\"top\">gone</a>B</p>", "AB\n"},
        {"span of words", "<p>A<span class=\"x\">words</span>B</p>", "AB\n"},
        {"span with a source", "A<span>xx src=\"http://v/1.mp4\"</span>B", "A\n\n[http://v/1.mp4]\n\nB"},
        {"span source too early", "A<span> src=\"http://v/1.mp4\"</span>B", "AB"},
        {"list items", "<ul><li>one</li><li>two</li></ul>Rest", "Rest"},
        {"paragraph with a class", "<p class=\"lead\">Lead</p><p>Body</p>", "Lead\nBody\n"},
        {"player frame", "<iframe href=\"http://v/2\">cap</iframe>", "\n\n[http://v/2]\n\ncap"},
        {"frame without address", "a<iframe src=\"http://v/2\">cap</iframe>b", "ab"},
        {"division and image", "<div class=\"c\">in<img src=\"x.png\"/>side</div>", "inside"},
        {"em dash", "a&#8212;b", "a\x97" "b"},
        {"en space stays named", "a&#8194;b", "a&ensp;b"},
        {"numeric blank", "a&#160;b", "a b"},
        {"numeric ampersand then named", "&#38;lt;", "<"},
        {"UTF-8 punctuation", "x\xE2\x80\x99s \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x93 y", "x's \"q\" y"},
        {"UTF-8 punctuation first", "\xE2\x80\x99x \xE2\x80\x9D", "\xE2\x80\x99x \xE2\x80\x9D"},
        {"empty paragraphs", "<p>One</p><p></p><p></p><p></p><p></p><p>Two</p>", "One\n\nTwo\n"},
        {"line breaks", "a<br>b<br/>c<br />d", "a<br>b<br/>c\nd"},
        {"source line ends", "one\ntwo  \n\n  three", "one two three"},
        {"entities", "caf&eacute; &amp;lt; &nbsp;x", "caf\xE9 &lt; x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedAudio audio;
        std::string text = c.html;
        HtmlToStoryText(text, audio.links);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(audio.downloads, c.downloads);
    }
}

// Markup soup of pieces that meet the steps' corners: prefix matches, nesting, unterminated tags,
// empty elements, references that make references, broken UTF-8.
std::string TokenSoup(std::mt19937& random) {
    static const char* const kTokens[] = {
        "<p>", "</p>", "<p class=\"x\">", "<p />", "<p/>", "<pre>", "<param x>", "<span>", "</span>",
        "<span class=\"s\">", " src=\"", "src=\"http://v/1\"", "\"", "<li>", "</li>", "<link>",
        "<iframe href=\"http://v/x\">", "</iframe>", "<iframe>", "<a href=\"http://h/p.html\">",
        "<a href=\"http://h/s.MP3\">", "<a href=\"x.wav\"/>", "<a name=\"n\">", "</a>", "<abbr>", "<article>",
        "<a", "<div>", "</div>", "<div class=\"c\">", "<img src=\"i.png\"/>", "<img src=\"i\">", "</img>",
        "&#8212;", "&#38;", "&#38;#60;", "&#8194;", "&#160;", "&#8253;", "&amp;", "&lt;", "&nbsp;", "&eacute;",
        "\xE2\x80\x99", "\xE2\x80\x9C", "\xE2\x80\x93", "\xE2\x80", " ", "  ", "    ", "\n", "\n\n\n", "<br />",
        "<br>", "<i>", "</i>", "<ul>", "</ul>", "<em>", "</em>", "<strong>", "word", "x", "<", ">", "/", "&",
        ";", "[", "]", " <p>", " \n", "li>", "div>", "a>", "span>", "img/>", "p>", "<<li></li>"};
    std::string soup;
    const int count = std::uniform_int_distribution<int>(0, 300)(random);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kTokens) - 1);
    for (int i = 0; i < count; ++i)
        soup += kTokens[pick(random)];
    return soup;
}

// Bytes from the letters the steps look for, in any order.
std::string ByteSoup(std::mt19937& random) {
    static const char kBytes[] = "<>/\"= \n&;#8pasnliudvfrcmgh\xE2\x80\x99";
    std::string soup;
    const int count = std::uniform_int_distribution<int>(0, 400)(random);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kBytes - 2);
    for (int i = 0; i < count; ++i)
        soup += kBytes[pick(random)];
    return soup;
}

using Conversion = std::function<void(std::string&, const AudioLinks&)>;

Conversion Plain(void (*step)(std::string&)) {
    return [step](std::string& text, const AudioLinks&) { step(text); };
}

struct Comparison {
    const char* name;
    Conversion fast;
    Conversion slow;
};

const std::vector<Comparison>& Comparisons() {
    static const std::vector<Comparison> comparisons = {
        {"span", Plain(SpanStep), Plain(reference::Span)},
        {"li", Plain(ListItemStep), Plain(reference::ListItem)},
        {"p", Plain(ParagraphStep), Plain(reference::Paragraph)},
        {"short p", Plain(ShortParagraphStep), Plain(reference::ShortParagraph)},
        {"iframe", Plain(IframeStep), Plain(reference::Iframe)},
        {"a", AnchorStep, reference::Anchor},
        {"div", Plain(DivStep), Plain(reference::Div)},
        {"img", Plain(ImageStep), Plain(reference::Image)},
        {"quotation", Plain(QuotationMarkStep), Plain(reference::QuotationMarks)},
        {"squeeze", Plain(SqueezeStep), Plain(reference::Squeeze)},
        {"whole", HtmlToStoryText, reference::HtmlToStoryText},
    };
    return comparisons;
}

// Every step and the whole conversion give the reference's bytes and downloads.
void ExpectSameAsReference(const std::string& html) {
    for (const Comparison& comparison : Comparisons()) {
        RecordedAudio fastAudio, slowAudio;
        std::string fast = html, slow = html;
        comparison.fast(fast, fastAudio.links);
        comparison.slow(slow, slowAudio.links);
        ASSERT_EQ(fast, slow) << comparison.name << " of:\n" << html;
        ASSERT_EQ(fastAudio.downloads, slowAudio.downloads) << comparison.name << " of:\n" << html;
    }
}

TEST(HtmlToStoryTextTest, GivesTheStepByStepBytesOnRandomMarkup) {
    // Removing an element can join the bytes around it into a new start tag.
    for (const char* joined : {"<<li>x</li>li>y</li>", "<d<div>x</div>iv>y</div>", "<spa<span>x</span>n>y</span>",
                               "<<a name=\"n\">x</a>a href=\"u\">y</a>", "<<img/>img/>"})
        ExpectSameAsReference(joined);
    std::mt19937 random(20240519);
    for (int i = 0; i < 1500; ++i) {
        ExpectSameAsReference(TokenSoup(random));
        ExpectSameAsReference(ByteSoup(random));
        if (HasFatalFailure())
            return;
    }
}

TEST(HtmlToStoryTextTest, GivesTheStepByStepBytesOnNewsPages) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        const std::string page = testsupport::NewsPage(8000 * seed, seed);
        ExpectSameAsReference(page);
        if (HasFatalFailure())
            return;
    }
}

TEST(HtmlToStoryTextTest, GivesTheStepByStepBytesOnThousandsOfElements) {
    // The reference takes the square of the count: thousands for the names that nest on real
    // pages, hundreds for every kind in every shape.
    for (const auto& [kinds, count, everyShape] : {std::tuple(shapes::PlainKinds(), 2000, false),
                                                   std::tuple(shapes::Kinds(), 300, true)}) {
        for (const shapes::NamedMarkup& run : shapes::DeepAndLongRuns(kinds, count, everyShape)) {
            SCOPED_TRACE(run.name + ", " + std::to_string(count));
            ExpectSameAsReference(run.markup);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST(HtmlToStoryTextTest, GivesTheStepByStepBytesWhereEditsJoinTags) {
    const std::string far(300, 'x');
    for (const std::string& joined : std::vector<std::string>{
             "<div>a<d</div>iv>b</div>c",               // a start tag across a division's end tag
             "<div><div>a<di</div>v>b</div></div>c",    // across two end tags
             "<div>a</di</div>v>b",                     // an end tag across one
             "<d<div>iv>x</div>y</div>",                // across a start tag
             "<div><div x</div>>y</div>z",              // an end tag inside a start tag
             "<div a<div>b</div>c</div>d</div>",        // a start tag inside a start tag
             "<div></div><div/></div>",                 // an empty content, an empty element
             "<span>xx src=\"<span>\"</span>y</span>",  // a framing that holds a start tag
             "<a href=\"<a\">x</a>y</a>",
             // A start tag holding an end tag: its element ends behind the end tag of the
             // division around it, which the step took out blocks away.
             "<div><div </div>>" + far + "</div>" + far + "</div>z",
             "<div><div><div </div>>" + far + "</div>" + far + "</div>" + far + "</div>z",
             // A framing longer than the element it replaces, holding a start tag whose end tag
             // stands behind it.
             far + "<span>xx src=\"<span>" + far + "\"</span></span>" + far + "</span>end",
         }) {
        ExpectSameAsReference(joined);
    }
    std::mt19937 random(20240607);
    for (int i = 0; i < 3000; ++i) {
        ExpectSameAsReference(shapes::JoiningSoup(random));
        if (HasFatalFailure())
            return;
    }
}

TEST(HtmlToStoryTextTest, GivesTheStepByStepBytesWhenReplacementsOutgrowTheirElements) {
    // An audio path longer than all the text before the anchor.
    const std::string longPath(3000, 'A');
    for (const std::string& html : {std::string("<a href=\"x.mp3\">a</a>b"),
                                    shapes::Repeat("<a href=\"x.wav\">a</a><a href=\"p\">", 300) + "z",
                                    "<div>" + shapes::Repeat("<span>xx src=\"http://v/1\"</span>", 200)}) {
        std::vector<std::string> fastDownloads, slowDownloads;
        const AudioLinks fastAudio{longPath, [&](const std::string& a) { fastDownloads.push_back(a); }};
        const AudioLinks slowAudio{longPath, [&](const std::string& a) { slowDownloads.push_back(a); }};
        std::string fast = html, slow = html;
        HtmlToStoryText(fast, fastAudio);
        reference::HtmlToStoryText(slow, slowAudio);
        EXPECT_EQ(fast, slow) << html;
        EXPECT_EQ(fastDownloads, slowDownloads);
    }
}

TEST(HtmlToStoryTextTest, NewsPageBecomesItsStoryAndLinks) {
    // The story part of the page, as the configurable reader cuts it.
    const std::string page = testsupport::NewsPage(40000, 7);
    const std::string start = "<div class=\"entry-content\">";
    const std::size_t from = page.find(start) + start.size();
    std::string text = page.substr(from, page.find("<footer class=\"entry-footer\">") - from);
    RecordedAudio audio;
    HtmlToStoryText(text, audio.links);
    EXPECT_FALSE(audio.downloads.empty());
    for (const std::string& address : audio.downloads) {
        EXPECT_EQ(address.rfind("https://media.valley.example/audio/clip", 0), 0u) << address;
        const std::string local = "[C:\\Audio\\" + address.substr(address.rfind('/') + 1) + "]";
        EXPECT_NE(text.find("\n\n" + local + "\n\n"), std::string::npos) << local;
    }
    EXPECT_NE(text.find("\x93quoted\x94"), std::string::npos);  // &#8220; through &ldquo;
    EXPECT_NE(text.find("\"The "), std::string::npos);          // UTF-8 quotation marks
    EXPECT_EQ(text.find("<p"), std::string::npos);
    EXPECT_EQ(text.find("  "), std::string::npos);
    EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
    EXPECT_EQ(text.find("Related story"), std::string::npos);  // list items go
}

} // namespace
