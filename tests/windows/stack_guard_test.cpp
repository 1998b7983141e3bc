// The DLLs' own stack protector (native/win32/stack_protector.cpp), linked
// into this program the same way: a smashed frame ends the process at once
// with STATUS_STACK_BUFFER_OVERRUN, and each process gets its own guard.
//   stack_guard_test           runs the checks, each in a child of its own
//   stack_guard_test smash     overruns a buffer on its stack
//   stack_guard_test guard     exits with a digest of its guard
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "win_output.h"

extern "C" std::uintptr_t __stack_chk_guard;

namespace {

constexpr DWORD kStackBufferOverrun = 0xC0000409u;

// The count comes from outside, so the compiler cannot see the overrun.
__attribute__((noinline)) void overrun(volatile std::size_t count) {
    char buffer[16];
    for (std::size_t i = 0; i < count; ++i) buffer[i] = 'x';
    asm volatile("" : : "r"(buffer) : "memory");
}

DWORD runChild(const char* mode) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string commandLine = std::string("\"") + self + "\" " + mode;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
        return 0xFFFFFFFFu;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0xFFFFFFFFu;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "smash") == 0) {
        overrun(64);
        winout::say("stack_guard_test: FAIL: the overrun frame returned\n");
        return 3;
    }
    if (argc == 2 && std::strcmp(argv[1], "guard") == 0) {
        const auto guard = static_cast<std::uint64_t>(__stack_chk_guard);
        // Exit codes near 259 (STILL_ACTIVE) and the error ones are avoided.
        return static_cast<int>(((guard ^ (guard >> 31)) & 0x3FFFFFFFu) | 0x1000u);
    }
    int failures = 0;
    const DWORD smashed = runChild("smash");
    if (smashed != kStackBufferOverrun) {
        winout::say("stack_guard_test: FAIL: an overrun ended with " + winout::hex32(smashed) + ", not " +
                    winout::hex32(kStackBufferOverrun) + "\n");
        ++failures;
    }
    const DWORD first = runChild("guard");
    const DWORD second = runChild("guard");
    if (first == second || first == 0xFFFFFFFFu) {
        winout::say("stack_guard_test: FAIL: two processes have the same guard (digest " + winout::hex32(first) + ")\n");
        ++failures;
    }
    winout::say(std::string("stack_guard_test: ") + (failures == 0 ? "PASS" : "FAIL") + "\n");
    return failures == 0 ? 0 : 1;
}
