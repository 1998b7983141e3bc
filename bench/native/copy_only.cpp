// Benchmark only, never shipped: the filter entry's JNI sequence with a plain
// copy in place of the filter, so the benchmark can tell what the filter
// itself adds to a call from Java.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "CopyOnly.h"

namespace {

jbyteArray copyImage(JNIEnv* env, jbyteArray input) noexcept {
    // The same one write per call as the real entry.
    std::fprintf(stderr, "\n\tCall from C++ (%s) ::: Pelsamorvique 2!\n", "QuendralasvimotekCopy");
    if (input == nullptr) return nullptr;
    const jsize len = env->GetArrayLength(input);
    const auto count = static_cast<std::size_t>(len);
    std::unique_ptr<jbyte[]> scratch(new (std::nothrow) jbyte[count]);
    if (!scratch) return nullptr;
    jbyte* elems = env->GetByteArrayElements(input, nullptr);
    if (elems == nullptr) return nullptr;
    std::memcpy(scratch.get(), elems, count);
    env->ReleaseByteArrayElements(input, elems, JNI_ABORT);
    jbyteArray out = env->NewByteArray(len);
    if (out == nullptr) return nullptr;
    env->SetByteArrayRegion(out, 0, len, scratch.get());
    return out;
}

}  // namespace

extern "C" JNIEXPORT jbyteArray JNICALL Java_CopyOnly_copyImage(JNIEnv* env, jclass,
                                                               jbyteArray input) {
    return copyImage(env, input);
}
