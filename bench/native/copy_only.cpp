// Benchmark only, never shipped: the filter entry's JNI sequence with a plain
// copy in place of the filter, so the benchmark can tell what the filter
// itself adds to a call from Java; the copy and the entry itself with the
// trace line as the entry wrote it before, through stdio, so one run shows
// what that cost; and the sequence around the AVX2 kernel, so a CPU with
// AVX-512 still shows the whole call with AVX2 alone.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "io_github_quendralasvimotek_bench_CopyOnly.h"
#include "window_filter.h"
#include "window_filter_kernels.h"

namespace {

using Body = void (*)(const jbyte* in, std::size_t count, jbyte* out) noexcept;

void copyBody(const jbyte* in, std::size_t count, jbyte* out) noexcept {
    std::memcpy(out, in, count);
}

void shippedBody(const jbyte* in, std::size_t count, jbyte* out) noexcept {
    quendralasvimotek::filterSamples(in, static_cast<quendralasvimotek::Length>(count), out);
}

#ifdef QUENDRALASVIMOTEK_X86
void avx2Body(const jbyte* in, std::size_t count, jbyte* out) noexcept {
    quendralasvimotek::detail::filterAvx2(in, static_cast<quendralasvimotek::Length>(count), out);
}
#endif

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

jbyteArray callWith(Body body, JNIEnv* env, jbyteArray input) noexcept {
    if (input == nullptr) return nullptr;
    const jsize len = env->GetArrayLength(input);
    const auto count = static_cast<std::size_t>(len);
    std::unique_ptr<jbyte[]> scratch(new (std::nothrow) jbyte[count]);
    if (!scratch) return nullptr;
    jbyte* elems = env->GetByteArrayElements(input, nullptr);
    if (elems == nullptr) return nullptr;
    body(elems, count, scratch.get());
    env->ReleaseByteArrayElements(input, elems, JNI_ABORT);
    jbyteArray out = env->NewByteArray(len);
    if (out == nullptr) return nullptr;
    env->SetByteArrayRegion(out, 0, len, scratch.get());
    return out;
}

}  // namespace

extern "C" JNIEXPORT jbyteArray JNICALL Java_io_github_quendralasvimotek_bench_CopyOnly_copyImage(
    JNIEnv* env, jclass, jbyteArray input) {
    return callWith(copyBody, env, input);
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_io_github_quendralasvimotek_bench_CopyOnly_copyImageOldTrace(
    JNIEnv* env, jclass, jbyteArray input) {
    writeOldTraceLine();
    return callWith(copyBody, env, input);
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_io_github_quendralasvimotek_bench_CopyOnly_filterImageOldTrace(
    JNIEnv* env, jclass, jbyteArray input) {
    writeOldTraceLine();
    return callWith(shippedBody, env, input);
}

extern "C" JNIEXPORT jboolean JNICALL Java_io_github_quendralasvimotek_bench_CopyOnly_hasAvx2(JNIEnv*, jclass) {
#ifdef QUENDRALASVIMOTEK_X86
    return quendralasvimotek::detail::cpuHasAvx2() ? JNI_TRUE : JNI_FALSE;
#else
    return JNI_FALSE;
#endif
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_io_github_quendralasvimotek_bench_CopyOnly_filterAvx2(
    JNIEnv* env, jclass, jbyteArray input) {
#ifdef QUENDRALASVIMOTEK_X86
    return callWith(avx2Body, env, input);
#else
    (void)input;
    return nullptr;
#endif
}
