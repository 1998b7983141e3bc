// What the entry must do when it cannot filter: each case, what the fake VM
// (or the test's allocator) refuses, and the JNI calls, exception and
// releases that must follow. One table for the entry's tests and the Windows
// host. Plain C++ with no test framework.
#pragma once

#include <jni.h>

#include <vector>

#include "fake_jni_env.h"

namespace entryfailures {

struct Case {
    const char* name;  // a test name: letters only
    bool nullInput;
    std::vector<jbyte> input;  // unless nullInput
    bool refuseElements;
    bool refuseNewArray;
    // The entry's own scratch buffer cannot be had: only where the test
    // replaces its nothrow operator new[], not in the shipped library.
    bool failScratch;
    std::vector<fakejni::Op> expectedCalls;
    const char* expectedException;
    const char* expectedMessage;  // null: whatever the entry says
    int expectedReleases;         // each with JNI_ABORT
    bool refusalRaises = false;   // the VM's refusal leaves its own exception pending
};

inline const std::vector<Case>& cases() {
    using fakejni::Op;
    static const std::vector<Case> all{
        {"nullInput", true, {}, false, false, false,
         {Op::FindClass, Op::ThrowNew},
         "java/lang/NullPointerException", "samples array is null", 0},
        {"scratchBufferUnavailable", false, {10, 20, 30}, false, false, true,
         {Op::GetArrayLength, Op::FindClass, Op::ThrowNew},
         "java/lang/OutOfMemoryError", nullptr, 0},
        // As HotSpot refuses, out of C heap for the copy: nothing pending, so the entry raises it.
        {"elementsRefused", false, {10, 20, 30}, true, false, false,
         {Op::GetArrayLength, Op::GetByteArrayElements, Op::ExceptionCheck, Op::FindClass, Op::ThrowNew},
         "java/lang/OutOfMemoryError", "no native memory to lend the 3 samples of the array", 0},
        {"elementsRefusedForAnEmptyArray", false, {}, true, false, false,
         {Op::GetArrayLength, Op::GetByteArrayElements, Op::ExceptionCheck, Op::FindClass, Op::ThrowNew},
         "java/lang/OutOfMemoryError", "no native memory to lend the 0 samples of the array", 0},
        // A VM that raises its own: that one stays the cause.
        {"elementsRefusedWithTheVmsException", false, {10, 20, 30}, true, false, false,
         {Op::GetArrayLength, Op::GetByteArrayElements, Op::ExceptionCheck},
         "java/lang/OutOfMemoryError", "refused by the test", 0, true},
        {"newArrayRefused", false, {10, 20, 30}, false, true, false,
         {Op::GetArrayLength, Op::GetByteArrayElements, Op::ReleaseByteArrayElements, Op::NewByteArray},
         "java/lang/OutOfMemoryError", "refused by the test", 1},
    };
    return all;
}

}  // namespace entryfailures
