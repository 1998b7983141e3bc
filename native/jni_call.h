// The filter entry's JNI sequence around one step over the samples: a Java
// byte[] in, a new byte[] out, errors raised the JNI way. The entry passes
// the filter; the benchmarks' copy-only library passes a copy, so that the
// two calls differ in that step alone.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "window_filter.h"

namespace quendralasvimotek::jni {

static_assert(std::is_same_v<jbyte, Sample>,
              "jbyte must be a signed byte");
static_assert(sizeof(jsize) == sizeof(Length) && std::is_signed_v<jsize>,
              "jsize must be a signed 32-bit count");

// Lends the input's elements for the step only; JNI_ABORT because the input
// is never changed, so nothing needs copying back.
class BorrowedBytes {
public:
    BorrowedBytes(JNIEnv* env, jbyteArray array) noexcept
        : env_(env), array_(array), elems_(env->GetByteArrayElements(array, nullptr)) {}
    ~BorrowedBytes() {
        if (elems_ != nullptr) env_->ReleaseByteArrayElements(array_, elems_, JNI_ABORT);
    }
    BorrowedBytes(const BorrowedBytes&) = delete;
    BorrowedBytes& operator=(const BorrowedBytes&) = delete;

    const Sample* get() const noexcept { return elems_; }

private:
    JNIEnv* env_;
    jbyteArray array_;
    jbyte* elems_;
};

// The scratch buffer of a call. From a page of samples up it is a page
// longer, so that the samples can start at a chosen offset (mod 4096) from
// the borrowed elements, whatever either allocator returns: at some offsets
// the kernels' loads meet pending stores 4 KiB apart (4 KiB aliasing). A
// shorter run is placed as allocated, for no more than it holds.
class ScratchBuffer {
public:
    // A tag of our own, not the C++ runtime's std::nothrow object: in the
    // libstdc++ the Linux library links statically, that object shares its
    // file with set_new_handler, whose atomic exchange on AArch64 comes with
    // a CPU check that asks glibc alone for __getauxval, and musl has none.
    // new[0] still yields a usable pointer, so the empty run needs no special case.
    explicit ScratchBuffer(std::size_t count) noexcept
        : slack_(count >= kPage ? kPage : 0),
          storage_(new (std::nothrow_t{}) Sample[count + slack_]),
          samples_(storage_.get()) {}

    explicit operator bool() const noexcept { return storage_ != nullptr; }

    // Moves the samples' start to offset from elems (mod 4096) where there
    // is room; returns it.
    Sample* placeFrom(const Sample* elems, std::size_t offset) noexcept {
        if (slack_ != 0) {
            const auto from = reinterpret_cast<std::uintptr_t>(elems) + offset;
            samples_ = storage_.get() + (from - reinterpret_cast<std::uintptr_t>(storage_.get())) % kPage;
        }
        return samples_;
    }

    Sample* get() const noexcept { return samples_; }

private:
    static constexpr std::size_t kPage = 4096;
    std::size_t slack_;
    std::unique_ptr<Sample[]> storage_;
    Sample* samples_;
};

// Raises a Java exception; if even the class cannot be found, FindClass has
// already left its own error pending, which is just as good a cause.
inline void throwJava(JNIEnv* env, const char* className, const char* message) noexcept {
    jclass cls = env->FindClass(className);
    if (cls != nullptr) env->ThrowNew(cls, message);
}

// HotSpot lends a copy from the C heap, and when that allocation fails gives
// null with nothing pending (JNI promises only the null): the caller must
// still get an error that says why. Written out by hand, as the trace line
// is: no formatting function, so nothing of glibc's fortified ones.
inline void throwElementsUnlent(JNIEnv* env, jsize len) noexcept {
    constexpr char kBefore[] = "no native memory to lend the ";
    constexpr char kAfter[] = " samples of the array";
    char message[sizeof kBefore + 10 + sizeof kAfter] = {};
    char digits[10];
    int count = 0;
    for (auto rest = static_cast<unsigned long>(len); count == 0 || rest > 0; rest /= 10) {
        digits[count++] = static_cast<char>('0' + rest % 10);
    }
    std::size_t at = 0;
    for (const char* c = kBefore; *c != '\0'; ++c) message[at++] = *c;
    while (count > 0) message[at++] = digits[--count];
    for (const char* c = kAfter; *c != '\0'; ++c) message[at++] = *c;
    throwJava(env, "java/lang/OutOfMemoryError", message);
}

// A new array of step(input's samples), or null with an exception pending;
// step is void(const Sample* in, Length len, Sample* out) noexcept, its out
// at scratchOffset from its in (mod 4096) from a page of samples up.
template <class Step>
jbyteArray transformedArray(JNIEnv* env, jbyteArray input, Step step,
                            std::size_t scratchOffset = kOutputOffset) noexcept {
    if (input == nullptr) {
        throwJava(env, "java/lang/NullPointerException", "samples array is null");
        return nullptr;
    }
    const jsize len = env->GetArrayLength(input);

    ScratchBuffer scratch(static_cast<std::size_t>(len));
    if (!scratch) {
        throwJava(env, "java/lang/OutOfMemoryError", "no native memory for the filtered samples");
        return nullptr;
    }

    {
        BorrowedBytes elems(env, input);
        if (elems.get() == nullptr) {
            if (!env->ExceptionCheck()) throwElementsUnlent(env, len);
            return nullptr;
        }
        step(elems.get(), len, scratch.placeFrom(elems.get(), scratchOffset));
    }

    jbyteArray out = env->NewByteArray(len);
    if (out == nullptr) return nullptr;  // OutOfMemoryError is pending
    env->SetByteArrayRegion(out, 0, len, scratch.get());
    return out;
}

}  // namespace quendralasvimotek::jni
