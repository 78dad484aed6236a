// Arbitrary bytes into the receive path of an engine without a device, written by a second
// thread in chunks the input chooses while the main thread runs passes, as the serial event
// thread and the main thread meet.
//
// Input: one byte choosing the model (low nibble, modulo the model count) and text mode (bit
// 4, where the model has it), one byte giving how many chunk lengths follow (modulo 17), those
// lengths (used in turn; the low 7 bits, 0 taking the rest; with the top bit set the writer
// waits until the host has seen the chunk's first byte before it goes on, so the next chunk
// lands while a pass runs), then the bytes the device sends.
//
// Besides crashes and sanitizer reports, a find is: a byte not reported through OnRxChar
// exactly once and in order; lines, messages or registrations other than those of the same
// bytes received in one piece (no line may be cut, lost or held back by the chunking or the
// timing); an exception other than the system's own; a pass that raises although no line
// failed since the last one; or an engine that after the input no longer dispatches a
// well-formed line as itself.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/sms.h"
#include "modem/gsm.h"
#include "modem/routed_body.h"
#include "platform/sys/exception.h"

namespace {

class TTestGSM : public TGSM {
public:
    using TGSM::ReceiveChunk;

    // Whether the line handled last raised, and how many lines raised in all.
    bool lastLineRaised = false;
    int linesRaised = 0;

protected:
    void HandleUnsolicitedLine(const std::string& line) override
    {
        lastLineRaised = false;
        try {
            TGSM::HandleUnsolicitedLine(line);
        } catch (...) {
            lastLineRaised = true;
            ++linesRaised;
            throw;
        }
    }
};

constexpr int kModelCount = eqZText + 1;
constexpr uint8_t kModelMask = 0x0F;
constexpr uint8_t kTextModeBit = 0x10;
constexpr size_t kMaxChunkLengths = 16;
constexpr uint8_t kLengthMask = 0x7F;
constexpr uint8_t kWaitBit = 0x80;

void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// What the host saw, as the main thread reports it; the byte count is shared with the writer.
struct Recorder {
    std::string rxChars;
    std::vector<std::string> events;  // lines, messages and registrations in order
    std::mutex mutex;
    std::condition_variable reported;
    size_t reportedCount = 0;  // guarded by mutex

    void Watch(TTestGSM& gsm)
    {
        gsm.OnRxChar = [this](TObject*, char c) {
            rxChars += c;
            std::lock_guard lock(mutex);
            ++reportedCount;
            reported.notify_one();
        };
        gsm.OnUnsolicitedLine = [this](TObject*, const std::string& line) { events.push_back("line " + line); };
        gsm.OnNetworkRegistration = [this](TObject*, int status) { events.push_back("creg " + std::to_string(status)); };
        gsm.OnUnsolicitedSMS = [this](TObject*, int index, TSMS* message) {
            std::string event = "sms " + std::to_string(index);
            // The control copies a routed message through its PDU text while the event runs.
            if (message) {
                try {
                    event += " " + message->PDU();
                } catch (const Exception&) {
                    event += " (no PDU)";
                }
            }
            events.push_back(event);
        };
    }
    // Waits until the host has seen more than count bytes, or a while.
    void AwaitReported(size_t count)
    {
        std::unique_lock lock(mutex);
        reported.wait_for(lock, std::chrono::seconds(2), [&] { return reportedCount > count; });
    }
};

TTestGSM* NewEngine(uint8_t config)
{
    auto* gsm = new TTestGSM;
    gsm->SetEquipment(static_cast<TGSMEquipment>((config & kModelMask) % kModelCount));
    if ((config & kTextModeBit) && (gsm->SupportedSMSFormats() & (1u << smsfText)))
        gsm->SetSMSFormat(smsfText);
    return gsm;
}

// One pass as the background thread starts it. It raises only the system's own failure, and
// only for a line that failed in it.
void Pass(TTestGSM& gsm)
{
    const int before = gsm.linesRaised;
    try {
        gsm.ProcessReceived();
    } catch (const Exception&) {
        Require(gsm.linesRaised > before);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t config = data[0];
    const size_t lengthCount = data[1] % (kMaxChunkLengths + 1);
    if (size < 2 + lengthCount)
        return 0;
    const std::vector<uint8_t> lengths(data + 2, data + 2 + lengthCount);
    const std::string stream(reinterpret_cast<const char*>(data + 2 + lengthCount), size - 2 - lengthCount);

    // The same bytes in one piece.
    const std::unique_ptr<TTestGSM> reference(NewEngine(config));
    Recorder expected;
    expected.Watch(*reference);
    reference->ReceiveChunk(stream);
    Pass(*reference);

    const std::unique_ptr<TTestGSM> gsm(NewEngine(config));
    Recorder seen;
    seen.Watch(*gsm);
    std::atomic<bool> written{false};
    std::thread eventThread([&] {
        size_t next = 0;
        for (size_t at = 0; at < stream.size(); ++next) {
            const uint8_t choice = lengths.empty() ? 0 : lengths[next % lengths.size()];
            const size_t wanted = choice & kLengthMask;
            const size_t length = wanted == 0 ? stream.size() - at : std::min(wanted, stream.size() - at);
            gsm->ReceiveChunk(stream.substr(at, length));
            if (choice & kWaitBit)
                seen.AwaitReported(at);
            at += length;
        }
        written = true;
    });
    while (!written)
        Pass(*gsm);
    eventThread.join();
    Pass(*gsm);
    Require(seen.rxChars == stream);
    Require(seen.events == expected.events);

    // What may still be open: an unfinished line (ended by the CR below; it may be a header
    // that leaves a message pending) and a pending routed message (which takes the next
    // complete line as its body, or as much as its header announced, up to the limit). A line
    // that raised leaves nothing pending; otherwise one line longer than any body flushes it.
    // After that the engine is back to scanning and must dispatch the next line as it is.
    std::string flushed = "\r\n";
    gsm->ReceiveChunk(flushed);
    Pass(*gsm);
    if (!gsm->lastLineRaised) {
        const std::string flush = std::string(kTextBodyLimit, 'F') + "\r\n";
        gsm->ReceiveChunk(flush);
        flushed += flush;
        Pass(*gsm);
    }
    const size_t eventsBefore = seen.events.size();
    gsm->ReceiveChunk("\r\nRING\r\n");
    gsm->ProcessReceived();  // a well-formed line must not raise
    Require(seen.events.size() == eventsBefore + 1 && seen.events.back() == "line RING");
    Require(seen.rxChars == stream + flushed + "\r\nRING\r\n");
    return 0;
}
