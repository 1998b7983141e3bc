// The window filter: plain functions over plain buffers, with no knowledge of
// Java, so it can be tested, fuzzed and benchmarked on its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quendralasvimotek {

// One signed 8-bit image sample; a byte 0xC8 is -56, never 200.
using Sample = std::int8_t;
// A count of samples; never negative.
using Length = std::int32_t;

// Window around position i: i-10 .. i+9 (20 positions, not symmetric),
// clipped to the run.
inline constexpr Length kWindowBefore = 10;
inline constexpr Length kWindowAfter = 9;

// Writes to output[i] the low 8 bits of (2 * sum) / count over the clipped
// window around i, with the division truncating toward zero. The run is one
// flat sequence: no rows or channels. input and output must not overlap,
// since windows read positions that have already been written.
void filterSamples(const Sample* input, Length len, Sample* output) noexcept;

// Where a caller chooses the output buffer, the offset from the input
// (mod 4096) to put it at: there the kernels' loads never meet a pending
// store 4 KiB apart (4 KiB aliasing), which from memory costs up to twice
// the time at some offsets.
inline constexpr std::size_t kOutputOffset = 2048;

}  // namespace quendralasvimotek
