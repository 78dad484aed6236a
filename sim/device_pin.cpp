// The SIM lock: +CPIN and the Wavecom readiness indications.
#include "sim/at_device.h"

#include <algorithm>

#include "sim/reply_text.h"

namespace sim {

namespace {

// These are bits of windMask_, which +WIND= sets.
constexpr int kWindReadyMask = 0x08;        // +WIND: 4, ready for every command
constexpr int kWindPartlyReadyMask = 0x04;  // +WIND: 3, ready except phone book and messages

}  // namespace

TAtDevice::TFinal TAtDevice::Pin(const TAtCommand& command, TLines& lines)
{
    // The array is indexed by the numeric value of simState_. A Blocked SIM is answered before any
    // indexing.
    static const char* const kStateTexts[] = {"READY", "SIM PIN", "SIM PUK"};
    if (command.form == TAtForm::Test)
        return {};
    if (command.form == TAtForm::Read) {
        if (simState_ == TSimState::Blocked)
            return CmeError(kCmeSimBlocked);
        lines.push_back(std::string("+CPIN: ") + kStateTexts[static_cast<int>(simState_)]);
        // With this quirk the +CPIN: line comes with no final result at all.
        return Quirk(kQuirkPinReplyWithoutOk) ? TFinal{TFinal::Silent} : TFinal{};
    }
    if (command.form != TAtForm::Set)
        return {TFinal::Error};
    const std::vector<TAtParam> params = SplitParams(command.args);
    const std::string first = params.empty() ? "" : params[0].text;
    // A wrong PIN costs one attempt, and when the count reaches 0 the SIM wants the PUK. With
    // pinAttempts_ at 3, the third wrong PIN moves it to SimPuk.
    switch (simState_) {
    case TSimState::Ready:
        return CmeError(kCmeNotAllowed);
    case TSimState::SimPin:
        if (first == settings_.pin) {
            simState_ = TSimState::Ready;
            SimBecameReady();
            return {};
        }
        if (--pinAttempts_ <= 0)
            simState_ = TSimState::SimPuk;
        return CmeError(kCmeIncorrectPassword);
    case TSimState::SimPuk:
        // Unlocking needs the PUK plus a new PIN of at least four characters. On success the
        // counters return to 3 and 10.
        if (first == settings_.puk && params.size() >= 2 && params[1].text.size() >= 4) {
            settings_.pin = params[1].text;
            simState_ = TSimState::Ready;
            pinAttempts_ = 3;
            pukAttempts_ = 10;
            SimBecameReady();
            return {};
        }
        if (--pukAttempts_ <= 0)
            simState_ = TSimState::Blocked;
        return CmeError(kCmeIncorrectPassword);
    case TSimState::Blocked:
        break;
    }
    return CmeError(kCmeSimBlocked);
}

void TAtDevice::SimBecameReady()
{
    // The SIM stays busy for the larger of the setting and the profile's quirk time, so a setting
    // of 500 on a busy-after-pin profile with 2000 gives 2000 ms.
    MakeSimBusy(std::max(settings_.simBusyAfterPinMs,
                         Quirk(kQuirkBusyAfterPin) ? profile_.busyAfterPinMs : 0));
    if (!profile_.wind || !(windMask_ & (kWindReadyMask | kWindPartlyReadyMask)))
        return;
    host_.After(settings_.readyDelayMs, [this] {
        if (windMask_ & kWindPartlyReadyMask)
            Unsolicited("+WIND: 3");
        if (windMask_ & kWindReadyMask)
            Unsolicited("+WIND: 4");
    });
}

TAtDevice::TFinal TAtDevice::Wind(const TAtCommand& command, TLines& lines)
{
    // Every form answers ERROR on profiles without +WIND.
    if (!profile_.wind)
        return {TFinal::Error};
    switch (command.form) {
    case TAtForm::Test:
        lines.push_back("+WIND: (0-4095)");
        return {};
    case TAtForm::Read:
        lines.push_back("+WIND: " + std::to_string(windMask_));
        return {};
    case TAtForm::Set: {
        const std::vector<TAtParam> params = SplitParams(command.args);
        int mask;
        if (params.size() != 1 || !ParamToInt(params[0], 0, 4095, mask))
            return CmeError(kCmeNotSupported);
        windMask_ = mask;
        return {};
    }
    default:
        return {TFinal::Error};
    }
}

}  // namespace sim
