// The stack protector's guard and failure path for the DLLs, in place of
// GCC's libssp: that one draws its guard through ADVAPI32's CryptGenRandom
// and reports a failure on /dev/tty. Compiled without the protector itself,
// as the guard changes while the constructor runs.
#include <windows.h>

#include <cstdint>

extern "C" {

// Read by every protected function's prologue and epilogue.
std::uintptr_t __stack_chk_guard = static_cast<std::uintptr_t>(0x2D8B9E45A3C1F067u);

// Reached from a smashed frame: nothing of the stack can be trusted, so the
// process ends at once with the code Windows itself uses for this, running
// no handler and no unwinder.
[[noreturn]] void __stack_chk_fail() {
    TerminateProcess(GetCurrentProcess(), 0xC0000409u);  // STATUS_STACK_BUFFER_OVERRUN
    __builtin_trap();
}
}

namespace {

// A new guard for each process, before any code of the DLL runs, from what
// Windows' own C runtime mixes for its stack cookie (time, counters, ids)
// and the image's and the stack's addresses, which ASLR moves. KERNEL32
// only, and no loading of another DLL under the loader lock.
__attribute__((constructor(101))) void setStackGuard() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    std::uint64_t mix = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) ^ now.dwLowDateTime;
    mix ^= static_cast<std::uint64_t>(counter.QuadPart) * 0x9E3779B97F4A7C15u;
    mix ^= (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ GetCurrentThreadId();
    mix ^= static_cast<std::uint64_t>(GetTickCount()) << 16;
    mix ^= reinterpret_cast<std::uintptr_t>(&now) * 0xC2B2AE3D27D4EB4Fu;
    mix ^= reinterpret_cast<std::uintptr_t>(&__stack_chk_guard) << 7;
    // A final avalanche (splitmix64), so every input bit reaches every bit.
    mix = (mix ^ (mix >> 30)) * 0xBF58476D1CE4E5B9u;
    mix = (mix ^ (mix >> 27)) * 0x94D049BB133111EBu;
    mix ^= mix >> 31;
    const auto guard = static_cast<std::uintptr_t>(sizeof(std::uintptr_t) < 8 ? mix ^ (mix >> 32) : mix);
    // A zero byte first stops a string copy short of the rest.
    __stack_chk_guard = guard & ~static_cast<std::uintptr_t>(0xFF);
}

}  // namespace
