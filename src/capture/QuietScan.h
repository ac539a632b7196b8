#pragma once

// The scan behind CWireService::AddChars: how far a run of input can go into the story buffer
// without a byte-by-byte look, given the end markers that wait for their first character.
//
// A marker waiting for its first character P0 changes state only at P0. When P0 is followed by a
// byte other than the marker's second character P1, the marker is back to waiting one byte later,
// having swallowed that byte (it never backs up), whatever came before. So a run may go on up to
// the first P0 P1 (or the first P0 of a one-character marker); of the bytes before that, only those
// in the run of first characters right before it can take part in a match, so they are left to the
// byte-by-byte path too.
class QuietScan {
public:
    static constexpr int kMaxMarkers = 3;

    // How many bytes a step of the scan takes: one, or 16 with SSE2, which every x86-64 processor
    // has. Wider steps did not pay on wire text, whose every line end stops the scan. Widest is
    // what this processor runs; a scan never uses more.
    enum class Steps { Bytes, Sse2 };
    static Steps Widest();
    explicit QuietScan(Steps steps = Widest());

    // A marker that waits for its first character; pattern holds length >= 1 characters.
    void Add(const char* pattern, int length);
    void Clear() { m_nPairs = m_nSingles = 0; }

    // Copies the leading bytes of in[0..n) that no waiting marker can take part in to out, a zero
    // byte stored as 0x80, and returns how many it copied.
    int CopyQuiet(const unsigned char* in, int n, char* out) const;

private:
    bool IsFirst(unsigned char ch) const;
    bool StartsCandidate(const unsigned char* in, int at, int n) const;

    // Markers of two characters or more, and of one.
    Steps m_Steps;
    int m_nPairs = 0;
    unsigned char m_PairFirst[kMaxMarkers] = {};
    unsigned char m_PairSecond[kMaxMarkers] = {};
    int m_nSingles = 0;
    unsigned char m_SingleFirst[kMaxMarkers] = {};
};
