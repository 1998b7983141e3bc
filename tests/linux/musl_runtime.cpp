// The few functions of the C++ runtime that the musl host's templates call,
// over musl's C library: no libstdc++ is built for musl here, and one built
// for glibc asks for glibc's own symbols. The host is built without
// exceptions, so what would throw ends the program.
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void stop(const char* what) {
    std::printf("FAILED: %s\n", what);
    std::fflush(stdout);
    std::abort();
}

void* allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) stop("out of memory");
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace std {
void __throw_bad_alloc() { stop("bad_alloc"); }
void __throw_bad_array_new_length() { stop("bad_array_new_length"); }
void __throw_length_error(const char* what) { stop(what); }
void __throw_logic_error(const char* what) { stop(what); }
void __glibcxx_assert_fail(const char* file, int line, const char* function, const char* condition) noexcept {
    std::printf("%s:%d: %s: assertion '%s' failed\n", file, line, function, condition);
    stop("a library assertion");
}
}  // namespace std
