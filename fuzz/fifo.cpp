// The byte FIFO of a serial port on any sequence of writes, reads and block limits: what comes out
// is what went in, in order, less the tail of each write that found the queue full; the count
// queued is what went in and did not come out; a write loses bytes only when the blocks at the
// limit are all full; and a read that finds fewer bytes than it wants resets the port's event.
// Input: one operation per three bytes: the kind, then a 16-bit size.
#include "FuzzSupport.h"

#include "foundation/FIFOBuffer.h"
#include "platform/Event.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Byte n of the stream written: a pattern that a byte out of place cannot match.
std::uint8_t StreamByte(std::uint64_t n) { return static_cast<std::uint8_t>((n * 131 + n / 251) & 0xFF); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    CFIFOBuffer fifo;
    platform::Event event;
    int maxBlocks = CFIFOBuffer::kDefaultMaxBlocks;
    std::uint64_t written = 0;  // bytes offered, dropped ones included
    std::vector<std::uint8_t> kept;  // what the FIFO must give back, in order
    std::uint64_t read = 0;
    std::vector<std::uint8_t> buffer;
    // Enough for a full queue at the default limit and a little more.
    while (!input.Empty() && written < 2200000) {
        const std::uint8_t kind = input.Byte() % 4;
        const std::uint16_t amount = input.Word();
        switch (kind) {
        case 0: {  // a burst from the line, up to three and a half blocks
            const int count = amount % 70001;
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
                bytes[static_cast<std::size_t>(i)] = StreamByte(written + static_cast<std::uint64_t>(i));
            fifo.Write(bytes.data(), count);
            const std::int64_t dropped = fifo.TakeDroppedCount();
            FUZZ_CHECK(dropped >= 0 && dropped <= count);
            kept.insert(kept.end(), bytes.begin(), bytes.end() - dropped);
            written += static_cast<std::uint64_t>(count);
            // Only a queue whose blocks at the limit are all full drops: what it holds, with what
            // was read of its oldest block, fills them.
            const std::uint64_t filled = static_cast<std::uint64_t>(fifo.GetCount()) + read % CFIFOBuffer::kBlockSize;
            if (dropped > 0)
                FUZZ_CHECK(filled % CFIFOBuffer::kBlockSize == 0 &&
                           filled >= static_cast<std::uint64_t>(maxBlocks) * CFIFOBuffer::kBlockSize);
            break;
        }
        case 1: {  // the service's poll
            const int wanted = amount * 2;
            buffer.assign(static_cast<std::size_t>(wanted), 0);
            const int queued = fifo.GetCount();
            event.Set();
            const int moved = fifo.Read(buffer.data(), wanted, &event);
            FUZZ_CHECK(moved == std::min(wanted, queued));
            FUZZ_CHECK(event.IsSet() == (moved == wanted));
            for (int i = 0; i < moved; ++i)
                FUZZ_CHECK(buffer[static_cast<std::size_t>(i)] == kept[static_cast<std::size_t>(read) + static_cast<std::size_t>(i)]);
            read += static_cast<std::uint64_t>(moved);
            break;
        }
        case 2:
            maxBlocks = amount % 5;
            fifo.SetMaxBlocks(maxBlocks);
            break;
        default:
            FUZZ_CHECK(fifo.TakeDroppedCount() == 0);
            break;
        }
        FUZZ_CHECK(static_cast<std::uint64_t>(fifo.GetCount()) == kept.size() - read);
    }
    return 0;
}
