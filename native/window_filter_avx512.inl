// The AVX-512 interior, included once per instruction set it is built for:
// the includer defines QUENDRALASVIMOTEK_AVX512 (the target attribute) and,
// before the include, merge(even, odd), which interleaves the low bytes of two
// vectors of quotients. The scheme is the AVX2 kernel's, 64 positions a step;
// the shifts across steps are one valignd each, as whole dwords are lane pairs.

constexpr std::size_t kStep = 64;

QUENDRALASVIMOTEK_AVX512 inline __m512i load(const Sample* p) noexcept {
    return _mm512_loadu_si512(p);
}

// Q[j] for the 32 lanes starting at p: reads p[0 .. 65].
QUENDRALASVIMOTEK_AVX512 inline __m512i quads(const Sample* p) noexcept {
    const __m512i ones = _mm512_set1_epi8(1);
    return _mm512_add_epi16(_mm512_maddubs_epi16(ones, load(p)),
                            _mm512_maddubs_epi16(ones, load(p + 2)));
}

// Lanes 2n .. 2n + 31 of the 64 lanes lo, hi. Through the zero-masking form
// only because GCC 12's unmasked one trips -Wmaybe-uninitialized; with every
// lane selected it is the same instruction.
template <int kDwords>
QUENDRALASVIMOTEK_AVX512 inline __m512i shifted(__m512i lo, __m512i hi) noexcept {
    return _mm512_maskz_alignr_epi32(static_cast<__mmask16>(0xFFFF), hi, lo, kDwords);
}

// sum / 10 truncating toward zero, exact for -2560..2540 (tested over all).
QUENDRALASVIMOTEK_AVX512 inline __m512i divideByTen(__m512i sum) noexcept {
    return _mm512_sub_epi16(_mm512_mulhi_epi16(sum, _mm512_set1_epi16(6554)),
                            _mm512_srai_epi16(sum, 15));
}

// Reads b[0 .. 82], no further than the last window of the step.
QUENDRALASVIMOTEK_AVX512 inline void finish(const Sample* b, __m512i even, Sample* out) noexcept {
    const __m512i entering = _mm512_maddubs_epi16(_mm512_set1_epi16(0x0100), load(b + 19));
    const __m512i leaving = _mm512_maddubs_epi16(_mm512_set1_epi16(0x0001), load(b));
    const __m512i odd = _mm512_add_epi16(even, _mm512_sub_epi16(entering, leaving));
    _mm512_storeu_si512(out, merge(divideByTen(even), divideByTen(odd)));
}

QUENDRALASVIMOTEK_AVX512 inline void alone(const Sample* input, std::size_t i, Sample* output) noexcept {
    const Sample* b = input + (i - kWindowBefore);
    const __m512i even = _mm512_add_epi16(
        _mm512_add_epi16(_mm512_add_epi16(quads(b), quads(b + 4)),
                         _mm512_add_epi16(quads(b + 8), quads(b + 12))),
        quads(b + 16));
    finish(b, even, output + i);
}

// The pipelined step at i reads up to b + 193 = i + 183.
constexpr std::size_t kReach = 183 - kWindowAfter + 1;

QUENDRALASVIMOTEK_AVX512 inline void interior(const Sample* input, std::size_t begin, std::size_t end,
                                              Sample* output) noexcept {
    if (end - begin < kStep) {
        interiorAvx2(input, begin, end, output);
        return;
    }
    std::size_t i = begin;
    // One single step first so that the pipelined steps' first windows start
    // on a 64-byte boundary: half of their input loads then stay in one
    // cache line instead of none.
    if (end - i >= kReach + kStep) {
        const auto offset = reinterpret_cast<std::uintptr_t>(input + (i - kWindowBefore)) % kStep;
        if (offset != 0) {
            alone(input, i, output);
            i += kStep - offset;
        }
    }
    if (end - i >= kReach) {
        const Sample* b = input + (i - kWindowBefore);
        const __m512i q = quads(b);
        __m512i qNext = quads(b + kStep);
        __m512i e = _mm512_add_epi16(q, shifted<1>(q, qNext));
        __m512i qAcross = shifted<4>(q, qNext);
        do {
            const __m512i qAfter = quads(b + 2 * kStep);
            const __m512i eNext = _mm512_add_epi16(qNext, shifted<1>(qNext, qAfter));
            const __m512i even =
                _mm512_add_epi16(_mm512_add_epi16(e, shifted<2>(e, eNext)), qAcross);
            finish(b, even, output + i);
            qAcross = shifted<4>(qNext, qAfter);
            qNext = qAfter;
            e = eNext;
            i += kStep;
            b += kStep;
        } while (end - i >= kReach);
    }
    for (; end - i >= kStep; i += kStep) alone(input, i, output);
    if (i < end) alone(input, end - kStep, output);
}
