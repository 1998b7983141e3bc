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

#include "library_host.h"

#ifdef __GLIBC__
#error "the musl host must be built against musl's headers (musl-gcc.specs), not glibc's"
#endif

namespace {

using libraryhost::check;
using libraryhost::failures;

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
    auto entry = reinterpret_cast<libraryhost::Export>(dlsym(library, "Java_Pelsamorvique_filterImage"));
    if (entry == nullptr) {
        std::printf("FAILED: no Java_Pelsamorvique_filterImage in %s: %s\n", argv[1], dlerror());
        return 1;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0 || dup2(pair[0], STDERR_FILENO) < 0) {
        std::printf("FAILED: no socket pair for standard error: %s\n", std::strerror(errno));
        return 1;
    }
    libraryhost::Host host{entry, pair[1]};
    libraryhost::checkResults(host);
    libraryhost::checkFailures(host);
    std::printf("musl host (%s): %s, %d calls, %d failures\n", musl.c_str(), argv[1], host.calls, failures);
    return failures == 0 ? 0 : 1;
}
