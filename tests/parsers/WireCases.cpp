/*
 * Feeds table stories into a wire service the way the capture pipeline meets them and checks the
 * parse against each StoryCase. LoadAfter stores a longer earlier story, resets, feeds the case's
 * bytes and reports where AddChar first completed. Table stamps every case with its factory and
 * earlier story, and each WireParseTest instance builds a fresh service and runs ExpectStory.
 */
#include "WireCases.h"

#include <utility>

namespace wirecases {

testsupport::ServiceContext& Station() {
    // Made on first call and shared by every service built from the tables.
    static testsupport::ServiceContext station;
    return station;
}

std::size_t LoadAfter(CWireService& service, const std::string& earlier, const std::string& bytes) {
    service.StoreStoryText(earlier.data(), static_cast<int>(earlier.size()));
    service.ResetStory();
    std::size_t completedAt = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (service.AddChar(bytes[i]) && completedAt == 0)
            completedAt = i + 1;
    service.MarkStoryComplete();
    return completedAt;
}

int Pos(const std::string& text, const std::string& part) {
    const std::size_t at = text.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    return static_cast<int>(at);
}

void PrintTo(const StoryCase& c, std::ostream* os) { *os << c.name; }

std::vector<StoryCase> Table(const MakeService& make, const std::string& earlier, std::vector<StoryCase> cases) {
    for (StoryCase& c : cases) {
        c.make = make;
        c.earlier = earlier;
    }
    return cases;
}

void ExpectStory(CWireService& service, const StoryCase& c) {
    for (const std::string& story : c.before) {
        LoadAfter(service, c.earlier, story);
        service.ParseStory();
    }
    // Equal to the byte count means AddChar completed the story exactly at its last byte, neither
    // earlier nor never.
    EXPECT_EQ(LoadAfter(service, c.earlier, c.bytes), c.bytes.size()) << "cut elsewhere";
    EXPECT_EQ(service.ParseStory() != 0, c.kept);
    const tagStoryHeader* header = service.GetStoryHeader();
    EXPECT_EQ(header->cPriority, c.priority);
    EXPECT_EQ(header->cCategory, c.category);
    EXPECT_EQ(SlugOf(*header), c.slug);
    EXPECT_EQ(service.m_nStoryStart, c.storyStart);
    EXPECT_EQ(service.m_nBodyStart, c.bodyStart);
    // Parsing must leave the story's bytes as they were fed.
    EXPECT_EQ(std::string(service.m_szStory.get(), static_cast<std::size_t>(service.m_nStoryLength)), c.bytes);
}

TEST_P(WireParseTest, CutAndHeaderFields) {
    const StoryCase& c = GetParam();
    std::unique_ptr<CWireService> service = c.make();
    ExpectStory(*service, c);
}

} // namespace wirecases
