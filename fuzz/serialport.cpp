// The serial reader on a real line: a pseudo-terminal as COM1, its far end sending any bytes in
// writes of any size while the service's polls take them out of the port in reads of any size.
// What the polls get is what was sent, in order; a full input FIFO may drop bytes, and then the
// port counts exactly the bytes missing. Input: the FIFO's block limit (1 to 3, or the default),
// the size of the far end's writes and of the polls (a byte each), then the bytes to send.
#include "FuzzSupport.h"

#include "capture/ComPort.h"
#include "platform/NativePath.h"
#include "platform/SerialDevice.h"

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The line for the whole run; the harness keeps it open between ports. A port's dump ("c:\Temp\")
// goes to the scratch folder, never to the folder the run started in.
const fuzz::PtyLine& TheLine() {
    static const fuzz::PtyLine line;
    static const bool based = (platform::SetBaseFolder(fuzz::ScratchFolder()), true);
    (void)based;
    return line;
}

// Whether `part` is `whole` with some bytes left out.
bool IsSubsequence(const std::string& part, std::string_view whole) {
    std::size_t at = 0;
    for (const char c : part) {
        at = whole.find(c, at);
        if (at == std::string_view::npos)
            return false;
        ++at;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::PtyLine& line = TheLine();
    fuzz::Input input(data, size);
    const std::uint8_t limit = input.Byte() % 4;
    const std::size_t writeSize = 1 + input.Byte() * 64u;
    const int pollSize = 1 + input.Byte() * 97;
    const std::string_view bytes = input.Rest();

    CComPort port;
    FUZZ_CHECK(port.Open(1, 9600, 0, 1, 8) == S_OK);
    if (limit != 0)
        port.SetInputFifoLimit(limit);
    port.StartReading();

    std::string received;
    std::int64_t dropped = 0;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(pollSize));
    // One poll of the service; how many bytes it took.
    auto poll = [&] {
        int n = 0;
        FUZZ_CHECK(port.Read(block.data(), pollSize, &n) == S_OK);
        FUZZ_CHECK(n >= 0 && n <= pollSize);
        received.append(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(n));
        dropped += port.TakeDroppedInputBytes();
        return n;
    };
    // The line hands bytes on in the background: a pass that moved nothing waits a moment.
    std::size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sent < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = ::write(line.master, bytes.data() + sent, std::min(writeSize, bytes.size() - sent));
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        if (poll() == 0 && n <= 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    FUZZ_CHECK(sent == bytes.size());
    while (received.size() + static_cast<std::size_t>(dropped) < sent && std::chrono::steady_clock::now() < deadline) {
        if (poll() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    FUZZ_CHECK(received.size() + static_cast<std::size_t>(dropped) == sent);
    if (dropped == 0)
        FUZZ_CHECK(received == bytes);
    else
        FUZZ_CHECK(IsSubsequence(received, bytes));
    return 0;
}
