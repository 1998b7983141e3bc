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
// as the low ones are, and fix the low ones by one byte add, in place of a
// shift and a subtract on each vector. VBMI interleaves with a byte permute;
// BW alone with a shift and a bitwise select (0xE4: the low byte from the
// first, the high one from the second), and the 32-bit build, whose vector
// registers cannot spare the index or the select's operand, with a shift and
// a blend under a mask register.
struct Bytes {
    __m512i lows, highs;
};

QUENDRALASVIMOTEK_AVX512 inline Bytes interleaved(__m512i even, __m512i odd, const Constants& c) noexcept {
#if QUENDRALASVIMOTEK_AVX512_PERMUTE && !defined(__i386__)
    const __m512i index = _mm512_loadu_si512(kInterleave);
    return {_mm512_permutex2var_epi8(even, index, odd),
            _mm512_permutex2var_epi8(even, _mm512_add_epi8(index, c.ones), odd)};
#elif defined(__i386__)
    return {_mm512_mask_blend_epi8(c.oddBytes, even, _mm512_slli_epi16(odd, 8)),
            _mm512_mask_blend_epi8(c.oddBytes, _mm512_srli_epi16(even, 8), odd)};
#else
    return {_mm512_ternarylogic_epi32(even, _mm512_slli_epi16(odd, 8), c.lowBytes, 0xE4),
            _mm512_ternarylogic_epi32(_mm512_srli_epi16(even, 8), odd, c.lowBytes, 0xE4)};
#endif
}

// The add masked by the high bytes' top bits (vpmovb2m on a shuffle pipe).
QUENDRALASVIMOTEK_AVX512 inline __m512i merge(__m512i even, __m512i odd, const Constants& c) noexcept {
    const Bytes b = interleaved(even, odd, c);
    return _mm512_mask_add_epi8(b.lows, _mm512_movepi8_mask(b.highs), b.lows, c.ones);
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

// The deep pipeline: each step's work in six stages a step apart, so that
// no operation waits on one issued in the same step. In slot s: the quads
// of step s + 4 (loads), the odd differences of step s + 2 (loads), its E
// and Q[j+8] (shuffles of quads made two and one slots before), the window
// sums of step s, the multiply-highs of step s - 1, the interleave of
// step s - 2, and the sign fix and store of step s - 3. One step's chain
// from its loads to its store (about 48 cycles) then no longer bounds the
// loop. What one slot hands to the next, in pairs whose members swap roles
// from slot to slot (member [p] in a slot of parity p is the first named
// below, [1 - p] the second), so that no slot moves a value along a pair:
struct Deep {
    __m512i q[2];                // Q of steps s + 2, s + 3
    __m512i e[2];                // E of steps s, s + 1
    __m512i across[2];           // Q[j+8] of steps s, s + 1
    __m512i toOdd[2];            // odd differences of steps s, s + 1
    __m512i even, odd;           // window sums of step s - 1
    __m512i tenthEven, tenthOdd; // their floorTenth, of step s - 2
    Bytes bytes;                 // interleaved quotients of step s - 3
};

// The stages a slot runs: all in the loop, fewer while the pipeline fills
// and drains.
enum Stage : unsigned {
    kLoadsAhead = 1,   // quads of s + 4 and odd differences of s + 2: reads
    kEnters = 2,       // E and Q[j+8] of s + 2
    kSums = 4,         // window sums of s
    kDivides = 8,      // multiply-highs of s - 1
    kInterleaves = 16, // interleave of s - 2
    kStores = 32,      // sign fix and store of s - 3
    kEveryStage = 63,
};

// The pipeline before slot 0 (of parity 0), at b: reads b[0 .. 257].
QUENDRALASVIMOTEK_AVX512 inline Deep startDeep(const Sample* b, const Constants& c) noexcept {
    const __m512i q0 = quads(b, c);
    const __m512i q1 = quads(b + kStep, c);
    const __m512i q2 = quads(b + 2 * kStep, c);
    const __m512i q3 = quads(b + 3 * kStep, c);
    const __m512i zero = _mm512_setzero_si512();
    return {{q2, q3},
            {_mm512_add_epi16(q0, shifted<1>(q0, q1)), _mm512_add_epi16(q1, shifted<1>(q1, q2))},
            {shifted<4>(q0, q1), shifted<4>(q1, q2)},
            {toOdd(b, c), toOdd(b + kStep, c)},
            zero, zero, zero, zero, {zero, zero}};
}

// Slot s of parity p with b at step s's window and out at its output; with
// kLoadsAhead it reads b[0 .. 321], up to step s + 2's reach.
template <unsigned kStages, int p>
QUENDRALASVIMOTEK_AVX512 __attribute__((always_inline)) inline void slot(const Sample* b, Sample* out, Deep& d,
                                                                       const Constants& c) noexcept {
    if constexpr ((kStages & kStores) != 0) {
        _mm512_storeu_si512(out - 3 * kStep, _mm512_add_epi8(d.bytes.lows, _mm512_min_epu8(d.bytes.highs, c.ones)));
    }
    if constexpr ((kStages & kInterleaves) != 0) d.bytes = interleaved(d.tenthEven, d.tenthOdd, c);
    if constexpr ((kStages & kDivides) != 0) {
        d.tenthEven = floorTenth(d.even, c);
        d.tenthOdd = floorTenth(d.odd, c);
    }
    if constexpr ((kStages & kSums) != 0) {
        d.even = _mm512_add_epi16(_mm512_add_epi16(d.e[p], shifted<2>(d.e[p], d.e[1 - p])), d.across[p]);
        d.odd = _mm512_add_epi16(d.even, d.toOdd[p]);
    }
    if constexpr ((kStages & kEnters) != 0) {
        d.e[p] = _mm512_add_epi16(d.q[p], shifted<1>(d.q[p], d.q[1 - p]));
        d.across[p] = shifted<4>(d.q[p], d.q[1 - p]);
    }
    if constexpr ((kStages & kLoadsAhead) != 0) {
        d.q[p] = quads(b + 4 * kStep, c);
        d.toOdd[p] = toOdd(b + 2 * kStep, c);
    }
}

// The deep pipeline from i while it can fill, two slots a round; returns
// the first position it left. Step s + 2 of every slot that loads must be
// within the reach of the interior.
constexpr std::size_t kDeepReach = 4 * kStep + kReach;

QUENDRALASVIMOTEK_AVX512 inline std::size_t deepSteps(const Sample* input, std::size_t i, std::size_t end,
                                                      Sample* output) noexcept {
    const Constants c = constants();
    const Sample* b = input + (i - kWindowBefore);
    Sample* out = output + i;
    Deep d = startDeep(b, c);
    slot<kLoadsAhead | kEnters | kSums, 0>(b, out, d, c);
    slot<kLoadsAhead | kEnters | kSums | kDivides, 1>(b + kStep, out + kStep, d, c);
    slot<kLoadsAhead | kEnters | kSums | kDivides | kInterleaves, 0>(b + 2 * kStep, out + 2 * kStep, d, c);
    // i is at slot s; the round's second slot loads for step s + 3.
    i += 3 * kStep;
    b += 3 * kStep;
    out += 3 * kStep;
    for (; end - i >= 3 * kStep + kReach; i += 2 * kStep, b += 2 * kStep, out += 2 * kStep) {
        slot<kEveryStage, 1>(b, out, d, c);
        slot<kEveryStage, 0>(b + kStep, out + kStep, d, c);
    }
    // Drained without loads: the stores of steps s - 3 .. s + 1, s the slot
    // the loop would have run next.
    slot<kEnters | kSums | kDivides | kInterleaves | kStores, 1>(b, out, d, c);
    slot<kSums | kDivides | kInterleaves | kStores, 0>(b + kStep, out + kStep, d, c);
    slot<kDivides | kInterleaves | kStores, 1>(b + 2 * kStep, out + 2 * kStep, d, c);
    slot<kInterleaves | kStores, 0>(b + 3 * kStep, out + 3 * kStep, d, c);
    slot<kStores, 1>(b + 4 * kStep, out + 4 * kStep, d, c);
    return i + 2 * kStep;
}
#endif

// deep: the deep pipeline first (x86-64), then the pipelined steps.
QUENDRALASVIMOTEK_AVX512 inline void interior(const Sample* input, std::size_t begin, std::size_t end,
                                              Sample* output, bool deep) noexcept {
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
    (void)deep;
    for (; end - i >= kReach; i += kStep) step(input + (i - kWindowBefore), output + i);
#else
    if (deep && end - i >= kDeepReach) i = deepSteps(input, i, end, output);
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
