// The feed reader table against the wire-type rows, and the AP service with and without a reader.
#include "app/FeedReaders.h"
#include "app/ServiceFactory.h"
#include "capture/WireTypes.h"
#include "parsers/APService.h"
#include "support/ServiceContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(FeedReadersTest, EveryTypeWhoseRowNamesAReaderGetsOneAndNoOtherDoes) {
    testsupport::ServiceContext station;
    for (const WireTypeRow& row : WireTypeRows()) {
        SCOPED_TRACE(row.nWireType);
        EXPECT_EQ(CreateFeedReader(row.nWireType, station) != nullptr, row.feedReader != FeedReader::None);
        // Every reader runs in the AP service.
        if (row.feedReader != FeedReader::None) {
            EXPECT_EQ(row.serviceClass, ServiceClass::AP);
        }
    }
    EXPECT_EQ(CreateFeedReader(-1, station), nullptr);
    EXPECT_EQ(CreateFeedReader(kWireTypeCount, station), nullptr);
}

// A now-playing line the factory's service reads as title and artist; the same service built
// without its reader has nothing to read it with and drops it, header rules untried.
TEST(FeedReadersTest, TheFactoryHandsTheServiceItsReader) {
    testsupport::ServiceContext station;
    const int titleArtist = [] {
        for (const WireTypeRow& row : WireTypeRows())
            if (row.feedReader == FeedReader::TitleArtist)
                return row.nWireType;
        return -1;
    }();
    ASSERT_NE(titleArtist, -1);
    const std::string line = "Desert Rose;Sting\n";
    auto parse = [&](CComWireService& service) {
        service.ResetStory();
        service.StoreStoryText(line.data(), static_cast<int>(line.size()));
        return service.ParseStory();
    };

    const std::unique_ptr<CComWireService> made =
        CreateWireService(titleArtist, std::to_string(titleArtist) + ",1,9600,N,8,1", station);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(parse(*made), 1);
    EXPECT_EQ(made->m_Refeed.m_strArtist, "Sting");
    EXPECT_EQ(made->m_Header.cPriority, 'r');

    CAPService bare(station, static_cast<std::uint16_t>(titleArtist));
    EXPECT_EQ(parse(bare), 0);
    EXPECT_EQ(bare.m_Refeed.m_strArtist, "");
}

} // namespace
