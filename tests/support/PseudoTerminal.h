#pragma once
#include <string>

namespace testsupport {

// A pseudo-terminal pair standing in for a serial line: the code under test opens SlavePath(),
// the test plays the far end on the master side.
class PseudoTerminal {
public:
    PseudoTerminal();  // throws when no pair can be had
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }
    int Slave() const { return m_slave; }  // the test's own open of the slave side, for tcgetattr
    void CloseMaster();
    void CloseSlave();

    // Sends all bytes from the far end; they have reached the line's input queue on return, as far
    // as it has room.
    void WriteFarEnd(const std::string& bytes);
    // What arrives at the far end until count bytes came or timeoutMs passed.
    std::string ReadFarEnd(std::size_t count, int timeoutMs);
    // What has reached the far end so far, without waiting for more.
    std::string ReadFarEndWaiting();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

} // namespace testsupport
