// Windows test host for Quendralasvimotek.dll, run under Wine. It loads the
// DLL the way a Java VM does (LoadLibrary, then GetProcAddress by the
// undecorated JNI name) and calls the export through the fake JNIEnv.
//
//   dll_host DLL            starts itself as a child whose standard error is
//                           a message-mode pipe, and returns the child's result
//   dll_host DLL --child H  runs the checks; H is the pipe's read end
//
// In a message-mode pipe every WriteFile arrives as one message, so after
// each call the child sees how many writes the trace line took and what
// bytes the C runtime's default (text) mode put on standard error.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fake_jni_env.h"
#include "reference_filter.h"

namespace {

using fakejni::FakeVm;
using fakejni::Op;
using Entry = jbyteArray(JNICALL*)(JNIEnv*, jclass, jbyteArray);
using Samples = std::vector<jbyte>;

constexpr char kExportName[] = "Java_Pelsamorvique_filterImage";
// Standard error is in text mode, so each line feed arrives as CR LF.
const std::string kTraceLine = "\r\n\tCall from C++ (Quendralasvimotek) ::: Pelsamorvique 2!\r\n";

int checks = 0;
int failures = 0;

void check(bool ok, const std::string& what) {
    ++checks;
    if (!ok) {
        ++failures;
        std::printf("FAIL: %s\n", what.c_str());
    }
}

std::string describe(const Samples& s) {
    std::string text = std::to_string(s.size()) + " samples";
    if (s.size() <= 12) {
        text += " {";
        for (std::size_t i = 0; i < s.size(); ++i) text += (i ? "," : "") + std::to_string(s[i]);
        text += "}";
    }
    return text;
}

// Everything the call through the asm block needs, at fixed offsets from
// one register, since the stack moves under the compiler's feet.
struct RawCall {
    Entry fn;              // 0
    JNIEnv* env;           // 4
    jbyteArray input;      // 8
    unsigned pad;          // 12: bytes subtracted after aligning to 16
    jbyteArray result;     // 16
    unsigned leftOnStack;  // 20: stack pointer before the pushes minus after the call
    unsigned callSiteEsp;  // 24
};
static_assert(sizeof(void*) == 4, "the host calls the 32-bit stdcall ABI by hand");

// Calls the export with ESP at the call instruction equal to offset mod 16
// (0: the 16-byte alignment GCC likes; 4, 8, 12: all that 32-bit Windows
// promises). A stdcall callee pops its 12 bytes of arguments, so the stack
// pointer after the call must equal the one before the pushes.
void callRaw(RawCall& c) {
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "subl 12(%%ebx), %%esp\n\t"
        "movl %%esp, %%edi\n\t"
        "pushl 8(%%ebx)\n\t"
        "pushl $0\n\t"
        "pushl 4(%%ebx)\n\t"
        "movl %%esp, 24(%%ebx)\n\t"
        "call *(%%ebx)\n\t"
        "movl %%eax, 16(%%ebx)\n\t"
        "subl %%esp, %%edi\n\t"
        "movl %%edi, 20(%%ebx)\n\t"
        "movl %%esi, %%esp\n\t"
        :
        : "b"(&c)
        : "eax", "ecx", "edx", "esi", "edi", "memory", "cc");
}

// Every message on the pipe so far, each one WriteFile of the child's stderr.
std::vector<std::string> drainMessages(HANDLE pipe) {
    std::vector<std::string> messages;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) break;
        std::vector<char> buffer(available);
        DWORD got = 0;
        if (!ReadFile(pipe, buffer.data(), available, &got, nullptr)) break;
        messages.emplace_back(buffer.data(), got);
    }
    return messages;
}

std::string printable(const std::string& bytes) {
    std::string out;
    for (char ch : bytes) {
        if (ch == '\r') out += "\\r";
        else if (ch == '\n') out += "\\n";
        else if (ch == '\t') out += "\\t";
        else out += ch;
    }
    return out;
}

struct Host {
    Entry entry;
    HANDLE stderrPipe;
    int calls = 0;

    // One call of the export, with the checks every call must pass: the
    // stack is balanced and exactly one write of the trace line reached
    // standard error.
    jbyteArray call(FakeVm& vm, jbyteArray input, unsigned offset, const std::string& where) {
        RawCall c{entry, vm.env(), input, (20 - offset) % 16, nullptr, 0xFFFFFFFFu, 0};
        callRaw(c);
        ++calls;
        check(c.callSiteEsp % 16 == offset, where + ": the host misplaced the stack");
        check(c.leftOnStack == 0, where + ": the export left " + std::to_string(static_cast<int>(c.leftOnStack)) +
                                      " bytes on the stack (12 means cdecl, not stdcall)");
        const std::vector<std::string> written = drainMessages(stderrPipe);
        std::string got;
        for (const auto& m : written) got += "[" + printable(m) + "]";
        check(written.size() == 1 && written[0] == kTraceLine,
              where + ": standard error got " + std::to_string(written.size()) + " writes " + got +
                  ", expected one write [" + printable(kTraceLine) + "]");
        return c.result;
    }
};

const unsigned kOffsets[] = {0, 4, 8, 12};

// How the C runtime buffers standard error in the current pass.
const char* stderrMode = "";

std::string at(const std::string& what, unsigned offset) {
    return what + " at stack offset " + std::to_string(offset) + ", " + stderrMode;
}

void checkResults(Host& host) {
    std::vector<Samples> runs;
    for (const reference::KnownRun& k : reference::knownRuns()) {
        check(reference::filter(k.input) == k.expected, std::string("the reference disagrees on ") + k.name);
        runs.push_back(k.input);
    }
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> byte(-128, 127);
    // Around the window's width and around vector widths a kernel may use.
    for (std::size_t len : {1u, 9u, 10u, 11u, 15u, 16u, 17u, 19u, 20u, 21u, 31u, 32u, 33u, 63u, 64u, 65u, 1000u,
                            65537u}) {
        for (int value : {-128, 127}) runs.emplace_back(len, static_cast<jbyte>(value));
        Samples r(len);
        for (auto& s : r) s = static_cast<jbyte>(byte(rng));
        runs.push_back(std::move(r));
    }

    for (const Samples& input : runs) {
        for (unsigned offset : kOffsets) {
            FakeVm vm;
            jbyteArray array = vm.newArray(input);
            const std::string what = at(describe(input), offset);
            jbyteArray result = host.call(vm, array, offset, what);
            if (result == nullptr) {
                check(false, what + ": null result");
                continue;
            }
            check(result != array, what + ": the result is the input array");
            check(FakeVm::contents(result) == reference::filter(input), what + ": wrong samples");
            check(FakeVm::contents(array) == input, what + ": the input changed");
            check(vm.calls == std::vector<Op>{Op::GetArrayLength, Op::GetByteArrayElements,
                                              Op::ReleaseByteArrayElements, Op::NewByteArray,
                                              Op::SetByteArrayRegion},
                  what + ": JNI calls out of order");
            check(vm.outstandingLoans() == 0, what + ": elements not given back");
            check(vm.pendingException.empty(), what + ": exception pending");
            check(vm.faults.empty(), what + ": " + (vm.faults.empty() ? "" : vm.faults.front()));
        }
    }
}

void checkFailures(Host& host) {
    struct Failure {
        const char* name;
        bool nullInput;
        bool refuseElements;
        bool refuseNewArray;
        Samples input;
        std::vector<Op> expectedCalls;
        const char* expectedException;
    };
    const Failure cases[] = {
        {"null input", true, false, false, {}, {Op::FindClass, Op::ThrowNew}, "java/lang/NullPointerException"},
        {"elements refused", false, true, false, {10, 20, 30},
         {Op::GetArrayLength, Op::GetByteArrayElements}, "java/lang/OutOfMemoryError"},
        {"elements refused for an empty array", false, true, false, {},
         {Op::GetArrayLength, Op::GetByteArrayElements}, "java/lang/OutOfMemoryError"},
        {"new array refused", false, false, true, {10, 20, 30},
         {Op::GetArrayLength, Op::GetByteArrayElements, Op::ReleaseByteArrayElements, Op::NewByteArray},
         "java/lang/OutOfMemoryError"},
    };
    for (const Failure& f : cases) {
        for (unsigned offset : kOffsets) {
            FakeVm vm;
            vm.refuseElements = f.refuseElements;
            vm.refuseNewArray = f.refuseNewArray;
            jbyteArray array = f.nullInput ? nullptr : vm.newArray(f.input);
            const std::string what = at(f.name, offset);
            check(host.call(vm, array, offset, what) == nullptr, what + ": result is not null");
            check(vm.calls == f.expectedCalls, what + ": unexpected JNI calls");
            check(vm.pendingException == f.expectedException, what + ": pending exception is '" +
                                                                  vm.pendingException + "'");
            check(vm.outstandingLoans() == 0, what + ": elements not given back");
            check(vm.faults.empty(), what + ": " + (vm.faults.empty() ? "" : vm.faults.front()));
            if (!f.nullInput) check(FakeVm::contents(array) == f.input, what + ": the input changed");
        }
    }
}

std::string versionString(const std::vector<char>& info, const char* key) {
    char* value = nullptr;
    UINT size = 0;
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + key;
    if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &size) || size == 0) {
        return {};
    }
    return std::string(value, std::strlen(value));
}

void checkVersionResource(const char* dllPath) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(dllPath, &ignored);
    check(size != 0, "the DLL has no version resource");
    if (size == 0) return;
    std::vector<char> info(size);
    check(GetFileVersionInfoA(dllPath, 0, size, info.data()) != 0, "GetFileVersionInfo failed");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    const bool haveFixed = VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) &&
                           fixedSize >= sizeof *fixed;
    check(haveFixed, "no fixed version info");
    if (haveFixed) {
        check(fixed->dwFileVersionMS == MAKELONG(QV_VERSION_MINOR, QV_VERSION_MAJOR) &&
                  fixed->dwFileVersionLS == MAKELONG(0, QV_VERSION_PATCH),
              "file version is not " QV_VERSION);
        check(fixed->dwFileType == VFT_DLL, "file type is not DLL");
    }
    const struct {
        const char* key;
        const char* expected;
    } strings[] = {
        {"FileVersion", QV_VERSION},
        {"FileDescription", QV_DESCRIPTION},
        {"OriginalFilename", "Quendralasvimotek.dll"},
    };
    for (const auto& entry : strings) {
        const std::string got = versionString(info, entry.key);
        check(got == entry.expected, std::string(entry.key) + " is '" + got + "', expected '" + entry.expected + "'");
    }
}

int runChecks(const char* dllPath, HANDLE stderrPipe) {
    checkVersionResource(dllPath);

    HMODULE dll = LoadLibraryA(dllPath);
    check(dll != nullptr,
          std::string("LoadLibrary(") + dllPath + ") failed, error " + std::to_string(GetLastError()));
    if (dll == nullptr) return 1;
    check(drainMessages(stderrPipe).empty(), "loading the DLL wrote to standard error");

    // The VM finds the method by this exact name; the decorated forms a
    // stdcall export gets by default must not be what it finds.
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(dll, kExportName)));
    check(entry != nullptr, std::string("GetProcAddress(") + kExportName + ") found nothing");
    for (const char* decorated : {"_Java_Pelsamorvique_filterImage@12", "Java_Pelsamorvique_filterImage@12"}) {
        check(GetProcAddress(dll, decorated) == nullptr, std::string("the DLL exports ") + decorated);
    }

    if (entry != nullptr) {
        Host host{entry, stderrPipe};
        // First as the C runtime leaves a stderr that is a pipe or file
        // (buffered), then unbuffered, as it leaves a console's: there every
        // piece handed to the stream separately is a write of its own.
        stderrMode = "buffered stderr";
        checkResults(host);
        checkFailures(host);
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        stderrMode = "unbuffered stderr";
        checkResults(host);
        checkFailures(host);
        std::printf("dll_host: %d calls of %s\n", host.calls, kExportName);
    }

    check(FreeLibrary(dll) != 0, "FreeLibrary failed");
    check(drainMessages(stderrPipe).empty(), "unloading the DLL wrote to standard error");
    std::printf("dll_host: %s: %d checks, %d failed\n", failures == 0 ? "PASS" : "FAIL", checks, failures);
    return failures == 0 ? 0 : 1;
}

// Starts this program again as the child, with standard error the write end
// of a message-mode pipe, and passes it the read end.
int runParent(const char* dllPath) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::string name = "\\\\.\\pipe\\quendralasvimotek-dll-host-" + std::to_string(GetCurrentProcessId());
    HANDLE readEnd = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND,
                                      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 0, 1 << 16, 0,
                                      &inherit);
    HANDLE writeEnd = CreateFileA(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    if (readEnd == INVALID_HANDLE_VALUE || writeEnd == INVALID_HANDLE_VALUE) {
        std::printf("dll_host: FAIL: cannot create the pipe, error %lu\n", GetLastError());
        return 1;
    }
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string commandLine = std::string("\"") + self + "\" \"" + dllPath + "\" --child " +
                              std::to_string(reinterpret_cast<std::uintptr_t>(readEnd));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION child{};
    std::fflush(stdout);
    if (!CreateProcessA(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
        std::printf("dll_host: FAIL: cannot start the child, error %lu\n", GetLastError());
        return 1;
    }
    CloseHandle(writeEnd);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    if (code != 0 && code != 1) std::printf("dll_host: FAIL: the child died with code 0x%08lX\n", code);
    return code == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) return runParent(argv[1]);
    if (argc == 4 && std::strcmp(argv[2], "--child") == 0) {
        auto pipe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoul(argv[3], nullptr, 10)));
        return runChecks(argv[1], pipe);
    }
    std::printf("usage: dll_host DLL\n");
    return 2;
}
