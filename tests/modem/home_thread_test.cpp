// An engine driven from a thread of its own: the receive processing and the events run there,
// and the main thread is never needed, so several engines can work side by side.
#include <condition_variable>
#include <gtest/gtest.h>
#include <thread>

#include "codec/sms_deliver.h"
#include "simulated_engine.h"

namespace {

// A host thread that runs jobs and the engine's receive passes, like a modem worker does.
// The engine may ask for a pass until it is destroyed: the thread stops first, the object
// that takes the requests goes after the engine.
class HomeThread {
public:
    void Start(TGSM& gsm)
    {
        gsm_ = &gsm;
        thread_ = std::thread([this] { Run(); });
    }
    void Stop()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    ~HomeThread() { Stop(); }
    std::thread::id Id() const { return thread_.get_id(); }
    void RequestPass()
    {
        {
            std::lock_guard lock(mutex_);
            pass_ = true;
        }
        wake_.notify_all();
    }
    // Runs job on the home thread and waits for it.
    void Run(std::function<void()> job)
    {
        std::unique_lock lock(mutex_);
        job_ = std::move(job);
        const int ticket = ++jobsGiven_;
        wake_.notify_all();
        wake_.wait(lock, [&] { return jobsDone_ == ticket; });
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || pass_ || job_; });
            if (stop_)
                return;
            const bool pass = std::exchange(pass_, false);
            std::function<void()> job = std::exchange(job_, nullptr);
            lock.unlock();
            if (pass)
                gsm_->ProcessReceived();
            if (job)
                job();
            lock.lock();
            if (job) {
                ++jobsDone_;
                wake_.notify_all();
            }
        }
    }

    TGSM* gsm_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;               // guarded by mutex_
    bool pass_ = false;               // guarded by mutex_
    std::function<void()> job_;       // guarded by mutex_
    int jobsGiven_ = 0;               // guarded by mutex_
    int jobsDone_ = 0;                // guarded by mutex_
    std::thread thread_;
};

// The home thread stops before the engine goes, and takes its requests until after that.
struct HomeEngine {
    HomeEngine() { home.Start(engine.gsm); }
    ~HomeEngine() { home.Stop(); }

    HomeThread home;
    SimulatedEngine engine{"TC35"};
};

TEST(HomeThread, RoutedMessageIsReportedOnTheHomeThreadWithoutTheMainThread)
{
    HomeEngine fixture;
    SimulatedEngine& engine = fixture.engine;
    HomeThread& home = fixture.home;
    engine.gsm.SetHomeThread(home.Id(), [&home] { home.RequestPass(); });
    engine.gsm.SetUnsolicitedIndication(Indication(uindSMSDeliver));

    std::mutex mutex;
    std::condition_variable arrived;
    std::string text;          // guarded by mutex
    bool onHomeThread = false;  // guarded by mutex
    engine.gsm.OnUnsolicitedSMS = [&](TObject*, int, TSMS* message) {
        std::lock_guard lock(mutex);
        onHomeThread = std::this_thread::get_id() == home.Id();
        if (auto* deliver = dynamic_cast<TSMSDeliver*>(message))
            text = deliver->UD();
        arrived.notify_all();
    };
    home.Run([&] { engine.gsm.SetActive(true); });
    engine.Sim().InjectSms("+4930123456", "Hi");

    // The main thread only waits: it never serves its queue here.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return !text.empty(); }));
    EXPECT_TRUE(onHomeThread);
    lock.unlock();
    home.Run([&] { engine.gsm.SetActive(false); });
}

TEST(HomeThread, IsSetOnlyWhileClosed)
{
    SimulatedEngine engine("TC35");
    engine.gsm.SetActive(true);
    EXPECT_THROW(engine.gsm.SetHomeThread(std::this_thread::get_id(), [] {}), EConnectError);
}

}  // namespace
