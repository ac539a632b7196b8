/*
 * Exercises a byte FIFO that stores data in blocks of kBlockSize. Write appends, Read removes up
 * to the requested count in write order, and GetCount reports what is queued. SetMaxBlocks caps
 * the blocks held; bytes that do not fit are dropped and tallied until TakeDroppedCount returns
 * and clears the tally. Read takes an optional event and resets it only on a short read, so a
 * reader can sleep on the event that a writer sets after each write. The dropped-count numbers
 * imply 20,000-byte blocks: 25,000 bytes into one block drop 5,000, and 7 more give 5,007.
 */
#include "foundation/FIFOBuffer.h"
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr int kBlock = CFIFOBuffer::kBlockSize;

// Bytes that differ from their neighbours at every offset, so a shifted or repeated run shows.
std::vector<std::uint8_t> Pattern(std::size_t start, std::size_t count) {
    // Each byte depends only on its absolute offset. A chunk written after n bytes is therefore
    // Pattern(n, size), and any read can be checked against Pattern(bytes read so far, size).
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>((start + i) * 7 + (start + i) / 251);
    return bytes;
}

} // namespace

TEST(FIFOBufferTest, BytesComeOutInWriteOrderAcrossBlockEnds) {
    struct Step {
        int write;
        int read;
    };
    // Each step writes and then reads. No read asks for more than is queued, so each must return
    // exactly its count; a read of 0 just lets a step write without reading.
    const std::vector<std::vector<Step>> cases = {
        {{kBlock, kBlock}},                                  // exactly one block
        {{kBlock - 1, 0}, {2, kBlock + 1}},                  // a write straddling the block end
        {{3 * kBlock + 17, 5}, {0, kBlock}, {0, 2 * kBlock + 12}},
        {{kBlock, 19999}, {kBlock, 2}, {1, kBlock}},         // a read straddling the block end
        {{100, 40}, {kBlock, 60}, {kBlock - 100, kBlock}, {0, kBlock - 100}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        CFIFOBuffer fifo;
        std::size_t written = 0, read = 0;
        for (const Step& step : cases[c]) {
            auto in = Pattern(written, static_cast<std::size_t>(step.write));
            fifo.Write(in.data(), step.write);
            written += in.size();
            std::vector<std::uint8_t> out(static_cast<std::size_t>(step.read));
            // No event is passed, so there is nothing to reset.
            int got = fifo.Read(out.data(), step.read, nullptr);
            ASSERT_EQ(got, step.read);
            ASSERT_EQ(out, Pattern(read, out.size()));
            read += out.size();
            EXPECT_EQ(fifo.GetCount(), static_cast<int>(written - read));
        }
    }
}

TEST(FIFOBufferTest, BlockLimitDropsWhatDoesNotFit) {
    struct Case {
        int limit;
        std::vector<int> writes;
        int kept;
    };
    // Bytes that do not fit are cut from the newest writes. With limit 2 (40,000 bytes) and three
    // writes of 15,000, the third keeps only 10,000 of its bytes. A write arriving once the blocks
    // are full is lost whole, and limit 0 keeps nothing.
    const std::vector<Case> cases = {
        {1, {25000}, kBlock},
        {1, {kBlock, 1}, kBlock},
        {2, {kBlock, kBlock, 1}, 2 * kBlock},
        {2, {15000, 15000, 15000}, 2 * kBlock},
        {0, {1, kBlock}, 0},
        {100, {kBlock}, kBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        CFIFOBuffer fifo;
        fifo.SetMaxBlocks(c.limit);
        std::size_t written = 0;
        for (int n : c.writes) {
            auto in = Pattern(written, static_cast<std::size_t>(n));
            fifo.Write(in.data(), n);
            written += in.size();
        }
        EXPECT_EQ(fifo.GetCount(), c.kept);
        std::vector<std::uint8_t> out(written);
        // Asking for everything written returns only what was kept.
        ASSERT_EQ(fifo.Read(out.data(), static_cast<int>(written), nullptr), c.kept);
        out.resize(static_cast<std::size_t>(c.kept));
        EXPECT_EQ(out, Pattern(0, out.size())) << "the oldest bytes are the ones kept";
    }
}

TEST(FIFOBufferTest, FullFifoTakesBytesAgainOnceABlockIsRead) {
    CFIFOBuffer fifo;
    fifo.SetMaxBlocks(1);
    auto in = Pattern(0, 25000);
    fifo.Write(in.data(), 25000);
    std::vector<std::uint8_t> out(kBlock);
    // Reading the one full block frees it, so the limit counts blocks held, not bytes ever
    // written.
    ASSERT_EQ(fifo.Read(out.data(), kBlock, nullptr), kBlock);
    EXPECT_EQ(fifo.GetCount(), 0);
    fifo.Write(in.data(), 10);
    EXPECT_EQ(fifo.GetCount(), 10);
    ASSERT_EQ(fifo.Read(out.data(), kBlock, nullptr), 10);
    // The second write reused the start of in, so its first ten bytes are expected.
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + 10, out.begin()));
}

TEST(FIFOBufferTest, ReadResetsTheEventOnlyWhenItRanShort) {
    CFIFOBuffer fifo;
    platform::Event event;
    ASSERT_TRUE(event.IsValid());
    std::uint8_t buffer[16];

    event.Set();
    // An empty FIFO returns 0 for a request of 4, which is short, so the event is reset.
    EXPECT_EQ(fifo.Read(buffer, 4, &event), 0);
    EXPECT_FALSE(event.IsSet()) << "empty FIFO";

    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    fifo.Write(bytes, 6);
    event.Set();
    EXPECT_EQ(fifo.Read(buffer, 4, &event), 4);
    EXPECT_TRUE(event.IsSet()) << "all four wanted bytes were there";
    EXPECT_EQ(fifo.Read(buffer, 2, &event), 2);
    EXPECT_TRUE(event.IsSet()) << "exactly what was queued";
    // A request for zero bytes is never short, so the event stays set.
    EXPECT_EQ(fifo.Read(buffer, 0, &event), 0);
    EXPECT_TRUE(event.IsSet()) << "nothing wanted";
    fifo.Write(bytes, 3);
    EXPECT_EQ(fifo.Read(buffer, 4, &event), 3);
    EXPECT_FALSE(event.IsSet()) << "fewer than wanted";
}

// One writer that signals after each write, one reader that sleeps on the event whenever it runs
// dry: a lost wake-up would stall the reader, lost or reordered bytes fail the comparison.
TEST(FIFOBufferTest, WriterAndReaderThreadsMoveSeveralMegabytesIntact) {
    constexpr std::size_t kTotal = 8 * 1000 * 1000;
    const auto source = Pattern(0, kTotal);
    CFIFOBuffer fifo;
    // There are enough blocks for the whole stream (8,000,000 / 20,000 + 1 = 401), so nothing is
    // dropped and every byte must arrive.
    fifo.SetMaxBlocks(kTotal / kBlock + 1);
    platform::Event event;
    ASSERT_TRUE(event.IsValid());

    std::thread writer([&] {
        std::size_t done = 0;
        // Chunk sizes run through a sequence between 1 and 4093, so writes seldom line up with
        // block ends.
        for (int chunk = 1; done < kTotal; chunk = chunk * 7 % 4093 + 1) {
            int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(chunk), kTotal - done));
            fifo.Write(source.data() + done, n);
            done += static_cast<std::size_t>(n);
            event.Set();
        }
    });
    std::vector<std::uint8_t> received(kTotal);
    std::size_t got = 0;
    bool stalled = false;
    // Requests run from 1 to 30011, some larger than a block; each is cut to what remains of the
    // stream.
    for (int want = 3; got < kTotal && !stalled; want = want * 5 % 30011 + 1) {
        int n = fifo.Read(received.data() + got,
                          static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(want), kTotal - got)), &event);
        got += static_cast<std::size_t>(n);
        // The reader sleeps only after a short read, which reset the event. A false return from
        // Wait ends the loop instead of hanging, and stalled then fails the test.
        if (got < kTotal && n < want)
            stalled = !event.Wait(5000);
    }
    // Joined before any check, so the writer has finished with fifo and event.
    writer.join();
    EXPECT_FALSE(stalled);
    ASSERT_EQ(got, kTotal);
    EXPECT_TRUE(received == source);
    EXPECT_EQ(fifo.GetCount(), 0);
}

TEST(FIFOBufferTest, DroppedBytesAreCountedUntilTaken) {
    CFIFOBuffer fifo;
    fifo.SetMaxBlocks(1);
    const auto bytes = Pattern(0, 25000);
    fifo.Write(bytes.data(), 25000);
    fifo.Write(bytes.data(), 7);
    // The first call returns the tally and zeroes it, so the second gives 0.
    EXPECT_EQ(fifo.TakeDroppedCount(), 5007);
    EXPECT_EQ(fifo.TakeDroppedCount(), 0);
    std::vector<std::uint8_t> out(kBlock);
    ASSERT_EQ(fifo.Read(out.data(), kBlock, nullptr), kBlock);
    // With the block read, 100 more bytes fit and nothing new is dropped.
    fifo.Write(bytes.data(), 100);
    EXPECT_EQ(fifo.TakeDroppedCount(), 0);

    CFIFOBuffer none;
    none.SetMaxBlocks(0);
    // With no blocks allowed, every written byte counts as dropped.
    none.Write(bytes.data(), 3);
    EXPECT_EQ(none.TakeDroppedCount(), 3);
}
