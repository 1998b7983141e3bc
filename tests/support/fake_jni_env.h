// A hand-made JNIEnv for driving the native entry through what a real VM
// cannot be made to do on demand: refusing to lend elements, failing to
// allocate. It records every JNI call in order and checks each against the
// rules a real VM enforces. Plain C++ with no test framework, so the Windows
// host can share it.
#pragma once

#include <jni.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace fakejni {

enum class Op { GetArrayLength, GetByteArrayElements, ReleaseByteArrayElements, NewByteArray,
                SetByteArrayRegion, FindClass, ThrowNew, ExceptionCheck };

inline const char* name(Op op) {
    switch (op) {
        case Op::GetArrayLength: return "GetArrayLength";
        case Op::GetByteArrayElements: return "GetByteArrayElements";
        case Op::ReleaseByteArrayElements: return "ReleaseByteArrayElements";
        case Op::NewByteArray: return "NewByteArray";
        case Op::SetByteArrayRegion: return "SetByteArrayRegion";
        case Op::FindClass: return "FindClass";
        case Op::ThrowNew: return "ThrowNew";
        case Op::ExceptionCheck: return "ExceptionCheck";
    }
    return "?";
}

class FakeVm {
public:
    // Switches for the failures under test.
    // GetByteArrayElements gives null with nothing pending, as HotSpot does
    // when it cannot allocate the copy it lends; with refusalRaises, with an
    // OutOfMemoryError pending, as a VM may.
    bool refuseElements = false;
    bool refusalRaises = false;
    bool refuseNewArray = false;  // NewByteArray gives null, OutOfMemoryError pending

    // What happened.
    std::vector<Op> calls;
    std::vector<std::string> faults;  // broken JNI rules; empty when all went well
    std::string pendingException;     // class name of the pending exception, if any
    std::string pendingMessage;
    int releases = 0;
    jint releaseMode = -1;

    FakeVm() {
        std::memset(&table_, 0, sizeof table_);
        table_.GetArrayLength = &getArrayLength;
        table_.GetByteArrayElements = &getByteArrayElements;
        table_.ReleaseByteArrayElements = &releaseByteArrayElements;
        table_.NewByteArray = &newByteArray;
        table_.SetByteArrayRegion = &setByteArrayRegion;
        table_.FindClass = &findClass;
        table_.ThrowNew = &throwNew;
        table_.ExceptionCheck = &exceptionCheck;
        holder_.env.functions = &table_;
        holder_.vm = this;
    }
    FakeVm(const FakeVm&) = delete;
    FakeVm& operator=(const FakeVm&) = delete;

    JNIEnv* env() { return &holder_.env; }

    jbyteArray newArray(std::vector<jbyte> contents) {
        arrays_.push_back(std::make_unique<Array>(Array{std::move(contents)}));
        return reinterpret_cast<jbyteArray>(arrays_.back().get());
    }
    static std::vector<jbyte>& contents(jbyteArray array) { return reinterpret_cast<Array*>(array)->data; }

    // Elements lent and not yet given back.
    std::size_t outstandingLoans() const { return loans_.size(); }

private:
    struct Array {
        std::vector<jbyte> data;
    };
    struct Loan {
        jbyteArray array;
        std::unique_ptr<jbyte[]> copy;
    };
    struct Holder {
        JNIEnv env;
        FakeVm* vm;
    };

    static FakeVm& vmOf(JNIEnv* env) { return *reinterpret_cast<Holder*>(env)->vm; }

    // A real VM must not be called with an exception pending (other than by
    // the few functions meant for it, which the entry does not use).
    static FakeVm& enter(JNIEnv* env, Op op) {
        FakeVm& vm = vmOf(env);
        vm.calls.push_back(op);
        if (!vm.pendingException.empty()) {
            vm.faults.push_back(std::string(name(op)) + " called with " + vm.pendingException + " pending");
        }
        return vm;
    }
    void raise(const char* cls, const char* message) {
        pendingException = cls;
        pendingMessage = message;
    }
    bool known(jarray array) const {
        for (const auto& a : arrays_) {
            if (reinterpret_cast<jarray>(a.get()) == array) return true;
        }
        return false;
    }

    static jsize JNICALL getArrayLength(JNIEnv* env, jarray array) {
        FakeVm& vm = enter(env, Op::GetArrayLength);
        if (!vm.known(array)) {
            vm.faults.push_back("GetArrayLength on a null or unknown array");
            return 0;
        }
        return static_cast<jsize>(reinterpret_cast<Array*>(array)->data.size());
    }

    // Always lends a copy, so a write through the loan without copy-back
    // cannot reach the array.
    static jbyte* JNICALL getByteArrayElements(JNIEnv* env, jbyteArray array, jboolean* isCopy) {
        FakeVm& vm = enter(env, Op::GetByteArrayElements);
        if (isCopy != nullptr) vm.faults.push_back("GetByteArrayElements given an isCopy pointer");
        if (!vm.known(array)) {
            vm.faults.push_back("GetByteArrayElements on a null or unknown array");
            return nullptr;
        }
        if (vm.refuseElements) {
            if (vm.refusalRaises) vm.raise("java/lang/OutOfMemoryError", "refused by the test");
            return nullptr;
        }
        const auto& data = contents(array);
        Loan loan{array, std::make_unique<jbyte[]>(data.size() + 1)};
        if (!data.empty()) std::memcpy(loan.copy.get(), data.data(), data.size());
        jbyte* lent = loan.copy.get();
        vm.loans_.push_back(std::move(loan));
        return lent;
    }

    static void JNICALL releaseByteArrayElements(JNIEnv* env, jbyteArray array, jbyte* elems, jint mode) {
        FakeVm& vm = enter(env, Op::ReleaseByteArrayElements);
        ++vm.releases;
        vm.releaseMode = mode;
        for (auto it = vm.loans_.begin(); it != vm.loans_.end(); ++it) {
            if (it->copy.get() == elems && it->array == array) {
                if (mode != JNI_ABORT) {
                    auto& data = contents(array);
                    if (!data.empty()) std::memcpy(data.data(), elems, data.size());
                }
                if (mode != JNI_COMMIT) vm.loans_.erase(it);
                return;
            }
        }
        vm.faults.push_back("ReleaseByteArrayElements of elements that were not lent for that array");
    }

    static jbyteArray JNICALL newByteArray(JNIEnv* env, jsize len) {
        FakeVm& vm = enter(env, Op::NewByteArray);
        if (len < 0) {
            vm.faults.push_back("NewByteArray with a negative length");
            return nullptr;
        }
        if (vm.refuseNewArray) {
            vm.raise("java/lang/OutOfMemoryError", "refused by the test");
            return nullptr;
        }
        return vm.newArray(std::vector<jbyte>(static_cast<std::size_t>(len), jbyte{0x7B}));
    }

    static void JNICALL setByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize len,
                                           const jbyte* buf) {
        FakeVm& vm = enter(env, Op::SetByteArrayRegion);
        if (!vm.known(array)) {
            vm.faults.push_back("SetByteArrayRegion on a null or unknown array");
            return;
        }
        auto& data = contents(array);
        if (start < 0 || len < 0 || static_cast<std::size_t>(start) + static_cast<std::size_t>(len) > data.size()) {
            vm.faults.push_back("SetByteArrayRegion out of bounds");
            return;
        }
        if (len > 0 && buf == nullptr) {
            vm.faults.push_back("SetByteArrayRegion from a null buffer");
            return;
        }
        if (len > 0) std::memcpy(data.data() + start, buf, static_cast<std::size_t>(len));
    }

    static jclass JNICALL findClass(JNIEnv* env, const char* className) {
        FakeVm& vm = enter(env, Op::FindClass);
        vm.classNames_.emplace_back(className);
        return reinterpret_cast<jclass>(&vm.classNames_.back());
    }

    static jint JNICALL throwNew(JNIEnv* env, jclass cls, const char* message) {
        FakeVm& vm = enter(env, Op::ThrowNew);
        vm.raise(reinterpret_cast<std::string*>(cls)->c_str(), message);
        return 0;
    }

    // One of the few calls meant for a pending exception.
    static jboolean JNICALL exceptionCheck(JNIEnv* env) {
        FakeVm& vm = vmOf(env);
        vm.calls.push_back(Op::ExceptionCheck);
        return vm.pendingException.empty() ? JNI_FALSE : JNI_TRUE;
    }

    JNINativeInterface_ table_;
    Holder holder_;
    std::deque<std::unique_ptr<Array>> arrays_;
    std::deque<std::string> classNames_;  // deque: FindClass hands out stable pointers
    std::vector<Loan> loans_;
};

}  // namespace fakejni
