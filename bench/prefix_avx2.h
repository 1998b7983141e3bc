// Benchmark only: the previous AVX2 kernel, for side-by-side figures.
#pragma once

#include "window_filter_kernels.h"

#ifdef QUENDRALASVIMOTEK_X86
namespace quendralasvimotek::detail {
void interiorAvx2Prefix(const Sample* input, std::size_t begin, std::size_t end,
                        Sample* output) noexcept;
void filterAvx2Prefix(const Sample* input, Length len, Sample* output) noexcept;
}  // namespace quendralasvimotek::detail
#endif
