#pragma once
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

// What left one simulated modem, read from the bytes its client wrote: the PDU after each prompt,
// counted once the simulator reports that it sent it on. Independent of the gateway's store.
class TSentRecord {
public:
    // Fed from the simulator's log, on its thread.
    void FromClient(std::string_view bytes);
    // The part that left, as {crash message id, sequence}; {-1, 0} for another event.
    std::pair<int, int> Event(std::string_view text);

    // How often part `sequence` of crash message `id` left.
    int Count(int id, int sequence) const;
    int Total() const;

private:
    mutable std::mutex mutex_;
    std::string buffer_;                        // guarded by mutex_
    std::string lastPdu_;                       // guarded by mutex_
    std::map<std::pair<int, int>, int> left_;   // guarded by mutex_
    int total_ = 0;                             // guarded by mutex_
};

// The text of crash message id, and the id of a text (-1 for another text).
std::string CrashText(int id);
bool CrashTextIsLong(int id);
int CrashId(std::string_view text);
