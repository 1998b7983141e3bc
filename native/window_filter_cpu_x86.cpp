// Which of the run-time-chosen x86 kernels this CPU and OS can run, asked of
// the CPU itself (cpuid, and xgetbv for the register state the OS saves)
// rather than of the compiler's runtime, which not every target's toolchain
// ships.
#include "window_filter_kernels.h"

#ifdef QUENDRALASVIMOTEK_X86
#include <cpuid.h>

#include <cstdint>

namespace quendralasvimotek::detail {
namespace {

struct Registers {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Zeros for a leaf beyond the CPU's highest, which reads as "no feature".
Registers cpuid(unsigned leaf, unsigned subleaf) noexcept {
    Registers r;
    // The cast: GCC's header returns unsigned, clang's int.
    if (static_cast<unsigned>(__get_cpuid_max(leaf & 0x80000000u, nullptr)) < leaf) return r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

// XCR0: which register state the OS saves on a context switch. By
// instruction rather than _xgetbv, which would need the function compiled
// for XSAVE.
std::uint64_t enabledState() noexcept {
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (std::uint64_t{high} << 32) | low;
}

constexpr unsigned bit(unsigned n) { return 1u << n; }

// XCR0: SSE and AVX (YMM upper halves); AVX-512's opmask, ZMM0-15 upper
// halves and ZMM16-31.
constexpr std::uint64_t kYmmState = 0x6;
constexpr std::uint64_t kZmmState = 0xE6;

struct Features {
    bool avx2 = false;
    bool avx512bw = false;
    bool avx512vbmi = false;
};

Features features() noexcept {
    Features f;
    const Registers one = cpuid(1, 0);
    // xgetbv faults unless the OS has turned XSAVE on (OSXSAVE).
    if ((one.ecx & bit(27)) == 0 || (one.ecx & bit(28)) == 0) return f;  // OSXSAVE, AVX
    const std::uint64_t state = enabledState();
    if ((state & kYmmState) != kYmmState) return f;
    const Registers seven = cpuid(7, 0);
    f.avx2 = (seven.ebx & bit(5)) != 0;
    // macOS turns a thread's AVX-512 state on at its first AVX-512
    // instruction, so XCR0 may not show it yet there: the check then says
    // no, and AVX2 runs, which is slower but never faults.
    const bool zmm = (state & kZmmState) == kZmmState;
    f.avx512bw = f.avx2 && zmm && (seven.ebx & bit(16)) != 0 && (seven.ebx & bit(30)) != 0;  // F, BW
    f.avx512vbmi = f.avx512bw && (seven.ecx & bit(1)) != 0;
    return f;
}

}  // namespace

bool cpuHasAvx2() noexcept { return features().avx2; }
bool cpuHasAvx512Bw() noexcept { return features().avx512bw; }
bool cpuHasAvx512Vbmi() noexcept { return features().avx512vbmi; }

}  // namespace quendralasvimotek::detail

#endif  // QUENDRALASVIMOTEK_X86
