#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "Pelsamorvique.h"
#include "entry_failures.h"
#include "fake_jni_env.h"
#include "jni_call.h"

namespace {

using fakejni::FakeVm;
using fakejni::Op;

bool failNothrowArrayNew = false;

}  // namespace

// Stands in for the library's allocation of its scratch buffer: an
// executable's definition takes precedence over libstdc++'s (and over the
// weak ones of AddressSanitizer) for the whole process, so the test can make
// it fail on demand. Otherwise it does what the default one does, through
// operator new[], so delete[] matches the allocation under ASan and valgrind
// too.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (failNothrowArrayNew) return nullptr;
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

const std::string kTraceLine = "\n\tCall from C++ (Quendralasvimotek) ::: Pelsamorvique 2!\n";

struct Outcome {
    jbyteArray result;
    std::string stderrText;
};

// The capture must end before the next call, as GoogleTest allows one stderr capture at a time.
Outcome call(FakeVm& vm, jbyteArray input) {
    testing::internal::CaptureStderr();
    jbyteArray result = Java_Pelsamorvique_filterImage(vm.env(), nullptr, input);
    return {result, testing::internal::GetCapturedStderr()};
}

}  // namespace

namespace entryfailures {
// Sits in the namespace of Case so that argument-dependent lookup finds it when GoogleTest prints
// a parameter.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
}  // namespace entryfailures

namespace {

using FailureCase = entryfailures::Case;

class EntryFailure : public ::testing::TestWithParam<FailureCase> {
protected:
    // Clears the switch even if an exception leaves the test body early, so later tests can
    // allocate.
    void TearDown() override { failNothrowArrayNew = false; }
};

TEST_P(EntryFailure, ReturnsNullWithTheCausePendingAndCallsNothingMore) {
    const FailureCase& c = GetParam();
    FakeVm vm;
    vm.refuseElements = c.refuseElements;
    vm.refuseNewArray = c.refuseNewArray;
    vm.refusalRaises = c.refusalRaises;
    jbyteArray input = c.nullInput ? nullptr : vm.newArray(c.input);
    failNothrowArrayNew = c.failScratch;
    const Outcome out = call(vm, input);
    failNothrowArrayNew = false;

    EXPECT_EQ(out.result, nullptr);
    EXPECT_EQ(out.stderrText, kTraceLine);
    EXPECT_EQ(vm.calls, c.expectedCalls);
    EXPECT_EQ(vm.pendingException, c.expectedException);
    if (c.expectedMessage != nullptr) {
        EXPECT_EQ(vm.pendingMessage, c.expectedMessage);
    }
    EXPECT_EQ(vm.releases, c.expectedReleases);
    if (c.expectedReleases > 0) {
        EXPECT_EQ(vm.releaseMode, JNI_ABORT);
    }
    EXPECT_EQ(vm.outstandingLoans(), 0u);
    EXPECT_TRUE(vm.faults.empty()) << vm.faults.front();
    if (!c.nullInput) {
        EXPECT_EQ(FakeVm::contents(input), c.input);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entry, EntryFailure, ::testing::ValuesIn(entryfailures::cases()),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

TEST(Entry, FiltersIntoANewArrayInTheDefinedOrder) {
    for (const std::vector<jbyte>& samples :
         {std::vector<jbyte>{10, 20, 30, 40, 50}, std::vector<jbyte>{}}) {
        FakeVm vm;
        jbyteArray input = vm.newArray(samples);
        const Outcome out = call(vm, input);

        // Fatal, because contents() below dereferences the result.
        ASSERT_NE(out.result, nullptr);
        EXPECT_NE(out.result, input);
        // Five samples fit in every window, so each output is 2 * 150 / 5 = 60. The empty run
        // expects an empty array, yet the same five JNI calls.
        EXPECT_EQ(FakeVm::contents(out.result), std::vector<jbyte>(samples.size(), 60));
        EXPECT_EQ(FakeVm::contents(input), samples);
        EXPECT_EQ(out.stderrText, kTraceLine);
        EXPECT_EQ(vm.calls, (std::vector<Op>{Op::GetArrayLength, Op::GetByteArrayElements,
                                             Op::ReleaseByteArrayElements, Op::NewByteArray,
                                             Op::SetByteArrayRegion}));
        EXPECT_EQ(vm.releases, 1);
        EXPECT_EQ(vm.releaseMode, JNI_ABORT);
        EXPECT_EQ(vm.outstandingLoans(), 0u);
        EXPECT_TRUE(vm.pendingException.empty());
        EXPECT_TRUE(vm.faults.empty()) << vm.faults.front();
    }
}

// From a page of samples up the step writes at the chosen offset from the
// lent elements (mod 4096), whatever the allocator returned, into room for
// the whole run (a write past it fails under the sanitizers); every sample
// reaches the new array.
TEST(Entry, PlacesTheScratchBufferAtTheOffsetFromTheElements) {
    for (std::size_t offset : {quendralasvimotek::kOutputOffset, std::size_t{512}, std::size_t{0}}) {
        for (std::size_t len : {0u, 1u, 4095u, 4096u, 4097u, 70001u}) {
            std::vector<jbyte> samples(len);
            for (std::size_t k = 0; k < len; ++k) samples[k] = static_cast<jbyte>(k * 7);
            FakeVm vm;
            std::uintptr_t apart = 0;
            const auto flip = [&apart](const jbyte* in, jsize n, jbyte* out) noexcept {
                apart = (reinterpret_cast<std::uintptr_t>(out) - reinterpret_cast<std::uintptr_t>(in)) % 4096;
                for (jsize k = 0; k < n; ++k) out[k] = static_cast<jbyte>(~in[k]);
            };
            jbyteArray out = quendralasvimotek::jni::transformedArray(vm.env(), vm.newArray(samples), flip, offset);

            ASSERT_NE(out, nullptr);
            std::vector<jbyte> expected(len);
            for (std::size_t k = 0; k < len; ++k) expected[k] = static_cast<jbyte>(~samples[k]);
            EXPECT_EQ(FakeVm::contents(out), expected) << "length " << len;
            if (len >= 4096) {
                EXPECT_EQ(apart, offset) << "length " << len;
            }
            EXPECT_TRUE(vm.faults.empty()) << vm.faults.front();
        }
    }
}

}  // namespace
