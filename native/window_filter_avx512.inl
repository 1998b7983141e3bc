// The AVX-512 interior, included once per instruction set it is built for:
// the includer defines QUENDRALASVIMOTEK_AVX512 (the target attribute) and
// QUENDRALASVIMOTEK_AVX512_PERMUTE (1 with VBMI, and then kInterleave). The
// scheme is the AVX2 kernel's, 64 positions a step; the shifts within and
// across steps are one valignd each, as whole dwords are lane pairs.

constexpr std::size_t kStep = 64;

QUENDRALASVIMOTEK_AVX512 inline __m512i load(const Sample* p) noexcept {
    return _mm512_loadu_si512(p);
}

// What a step multiplies and selects by, kept in registers across the loop.
// A 32-bit build has eight vector registers: there the step carries nothing
// from the step before, needs only two vector constants, and selects bytes
// by a mask register, so that everything fits without spilling.
struct Constants {
    __m512i ones;   // 1 in every byte
    __m512i tenth;  // 6554 in every lane
#ifdef __i386__
    __mmask64 oddBytes;  // the high byte of every lane
#else
    __m512i lowBytes;  // 0x00FF in every lane
    __m512i high;      // 0x0100 in every lane: picks a lane's high byte
    __m512i low;       // 0x0001 in every lane: picks its low byte
#endif
};

QUENDRALASVIMOTEK_AVX512 inline Constants constants() noexcept {
#ifdef __i386__
    // Made in registers: as a constant, a 32-bit build would load the 64-bit
    // mask from memory where it is used, and build it there from two halves.
    __mmask64 oddBytes;
    __asm__("kmovd %1, %0\n\tkunpckdq %0, %0, %0" : "=k"(oddBytes) : "r"(0xAAAAAAAAu));
    return {_mm512_set1_epi8(1), _mm512_set1_epi16(6554), oddBytes};
#else
    return {_mm512_set1_epi8(1), _mm512_set1_epi16(6554), _mm512_set1_epi16(0x00FF),
            _mm512_set1_epi16(0x0100), _mm512_set1_epi16(0x0001)};
#endif
}

// The 64 output bytes from the quotients f, -257..254 in 16-bit lanes, of
// the even and the odd positions. Truncated toward zero, the low byte is
// low(f) + 1 where f < 0, that is where the high byte of f has its top bit
// set (0xFF, or 0xFE for the sum -2560): so the high bytes are interleaved
// as the low ones are, and their top bits mask one byte add, in place of a
// shift and a subtract on each vector. VBMI interleaves with a byte permute;
// BW alone with a shift and a bitwise select (0xE4: the low byte from the
// first, the high one from the second), and the 32-bit build, whose vector
// registers cannot spare the index or the select's operand, with a shift and
// a blend under a mask register.
QUENDRALASVIMOTEK_AVX512 inline __m512i merge(__m512i even, __m512i odd, const Constants& c) noexcept {
#if QUENDRALASVIMOTEK_AVX512_PERMUTE && !defined(__i386__)
    const __m512i index = _mm512_loadu_si512(kInterleave);
    const __m512i lows = _mm512_permutex2var_epi8(even, index, odd);
    const __m512i highs = _mm512_permutex2var_epi8(even, _mm512_add_epi8(index, c.ones), odd);
#elif defined(__i386__)
    const __m512i lows = _mm512_mask_blend_epi8(c.oddBytes, even, _mm512_slli_epi16(odd, 8));
    const __m512i highs = _mm512_mask_blend_epi8(c.oddBytes, _mm512_srli_epi16(even, 8), odd);
#else
    const __m512i lows = _mm512_ternarylogic_epi32(even, _mm512_slli_epi16(odd, 8), c.lowBytes, 0xE4);
    const __m512i highs = _mm512_ternarylogic_epi32(_mm512_srli_epi16(even, 8), odd, c.lowBytes, 0xE4);
#endif
    return _mm512_mask_add_epi8(lows, _mm512_movepi8_mask(highs), lows, c.ones);
}

// Lanes 2n .. 2n + 31 of the 64 lanes lo, hi. Through the zero-masking form
// only because GCC 12's unmasked one trips -Wmaybe-uninitialized; with every
// lane selected it is the same instruction.
template <int kDwords>
QUENDRALASVIMOTEK_AVX512 inline __m512i shifted(__m512i lo, __m512i hi) noexcept {
    return _mm512_maskz_alignr_epi32(static_cast<__mmask16>(0xFFFF), hi, lo, kDwords);
}

// sum * 6554 / 65536 rounded down, a multiply-high: over -2560..2540 it is
// sum / 10 truncated toward zero for sums >= 0, one less for negative ones
// (tested over all); merge() adds that one back.
QUENDRALASVIMOTEK_AVX512 inline __m512i floorTenth(__m512i sum, const Constants& c) noexcept {
    return _mm512_mulhi_epi16(sum, c.tenth);
}

// The 64 quotients of a step in position order from the even window sums
// and the odd ones' difference to them, x[b+2j+20] - x[b+2j].
QUENDRALASVIMOTEK_AVX512 inline void store(__m512i even, __m512i toOdd, Sample* out,
                                           const Constants& c) noexcept {
    const __m512i odd = _mm512_add_epi16(even, toOdd);
    _mm512_storeu_si512(out, merge(floorTenth(even, c), floorTenth(odd, c), c));
}

// Q[j] for the 32 lanes starting at p: reads p[0 .. 65].
QUENDRALASVIMOTEK_AVX512 inline __m512i quads(const Sample* p, const Constants& c) noexcept {
    return _mm512_add_epi16(_mm512_maddubs_epi16(c.ones, load(p)),
                            _mm512_maddubs_epi16(c.ones, load(p + 2)));
}

// x[b+2j+20] - x[b+2j]: the high byte of lane j at b + 19, the low one at
// b; reads b[0 .. 82].
QUENDRALASVIMOTEK_AVX512 inline __m512i toOdd(const Sample* b, const Constants& c) noexcept {
#ifdef __i386__
    // Sign-extended by shifts, as the 32-bit build keeps no constants for it.
    (void)c;
    const __m512i low = _mm512_srai_epi16(_mm512_slli_epi16(load(b), 8), 8);
    return _mm512_sub_epi16(_mm512_srai_epi16(load(b + 19), 8), low);
#else
    return _mm512_sub_epi16(_mm512_maddubs_epi16(c.high, load(b + 19)),
                            _mm512_maddubs_epi16(c.low, load(b)));
#endif
}

// A step that reads only its own windows, b[0 .. 82]: for the first and
// last positions and short runs.
QUENDRALASVIMOTEK_AVX512 inline void alone(const Sample* input, std::size_t i, Sample* output) noexcept {
    const Constants c = constants();
    const Sample* b = input + (i - kWindowBefore);
    const __m512i even = _mm512_add_epi16(
        _mm512_add_epi16(_mm512_add_epi16(quads(b, c), quads(b + 4, c)),
                         _mm512_add_epi16(quads(b + 8, c), quads(b + 12, c))),
        quads(b + 16, c));
    store(even, toOdd(b, c), output + i, c);
}

#ifdef __i386__
QUENDRALASVIMOTEK_AVX512 inline __m256i loadHalf(const Sample* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// GCC 12's casts between widths pass an undefined vector to a masked builtin
// with every lane selected, which trips -Wmaybe-uninitialized.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
QUENDRALASVIMOTEK_AVX512 inline __m256i lowHalf(__m512i v) noexcept {
    return _mm512_castsi512_si256(v);
}

QUENDRALASVIMOTEK_AVX512 inline __m512i widened(__m256i v) noexcept {
    return _mm512_zextsi256_si512(v);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// One step, the window at position i starting at b = input + i - 10, with
// nothing carried from the step before, so that it fits in eight registers.
// With Q[j] = x[b+2j .. b+2j+3] and E[j] = Q[j] + Q[j+2], the even window sum
// is E[j] + E[j+4] + Q[j+8]: lanes 0 .. 31 of Q from two loads at b, lanes
// 32 .. 39 from two half-width loads at b + 64 (which the next step loads
// again). Reads b[0 .. 97].
QUENDRALASVIMOTEK_AVX512 inline void step(const Sample* b, Sample* out) noexcept {
    const Constants c = constants();
    const __m512i q = quads(b, c);
    const __m256i ones256 = lowHalf(c.ones);
    const __m256i qNextHalf = _mm256_add_epi16(_mm256_maddubs_epi16(ones256, loadHalf(b + kStep)),
                                               _mm256_maddubs_epi16(ones256, loadHalf(b + kStep + 2)));
    const __m512i qNext = widened(qNextHalf);
    const __m512i e = _mm512_add_epi16(q, shifted<1>(q, qNext));
    // Only the first four lanes of the next step's E are used.
    const __m512i eNext = _mm512_add_epi16(qNext, shifted<1>(qNext, qNext));
    const __m512i even =
        _mm512_add_epi16(_mm512_add_epi16(e, shifted<2>(e, eNext)), shifted<4>(q, qNext));
    store(even, toOdd(b, c), out, c);
}

// step() at i when end - i >= kReach keeps its reads (up to input[i + 87])
// inside the windows of the interior.
constexpr std::size_t kReach = 97 - kWindowBefore - kWindowAfter + 1;
#else
// x86-64 has the registers to carry Q and E of the next two steps, which
// saves a third of the multiply-adds: the pipelined step at b takes them
// over and leaves those of the step after. Reads b[0 .. 193].
struct Carried {
    __m512i qNext, e, qAcross;
};

QUENDRALASVIMOTEK_AVX512 inline Carried startPipeline(const Sample* b, const Constants& c) noexcept {
    const __m512i q = quads(b, c);
    const __m512i qNext = quads(b + kStep, c);
    return {qNext, _mm512_add_epi16(q, shifted<1>(q, qNext)), shifted<4>(q, qNext)};
}

QUENDRALASVIMOTEK_AVX512 inline void pipelined(const Sample* b, Sample* out, Carried& carried,
                                               const Constants& c) noexcept {
    const __m512i qAfter = quads(b + 2 * kStep, c);
    const __m512i eNext = _mm512_add_epi16(carried.qNext, shifted<1>(carried.qNext, qAfter));
    const __m512i even =
        _mm512_add_epi16(_mm512_add_epi16(carried.e, shifted<2>(carried.e, eNext)), carried.qAcross);
    store(even, toOdd(b, c), out, c);
    carried = {qAfter, eNext, shifted<4>(carried.qNext, qAfter)};
}

// Two pipelined steps at b and b + 64 with their operations side by side, so
// that the second's multiplies and shuffles, which do not wait on the
// first's, fill the pipes beside them; written out, as the compiler merges
// two calls of pipelined() back into a loop of single steps. Reads b[0 .. 257].
QUENDRALASVIMOTEK_AVX512 inline void pipelinedPair(const Sample* b, Sample* out, Carried& carried,
                                                   const Constants& c) noexcept {
    const __m512i qAfter1 = quads(b + 2 * kStep, c);
    const __m512i qAfter2 = quads(b + 3 * kStep, c);
    const __m512i eNext1 = _mm512_add_epi16(carried.qNext, shifted<1>(carried.qNext, qAfter1));
    const __m512i eNext2 = _mm512_add_epi16(qAfter1, shifted<1>(qAfter1, qAfter2));
    const __m512i qAcross2 = shifted<4>(carried.qNext, qAfter1);
    const __m512i even1 =
        _mm512_add_epi16(_mm512_add_epi16(carried.e, shifted<2>(carried.e, eNext1)), carried.qAcross);
    const __m512i even2 = _mm512_add_epi16(_mm512_add_epi16(eNext1, shifted<2>(eNext1, eNext2)), qAcross2);
    const __m512i toOdd1 = toOdd(b, c);
    const __m512i toOdd2 = toOdd(b + kStep, c);
    store(even1, toOdd1, out, c);
    store(even2, toOdd2, out + kStep, c);
    carried = {qAfter2, eNext2, shifted<4>(qAfter1, qAfter2)};
}

// The pipelined step at i reads up to b + 193 = i + 183.
constexpr std::size_t kReach = 183 - kWindowAfter + 1;
#endif

QUENDRALASVIMOTEK_AVX512 inline void interior(const Sample* input, std::size_t begin, std::size_t end,
                                              Sample* output) noexcept {
    if (end - begin < kStep) {
        interiorAvx2(input, begin, end, output);
        return;
    }
    std::size_t i = begin;
    // One single step first so that the following steps' first windows start
    // on a 64-byte boundary: half of their input loads then stay in one
    // cache line instead of none.
    if (end - i >= kReach + kStep) {
        const auto offset = reinterpret_cast<std::uintptr_t>(input + (i - kWindowBefore)) % kStep;
        if (offset != 0) {
            alone(input, i, output);
            i += kStep - offset;
        }
    }
#ifdef __i386__
    for (; end - i >= kReach; i += kStep) step(input + (i - kWindowBefore), output + i);
#else
    if (end - i >= kReach) {
        const Constants c = constants();
        const Sample* b = input + (i - kWindowBefore);
        Carried carried = startPipeline(b, c);
        for (; end - i >= kReach + kStep; i += 2 * kStep, b += 2 * kStep) {
            pipelinedPair(b, output + i, carried, c);
        }
        if (end - i >= kReach) {
            pipelined(b, output + i, carried, c);
            i += kStep;
        }
    }
#endif
    for (; end - i >= kStep; i += kStep) alone(input, i, output);
    if (i < end) alone(input, end - kStep, output);
}
