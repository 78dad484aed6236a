/*
 * Google Benchmark timings for this codec alone: decoding a 160-character SMS-DELIVER, encoding a
 * 160-character SMS-SUBMIT, packing and unpacking 160 septets, and decoding one cell broadcast
 * page. Each benchmark builds its input once before the timed loop and makes a fresh message
 * inside it, so each iteration is one whole decode or encode. benchmark::DoNotOptimize keeps every
 * result alive, and BENCHMARK_MAIN supplies main.
 */
#include <benchmark/benchmark.h>

#include "codec/cell_broadcast.h"
#include "codec/default_alphabet.h"
#include "codec/septets.h"
#include "codec/sms_deliver.h"
#include "codec/sms_submit.h"

namespace {

// 160 codes of ordinary text, the longest a single 7-bit message carries.
std::string Text160()
{
    const std::string line = "The quick brown fox jumps over the lazy dog 0123456789. ";
    std::string text;
    while (text.size() < 160)
        text += line;
    text.resize(160);
    return text;
}

std::string Deliver160()
{
    TSMSDeliver sms;
    sms.SetOA("+491701234567");
    sms.SetSCTS(38000.5);
    sms.SetSCTSTZ(4);
    sms.SetUD(Text160());
    // Replaces the first octet of the generated PDU text with a service centre field.
    return "07919471000000F0" + sms.PDU().substr(2);  // with a real service centre field
}

void FillSubmit160(TSMSSubmit& sms, const std::string& text)
{
    sms.SetDA("+491701234567");
    sms.SetVPF(kVPFRelative);
    sms.SetVP(1.0);
    sms.SetUD(ISOToSMS(text));
}

// What a caller does: a fresh message from the PDU text, every field read, the text made.
void DecodeDeliver160(benchmark::State& state)
{
    const std::string pdu = Deliver160();
    for (auto _ : state) {
        const auto sms = TSMS2::CreateSMS(nullptr, pdu, true);
        const auto& deliver = static_cast<const TSMSDeliver&>(*sms);
        const std::string text = SMSToISO(deliver.UD());
        benchmark::DoNotOptimize(deliver.SCA().size() + deliver.OA().size() + deliver.PDUType() + deliver.PID() +
                                 deliver.DCS() + deliver.SCTS() + deliver.SCTSTZ() + text.size());
    }
}
BENCHMARK(DecodeDeliver160);

// From the text to the PDU text, in a fresh message each time.
void EncodeSubmit160(benchmark::State& state)
{
    const std::string text = Text160();
    for (auto _ : state) {
        TSMSSubmit sms;
        FillSubmit160(sms, text);
        std::string pdu = sms.PDU();
        benchmark::DoNotOptimize(pdu.data());
    }
}
BENCHMARK(EncodeSubmit160);

void PackSeptets160(benchmark::State& state)
{
    const std::string codes = Text160();
    for (auto _ : state) {
        std::string packed = PackSeptets(codes);
        benchmark::DoNotOptimize(packed.data());
    }
}
BENCHMARK(PackSeptets160);

void UnpackSeptets160(benchmark::State& state)
{
    // Packed once outside the loop, so only the unpacking is timed.
    const std::string packed = PackSeptets(Text160());
    for (auto _ : state) {
        std::string codes = UnpackSeptets(packed);
        benchmark::DoNotOptimize(codes.data());
    }
}
BENCHMARK(UnpackSeptets160);

void DecodeCellBroadcastPage(benchmark::State& state)
{
    TCellBroadcast source;
    source.SetMessageId(50);
    // 93 characters cut from the 160-character text form the page's user data.
    source.SetUD(Text160().substr(0, 93));
    const std::string pdu = source.PDU();
    for (auto _ : state) {
        TCellBroadcast page;
        // A fresh page each iteration, so nothing from a previous decode is reused.
        page.SetPDU(pdu);
        const std::string text = SMSToISO(page.UD());
        benchmark::DoNotOptimize(page.MessageId() + page.DCS() + text.size());
    }
}
BENCHMARK(DecodeCellBroadcastPage);

}  // namespace

BENCHMARK_MAIN();
