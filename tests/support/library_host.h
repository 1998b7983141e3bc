// What a host that loads a shipped library checks through its export, with
// the hand-made JNIEnv: the worked examples, the runs of reference::hostRuns()
// against the reference, the failures a host can cause, and one write of the
// trace line per call. Standard error must be one end of a socket pair that
// keeps the bounds of each write (SOCK_SEQPACKET), the other end Host::reader.
// Shared by the musl host and the Mach-O host; POSIX only.
#pragma once

#include <errno.h>
#include <sys/socket.h>

#include <cstdio>
#include <string>
#include <vector>

#include "entry_failures.h"
#include "fake_jni_env.h"
#include "reference_filter.h"

namespace libraryhost {

using fakejni::FakeVm;
using fakejni::Op;
using Samples = std::vector<jbyte>;
using Export = jbyteArray(JNICALL*)(JNIEnv*, jclass, jbyteArray);

inline const std::string kTraceLine = "\n\tCall from C++ (Quendralasvimotek) ::: Pelsamorvique 2!\n";

inline int failures = 0;

inline void check(bool ok, const std::string& what) {
    if (!ok) {
        ++failures;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

// Standard error is one end of a socket pair that keeps the bounds of each
// write, so the host sees how many writes a call made, not just the bytes.
struct Host {
    Export entry;
    int reader;
    int calls = 0;

    jbyteArray call(FakeVm& vm, jbyteArray input, const std::string& what) {
        jbyteArray result = entry(vm.env(), nullptr, input);
        ++calls;
        std::vector<std::string> writes;
        char buffer[512];
        for (;;) {
            const ssize_t n = recv(reader, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            writes.emplace_back(buffer, static_cast<std::size_t>(n));
        }
        check(writes.size() == 1 && writes[0] == kTraceLine,
              what + ": standard error got " + std::to_string(writes.size()) +
                  " writes, expected one of the trace line");
        return result;
    }
};

inline std::string describe(const Samples& s) {
    return "a run of " + std::to_string(s.size());
}

inline void checkResults(Host& host) {
    for (const reference::KnownRun& k : reference::knownRuns()) {
        check(reference::filter(k.input) == k.expected, std::string("the reference disagrees on ") + k.name);
    }
    const std::vector<Samples> runs = reference::hostRuns();
    for (const Samples& input : runs) {
        FakeVm vm;
        jbyteArray array = vm.newArray(input);
        const std::string what = describe(input);
        jbyteArray result = host.call(vm, array, what);
        if (result == nullptr) {
            check(false, what + ": null result, " + vm.pendingException + " pending");
            continue;
        }
        check(FakeVm::contents(result) == reference::filter(input), what + ": wrong samples");
        check(FakeVm::contents(array) == input, what + ": the input changed");
        check(vm.calls == std::vector<Op>{Op::GetArrayLength, Op::GetByteArrayElements, Op::ReleaseByteArrayElements,
                                          Op::NewByteArray, Op::SetByteArrayRegion},
              what + ": JNI calls out of order");
        check(vm.outstandingLoans() == 0 && vm.faults.empty(), what + ": JNI rules broken");
    }
}

inline void checkFailures(Host& host) {
    for (const entryfailures::Case& f : entryfailures::cases()) {
        // The library keeps its allocation to itself: no host can make it fail.
        if (f.failScratch) continue;
        FakeVm vm;
        vm.refuseElements = f.refuseElements;
        vm.refuseNewArray = f.refuseNewArray;
        vm.refusalRaises = f.refusalRaises;
        jbyteArray array = f.nullInput ? nullptr : vm.newArray(f.input);
        const std::string what = f.name;
        check(host.call(vm, array, what) == nullptr, what + ": result is not null");
        check(vm.calls == f.expectedCalls, what + ": unexpected JNI calls");
        check(vm.pendingException == f.expectedException, what + ": pending exception is '" + vm.pendingException + "'");
        if (f.expectedMessage != nullptr) {
            check(vm.pendingMessage == f.expectedMessage, what + ": its message is '" + vm.pendingMessage + "'");
        }
        check(vm.releases == f.expectedReleases && (vm.releases == 0 || vm.releaseMode == JNI_ABORT),
              what + ": " + std::to_string(vm.releases) + " releases");
        check(vm.outstandingLoans() == 0 && vm.faults.empty(), what + ": JNI rules broken");
    }
}

}  // namespace libraryhost
