// Benchmark only, never shipped: the filter entry's JNI sequence with a plain
// copy in place of the filter, so the benchmark can tell what the filter
// itself adds to a call from Java; and the same sequence around the AVX2
// kernel, so a CPU with AVX-512 still shows the whole call with AVX2 alone.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "CopyOnly.h"
#include "window_filter_kernels.h"

namespace {

using Body = void (*)(const jbyte* in, std::size_t count, jbyte* out) noexcept;

void copyBody(const jbyte* in, std::size_t count, jbyte* out) noexcept {
    std::memcpy(out, in, count);
}

#ifdef QUENDRALASVIMOTEK_X86
void avx2Body(const jbyte* in, std::size_t count, jbyte* out) noexcept {
    quendralasvimotek::detail::filterAvx2(in, static_cast<quendralasvimotek::Length>(count), out);
}
#endif

jbyteArray callWith(Body body, JNIEnv* env, jbyteArray input) noexcept {
    // The same one write per call as the real entry.
    std::fprintf(stderr, "\n\tCall from C++ (%s) ::: Pelsamorvique 2!\n", "QuendralasvimotekCopy");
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

extern "C" JNIEXPORT jbyteArray JNICALL Java_CopyOnly_copyImage(JNIEnv* env, jclass,
                                                               jbyteArray input) {
    return callWith(copyBody, env, input);
}

extern "C" JNIEXPORT jboolean JNICALL Java_CopyOnly_hasAvx2(JNIEnv*, jclass) {
#ifdef QUENDRALASVIMOTEK_X86
    return quendralasvimotek::detail::cpuHasAvx2() ? JNI_TRUE : JNI_FALSE;
#else
    return JNI_FALSE;
#endif
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_CopyOnly_filterAvx2(JNIEnv* env, jclass,
                                                                jbyteArray input) {
#ifdef QUENDRALASVIMOTEK_X86
    return callWith(avx2Body, env, input);
#else
    (void)input;
    return nullptr;
#endif
}
