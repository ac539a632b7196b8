/*
 * Finds how far input can be copied into the story buffer before any waiting end marker could
 * start a match, storing zero bytes as 0x80. On x86-64 the marker counts pick a template
 * instantiation. Its SSE2 loop compares 16 bytes a step with each marker's first character and,
 * for longer markers, the next byte with its second. The byte loop then finishes the rest. Add
 * caps pairs plus singles at kMaxMarkers, so every combination it can build has a case in the
 * switch.
 */
#include "capture/QuietScan.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// Zero becomes 0x80, just as the vector path ORs 0x80 into its zero lanes; every other byte is
// kept.
char Stored(unsigned char ch) { return ch == 0 ? '\x80' : static_cast<char>(ch); }

#if defined(__x86_64__)
// The whole steps of CopyQuiet: copies up to the first candidate and returns its offset, also in
// *hit; at the last whole step, -1 in *hit and the bytes copied. A step also reads the byte after
// it, for the second characters. Pairs markers have two characters or more,
// Singles one; the counts are fixed per instantiation so the compares stay in registers.
template <int Pairs, int Singles>
int CopySteps16(const unsigned char* pairFirst, const unsigned char* pairSecond, const unsigned char* singleFirst,
                const unsigned char* in, int n, char* out, int* hit) {
    // Sized at least 1 so a zero count still declares an array; the loops over it then do not run.
    __m128i firsts[Pairs > 0 ? Pairs : 1], seconds[Pairs > 0 ? Pairs : 1], singles[Singles > 0 ? Singles : 1];
#pragma GCC unroll 3
    for (int k = 0; k < Pairs; ++k) {
        firsts[k] = _mm_set1_epi8(static_cast<char>(pairFirst[k]));
        seconds[k] = _mm_set1_epi8(static_cast<char>(pairSecond[k]));
    }
#pragma GCC unroll 3
    for (int k = 0; k < Singles; ++k)
        singles[k] = _mm_set1_epi8(static_cast<char>(singleFirst[k]));
    const __m128i zero = _mm_setzero_si128();
    const __m128i high = _mm_set1_epi8(static_cast<char>(0x80));
    int i = 0;
    // i + 17 <= n leaves room for the second load at in + i + 1, whose last byte is in[i + 16].
    // Example: with n 33, steps run at 0 and 16, and 32 is returned to the byte loop.
    for (; i + 17 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if constexpr (Pairs + Singles > 0) {
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 1));
            __m128i starts = zero;
#pragma GCC unroll 3
            for (int k = 0; k < Pairs; ++k)
                starts = _mm_or_si128(starts, _mm_and_si128(_mm_cmpeq_epi8(x, firsts[k]), _mm_cmpeq_epi8(y, seconds[k])));
#pragma GCC unroll 3
            for (int k = 0; k < Singles; ++k)
                starts = _mm_or_si128(starts, _mm_cmpeq_epi8(x, singles[k]));
            // The lowest set bit is the earliest candidate in this step. Only the bytes before it
            // are copied, taken from the converted step.
            if (const int mask = _mm_movemask_epi8(starts)) {
                *hit = i + __builtin_ctz(static_cast<unsigned>(mask));
                alignas(16) char step[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(step), _mm_or_si128(x, _mm_and_si128(_mm_cmpeq_epi8(x, zero), high)));
                std::memcpy(out + i, step, static_cast<std::size_t>(*hit - i));
                return *hit;
            }
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(x, _mm_and_si128(_mm_cmpeq_epi8(x, zero), high)));
    }
    *hit = -1;
    return i;
}

template <int Pairs, int Singles>
int CopySteps(QuietScan::Steps steps, const unsigned char* pairFirst, const unsigned char* pairSecond,
              const unsigned char* singleFirst, const unsigned char* in, int n, char* out, int* hit) {
    // With Bytes steps nothing is copied here and hit stays -1, so the byte loop does all of the
    // work.
    if (steps == QuietScan::Steps::Sse2)
        return CopySteps16<Pairs, Singles>(pairFirst, pairSecond, singleFirst, in, n, out, hit);
    *hit = -1;
    return 0;
}
#endif

} // namespace

QuietScan::Steps QuietScan::Widest() {
#if defined(__x86_64__)
    return Steps::Sse2;
#else
    return Steps::Bytes;
#endif
}

// A request wider than the processor runs is lowered to Widest; Bytes comes before Sse2, so min
// picks the narrower.
QuietScan::QuietScan(Steps steps) : m_Steps(std::min(steps, Widest())) {}

void QuietScan::Add(const char* pattern, int length) {
    // Empty patterns and markers past kMaxMarkers are dropped; a longer pattern keeps only its
    // first two characters.
    if (m_nPairs + m_nSingles >= kMaxMarkers || length < 1)
        return;
    if (length == 1) {
        m_SingleFirst[m_nSingles++] = static_cast<unsigned char>(pattern[0]);
    } else {
        m_PairFirst[m_nPairs] = static_cast<unsigned char>(pattern[0]);
        m_PairSecond[m_nPairs++] = static_cast<unsigned char>(pattern[1]);
    }
}

bool QuietScan::IsFirst(unsigned char ch) const {
    for (int k = 0; k < m_nPairs; ++k)
        if (ch == m_PairFirst[k])
            return true;
    for (int k = 0; k < m_nSingles; ++k)
        if (ch == m_SingleFirst[k])
            return true;
    return false;
}

// A first character followed by its second, or one of a one-character marker; at the end of the
// input the second is unknown and counts as there.
bool QuietScan::StartsCandidate(const unsigned char* in, int at, int n) const {
    for (int k = 0; k < m_nPairs; ++k)
        if (in[at] == m_PairFirst[k] && (at + 1 >= n || in[at + 1] == m_PairSecond[k]))
            return true;
    for (int k = 0; k < m_nSingles; ++k)
        if (in[at] == m_SingleFirst[k])
            return true;
    return false;
}

int QuietScan::CopyQuiet(const unsigned char* in, int n, char* out) const {
    int i = 0;
    int hit = -1;
#if defined(__x86_64__)
    const unsigned char* pf = m_PairFirst;
    const unsigned char* ps = m_PairSecond;
    const unsigned char* sf = m_SingleFirst;
    const Steps st = m_Steps;
    switch (m_nPairs * 4 + m_nSingles) {
    case 0: i = CopySteps<0, 0>(st, pf, ps, sf, in, n, out, &hit); break;
    case 1: i = CopySteps<0, 1>(st, pf, ps, sf, in, n, out, &hit); break;
    case 2: i = CopySteps<0, 2>(st, pf, ps, sf, in, n, out, &hit); break;
    case 3: i = CopySteps<0, 3>(st, pf, ps, sf, in, n, out, &hit); break;
    case 4: i = CopySteps<1, 0>(st, pf, ps, sf, in, n, out, &hit); break;
    case 5: i = CopySteps<1, 1>(st, pf, ps, sf, in, n, out, &hit); break;
    case 6: i = CopySteps<1, 2>(st, pf, ps, sf, in, n, out, &hit); break;
    case 8: i = CopySteps<2, 0>(st, pf, ps, sf, in, n, out, &hit); break;
    case 9: i = CopySteps<2, 1>(st, pf, ps, sf, in, n, out, &hit); break;
    case 12: i = CopySteps<3, 0>(st, pf, ps, sf, in, n, out, &hit); break;
    default: break;
    }
#endif
    // Runs only when no vector hit was found, from where the steps stopped or from 0, and halts at
    // the first candidate.
    for (; hit < 0 && i < n; ++i) {
        if (StartsCandidate(in, i, n))
            hit = i;
        else
            out[i] = Stored(in[i]);
    }
    if (hit < 0)
        return n;
    // Bytes copied past the stop are copied again, alike, by the byte-by-byte path.
    int quiet = hit;
    // Backs off over the first characters just before the hit, as any of them may be part way into
    // a match. Example: with marker "ab" and input "xaab", hit is 2. in[1] is 'a', so 1 is
    // returned.
    while (quiet > 0 && IsFirst(in[quiet - 1]))
        --quiet;
    return quiet;
}
