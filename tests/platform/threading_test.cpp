/*
 * Tests the platform's threading primitives: main-thread detection, handing work from workers to
 * the main thread with Synchronize, stopping and joining threads, manual-reset events and their
 * pollable descriptors, and timers whose ticks arrive through the main thread's queue. ServeUntil
 * drives that queue from the test thread, which the first test shows to be the main thread.
 * LambdaThread turns a callable into a TThread body and stops and joins it on destruction. Tests
 * that depend on a hand-over either serve the queue themselves or first wait for SynchronizeWakeFd
 * to become readable.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <poll.h>
#include <stdexcept>
#include <thread>

#include "platform/sys/event.h"
#include "platform/sys/exception.h"
#include "platform/sys/main_thread.h"
#include "platform/sys/thread.h"
#include "platform/sys/tick_count.h"
#include "platform/sys/timer.h"

namespace {

// Serves the main thread's queue until pred holds or the deadline passes.
template <typename Pred>
bool ServeUntil(Pred pred, uint32_t deadlineMs = 5000)
{
    // Unsigned subtraction keeps the elapsed time right across a counter wrap, e.g. start
    // 0xFFFFFFF0 and now 0x10 give 0x20.
    const uint32_t start = GetTickCount();
    while (!pred()) {
        if (GetTickCount() - start > deadlineMs)
            return false;
        // Queued hand-overs run here, on the calling thread, between checks, so a pred that waits
        // on a worker's Synchronize can become true.
        CheckSynchronize(10);
    }
    return true;
}

class LambdaThread : public TThread {
public:
    explicit LambdaThread(std::function<void(LambdaThread&)> body) : body_(std::move(body)) {}
    // Terminate comes first so bodies looping on Terminated() leave their loop; otherwise WaitFor
    // would block forever. Joining here also keeps a body that captures test locals by reference
    // from outliving them when an ASSERT returns early.
    ~LambdaThread() override
    {
        Terminate();
        WaitFor();
    }
    using TThread::Terminated;

protected:
    // The body gets the thread itself so it can poll Terminated().
    void Execute() override { body_(*this); }

private:
    std::function<void(LambdaThread&)> body_;
};

TEST(MainThread, TestsRunOnTheThreadThatLoadedThePlatform)
{
    EXPECT_TRUE(IsMainThread());
    bool other = true;
    // A std::thread is never the thread that loaded the platform.
    std::thread([&] { other = IsMainThread(); }).join();
    EXPECT_FALSE(other);
}

TEST(Synchronize, RunsOnTheMainThreadAndBlocksTheCaller)
{
    std::atomic<bool> ranOnMain{false}, returned{false};
    LambdaThread worker([&](LambdaThread&) {
        Synchronize([&] { ranOnMain = IsMainThread(); });
        returned = true;
    });
    worker.Start();
    // Synchronize makes the wake descriptor readable, so this shows the request is queued while
    // the worker is still blocked and nothing has served it yet.
    pollfd pfd{SynchronizeWakeFd(), POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 5000), 1) << "the wake descriptor must become readable";
    EXPECT_FALSE(returned);
    // Only serving the queue here lets the worker's Synchronize return.
    ASSERT_TRUE(ServeUntil([&] { return returned.load(); }));
    EXPECT_TRUE(ranOnMain);
    worker.WaitFor();
}

TEST(Synchronize, ReRaisesTheFailureInTheCallingThread)
{
    std::string caught;
    LambdaThread worker([&](LambdaThread&) {
        try {
            // The callable runs on the main thread, but its exception surfaces in the worker that
            // called Synchronize.
            Synchronize([] { throw Exception("boom"); });
        } catch (const Exception& e) {
            caught = e.Message();
        }
    });
    worker.Start();
    worker.WaitFor();  // serves the queue, so the hand-over completes
    EXPECT_EQ(caught, "boom");
}

TEST(Synchronize, OnTheMainThreadRunsAtOnce)
{
    bool ran = false;
    // On the main thread nothing is queued, so no serving is needed before the check.
    Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(Thread, WaitForOnTheMainThreadServesAPendingHandOver)
{
    int handOvers = 0;
    LambdaThread worker([&](LambdaThread& self) {
        // handOvers is a plain int because every increment runs on the main thread through the
        // hand-over.
        while (!self.Terminated())
            Synchronize([&] { ++handOvers; });
    });
    worker.Start();
    ASSERT_TRUE(ServeUntil([&] { return handOvers >= 3; }));
    worker.Terminate();
    // The worker may be blocked in Synchronize at this point; WaitFor serves that hand-over so the
    // loop can see Terminated and exit.
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
}

TEST(Thread, DestructorStopsAndJoins)
{
    std::atomic<bool> left{false};
    {
        // Declared before worker so it is destroyed after it; never set, so each WaitFor(5) times
        // out and the loop rechecks Terminated.
        TEvent never;
        LambdaThread worker([&](LambdaThread& self) {
            while (!self.Terminated())
                never.WaitFor(5);
            left = true;
        });
        worker.Start();
    }
    EXPECT_TRUE(left);
}

TEST(Event, ManualResetReleasesEveryWaiterUntilReset)
{
    TEvent event;
    // A fresh event is unset, and a zero timeout returns at once.
    EXPECT_EQ(event.WaitFor(0), TWaitResult::wrTimeout);
    std::atomic<int> released{0};
    std::thread a([&] { released += event.WaitFor(INFINITE) == TWaitResult::wrSignaled; });
    std::thread b([&] { released += event.WaitFor(INFINITE) == TWaitResult::wrSignaled; });
    // Whether or not both threads are already waiting, a manual-reset event stays set, so both see
    // wrSignaled.
    event.SetEvent();
    a.join();
    b.join();
    EXPECT_EQ(released, 2);
    // Releasing waiters does not clear a manual-reset event.
    EXPECT_EQ(event.WaitFor(0), TWaitResult::wrSignaled);
    event.ResetEvent();
    EXPECT_EQ(event.WaitFor(1), TWaitResult::wrTimeout);
}

// A host loop waits on the descriptor: it must be readable exactly while the event is set,
// whichever thread sets it and whether it was set before the descriptor was asked for.
TEST(Event, ItsDescriptorIsReadableExactlyWhileSet)
{
    const auto readable = [](int fd, int timeoutMs) {
        pollfd ready{fd, POLLIN, 0};
        return poll(&ready, 1, timeoutMs) > 0;
    };
    TEvent event;
    const int fd = event.WaitFd();
    ASSERT_GE(fd, 0);
    // A zero timeout makes poll check readiness without waiting.
    EXPECT_FALSE(readable(fd, 0));
    std::thread setter([&] { event.SetEvent(); });
    EXPECT_TRUE(readable(fd, 5000));
    setter.join();
    // Two sets followed by one reset must leave the descriptor unreadable: sets are not counted.
    event.SetEvent();
    event.ResetEvent();
    EXPECT_FALSE(readable(fd, 0)) << "one reset clears however many sets";
    EXPECT_EQ(event.WaitFd(), fd);

    TEvent alreadySet(true);
    // A descriptor requested after construction in the set state must already be readable.
    EXPECT_TRUE(readable(alreadySet.WaitFd(), 0));
}

TEST(Timer, TicksOnTheMainThreadThroughTheQueue)
{
    TTimer timer;
    timer.SetInterval(5);
    int ticks = 0;
    bool allOnMain = true;
    // The handler only runs when the queue is served, so ticks and allOnMain need no atomics;
    // allOnMain confirms that.
    timer.OnTimer = [&] {
        ++ticks;
        allOnMain = allOnMain && IsMainThread();
    };
    ASSERT_TRUE(ServeUntil([&] { return ticks >= 3; }));
    EXPECT_TRUE(allOnMain);
}

TEST(Timer, NoTickAfterDisableOrDestruction)
{
    int ticks = 0;
    {
        TTimer timer;
        timer.SetInterval(1);
        timer.OnTimer = [&] { ++ticks; };
        // Let a tick get queued, then stop the timer before the queue is served.
        pollfd pfd{SynchronizeWakeFd(), POLLIN, 0};
        // A readable wake descriptor shows a tick is queued; disabling before serving must drop
        // it.
        ASSERT_EQ(poll(&pfd, 1, 5000), 1);
        timer.SetEnabled(false);
    }
    // Serving after disable and destruction must run nothing that was left queued.
    CheckSynchronize();
    EXPECT_EQ(ticks, 0);
}

}  // namespace
