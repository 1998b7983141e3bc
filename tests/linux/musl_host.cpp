// A program of the musl C library, as on Alpine, that loads a Linux library
// of ours the way a VM there would (dlopen, then the export by name) and
// calls it through the hand-made JNIEnv: the worked examples, random runs
// against the reference, the failures a host can cause, and one write of the
// trace line per call. Built with the tree's own compiler and musl's headers,
// start files and C library (musl-gcc's specs):
//   musl_host LIBRARY
#include <dlfcn.h>
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "entry_failures.h"
#include "fake_jni_env.h"
#include "reference_filter.h"

#ifdef __GLIBC__
#error "the musl host must be built against musl's headers (musl-gcc.specs), not glibc's"
#endif

namespace {

using fakejni::FakeVm;
using fakejni::Op;
using Samples = std::vector<jbyte>;
using Export = jbyteArray(JNICALL*)(JNIEnv*, jclass, jbyteArray);

const std::string kTraceLine = "\n\tCall from C++ (Quendralasvimotek) ::: Pelsamorvique 2!\n";

int failures = 0;

void check(bool ok, const std::string& what) {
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

std::string describe(const Samples& s) {
    return "a run of " + std::to_string(s.size());
}

void checkResults(Host& host) {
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

void checkFailures(Host& host) {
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

// musl's C library, which is its dynamic loader too, among the files this
// process has mapped (Debian's is .../ARCH-linux-musl/libc.so, reached
// through ld-musl-ARCH.so.1).
std::string loader() {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return {};
    std::string found;
    char line[4096];
    while (found.empty() && std::fgets(line, sizeof line, maps) != nullptr) {
        const char* path = std::strchr(line, '/');
        if (path == nullptr) continue;
        if (std::strstr(path, "-musl/libc.so") != nullptr || std::strstr(path, "/ld-musl-") != nullptr) {
            found.assign(path, std::strcspn(path, "\n"));
        }
    }
    std::fclose(maps);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    const std::string musl = loader();
    check(!musl.empty(), "no musl C library among the mapped files");
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::printf("FAILED: dlopen %s: %s\n", argv[1], dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<Export>(dlsym(library, "Java_Pelsamorvique_filterImage"));
    if (entry == nullptr) {
        std::printf("FAILED: no Java_Pelsamorvique_filterImage in %s: %s\n", argv[1], dlerror());
        return 1;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0 || dup2(pair[0], STDERR_FILENO) < 0) {
        std::printf("FAILED: no socket pair for standard error: %s\n", std::strerror(errno));
        return 1;
    }
    Host host{entry, pair[1]};
    checkResults(host);
    checkFailures(host);
    std::printf("musl host (%s): %s, %d calls, %d failures\n", musl.c_str(), argv[1], host.calls, failures);
    return failures == 0 ? 0 : 1;
}
