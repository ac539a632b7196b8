#pragma once
// Feed items and web pages to plain single-byte story text. HtmlToStoryText runs every step in
// order; the RSS readers run some of the steps, by the same names, with closing steps of their own.
#include <functional>
#include <string>
#include <string_view>

// What the anchor step does with links to audio and video files: the helper fetches the file into
// audioPath, and the story points at it there at once.
struct AudioLinks {
    std::string audioPath;
    std::function<void(const std::string& address)> startDownload;
};

// "\n<p></p>\n<p></p>[" + x + "]\n<p></p>\n<p></p>": x in brackets between blank lines once the
// tag table has run.
std::string BracketFraming(std::string_view x);

// The element steps: each takes elements of its name one at a time, always the first one left in
// the text, until the first start tag left has no end tag.
void SpanStep(std::string& text);          // a src="..." inside becomes a framed address, else gone
void ListItemStep(std::string& text);      // gone, content and all
void ParagraphStep(std::string& text);     // a p with attributes becomes a plain one around its content
void ShortParagraphStep(std::string& text);  // a p with attributes becomes a lone "<p>"
void IframeStep(std::string& text);        // framed href, then the content; gone without an href
void AnchorStep(std::string& text, const AudioLinks& audio);  // framed href then content; audio files downloaded
void DivStep(std::string& text);           // its content
void ImageStep(std::string& text);         // its content

void NumericReferenceStep(std::string& text);  // "&#8212;" to "&mdash;", "&#160;" to a blank ...
// The UTF-8 punctuation E2 80 xx: right single quote to an apostrophe, curly double quotes to a
// quotation mark, the rest to a blank. A text that begins with such a sequence keeps them all.
void QuotationMarkStep(std::string& text);
void FlattenLines(std::string& text);      // every LF a blank
void TagTableStep(std::string& text);      // paragraph ends and "<br />" to LF, plain markup gone
void ShortTagTableStep(std::string& text);  // the same without the rows for i and ul
// Blanks before a line end or a "<p>" go, runs of blanks become one, more than two line ends two.
void SqueezeStep(std::string& text);

void HtmlToStoryText(std::string& text, const AudioLinks& audio);
