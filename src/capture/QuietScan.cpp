#include "capture/QuietScan.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

char Stored(unsigned char ch) { return ch == 0 ? '\x80' : static_cast<char>(ch); }

#if defined(__x86_64__)
// The whole steps of CopyQuiet: copies up to the first candidate and returns its offset, also in
// *hit; at the last whole step, -1 in *hit and the bytes copied. A step also reads the byte after
// it, for the second characters. Pairs markers have two characters or more,
// Singles one; the counts are fixed per instantiation so the compares stay in registers.
template <int Pairs, int Singles>
int CopySteps16(const unsigned char* pairFirst, const unsigned char* pairSecond, const unsigned char* singleFirst,
                const unsigned char* in, int n, char* out, int* hit) {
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

// Where in 32 bytes x (followed by y, the same shifted by one) a candidate starts.
template <int Pairs, int Singles>
__attribute__((target("avx2"), always_inline)) inline __m256i StartsIn32(__m256i x, __m256i y, const __m256i* firsts,
                                                                         const __m256i* seconds, const __m256i* singles) {
    __m256i starts = _mm256_setzero_si256();
#pragma GCC unroll 3
    for (int k = 0; k < Pairs; ++k)
        starts = _mm256_or_si256(starts, _mm256_and_si256(_mm256_cmpeq_epi8(x, firsts[k]), _mm256_cmpeq_epi8(y, seconds[k])));
#pragma GCC unroll 3
    for (int k = 0; k < Singles; ++k)
        starts = _mm256_or_si256(starts, _mm256_cmpeq_epi8(x, singles[k]));
    return starts;
}

// The same on processors with AVX2, 64 bytes a step in two halves.
template <int Pairs, int Singles>
__attribute__((target("avx2"))) int CopySteps64(const unsigned char* pairFirst, const unsigned char* pairSecond,
                                                const unsigned char* singleFirst, const unsigned char* in, int n,
                                                char* out, int* hit) {
    __m256i firsts[Pairs > 0 ? Pairs : 1], seconds[Pairs > 0 ? Pairs : 1], singles[Singles > 0 ? Singles : 1];
#pragma GCC unroll 3
    for (int k = 0; k < Pairs; ++k) {
        firsts[k] = _mm256_set1_epi8(static_cast<char>(pairFirst[k]));
        seconds[k] = _mm256_set1_epi8(static_cast<char>(pairSecond[k]));
    }
#pragma GCC unroll 3
    for (int k = 0; k < Singles; ++k)
        singles[k] = _mm256_set1_epi8(static_cast<char>(singleFirst[k]));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i high = _mm256_set1_epi8(static_cast<char>(0x80));
    int i = 0;
    for (; i + 65 <= n; i += 64) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32));
        const __m256i zeros0 = _mm256_cmpeq_epi8(x0, zero);
        const __m256i zeros1 = _mm256_cmpeq_epi8(x1, zero);
        __m256i stops = _mm256_or_si256(zeros0, zeros1);
        __m256i starts0 = zero, starts1 = zero;
        if constexpr (Pairs + Singles > 0) {
            starts0 = StartsIn32<Pairs, Singles>(x0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 1)),
                                                 firsts, seconds, singles);
            starts1 = StartsIn32<Pairs, Singles>(x1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 33)),
                                                 firsts, seconds, singles);
            stops = _mm256_or_si256(stops, _mm256_or_si256(starts0, starts1));
        }
        if (_mm256_testz_si256(stops, stops)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), x0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), x1);
            continue;
        }
        // Zero bytes are stored as 0x80.
        const __m256i stored0 = _mm256_or_si256(x0, _mm256_and_si256(zeros0, high));
        const __m256i stored1 = _mm256_or_si256(x1, _mm256_and_si256(zeros1, high));
        const unsigned mask0 = static_cast<unsigned>(_mm256_movemask_epi8(starts0));
        const unsigned mask1 = static_cast<unsigned>(_mm256_movemask_epi8(starts1));
        if ((mask0 | mask1) != 0) {
            *hit = mask0 != 0 ? i + __builtin_ctz(mask0) : i + 32 + __builtin_ctz(mask1);
            alignas(32) char step[64];
            _mm256_store_si256(reinterpret_cast<__m256i*>(step), stored0);
            _mm256_store_si256(reinterpret_cast<__m256i*>(step + 32), stored1);
            std::memcpy(out + i, step, static_cast<std::size_t>(*hit - i));
            return *hit;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), stored0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), stored1);
    }
    *hit = -1;
    return i;
}

// A look at 64 bytes x (followed by y, the same shifted by one) that keeps off port 5, where every
// compare into a mask register goes: a byte is zero where a candidate starts or x holds a zero.
template <int Pairs, int Singles>
__attribute__((target("avx512bw"), always_inline)) inline __m512i StopsIn64(__m512i x, __m512i y, const __m512i* firsts,
                                                                           const __m512i* seconds, const __m512i* singles) {
    __m512i stops = x;
#pragma GCC unroll 3
    for (int k = 0; k < Pairs; ++k)  // (y ^ second) | (x ^ first)
        stops = _mm512_min_epu8(stops, _mm512_ternarylogic_epi32(y, seconds[k], _mm512_xor_si512(x, firsts[k]), 0xBE));
#pragma GCC unroll 3
    for (int k = 0; k < Singles; ++k)
        stops = _mm512_min_epu8(stops, _mm512_xor_si512(x, singles[k]));
    return stops;
}

// The same on processors with AVX-512BW, 64 bytes a step, two at a time while neither holds a
// stop; a step with one finds its candidates with compares into mask registers.
template <int Pairs, int Singles>
__attribute__((target("avx512bw"))) int CopySteps512(const unsigned char* pairFirst, const unsigned char* pairSecond,
                                                     const unsigned char* singleFirst, const unsigned char* in, int n,
                                                     char* out, int* hit) {
    __m512i firsts[Pairs > 0 ? Pairs : 1], seconds[Pairs > 0 ? Pairs : 1], singles[Singles > 0 ? Singles : 1];
#pragma GCC unroll 3
    for (int k = 0; k < Pairs; ++k) {
        firsts[k] = _mm512_set1_epi8(static_cast<char>(pairFirst[k]));
        seconds[k] = _mm512_set1_epi8(static_cast<char>(pairSecond[k]));
    }
#pragma GCC unroll 3
    for (int k = 0; k < Singles; ++k)
        singles[k] = _mm512_set1_epi8(static_cast<char>(singleFirst[k]));
    const __m512i high = _mm512_set1_epi8(static_cast<char>(0x80));
    int i = 0;
    while (i + 65 <= n) {
        const __m512i x = _mm512_loadu_si512(in + i);
        if (i + 129 <= n) {
            const __m512i x1 = _mm512_loadu_si512(in + i + 64);
            const __m512i stops =
                _mm512_min_epu8(StopsIn64<Pairs, Singles>(x, _mm512_loadu_si512(in + i + 1), firsts, seconds, singles),
                                StopsIn64<Pairs, Singles>(x1, _mm512_loadu_si512(in + i + 65), firsts, seconds, singles));
            if (_mm512_testn_epi8_mask(stops, stops) == 0) {
                _mm512_storeu_si512(out + i, x);
                _mm512_storeu_si512(out + i + 64, x1);
                i += 128;
                continue;
            }
        }
        if constexpr (Pairs + Singles > 0) {
            const __m512i y = _mm512_loadu_si512(in + i + 1);
            __mmask64 starts = 0;
#pragma GCC unroll 3
            for (int k = 0; k < Pairs; ++k)
                starts |= _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(x, firsts[k]), y, seconds[k]);
#pragma GCC unroll 3
            for (int k = 0; k < Singles; ++k)
                starts |= _mm512_cmpeq_epi8_mask(x, singles[k]);
            if (starts != 0) {
                *hit = i + __builtin_ctzll(starts);
                const __mmask64 before = (__mmask64{1} << (*hit - i)) - 1;
                _mm512_mask_storeu_epi8(out + i, before, _mm512_mask_mov_epi8(x, _mm512_testn_epi8_mask(x, x), high));
                return *hit;
            }
        }
        // Zero bytes are stored as 0x80.
        _mm512_storeu_si512(out + i, _mm512_mask_mov_epi8(x, _mm512_testn_epi8_mask(x, x), high));
        i += 64;
    }
    *hit = -1;
    return i;
}

template <int Pairs, int Singles>
int CopySteps(QuietScan::Steps steps, const unsigned char* pairFirst, const unsigned char* pairSecond,
              const unsigned char* singleFirst, const unsigned char* in, int n, char* out, int* hit) {
    switch (steps) {
    case QuietScan::Steps::Avx512: return CopySteps512<Pairs, Singles>(pairFirst, pairSecond, singleFirst, in, n, out, hit);
    case QuietScan::Steps::Avx2: return CopySteps64<Pairs, Singles>(pairFirst, pairSecond, singleFirst, in, n, out, hit);
    case QuietScan::Steps::Sse2: return CopySteps16<Pairs, Singles>(pairFirst, pairSecond, singleFirst, in, n, out, hit);
    default: *hit = -1; return 0;
    }
}
#endif

} // namespace

QuietScan::Steps QuietScan::Widest() {
#if defined(__x86_64__)
    static const Steps widest = __builtin_cpu_supports("avx512bw") ? Steps::Avx512
                                : __builtin_cpu_supports("avx2")   ? Steps::Avx2
                                                                   : Steps::Sse2;
    return widest;
#else
    return Steps::Bytes;
#endif
}

QuietScan::QuietScan(Steps steps) : m_Steps(std::min(steps, Widest())) {}

void QuietScan::Add(const char* pattern, int length) {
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
    while (quiet > 0 && IsFirst(in[quiet - 1]))
        --quiet;
    return quiet;
}
