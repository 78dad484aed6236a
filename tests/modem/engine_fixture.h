#pragma once
#include <functional>
#include <string>
#include <vector>

#include "codec/cell_broadcast.h"
#include "codec/sms.h"
#include "link/comm.h"
#include "modem/gsm.h"
#include "platform/sys/exception.h"
#include "platform/sys/main_thread.h"
#include "platform/sys/tick_count.h"

// An engine that can borrow its serial device without running an open sequence, and feed the
// receive path directly, for tests of single transactions and of line handling.
class TTestGSM : public TGSM {
public:
    using TGSM::Attach;
    using TGSM::Detach;
    using TGSM::ReceiveChunk;
    using TGSM::SetupIndications;

    // Opening only borrows the device, for tests of single operations on an open engine.
    bool attachOnly = false;

protected:
    void DoOpen() override
    {
        if (attachOnly)
            Attach();
        else
            TGSM::DoOpen();
    }
};

// Serves the main thread's queue until pred holds or the deadline passes.
inline bool ServeUntil(const std::function<bool()>& pred, uint32_t deadlineMs = 5000)
{
    const uint32_t start = GetTickCount();
    while (!pred()) {
        if (GetTickCount() - start > deadlineMs)
            return false;
        CheckSynchronize(5);
    }
    return true;
}

inline std::string UserData(const TSMS* message)
{
    if (const auto* sms = dynamic_cast<const TSMS2*>(message))
        return sms->UD();
    if (const auto* page = dynamic_cast<const TCellBroadcast*>(message))
        return page->UD();
    return "";
}

// What the engine reports, in order, with the thread each report ran on.
struct TEngineRecorder {
    std::string rxChars;
    std::vector<std::string> lines;
    std::vector<std::string> sms;  // "index", or "index:user data" with a message
    std::vector<int> registrations;
    std::vector<bool> busy;
    bool allOnMainThread = true;

    void Watch(TGSM& gsm)
    {
        gsm.OnRxChar = [this](TObject*, char c) {
            Check();
            rxChars += c;
        };
        gsm.OnUnsolicitedLine = [this](TObject*, const std::string& line) {
            Check();
            lines.push_back(line);
        };
        gsm.OnUnsolicitedSMS = [this](TObject*, int index, TSMS* message) {
            Check();
            sms.push_back(std::to_string(index) + (message ? ":" + UserData(message) : ""));
        };
        gsm.OnNetworkRegistration = [this](TObject*, int status) {
            Check();
            registrations.push_back(status);
        };
        gsm.OnBusyChanged = [this](TObject*, bool on) { busy.push_back(on); };
    }
    void Check() { allOnMainThread = allOnMainThread && IsMainThread(); }
};

// Short waits for tests; the engine's own pauses stay as they are.
inline void UseTestTimeouts(TGSM& gsm)
{
    gsm.SetRecTimeout(400);
    gsm.SetRepeatTimeout(10);
    gsm.SetRepeatCount(2);
}

// One pass as the background thread would start it; a line that fails ends nothing here.
inline void ProcessAll(TGSM& gsm)
{
    try {
        gsm.ProcessReceived();
    } catch (const Exception&) {
    }
}

// Feeds bytes to the receive path split in two at every position, with a pass after each part,
// and once more with the second part arriving while the pass over the first one runs. All
// ways must give the host the same; returns what it saw.
template <typename Setup>
TEngineRecorder FeedSplitEverywhere(const std::string& bytes, Setup setup)
{
    TEngineRecorder first;
    bool haveFirst = false;
    for (size_t split = 0; split <= bytes.size(); ++split) {
        for (const bool duringPass : {false, true}) {
            if (duringPass && split == 0)
                continue;
            TTestGSM gsm;
            setup(gsm);
            TEngineRecorder recorder;
            recorder.Watch(gsm);
            const std::string second = bytes.substr(split);
            if (duringPass) {
                gsm.OnRxChar = [&, report = gsm.OnRxChar](TObject* sender, char c) {
                    report(sender, c);
                    if (recorder.rxChars.size() == 1)
                        gsm.ReceiveChunk(second);
                };
                gsm.ReceiveChunk(bytes.substr(0, split));
            } else {
                gsm.ReceiveChunk(bytes.substr(0, split));
                ProcessAll(gsm);
                gsm.ReceiveChunk(second);
            }
            ProcessAll(gsm);
            ProcessAll(gsm);
            const std::string how = "split at " + std::to_string(split) + (duringPass ? " during the pass" : "");
            EXPECT_EQ(recorder.rxChars, bytes) << how;
            if (!haveFirst) {
                first = recorder;
                haveFirst = true;
                continue;
            }
            EXPECT_EQ(recorder.lines, first.lines) << how;
            EXPECT_EQ(recorder.sms, first.sms) << how;
            EXPECT_EQ(recorder.registrations, first.registrations) << how;
        }
    }
    return first;
}
