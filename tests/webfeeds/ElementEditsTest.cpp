#include "webfeeds/ElementEdits.h"
#include "ElementShapes.h"
#include "HtmlReference.h"
#include "webfeeds/Markup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Joined fragments, then deep and long runs of every kind of element.
std::vector<std::string> Markups() {
    std::vector<std::string> markups;
    std::mt19937 random(20240611);
    for (int i = 0; i < 1500; ++i)
        markups.push_back(shapes::JoiningSoup(random));
    for (const auto& run : shapes::DeepAndLongRuns(shapes::PlainKinds(), 2000, false))
        markups.push_back(run.markup);
    for (const auto& run : shapes::DeepAndLongRuns(shapes::Kinds(), 300, true))
        markups.push_back(run.markup);
    return markups;
}

TEST(ElementEditsTest, RemovingEachElementGivesTheStepByStepBytes) {
    for (const std::string& markup : Markups()) {
        for (const auto& [tag, alsoAfter] : {std::pair("div", 1), std::pair("li", 0), std::pair("a", 2)}) {
            std::string fast = markup, slow = markup;
            RemoveEachElement(fast, tag, alsoAfter);
            reference::RemoveEach(slow, tag, alsoAfter);
            ASSERT_EQ(fast, slow) << tag << " and " << alsoAfter << " after it, of:\n" << markup;
        }
    }
}

// Looking into each element in turn from one byte into its content, as the search for a page's
// entry content does: the elements that FindXmlElement finds from there, in the same order.
TEST(ElementEditsTest, ElementsInTurnAreThoseFindXmlElementFindsFromInsideTheContent) {
    for (const std::string& markup : Markups()) {
        for (const char* tag : {"div", "p", "a"}) {
            std::vector<std::pair<std::string, std::string>> slow, fast;
            std::ptrdiff_t position = 0;
            while (const std::optional<XmlElement> element = FindXmlElement(markup, tag, position)) {
                slow.emplace_back(element->Attributes(markup), element->Value(markup));
                position = static_cast<std::ptrdiff_t>(element->valueStart) + 1;
            }
            ElementText elements{std::string(markup), tag};
            while (const std::optional<ElementText::Element> element = elements.FindFirst()) {
                fast.emplace_back(element->Attributes(), element->Content());
                elements.Skip(element->StartTagSize() + 1);
            }
            ASSERT_EQ(fast, slow) << tag << " in:\n" << markup;
            EXPECT_EQ(std::move(elements).Take(), markup);
        }
    }
}

} // namespace
