// Benchmark only, never shipped: the filter entry's JNI sequence with a plain
// copy in place of the filter, so the benchmark can tell what the filter
// itself adds to a call from Java; the copy and the entry itself with the
// trace line as the entry wrote it before, through stdio, so one run shows
// what that cost; and the filter with its scratch buffer at 512 bytes from
// the elements (mod 4096), where its loads meet 4 KiB aliasing, so one run
// shows what the entry's placement saves.
#include <cstdio>
#include <cstring>

#include "io_github_quendralasvimotek_bench_CopyOnly.h"
#include "jni_call.h"
#include "window_filter.h"

namespace {

using quendralasvimotek::Length;
using quendralasvimotek::Sample;
using quendralasvimotek::jni::transformedArray;

void copySamples(const Sample* in, Length len, Sample* out) noexcept {
    std::memcpy(out, in, static_cast<std::size_t>(len));
}

// The entry's trace line before it wrote to the descriptor itself: the same
// bytes, through the stream, whose lock fputs and fflush hold across the write.
void writeOldTraceLine() noexcept {
    char line[96];
    const int n = std::snprintf(line, sizeof line, "\n\tCall from C++ (%s) ::: Pelsamorvique 2!\n", "Quendralasvimotek");
    if (n > 0 && static_cast<std::size_t>(n) < sizeof line) {
        std::fputs(line, stderr);
        std::fflush(stderr);
    }
}

}  // namespace

extern "C" JNIEXPORT jbyteArray JNICALL Java_io_github_quendralasvimotek_bench_CopyOnly_copyImage(
    JNIEnv* env, jclass, jbyteArray input) {
    return transformedArray(env, input, copySamples);
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_io_github_quendralasvimotek_bench_CopyOnly_copyImageOldTrace(
    JNIEnv* env, jclass, jbyteArray input) {
    writeOldTraceLine();
    return transformedArray(env, input, copySamples);
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_io_github_quendralasvimotek_bench_CopyOnly_filterImageOldTrace(
    JNIEnv* env, jclass, jbyteArray input) {
    writeOldTraceLine();
    return transformedArray(env, input, quendralasvimotek::filterSamples);
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_io_github_quendralasvimotek_bench_CopyOnly_filterImageScratchAt512(
    JNIEnv* env, jclass, jbyteArray input) {
    return transformedArray(env, input, quendralasvimotek::filterSamples, 512);
}
