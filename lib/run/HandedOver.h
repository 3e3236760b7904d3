#pragma once

#include <utility>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMOR_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VELMOR_TSAN 1
#endif
#if defined(VELMOR_TSAN)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

// A functor that a worker thread queues for the owner's thread (QMetaObject::invokeMethod with
// Qt::QueuedConnection). Qt's event queue orders the two threads with locks inside Qt, which the
// thread sanitizer does not see; the functor shows it the hand-off itself: released once built
// where the queue keeps it, acquired before it runs or is destroyed there.
template <typename F> class HandedOver
{
public:
    explicit HandedOver(F AFunction) : FFunction(std::move(AFunction)) { Release(); }
    HandedOver(HandedOver&& AOther) noexcept : FFunction(std::move(AOther.FFunction)) { Release(); }
    HandedOver(const HandedOver& AOther) : FFunction(AOther.FFunction) { Release(); }
    HandedOver& operator=(const HandedOver&) = delete;
    HandedOver& operator=(HandedOver&&) = delete;
    ~HandedOver() { Acquire(); }

    void operator()()
    {
        Acquire();
        FFunction();
    }

private:
    void Release()
    {
#if defined(VELMOR_TSAN)
        __tsan_release(this);
#endif
    }
    void Acquire()
    {
#if defined(VELMOR_TSAN)
        __tsan_acquire(this);
#endif
    }

    F FFunction;
};
