#include "sim/device_profile.h"

#include <iterator>

namespace sim {

namespace {

constexpr const char* kSiemensList = "(0-3),(0-3),(0,2,3),(0-2),(0,1)";
constexpr const char* kWavecomList = "(0-3),(0-3),(0-3),(0-2),(0-1)";

// The fourteen models, in the order of the model table. The PIN flow, +WIND, the service
// centre field, the formats, the rate and the quirks follow that table; identities and value
// lists are what such devices typically report.
// The Wavecom modules keep status reports in the storage TS 27.005 names for them, "SR"; the
// others store them among the messages (the manufacturer-specific storage 27.005 allows).
// USSD (+CUSD) came with the phase 2+ command set. The devices that show that set elsewhere in the
// table play it: extended error reports (M35, S25, T260), the combined "MT" storage (Nokia 6650),
// and the later modules (TC35, Fasttrack). The older phones and modules answer ERROR.
constexpr TDeviceProfile kProfiles[] = {
    {.shortName = "A1", .manufacturer = "SIEMENS", .model = "A1", .revision = "REVISION 01.10",
     .formats = kFormatPdu, .fixedSubmitLength = true, .switchOff = "^SMSO"},
    {.shortName = "M1", .manufacturer = "SIEMENS", .model = "M1", .revision = "REVISION 02.00",
     .pduHasSca = false, .formats = kFormatPdu, .fixedSubmitLength = true,
     .quirks = kQuirkBusyAfterPin, .busyAfterPinMs = 2000},
    {.shortName = "M20", .manufacturer = "SIEMENS", .model = "M20", .revision = "REVISION 03.20",
     .cnmiTest = kSiemensList, .switchOff = "^SMSO", .quirks = kQuirkBusyAfterPin,
     .busyAfterPinMs = 2000},
    {.shortName = "GM12", .manufacturer = "ERICSSON", .model = "GM12", .revision = "R4A/013",
     .formats = kFormatPdu, .defaultRate = 9600, .cnmiTest = "(0-3),(0-3),(0,2),(0,1),(0)"},
    {.shortName = "Nokia6210", .manufacturer = "Nokia Mobile Phones", .model = "Nokia 6210",
     .revision = "V 05.36", .pin = TPinFlow::Handset, .defaultRate = 115200,
     .cnmiTest = "(0-2),(0-3),(0,2),(0-1),(0)", .quirks = kQuirkSlowTextSend, .slowTextSendMs = 3000},
    {.shortName = "Nokia6650", .manufacturer = "Nokia", .model = "Nokia 6650",
     .revision = "Nokia 6650\nNHM-1\n(c) Nokia\nV 4.42", .pin = TPinFlow::Handset,
     .ussd = true, .defaultRate = 115200, .quirks = kQuirkCombinedStorage},
    {.shortName = "Nokia9110", .manufacturer = "Nokia Mobile Phones", .model = "Nokia 9110",
     .revision = "V 05.21", .pin = TPinFlow::Handset, .pduHasSca = false, .formats = kFormatText,
     .fixedSubmitLength = true, .cnmiTest = "(0-2),(0-2),(0),(0),(0)"},
    {.shortName = "M35", .manufacturer = "SIEMENS", .model = "M35", .revision = "REVISION 04.11", .ussd = true,
     .cnmiTest = kSiemensList, .switchOff = "^SMSO"},
    {.shortName = "S25", .manufacturer = "SIEMENS", .model = "S25", .revision = "REVISION 05.02", .ussd = true,
     .cnmiTest = kSiemensList, .switchOff = "^SMSO"},
    {.shortName = "T260", .manufacturer = "Motorola CE, Copyright 2000", .model = "T260",
     .revision = "R4512", .pin = TPinFlow::Handset, .formats = kFormatPdu, .ussd = true, .defaultRate = 57600,
     .cnmiTest = "(0-2),(0-3),(0-3),(0-2),(0,1)", .quirks = kQuirkStoredStatusReports},
    {.shortName = "WaveCom", .manufacturer = "WAVECOM MODEM", .model = "900P",
     .revision = "540_09gg.WMOCN", .wind = true, .pduHasSca = false, .formats = kFormatPdu,
     .reportStorage = true, .defaultRate = 9600, .cnmiTest = kWavecomList,
     .quirks = kQuirkPinReplyWithoutOk | kQuirkEmptyListError, .busyCmeCode = 515},
    {.shortName = "TC35", .manufacturer = "SIEMENS", .model = "TC35", .revision = "REVISION 03.02", .ussd = true,
     .cnmiTest = kSiemensList, .switchOff = "^SMSO"},
    {.shortName = "Fasttrack", .manufacturer = "WAVECOM MODEM", .model = "MULTIBAND  900E  1800",
     .revision = "641b09gg.Q2406B", .wind = true, .ussd = true, .reportStorage = true, .cnmiTest = kWavecomList,
     .quirks = kQuirkPinReplyWithoutOk | kQuirkEmptyListError, .busyCmeCode = 515},
    {.shortName = "ZText", .manufacturer = "Z-Text", .model = "Z-Text GSM", .revision = "1.21",
     .defaultRate = 2400, .quirks = kQuirkSendOkWithheld},
};
static_assert(std::size(kProfiles) == 14);

struct TQuirkName {
    TQuirk quirk;
    const char* name;
};
constexpr TQuirkName kQuirkNames[] = {
    {kQuirkPinReplyWithoutOk, "pin-without-ok"},
    {kQuirkEmptyListError, "empty-list-error"},
    {kQuirkBusyAfterPin, "busy-after-pin"},
    {kQuirkSlowTextSend, "slow-text-send"},
    {kQuirkSendOkWithheld, "send-ok-withheld"},
    {kQuirkStoredStatusReports, "stored-status-reports"},
    {kQuirkCombinedStorage, "combined-storage"},
    {kQuirkUssdPacked, "ussd-packed"},
};

bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20))
            return false;
    return true;
}

}  // namespace

const TDeviceProfile* FindProfile(std::string_view shortName)
{
    for (const TDeviceProfile& profile : kProfiles)
        if (SameNameIgnoringCase(profile.shortName, shortName))
            return &profile;
    return nullptr;
}

const TDeviceProfile* Profiles(size_t& count)
{
    count = std::size(kProfiles);
    return kProfiles;
}

uint32_t QuirkByName(std::string_view name)
{
    for (const TQuirkName& entry : kQuirkNames)
        if (name == entry.name)
            return entry.quirk;
    return 0;
}

std::string QuirkNames()
{
    std::string names;
    for (const TQuirkName& entry : kQuirkNames)
        names += (names.empty() ? "" : ", ") + std::string(entry.name);
    return names;
}

}  // namespace sim
