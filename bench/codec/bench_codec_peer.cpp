// bench_codec_peer: this codec beside libGammu's C codec on the same PDUs, like for like. Both
// sides start from PDU text and end with every field read and the text in their own form, in a
// fresh message each time; encoding starts from the text and ends with PDU text. The two sides
// run in alternating rounds within one process, so whatever else loads the machine falls on
// both alike; each round gives one ratio, and the table shows their median, minimum and maximum.
//
//   bench_codec_peer [--rounds N] [--ms MS]        the table
//   bench_codec_peer --only ours|peer CASE COUNT   one side alone, for callgrind
#include <gammu.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/default_alphabet.h"
#include "codec/sms_deliver.h"
#include "codec/sms_status_report.h"
#include "codec/sms_submit.h"
#include "codec/ucs2.h"
#include "tools/pdu/message_json.h"

namespace {

// Whatever a side computes flows here, so no work is optimised away.
volatile size_t sink;

// Repeats the 56-character line three times (168 characters) and cuts it to 160, so the text fills
// one 7-bit message exactly; OursSubmit and PeerText also take it as Latin-1.
std::string Text160()
{
    const std::string line = "The quick brown fox jumps over the lazy dog 0123456789. ";
    std::string text;
    while (text.size() < 160)
        text += line;
    text.resize(160);
    return text;
}

// 70 UCS2 characters, Cyrillic and Latin mixed.
std::u16string Text70()
{
    // The line is 24 characters, so three copies give 72 and the resize keeps 70.
    const std::u16string line = u"Привет, мир! Hello 0123 ";
    std::u16string text;
    while (text.size() < 70)
        text += line;
    text.resize(70);
    return text;
}

// Put in place of the first octet of each generated PDU, so both codecs decode a message that
// carries a service centre field.
const char kServiceCentre[] = "07919471000000F0";

std::string Deliver7Bit()
{
    TSMSDeliver sms;
    sms.SetOA("+491701234567");
    sms.SetSCTS(38000.5);
    sms.SetSCTSTZ(4);
    sms.SetUD(Text160());
    return kServiceCentre + sms.PDU().substr(2);
}

std::string DeliverUCS2()
{
    TSMSDeliver sms;
    sms.SetOA("+491701234567");
    sms.SetSCTS(38000.5);
    sms.SetSCTSTZ(4);
    // 0x08 is the GSM data coding scheme for UCS2, which matches the wide user data set next.
    sms.SetDCS(0x08);
    sms.SetWideUD(Text70());
    return kServiceCentre + sms.PDU().substr(2);
}

std::string StatusReport()
{
    TSMSStatusReport sms;
    sms.SetMR(42);
    sms.SetOA("+491701234567");
    sms.SetSCTS(38000.5);
    sms.SetDT(38000.5 + 1.0 / 1440);
    return kServiceCentre + sms.PDU().substr(2);
}

// ---- this codec --------------------------------------------------------------------------

size_t ReadCommon(const TSMS2& sms)
{
    // The fields are summed only so that reading them counts as work that reaches sink; the sum
    // itself means nothing.
    return sms.SCA().size() + sms.PDUType() + sms.DCS();
}

size_t OursDeliver7(const std::string& pdu)
{
    const auto sms = TSMS2::CreateSMS(nullptr, pdu, true);
    // The cast takes the message to be an SMS-DELIVER, as the case's PDU from Deliver7Bit is.
    const auto& deliver = static_cast<const TSMSDeliver&>(*sms);
    const std::string text = SMSToISO(deliver.UD());
    // Reading the last character ties the result to the converted text; it needs a nonempty text,
    // which the 160-character case gives.
    return ReadCommon(deliver) + deliver.OA().size() + deliver.PID() + static_cast<size_t>(deliver.SCTS()) +
           deliver.SCTSTZ() + text.size() + static_cast<uint8_t>(text.back());
}

size_t OursDeliverUCS2(const std::string& pdu)
{
    const auto sms = TSMS2::CreateSMS(nullptr, pdu, true);
    const auto& deliver = static_cast<const TSMSDeliver&>(*sms);
    // The wide text is read here instead of SMSToISO, since this user data is UCS2.
    const std::u16string text = deliver.WideUD();
    return ReadCommon(deliver) + deliver.OA().size() + deliver.PID() + static_cast<size_t>(deliver.SCTS()) +
           deliver.SCTSTZ() + text.size() + text.back();
}

size_t OursStatusReport(const std::string& pdu)
{
    const auto sms = TSMS2::CreateSMS(nullptr, pdu, true);
    const auto& report = static_cast<const TSMSStatusReport&>(*sms);
    return ReadCommon(report) + report.MR() + report.OA().size() + static_cast<size_t>(report.SCTS()) +
           report.SCTSTZ() + static_cast<size_t>(report.DT()) + report.DTSTZ() + report.Status();
}

size_t OursSubmit(const std::string& latin1)
{
    TSMSSubmit sms;
    sms.SetDA("+491701234567");
    // Relative validity, as the peer side sets with SMS_VALID_1_Day, so both PDUs carry the same
    // fields.
    sms.SetVPF(kVPFRelative);
    sms.SetVP(1.0);
    sms.SetUD(ISOToSMS(latin1));
    const std::string pdu = sms.PDU();
    return pdu.size() + static_cast<uint8_t>(pdu.back());
}

size_t OursJson(const std::string& pdu)
{
    const auto sms = TSMS2::CreateSMS(nullptr, pdu, true);
    const std::string json = MessageJson(*sms);
    // Reading a character from the middle ties the result to the whole built JSON text.
    return json.size() + static_cast<uint8_t>(json[json.size() / 2]);
}

// ---- libGammu ----------------------------------------------------------------------------

GSM_Debug_Info* Debug()
{
    // Set up on the first call only; the level "nothing" keeps libGammu from writing debug output
    // inside the timed loops.
    static GSM_Debug_Info* const debug = [] {
        GSM_Debug_Info* d = GSM_GetGlobalDebug();
        GSM_SetDebugLevel("nothing", d);
        return d;
    }();
    return debug;
}

// The PDU text into octets and into a message, as a caller of the C codec does it.
void PeerDecode(const std::string& pdu, GSM_SMSMessage& sms)
{
    // 400 octets hold PDU text of up to 800 hex digits; the 7-bit deliver, the largest case, is
    // about 166 octets.
    unsigned char octets[400];
    if (!DecodeHexBin(octets, reinterpret_cast<const unsigned char*>(pdu.data()), pdu.size()))
        throw std::runtime_error("libGammu: PDU text is not hexadecimal");
    size_t end = 0;
    // pdu.size() / 2 is the octet count; the frame starts with the service centre field that
    // kServiceCentre supplies.
    if (GSM_DecodePDUFrame(Debug(), &sms, octets, pdu.size() / 2, &end, TRUE) != ERR_NONE)
        throw std::runtime_error("libGammu: PDU did not decode");
}

size_t PeerCommon(const GSM_SMSMessage& sms)
{
    // UnicodeLength counts characters in libGammu's two-byte strings.
    return UnicodeLength(sms.SMSC.Number) + sms.PDU + sms.Coding + sms.Class;
}

size_t PeerDeliver(const std::string& pdu)
{
    GSM_SMSMessage sms;
    PeerDecode(pdu, sms);
    // libGammu decodes both codings into the same UCS2 Text, so this one function serves deliver7
    // and deliverUCS2; index 2 * length - 1 is the second byte of the last character, 319 for 160
    // characters.
    const size_t length = UnicodeLength(sms.Text);
    return PeerCommon(sms) + UnicodeLength(sms.Number) + sms.DateTime.Year + sms.DateTime.Timezone +
           sms.ReplyViaSameSMSC + length + sms.Text[2 * length - 1];
}

size_t PeerStatusReport(const std::string& pdu)
{
    GSM_SMSMessage sms;
    PeerDecode(pdu, sms);
    return PeerCommon(sms) + sms.MessageReference + UnicodeLength(sms.Number) + sms.DateTime.Year +
           sms.SMSCTime.Minute + sms.DeliveryStatus;
}

// The text in the peer's own form, UCS2 with a terminating zero.
std::vector<unsigned char> PeerText(const std::string& latin1)
{
    // Two bytes per character plus two for the terminator; the vector starts zeroed, so those last
    // two stay zero. "+491701234567" has 13 characters and gives 28 bytes.
    std::vector<unsigned char> text(2 * latin1.size() + 2);
    EncodeUnicode(text.data(), latin1.c_str(), latin1.size());
    return text;
}

// The TPDU of an SMS-SUBMIT to a 12-digit international number with a relative validity period,
// after the service centre field, as the device takes it.
GSM_SMSMessageLayout SubmitLayout()
{
    GSM_SMSMessageLayout layout;
    std::memset(&layout, 255, sizeof layout);  // 255: the field is absent
    layout.firstbyte = 0;
    layout.TPMR = 1;
    // Number spans octets 2 to 9: a length octet, a type octet and six octets for 12 digits, so
    // TP-PID falls at 10; the one-octet relative validity at 12 puts TP-UDL at 13 and the text at
    // 14.
    layout.Number = 2;
    layout.TPPID = 10;
    layout.TPDCS = 11;
    layout.TPVP = 12;
    layout.TPUDL = 13;
    layout.Text = 14;
    return layout;
}

size_t PeerSubmit(const std::vector<unsigned char>& text)
{
    // Built on the first call, so the timed work leaves out the layout and the number's
    // conversion.
    static const GSM_SMSMessageLayout layout = SubmitLayout();
    static const std::vector<unsigned char> number = PeerText("+491701234567");
    GSM_SMSMessage sms;
    // Defaults first; the fields set after it override them.
    GSM_SetDefaultSMSData(&sms);
    sms.PDU = SMS_Submit;
    sms.Coding = SMS_Coding_Default_No_Compression;
    // The copy includes the two zero bytes, so the number ends where the converted text does.
    std::memcpy(sms.Number, number.data(), number.size());
    std::memcpy(sms.Text, text.data(), text.size());
    sms.SMSC.Validity.Format = SMS_Validity_RelativeFormat;
    sms.SMSC.Validity.Relative = SMS_VALID_1_Day;
    unsigned char octets[400];
    int length = 0;
    if (GSM_EncodeSMSFrame(Debug(), &sms, octets, layout, &length, TRUE) != ERR_NONE)
        throw std::runtime_error("libGammu: SMS-SUBMIT did not encode");
    // Two hex digits for each of the 400 octets, plus one byte for a terminator.
    char pdu[801];
    EncodeHexBin(pdu, octets, length);
    // For any length above zero, pdu[length] lies inside the 2 * length hex digits.
    return std::strlen(pdu) + static_cast<unsigned char>(pdu[length]);
}

// ---- rounds ------------------------------------------------------------------------------

struct Case {
    // name is what --only matches; label is the row's text in the table.
    const char* name;
    const char* label;
    // Each side returns a sum that Time adds to sink.
    std::function<size_t()> ours;
    std::function<size_t()> peer;
};

std::vector<Case> Cases()
{
    // The inputs are built once and copied into the closures, so only the decode or encode is
    // timed; the peer's UCS2 text is made here for the same reason.
    const std::string deliver7 = Deliver7Bit();
    const std::string deliverUCS2 = DeliverUCS2();
    const std::string report = StatusReport();
    const std::string latin1 = Text160();
    const std::vector<unsigned char> peerText = PeerText(latin1);
    // The json case's peer side has no JSON step: it runs the same three plain decodes.
    return {
        {"deliver7", "decode SMS-DELIVER, 160 7-bit characters", [=] { return OursDeliver7(deliver7); },
         [=] { return PeerDeliver(deliver7); }},
        {"deliverUCS2", "decode SMS-DELIVER, 70 UCS2 characters", [=] { return OursDeliverUCS2(deliverUCS2); },
         [=] { return PeerDeliver(deliverUCS2); }},
        {"report", "decode SMS-STATUS-REPORT", [=] { return OursStatusReport(report); },
         [=] { return PeerStatusReport(report); }},
        {"submit", "encode SMS-SUBMIT, 160 7-bit characters", [=] { return OursSubmit(latin1); },
         [=] { return PeerSubmit(peerText); }},
        {"json", "pduinspect decode with JSON (the three PDUs above)",
         [=] { return OursJson(deliver7) + OursJson(deliverUCS2) + OursJson(report); },
         [=] { return PeerDeliver(deliver7) + PeerDeliver(deliverUCS2) + PeerStatusReport(report); }},
    };
}

double CpuSeconds()
{
    timespec t{};
    // Thread CPU time leaves out what other threads and processes use; the wall clock beside it
    // shows what the machine's load added.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

double WallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Timing {
    double cpu;   // seconds per operation
    double wall;
};

Timing Time(const std::function<size_t()>& work, size_t count)
{
    // Wall time starts before CPU time and ends after it, so the CPU interval lies inside the wall
    // one.
    const double wall = WallSeconds();
    const double cpu = CpuSeconds();
    size_t total = 0;
    for (size_t i = 0; i < count; ++i)
        total += work();
    sink = sink + total;
    // Divides by count, so count must be above zero; Calibrate never returns less than 1.
    return {(CpuSeconds() - cpu) / count, (WallSeconds() - wall) / count};
}

// Operations that take about the given time.
size_t Calibrate(const std::function<size_t()>& work, double seconds)
{
    // Counts grow 1, 4, 16, ... until one run takes a quarter of the target. At 1 µs an operation
    // and 50 ms, 4096 takes 4.1 ms, 16384 takes 16.4 ms, and 16384 * 0.05 / 0.0164 gives 50000.
    size_t count = 1;
    for (;;) {
        const double took = Time(work, count).cpu * count;
        if (took >= seconds / 4)
            return std::max<size_t>(1, static_cast<size_t>(count * seconds / took));
        count *= 4;
    }
}

double Median(std::vector<double> values)
{
    // Sorts a copy, since the argument is taken by value.
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count averages the two middle values: {1, 2, 3, 4} gives 2.5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Table(int rounds, double seconds)
{
    std::printf("%-52s %10s %10s %22s %10s\n", "case (CPU time per operation)", "ours", "libGammu",
                "ratio median (min-max)", "wall ratio");
    for (const Case& c : Cases()) {
        // Each side gets its own count, so both runs of a round take about the same time whatever
        // their speed; the figures are per operation, so the counts drop out of the ratio.
        const size_t ourCount = Calibrate(c.ours, seconds);
        const size_t peerCount = Calibrate(c.peer, seconds);
        std::vector<double> ours, peer, ratios, wallRatios;
        for (int round = 0; round < rounds; ++round) {
            // Alternate who goes first, so neither always gets the warmer or the quieter moment.
            Timing mine, theirs;
            if (round % 2 == 0) {
                mine = Time(c.ours, ourCount);
                theirs = Time(c.peer, peerCount);
            } else {
                theirs = Time(c.peer, peerCount);
                mine = Time(c.ours, ourCount);
            }
            ours.push_back(mine.cpu);
            peer.push_back(theirs.cpu);
            // The peer's time over ours: a ratio above 1 means this codec is faster.
            ratios.push_back(theirs.cpu / mine.cpu);
            wallRatios.push_back(theirs.wall / mine.wall);
        }
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        char ratio[64];
        std::snprintf(ratio, sizeof ratio, "%.2fx (%.2f-%.2f)", Median(ratios), *low, *high);
        std::printf("%-52s %7.0f ns %7.0f ns %22s %9.2fx\n", c.label, Median(ours) * 1e9, Median(peer) * 1e9, ratio,
                    Median(wallRatios));
        // Each row appears as soon as its case finishes, rather than when the whole table is done.
        std::fflush(stdout);
    }
}

int Only(const std::string& side, const std::string& name, size_t count)
{
    for (const Case& c : Cases())
        if (name == c.name) {
            // Any side other than "peer" runs this codec; the timing is thrown away, leaving only
            // the work for a profiler to count.
            Time(side == "peer" ? c.peer : c.ours, count);
            return 0;
        }
    std::fprintf(stderr, "bench_codec_peer: no case %s\n", name.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 9;
    double seconds = 0.05;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, and max lifts that and any negative to
            // 1.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--ms" && i + 1 < argc) {
            // The same floor in milliseconds, so --ms 0 becomes 1 ms.
            seconds = std::max(1, std::atoi(argv[++i])) / 1000.0;
        } else if (arg == "--only" && i + 3 < argc) {
            // --only returns at once, so nothing after its three arguments is read and no table is
            // made.
            return Only(argv[i + 1], argv[i + 2], std::strtoull(argv[i + 3], nullptr, 10));
        } else {
            // An unknown option, or one without enough arguments after it, ends with the usage and
            // 2.
            std::fprintf(stderr, "usage: bench_codec_peer [--rounds N] [--ms MS] | --only ours|peer CASE COUNT\n");
            return 2;
        }
    }
    try {
        // A libGammu failure thrown from a case ends the run with 1.
        Table(rounds, seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_codec_peer: %s\n", e.what());
        return 1;
    }
    return 0;
}
