/*
 * Opens a pseudo-terminal pair and plays the line's far end on the non-blocking master. Writes
 * retry until every byte is taken, and reads poll against a deadline. The slave's path is kept for
 * the code under test to open. Both descriptors close on exec, and each Close sets its descriptor
 * to -1, so it is closed at most once.
 */
#include "support/PseudoTerminal.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

PseudoTerminal::PseudoTerminal() {
    if (openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    m_slavePath = ttyname(m_slave);
    // Because the master does not block, read returns -1 on an empty master and write returns -1
    // on a full one; the loops below rely on that.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // A test server started later must not hold the pair open: the far end's close is a hang-up.
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
}

PseudoTerminal::~PseudoTerminal() {
    CloseSlave();
    CloseMaster();
}

void PseudoTerminal::CloseMaster() {
    if (m_master >= 0)
        close(m_master);
    m_master = -1;
}

void PseudoTerminal::CloseSlave() {
    if (m_slave >= 0)
        close(m_slave);
    m_slave = -1;
}

void PseudoTerminal::WriteFarEnd(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // A write that took nothing waits up to 5 seconds for room, then tries again.
        pollfd p{m_master, POLLOUT, 0};
        if (poll(&p, 1, 5000) <= 0)
            throw std::runtime_error("pseudo-terminal master does not take bytes");
    }
    // The pair hands bytes on in the background; a poll of the line finishes the hand-over, so
    // what fits is in its input queue now.
    if (m_slave >= 0) {
        pollfd line{m_slave, POLLIN, 0};
        poll(&line, 1, 0);
    }
}

std::string PseudoTerminal::ReadFarEnd(std::size_t count, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string got;
    char buffer[4096];
    while (got.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{m_master, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        // Asks only for what is still wanted: with count 10 and 6 bytes already got, at most 4 are
        // read.
        ssize_t n = read(m_master, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

std::string PseudoTerminal::ReadFarEndWaiting() {
    std::string got;
    char buffer[4096];
    for (;;) {
        // Stops at the first read that returns 0 or -1; on the non-blocking master an empty queue
        // gives -1.
        ssize_t n = read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace testsupport
