#include <gtest/gtest.h>

#include <string>

#include "link/comm.h"
#include "link/line_events.h"
#include "platform/sys/main_thread.h"
#include "platform/sys/tick_count.h"
#include "tests/link/pty_pair.h"

namespace {

// A device whose line events the test raises itself.
class EventComm : public TComm {
public:
    using TComm::HandleEvents;
};

struct EventCase {
    const char* what;
    uint32_t mask;
    bool bytesQueued;  // three bytes wait in the input queue
    const char* events;
};

constexpr uint32_t kEveryEvent =
    kEvBreak | kEvCts | kEvDsr | kEvErr | kEvRing | kEvRlsd | kEvRxChar | kEvRxFlag | kEvTxEmpty;

// The order is break, CTS, DSR, line error, ring, RLSD, byte received, event character, output
// empty; a byte-received event with an empty input queue calls nothing.
const EventCase kEvents[] = {
    {"an empty queue: no OnRxChar", kEveryEvent, false, "break cts dsr error ring rlsd rxflag txempty "},
    {"byte received alone, empty queue", kEvRxChar, false, ""},
    {"every event in order", kEveryEvent, true, "break cts dsr error ring rlsd rx3 rxflag txempty "},
    {"only the events of the mask", kEvRxChar | kEvRing, true, "ring rx3 "},
    {"nothing", 0, true, ""},
};

TEST(EventRules, HandleEventsCallsTheEventsOfTheMaskInOrder)
{
    PtyPair pty;
    EventComm comm;
    comm.SetDeviceName(pty.SlavePath());
    comm.SetMonitorEvents(0);  // the event thread raises nothing itself
    std::string events;
    auto note = [&events](const char* name) { return [&events, name](TObject*) { events += std::string(name) + " "; }; };
    comm.OnBreak = note("break");
    comm.OnCts = note("cts");
    comm.OnDsr = note("dsr");
    comm.OnError = [&](TObject*, int) { events += "error "; };
    comm.OnRing = note("ring");
    comm.OnRlsd = note("rlsd");
    comm.OnRxChar = [&](TObject*, int count) { events += "rx" + std::to_string(count) + " "; };
    comm.OnRxFlag = note("rxflag");
    comm.OnTxEmpty = note("txempty");
    comm.Open();
    bool queued = false;
    for (const EventCase& c : kEvents) {
        SCOPED_TRACE(c.what);
        if (c.bytesQueued && !queued) {
            pty.Send("abc");
            const uint32_t start = GetTickCount();
            while (comm.InQueCount() < 3 && GetTickCount() - start < 2000)
                CheckSynchronize(5);
            ASSERT_EQ(comm.InQueCount(), 3);
            queued = true;
        }
        events.clear();
        comm.HandleEvents(c.mask);
        EXPECT_EQ(events, c.events);
    }
}

}  // namespace
