// GoogleTest's Notification for GCC 12's win32 thread model, whose C++
// library has no std::mutex or std::condition_variable for GoogleTest's own
// one. Forced in ahead of GoogleTest's headers. Only GoogleTest's own thread
// tests ever wait on one; the tests here start no threads.
#pragma once

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { notified_.store(true, std::memory_order_release); }
    void WaitForNotification() {
        while (!notified_.load(std::memory_order_acquire)) {
        }
    }

private:
    std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing
