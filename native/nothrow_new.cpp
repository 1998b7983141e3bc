// The Linux, macOS and ARM64 Windows libraries' own nothrow array new, over the C library's malloc.
// libstdc++'s throws and catches internally, which would pull its exception
// runtime and the unwinder, with their newer glibc symbols, into a library
// that is meant to need only an old glibc. The export list keeps it local, so it
// serves this library's calls only; on Linux its delete[] (free) still comes
// from libstdc++.
#include <cstdlib>
#include <new>

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    // new[0] must still give a unique pointer.
    return std::malloc(size == 0 ? 1 : size);
}

#if defined(__APPLE__) || defined(_WIN32)
// libSystem has no C++ runtime (libc++abi is a library of its own there), nor
// has Windows' C runtime, so the macOS and ARM64 Windows libraries' delete[]
// is their own too.
void operator delete[](void* p) noexcept { std::free(p); }
#endif
