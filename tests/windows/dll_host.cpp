// Windows test host for Quendralasvimotek.dll, run under Wine. It loads the
// DLL the way a Java VM does (LoadLibrary, then GetProcAddress by the
// undecorated JNI name) and calls the export through the fake JNIEnv. One
// source for both Windows targets; only the call itself is per architecture,
// as is what it checks of the calling convention.
//
//   dll_host DLL            starts itself as a child whose standard error is
//                           a message-mode pipe, and returns the child's result
//   dll_host DLL --child H  runs the checks; H is the pipe's read end
//
// In a message-mode pipe every WriteFile arrives as one message, so after
// each call the child sees how many writes the trace line took and its bytes.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry_failures.h"
#include "fake_jni_env.h"
#include "reference_filter.h"
#include "win_output.h"

namespace {

using fakejni::FakeVm;
using fakejni::Op;
using Entry = jbyteArray(JNICALL*)(JNIEnv*, jclass, jbyteArray);
using Samples = std::vector<jbyte>;

constexpr char kExportName[] = "Java_Pelsamorvique_filterImage";
// CR LF line ends, as the C runtime's default text mode has always written
// them: readers of the DLL's logs expect them.
const std::string kTraceLine = "\r\n\tCall from C++ (Quendralasvimotek) ::: Pelsamorvique 2!\r\n";

int checks = 0;
int failures = 0;

using winout::hex32;
using winout::say;

void check(bool ok, const std::string& what) {
    ++checks;
    if (!ok) {
        ++failures;
        say("FAIL: " + what + "\n");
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

#if defined(__i386__)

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

// ESP at the call instruction, mod 16: 0 is the 16-byte alignment GCC
// likes; 4, 8, 12 are all that 32-bit Windows promises.
const unsigned kOffsets[] = {0, 4, 8, 12};
constexpr unsigned kOffsetSpan = 16;

// Calls the export with ESP at the call instruction equal to offset mod 16.
// A stdcall callee pops its 12 bytes of arguments, so the stack pointer
// after the call must equal the one before the pushes.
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

// One call at the given stack offset, with the checks of the 32-bit
// convention: the stack is where the host put it and balanced afterwards.
jbyteArray callExport(Entry entry, JNIEnv* env, jbyteArray input, unsigned offset, const std::string& where) {
    RawCall c{entry, env, input, (20 - offset) % 16, nullptr, 0xFFFFFFFFu, 0};
    callRaw(c);
    check(c.callSiteEsp % kOffsetSpan == offset, where + ": the host misplaced the stack");
    check(c.leftOnStack == 0, where + ": the export left " + std::to_string(static_cast<int>(c.leftOnStack)) +
                                  " bytes on the stack (12 means cdecl, not stdcall)");
    return c.result;
}

#elif defined(__x86_64__)

// The registers the Windows x64 convention makes callee-saved, as the asm
// block below loads and stores them (rsp is checked on its own).
const char* const kSavedGprs[] = {"rbx", "rbp", "rdi", "rsi", "r12", "r13", "r14", "r15"};
constexpr int kSavedXmmCount = 10;  // xmm6 to xmm15

// Everything the call through the asm block needs, reached from one
// register, since the stack moves under the compiler's feet.
struct RawCall {
    Entry fn;
    JNIEnv* env;
    jbyteArray input;
    std::uint64_t pad;  // bytes subtracted after aligning to 64
    jbyteArray result;
    std::uint64_t callSiteRsp;
    std::uint64_t rspAfter;
    std::uint64_t flagsAfter;
    std::uint32_t mxcsrBefore, mxcsrAfter;
    std::uint16_t fpuControlBefore, fpuControlAfter;
    std::uint64_t gprIn[8], gprOut[8];
    unsigned char xmmIn[kSavedXmmCount][16], xmmOut[kSavedXmmCount][16];
};
static_assert(sizeof(void*) == 8, "the host calls the Windows x64 ABI by hand");

// RSP at the call instruction, mod 64. The convention allows only 16-byte
// alignment there; every multiple of 16 up to 64 catches code that
// assumes a 32- or 64-byte aligned stack (AVX spills, for one).
const unsigned kOffsets[] = {0, 16, 32, 48};
constexpr unsigned kOffsetSpan = 64;

#define QUENDRALASVIMOTEK_GPR_LOAD(i, reg) "movq %c[gin]+8*" #i "(%%rax), %%" #reg "\n\t"
#define QUENDRALASVIMOTEK_GPR_STORE(i, reg) "movq %%" #reg ", %c[gout]+8*" #i "(%%r10)\n\t"
#define QUENDRALASVIMOTEK_XMM_LOAD(i) "movdqu %c[xin]+16*" #i "(%%rax), %%xmm" #i "\n\t"
#define QUENDRALASVIMOTEK_XMM_STORE(i) "movdqu %%xmm" #i ", %c[xout]+16*" #i "(%%r10)\n\t"
// xin and xout stand six rows before xmmIn and xmmOut, so xmmN is at +16*N.
#define QUENDRALASVIMOTEK_XMM_ROWS(op) op(6) op(7) op(8) op(9) op(10) op(11) op(12) op(13) op(14) op(15)

// Saves the host's own callee-saved registers, loads known values into
// them, calls the export with RSP at the call equal to offset mod 64 and
// 32 bytes of home space above it, and records what came back.
void callRaw(RawCall& c) {
    asm volatile(
        "pushq %%rbp\n\t"
        "pushq %%rbx\n\t"
        "pushq %%rdi\n\t"
        "pushq %%rsi\n\t"
        "pushq %%r12\n\t"
        "pushq %%r13\n\t"
        "pushq %%r14\n\t"
        "pushq %%r15\n\t"
        "movq %[c], %%rax\n\t"
        "movq %%rsp, %%r10\n\t"
        "andq $-64, %%rsp\n\t"
        "subq %c[pad](%%rax), %%rsp\n\t"
        "pushq %%r10\n\t"
        "pushq %%rax\n\t"
        "subq $32, %%rsp\n\t"
        "stmxcsr %c[mxb](%%rax)\n\t"
        "fnstcw %c[cwb](%%rax)\n\t"
        QUENDRALASVIMOTEK_XMM_ROWS(QUENDRALASVIMOTEK_XMM_LOAD)
        QUENDRALASVIMOTEK_GPR_LOAD(0, rbx) QUENDRALASVIMOTEK_GPR_LOAD(1, rbp)
        QUENDRALASVIMOTEK_GPR_LOAD(2, rdi) QUENDRALASVIMOTEK_GPR_LOAD(3, rsi)
        QUENDRALASVIMOTEK_GPR_LOAD(4, r12) QUENDRALASVIMOTEK_GPR_LOAD(5, r13)
        QUENDRALASVIMOTEK_GPR_LOAD(6, r14) QUENDRALASVIMOTEK_GPR_LOAD(7, r15)
        "movq %c[env](%%rax), %%rcx\n\t"
        "xorl %%edx, %%edx\n\t"
        "movq %c[input](%%rax), %%r8\n\t"
        "movq %%rsp, %c[site](%%rax)\n\t"
        "call *%c[fn](%%rax)\n\t"
        "movq 32(%%rsp), %%r10\n\t"
        "movq %%rax, %c[result](%%r10)\n\t"
        "movq %%rsp, %c[after](%%r10)\n\t"
        "pushfq\n\t"
        "popq %c[flags](%%r10)\n\t"
        "cld\n\t"
        "stmxcsr %c[mxa](%%r10)\n\t"
        "fnstcw %c[cwa](%%r10)\n\t"
        QUENDRALASVIMOTEK_XMM_ROWS(QUENDRALASVIMOTEK_XMM_STORE)
        QUENDRALASVIMOTEK_GPR_STORE(0, rbx) QUENDRALASVIMOTEK_GPR_STORE(1, rbp)
        QUENDRALASVIMOTEK_GPR_STORE(2, rdi) QUENDRALASVIMOTEK_GPR_STORE(3, rsi)
        QUENDRALASVIMOTEK_GPR_STORE(4, r12) QUENDRALASVIMOTEK_GPR_STORE(5, r13)
        QUENDRALASVIMOTEK_GPR_STORE(6, r14) QUENDRALASVIMOTEK_GPR_STORE(7, r15)
        "movq 40(%%rsp), %%rsp\n\t"
        "popq %%r15\n\t"
        "popq %%r14\n\t"
        "popq %%r13\n\t"
        "popq %%r12\n\t"
        "popq %%rsi\n\t"
        "popq %%rdi\n\t"
        "popq %%rbx\n\t"
        "popq %%rbp\n\t"
        :
        : [c] "r"(&c), [fn] "i"(offsetof(RawCall, fn)), [env] "i"(offsetof(RawCall, env)),
          [input] "i"(offsetof(RawCall, input)), [pad] "i"(offsetof(RawCall, pad)),
          [result] "i"(offsetof(RawCall, result)), [site] "i"(offsetof(RawCall, callSiteRsp)),
          [after] "i"(offsetof(RawCall, rspAfter)), [flags] "i"(offsetof(RawCall, flagsAfter)),
          [mxb] "i"(offsetof(RawCall, mxcsrBefore)), [mxa] "i"(offsetof(RawCall, mxcsrAfter)),
          [cwb] "i"(offsetof(RawCall, fpuControlBefore)), [cwa] "i"(offsetof(RawCall, fpuControlAfter)),
          [gin] "i"(offsetof(RawCall, gprIn)), [gout] "i"(offsetof(RawCall, gprOut)),
          [xin] "i"(offsetof(RawCall, xmmIn) - 6 * 16), [xout] "i"(offsetof(RawCall, xmmOut) - 6 * 16)
        : "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6",
          "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory", "cc");
}
#undef QUENDRALASVIMOTEK_GPR_LOAD
#undef QUENDRALASVIMOTEK_GPR_STORE
#undef QUENDRALASVIMOTEK_XMM_LOAD
#undef QUENDRALASVIMOTEK_XMM_STORE
#undef QUENDRALASVIMOTEK_XMM_ROWS

// One call at the given stack offset, with the checks of the x64
// convention: the stack pointer comes back unchanged, and so do the
// callee-saved registers, MXCSR and the x87 control word; the direction
// flag is clear.
jbyteArray callExport(Entry entry, JNIEnv* env, jbyteArray input, unsigned offset, const std::string& where) {
    RawCall c{};
    c.fn = entry;
    c.env = env;
    c.input = input;
    c.pad = (80 - offset) % 64;
    // Values no register holds by chance, different in every register and lane.
    for (std::size_t i = 0; i < 8; ++i) c.gprIn[i] = 0x5A17C0DE00000000u + 0x0101010101u * (i + 1);
    for (std::size_t r = 0; r < kSavedXmmCount; ++r) {
        for (std::size_t b = 0; b < 16; ++b) c.xmmIn[r][b] = static_cast<unsigned char>(0xA5 ^ (r * 16 + b));
    }
    callRaw(c);
    check(c.callSiteRsp % kOffsetSpan == offset, where + ": the host misplaced the stack");
    check(c.rspAfter == c.callSiteRsp, where + ": RSP moved by " +
                                           std::to_string(static_cast<long long>(c.rspAfter - c.callSiteRsp)));
    std::string changed;
    for (std::size_t i = 0; i < 8; ++i) {
        if (c.gprOut[i] != c.gprIn[i]) changed += std::string(" ") + kSavedGprs[i];
    }
    for (std::size_t r = 0; r < kSavedXmmCount; ++r) {
        if (std::memcmp(c.xmmOut[r], c.xmmIn[r], 16) != 0) changed += " xmm" + std::to_string(r + 6);
    }
    if (c.mxcsrAfter != c.mxcsrBefore) changed += " MXCSR";
    if (c.fpuControlAfter != c.fpuControlBefore) changed += " x87-control";
    check(changed.empty(), where + ": the export did not preserve" + changed);
    check((c.flagsAfter & 0x400) == 0, where + ": the direction flag is set after the call");
    return c.result;
}

#elif defined(__aarch64__)

// The registers the Windows ARM64 convention makes callee-saved, as the asm
// block below loads and stores them (sp and x18, the TEB, on their own).
constexpr int kSavedGprCount = 10;  // x19 to x28
constexpr int kSavedFprCount = 8;   // d8 to d15

// Everything the call through the asm block needs, reached from one
// register, since the stack moves under the compiler's feet.
struct RawCall {
    Entry fn;                // 0
    JNIEnv* env;             // 8
    jbyteArray input;        // 16
    std::uint64_t pad;       // 24: bytes subtracted after aligning to 64
    jbyteArray result;       // 32
    std::uint64_t callSiteSp;  // 40
    std::uint64_t spAfter;     // 48
    std::uint64_t x18Before, x18After;    // 56, 64
    std::uint64_t fpcrBefore, fpcrAfter;  // 72, 80
    std::uint64_t gprIn[kSavedGprCount], gprOut[kSavedGprCount];  // 88, 168
    std::uint64_t fprIn[kSavedFprCount], fprOut[kSavedFprCount];  // 248, 312
};
static_assert(sizeof(void*) == 8, "the host calls the Windows ARM64 ABI by hand");
static_assert(offsetof(RawCall, gprIn) == 88 && offsetof(RawCall, fprOut) == 312, "the asm block's offsets");

// SP at the call, mod 64: the convention promises 16-byte alignment only.
const unsigned kOffsets[] = {0, 16, 32, 48};
constexpr unsigned kOffsetSpan = 64;

// Loads known values into the callee-saved registers, calls the export with
// SP at the call equal to offset mod 64, and records what came back; the
// compiler saves the host's own registers (the clobbers).
void callRaw(RawCall& c) {
    // Every other general register is the callee's to use, so the block's
    // base is x9 itself, which it reloads after the call.
    register RawCall* base asm("x9") = &c;
    asm volatile(
        "mov x10, sp\n\t"
        "and x11, x10, #-64\n\t"
        "ldr x12, [x9, #24]\n\t"
        "sub x11, x11, x12\n\t"
        "sub x11, x11, #16\n\t"
        "mov sp, x11\n\t"
        "stp x9, x10, [sp]\n\t"
        "str x18, [x9, #56]\n\t"
        "mrs x12, fpcr\n\t"
        "str x12, [x9, #72]\n\t"
        "ldp x19, x20, [x9, #88]\n\t"
        "ldp x21, x22, [x9, #104]\n\t"
        "ldp x23, x24, [x9, #120]\n\t"
        "ldp x25, x26, [x9, #136]\n\t"
        "ldp x27, x28, [x9, #152]\n\t"
        "ldp d8, d9, [x9, #248]\n\t"
        "ldp d10, d11, [x9, #264]\n\t"
        "ldp d12, d13, [x9, #280]\n\t"
        "ldp d14, d15, [x9, #296]\n\t"
        "ldr x0, [x9, #8]\n\t"
        "mov x1, xzr\n\t"
        "ldr x2, [x9, #16]\n\t"
        "mov x12, sp\n\t"
        "str x12, [x9, #40]\n\t"
        "ldr x16, [x9]\n\t"
        "blr x16\n\t"
        "ldr x9, [sp]\n\t"
        "str x0, [x9, #32]\n\t"
        "mov x12, sp\n\t"
        "str x12, [x9, #48]\n\t"
        "str x18, [x9, #64]\n\t"
        "mrs x12, fpcr\n\t"
        "str x12, [x9, #80]\n\t"
        "stp x19, x20, [x9, #168]\n\t"
        "stp x21, x22, [x9, #184]\n\t"
        "stp x23, x24, [x9, #200]\n\t"
        "stp x25, x26, [x9, #216]\n\t"
        "stp x27, x28, [x9, #232]\n\t"
        "stp d8, d9, [x9, #312]\n\t"
        "stp d10, d11, [x9, #328]\n\t"
        "stp d12, d13, [x9, #344]\n\t"
        "stp d14, d15, [x9, #360]\n\t"
        "ldr x10, [sp, #8]\n\t"
        "mov sp, x10\n\t"
        : "+r"(base)
        :
        : "x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x10", "x11", "x12", "x13", "x14", "x15",
          "x16", "x17", "x19", "x20", "x21", "x22", "x23", "x24", "x25", "x26", "x27", "x28", "x30",
          "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13", "v14", "v15",
          "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29",
          "v30", "v31", "memory", "cc");
}

// One call at the given stack offset, with the checks of the ARM64
// convention: SP comes back unchanged, and so do x19 to x28, d8 to d15,
// FPCR and x18, which holds the thread's TEB on Windows.
jbyteArray callExport(Entry entry, JNIEnv* env, jbyteArray input, unsigned offset, const std::string& where) {
    RawCall c{};
    c.fn = entry;
    c.env = env;
    c.input = input;
    c.pad = (112 - offset) % 64;
    // Values no register holds by chance, different in every register.
    for (std::size_t i = 0; i < kSavedGprCount; ++i) c.gprIn[i] = 0x5A17C0DE00000000u + 0x0101010101u * (i + 1);
    for (std::size_t i = 0; i < kSavedFprCount; ++i) c.fprIn[i] = 0xA5A5F00D00000000u + 0x0203040506u * (i + 1);
    callRaw(c);
    check(c.callSiteSp % kOffsetSpan == offset, where + ": the host misplaced the stack");
    check(c.spAfter == c.callSiteSp, where + ": SP moved by " +
                                         std::to_string(static_cast<long long>(c.spAfter - c.callSiteSp)));
    std::string changed;
    for (std::size_t i = 0; i < kSavedGprCount; ++i) {
        if (c.gprOut[i] != c.gprIn[i]) changed += " x" + std::to_string(i + 19);
    }
    for (std::size_t i = 0; i < kSavedFprCount; ++i) {
        if (c.fprOut[i] != c.fprIn[i]) changed += " d" + std::to_string(i + 8);
    }
    if (c.x18After != c.x18Before) changed += " x18";
    if (c.fpcrAfter != c.fpcrBefore) changed += " FPCR";
    check(changed.empty(), where + ": the export did not preserve" + changed);
    return c.result;
}

#else
#error "dll_host calls the export in the 32-bit x86, x64 or ARM64 Windows convention"
#endif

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

    // One call of the export, with the checks every call must pass: those
    // of the calling convention, and exactly one write of the trace line
    // reached standard error.
    jbyteArray call(FakeVm& vm, jbyteArray input, unsigned offset, const std::string& where) {
        jbyteArray result = callExport(entry, vm.env(), input, offset, where);
        ++calls;
        const std::vector<std::string> written = drainMessages(stderrPipe);
        std::string got;
        for (const auto& m : written) got += "[" + printable(m) + "]";
        check(written.size() == 1 && written[0] == kTraceLine,
              where + ": standard error got " + std::to_string(written.size()) + " writes " + got +
                  ", expected one write [" + printable(kTraceLine) + "]");
        return result;
    }
};

// How the C runtime buffers standard error in the current pass.
const char* stderrMode = "";

std::string at(const std::string& what, unsigned offset) {
    return what + " at stack offset " + std::to_string(offset) + ", " + stderrMode;
}

void checkResults(Host& host) {
    for (const reference::KnownRun& k : reference::knownRuns()) {
        check(reference::filter(k.input) == k.expected, std::string("the reference disagrees on ") + k.name);
    }
    const std::vector<Samples> runs = reference::hostRuns();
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
    for (const entryfailures::Case& f : entryfailures::cases()) {
        // The DLL keeps its allocation to itself: no host can make it fail.
        if (f.failScratch) continue;
        for (unsigned offset : kOffsets) {
            FakeVm vm;
            vm.refuseElements = f.refuseElements;
            vm.refuseNewArray = f.refuseNewArray;
            vm.refusalRaises = f.refusalRaises;
            jbyteArray array = f.nullInput ? nullptr : vm.newArray(f.input);
            const std::string what = at(f.name, offset);
            check(host.call(vm, array, offset, what) == nullptr, what + ": result is not null");
            check(vm.calls == f.expectedCalls, what + ": unexpected JNI calls");
            check(vm.pendingException == f.expectedException, what + ": pending exception is '" +
                                                                  vm.pendingException + "'");
            if (f.expectedMessage != nullptr) {
                check(vm.pendingMessage == f.expectedMessage, what + ": its message is '" + vm.pendingMessage + "'");
            }
            check(vm.releases == f.expectedReleases && (vm.releases == 0 || vm.releaseMode == JNI_ABORT),
                  what + ": " + std::to_string(vm.releases) + " releases, the last in mode " +
                      std::to_string(vm.releaseMode));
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
        check(fixed->dwFileVersionMS == MAKELONG(QUENDRALASVIMOTEK_VERSION_MINOR, QUENDRALASVIMOTEK_VERSION_MAJOR) &&
                  fixed->dwFileVersionLS == MAKELONG(0, QUENDRALASVIMOTEK_VERSION_PATCH),
              "file version is not " QUENDRALASVIMOTEK_VERSION);
        check(fixed->dwProductVersionMS == fixed->dwFileVersionMS &&
                  fixed->dwProductVersionLS == fixed->dwFileVersionLS,
              "product version differs from the file version");
        check(fixed->dwFileType == VFT_DLL, "file type is not DLL");
    }
    const struct {
        const char* key;
        const char* expected;
    } strings[] = {
        {"FileVersion", QUENDRALASVIMOTEK_VERSION},
        {"ProductVersion", QUENDRALASVIMOTEK_VERSION},
        {"FileDescription", QUENDRALASVIMOTEK_DESCRIPTION},
        {"ProductName", "Quendralasvimotek"},
        {"InternalName", "Quendralasvimotek"},
        {"OriginalFilename", "Quendralasvimotek.dll"},
        {"LegalCopyright", "MIT License"},
    };
    for (const auto& entry : strings) {
        const std::string got = versionString(info, entry.key);
        check(got == entry.expected, std::string(entry.key) + " is '" + got + "', expected '" + entry.expected + "'");
    }
}

// Whether the DLL put a vectored exception handler into the process: a VM
// such as HotSpot takes access faults for its own checks, and every such
// handler would run on each of them. The host's first handler goes in front
// of all before LoadLibrary, its last one behind all after it; any handler
// the DLL added sits in between or in front. While the probes are raised,
// the DLL's code pages are guard pages, so code of the DLL that runs at all
// shows as a guard-page fault in its image.
namespace probe {

// An application exception code (bit 29 set), and the thread-naming one,
// which a thread library's handler takes for itself.
constexpr DWORD kOwnCode = 0xE0517E57;
constexpr DWORD kThreadNameCode = 0x406D1388;
// STATUS_GUARD_PAGE_VIOLATION, whose macro is an old-style cast.
constexpr DWORD kGuardPageCode = 0x80000001;

std::uintptr_t imageStart = 0;
std::uintptr_t imageEnd = 0;
volatile LONG firstSaw = 0;
volatile LONG lastSaw = 0;
volatile LONG dllCodeRan = 0;

bool isProbe(const EXCEPTION_RECORD* record) {
    return record->ExceptionCode == kOwnCode || record->ExceptionCode == kThreadNameCode;
}

LONG CALLBACK first(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode == kGuardPageCode && record->NumberParameters >= 2 &&
        record->ExceptionInformation[1] >= imageStart && record->ExceptionInformation[1] < imageEnd) {
        // The system has lifted the guard of that page: the DLL's code goes on.
        InterlockedIncrement(&dllCodeRan);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (isProbe(record)) InterlockedIncrement(&firstSaw);
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG CALLBACK last(EXCEPTION_POINTERS* info) {
    if (!isProbe(info->ExceptionRecord)) return EXCEPTION_CONTINUE_SEARCH;
    InterlockedIncrement(&lastSaw);
    return EXCEPTION_CONTINUE_EXECUTION;  // RaiseException returns
}

// The DLL's executable sections, guarded (or given back their protection).
void guardCode(HMODULE dll, bool guard, std::vector<DWORD>& saved) {
    auto base = reinterpret_cast<unsigned char*>(dll);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    imageStart = reinterpret_cast<std::uintptr_t>(base);
    imageEnd = imageStart + nt->OptionalHeader.SizeOfImage;
    // IMAGE_FIRST_SECTION, whose macro is made of old-style casts.
    auto section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        reinterpret_cast<const unsigned char*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
    std::size_t k = 0;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if ((section->Characteristics & IMAGE_SCN_MEM_EXECUTE) == 0) continue;
        if (guard) saved.push_back(0);
        DWORD old = 0;
        const BOOL ok = VirtualProtect(base + section->VirtualAddress, section->Misc.VirtualSize,
                                       guard ? PAGE_EXECUTE_READ | PAGE_GUARD : saved[k], &old);
        check(ok != 0, std::string("VirtualProtect of the DLL's code failed, error ") + std::to_string(GetLastError()));
        if (guard) saved[k] = old;
        ++k;
    }
    check(k > 0, "the DLL has no executable section");
}

void raiseProbes() {
    RaiseException(kOwnCode, 0, 0, nullptr);
    const ULONG_PTR naming[4] = {0x1000, reinterpret_cast<ULONG_PTR>("dll_host"), static_cast<ULONG_PTR>(-1), 0};
    RaiseException(kThreadNameCode, 0, 4, naming);
}

// Both probes pass each host handler once, and no code of the DLL runs.
void checkNoHandlerOfTheDll(HMODULE dll, const std::string& when) {
    std::vector<DWORD> saved;
    firstSaw = lastSaw = dllCodeRan = 0;
    guardCode(dll, true, saved);
    raiseProbes();
    guardCode(dll, false, saved);
    check(firstSaw == 2 && lastSaw == 2, when + ": of 2 exceptions raised, the host's first vectored handler saw " +
                                             std::to_string(firstSaw) + " and its last one " +
                                             std::to_string(lastSaw) + ": a handler in between took them");
    check(dllCodeRan == 0, when + ": code of the DLL ran while exceptions were dispatched (" +
                               std::to_string(dllCodeRan) + " guard-page faults in it): a vectored handler of its own");
}

}  // namespace probe

int runChecks(const char* dllPath, HANDLE stderrPipe) {
    checkVersionResource(dllPath);

    PVOID firstHandler = AddVectoredExceptionHandler(1, probe::first);
    HMODULE dll = LoadLibraryA(dllPath);
    check(dll != nullptr,
          std::string("LoadLibrary(") + dllPath + ") failed, error " + std::to_string(GetLastError()));
    if (dll == nullptr) return 1;
    check(drainMessages(stderrPipe).empty(), "loading the DLL wrote to standard error");
    PVOID lastHandler = AddVectoredExceptionHandler(0, probe::last);
    check(firstHandler != nullptr && lastHandler != nullptr, "AddVectoredExceptionHandler failed");
    probe::checkNoHandlerOfTheDll(dll, "after LoadLibrary");

    // The VM finds the method by this exact name.
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(dll, kExportName)));
    check(entry != nullptr, std::string("GetProcAddress(") + kExportName + ") found nothing");
#if defined(__i386__)
    // The decorated forms a stdcall export gets by default must not be what it finds.
    for (const char* decorated : {"_Java_Pelsamorvique_filterImage@12", "Java_Pelsamorvique_filterImage@12"}) {
        check(GetProcAddress(dll, decorated) == nullptr, std::string("the DLL exports ") + decorated);
    }
#endif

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
        say("dll_host: " + std::to_string(host.calls) + " calls of " + kExportName + " (" +
            std::to_string(8 * sizeof(void*)) + "-bit)\n");
    }

    probe::checkNoHandlerOfTheDll(dll, "after the calls");
    RemoveVectoredExceptionHandler(lastHandler);
    RemoveVectoredExceptionHandler(firstHandler);

    check(FreeLibrary(dll) != 0, "FreeLibrary failed");
    check(drainMessages(stderrPipe).empty(), "unloading the DLL wrote to standard error");
    say(std::string("dll_host: ") + (failures == 0 ? "PASS" : "FAIL") + ": " + std::to_string(checks) + " checks, " +
        std::to_string(failures) + " failed\n");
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
        say("dll_host: FAIL: cannot create the pipe, error " + std::to_string(GetLastError()) + "\n");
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
        say("dll_host: FAIL: cannot start the child, error " + std::to_string(GetLastError()) + "\n");
        return 1;
    }
    CloseHandle(writeEnd);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    if (code != 0 && code != 1) say("dll_host: FAIL: the child died with code " + hex32(code) + "\n");
    return code == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) return runParent(argv[1]);
    if (argc == 4 && std::strcmp(argv[2], "--child") == 0) {
        auto pipe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(argv[3], nullptr, 10)));
        return runChecks(argv[1], pipe);
    }
    say("usage: dll_host DLL\n");
    return 2;
}
