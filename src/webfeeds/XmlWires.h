#pragma once
// The XML wires of types 112, 116 and 117: each document is one story that keeps its XML; the
// story gets its slug, priority and category from the document's elements, and for 116 and 117 the
// body element's content is cleaned in place into readable paragraphs.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct XmlWireStory {
    char priority = 'c';
    char category = 'z';
    std::string slug;       // at most 24 characters
    std::size_t bodyStart = 0;  // the story start and body start offsets: the body's content
    // The cleaned content, as long as the content was (padded with blanks): it goes back over the
    // content's own bytes and nowhere else. Empty when nothing is to be written back.
    std::string body;
    std::optional<std::string> refeedCategory;  // type 116: the section as the document names it
};

// Wire type 112: the slug stands in the CDATA section of a SLUG element.
XmlWireStory ReadSlugCDataWire(std::string_view document);
// Wire type 116: slug, section, priority and a body of paragraph elements.
XmlWireStory ReadSectionWire(std::string_view document);
// Wire type 117: slugline, a subject's category code, urgency and a body of paragraph or p elements.
XmlWireStory ReadUrgencyWire(std::string_view document);
