/*
 * Reads a wire file's bytes back as stories and checks them against a test's table. StoredStories
 * walks the whole frames in order, opening a story at each numbered header frame and adding the
 * text frames that follow it. ExpectStoredRows takes one wire type's stories and the table's kept
 * rows and compares them pair by pair, so both must be in the same order.
 */
#include "StoredStories.h"

#include <gtest/gtest.h>

namespace e2e {

using namespace wirebytes;

std::vector<Stored> StoredStories(const std::string& data) {
    std::vector<Stored> stories;
    // Bytes after the last whole frame are not read.
    const std::size_t frames = data.size() / kFrame;
    for (std::size_t n = 0; n < frames; ++n) {
        const Frame frame = DecodeFrame(data, n);
        if (frame.type != 1 || frame.number == 0)
            continue;
        Stored story{DecodeHeaderFrame(data, n), {}};
        for (std::size_t t = n + 1; t < frames; ++t) {
            const Frame text = DecodeFrame(data, t);
            // A story ends at the first frame that is not a text frame of its number; the outer
            // loop meets those text frames again but passes them, as their type is not 1.
            if (text.type != 2 || text.number != frame.number)
                break;
            story.text += text.payload;
        }
        // A story holds no zero bytes (they are stored as 0x80): the zeros are the last frame's filler.
        story.text.erase(story.text.find_last_not_of('\0') + 1);
        stories.push_back(story);
    }
    return stories;
}

void ExpectStoredRows(const std::vector<Stored>& stored, int wireType, const std::vector<Row>& rows) {
    SCOPED_TRACE("wire type " + std::to_string(wireType));
    std::vector<const Stored*> ofType;
    for (const Stored& story : stored)
        if (story.header.wireType == wireType)
            ofType.push_back(&story);
    std::vector<const Row*> kept;
    for (const Row& row : rows)
        if (row.kept)
            kept.push_back(&row);
    // Dropped rows are left out first, so a table may hold rows the station must refuse.
    ASSERT_EQ(ofType.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(kept[i]->slug);
        EXPECT_EQ(ofType[i]->text, kept[i]->bytes);
        EXPECT_EQ(ofType[i]->header.priority, kept[i]->priority);
        EXPECT_EQ(ofType[i]->header.category, kept[i]->category);
        EXPECT_EQ(ofType[i]->header.slug, kept[i]->slug);
        EXPECT_EQ(ofType[i]->header.storyStart, kept[i]->storyStart);
        EXPECT_EQ(ofType[i]->header.bodyStart, kept[i]->bodyStart);
    }
}

// The tests wait on this count before they read the wire file.
std::size_t ReceivedCount(const StationFolder& station) {
    std::size_t count = 0;
    for (const std::string& line : station.LogLines())
        count += line.starts_with("Received ") ? 1 : 0;
    return count;
}

} // namespace e2e
