/*
 * Checks the SMS TPDU codec classes by building one message object per test, either decoding a hex
 * PDU through SetPDU or filling fields through setters, then comparing decoded fields and the hex
 * text that PDU() encodes back. Deliver, submit, status report, command, deliver report and submit
 * report are covered, along with how an owner set through SetGSM decides whether a service-centre
 * field is written. Decoding replaces only the fields a PDU actually carries, so several tests set
 * values beforehand and use them as markers. Failures raise EConvertError or EGSMError with a
 * message the tests compare exactly.
 */
#include <gtest/gtest.h>

#include "codec/codec_error.h"
#include "codec/sms_command.h"
#include "codec/sms_deliver.h"
#include "codec/sms_deliver_report.h"
#include "codec/sms_status_report.h"
#include "codec/sms_submit.h"
#include "codec/sms_submit_report.h"
#include "platform/sys/exception.h"
#include "tests/codec/codec_test_support.h"

namespace {

// An example deliver: service centre and sender +12345678901, "Hi".
constexpr const char* kDeliver =
    "07 91 21 43 65 87 09 F1 04 0B 91 21 43 65 87 09 F1 00 00 40 50 32 41 50 90 23 02 C8 34";

// PDU type 0x04 has only the 0x04 bit set; the flags test below shows this is the MMS bit. MTI is
// the low two bits, so it reads 0.
TEST(Deliver, DecodesTheExample)
{
    TSMSDeliver sms;
    sms.SetPDU(Compact(kDeliver));
    EXPECT_EQ(sms.SCA(), "+12345678901");
    EXPECT_EQ(sms.PDUType(), 0x04);
    EXPECT_TRUE(sms.MMS());
    EXPECT_FALSE(sms.SRI());
    EXPECT_FALSE(sms.UDHI());
    EXPECT_FALSE(sms.RP());
    EXPECT_EQ(sms.MTI(), 0);
    EXPECT_EQ(sms.OA(), "+12345678901");
    EXPECT_EQ(sms.PID(), 0);
    EXPECT_EQ(sms.DCS(), 0);
    EXPECT_DOUBLE_EQ(sms.SCTS(), At(2004, 5, 23, 14, 5, 9));
    EXPECT_EQ(sms.SCTSTZ(), 32);
    EXPECT_EQ(sms.UD(), "\x48\x69");
    // The service centre is never written: the device's stored one is used.
    EXPECT_EQ(sms.PDU(), Compact("00 04 0B 91 21 43 65 87 09 F1 00 00 40 50 32 41 50 90 23 02 C8 34"));
}

// The sender's type octet decides whether the decoded number gets a leading "+": 0x91 does and
// 0xC8 does not.
TEST(Deliver, DecodesAPublishedVector)
{
    TSMSDeliver sms;
    sms.SetPDU("07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37");
    EXPECT_EQ(sms.SCA(), "+27381000015");
    EXPECT_EQ(sms.OA(), "27838890001");  // type 0xC8 carries no prefix
    EXPECT_DOUBLE_EQ(sms.SCTS(), At(1999, 3, 29, 15, 16, 59));
    EXPECT_EQ(sms.SCTSTZ(), 8);
    EXPECT_EQ(sms.UD(), "hellohello");
}

// Every field is overwritten by the second, shorter PDU, so nothing from the ten-character message
// survives. The UD shrinks from "hellohello" to "Hi" and the SCA changes as well.
TEST(Deliver, DecodingAgainReplacesTheFieldsOfTheLongerMessage)
{
    TSMSDeliver sms;
    sms.SetPDU("07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37");
    sms.SetPDU(Compact(kDeliver));
    EXPECT_EQ(sms.SCA(), "+12345678901");
    EXPECT_EQ(sms.UD(), "Hi");
}

// The input's address length 0A is not kept; the encoder recomputes it. The re-encoded PDU
// therefore differs from the input in that one octet.
TEST(Deliver, AnAlphanumericSenderEncodesBack)
{
    TSMSDeliver sms;
    sms.SetPDU(Compact("00 04 0A D0 C8 32 9B FD 06 00 00 40 50 32 41 50 90 23 00"));
    EXPECT_EQ(sms.OA(), "Hello");
    // The length written counts the nine semi-octets the five septets fill.
    EXPECT_EQ(sms.PDU(), Compact("00 04 09 D0 C8 32 9B FD 06 00 00 40 50 32 41 50 90 23 00"));
}

// Each setter changes only its own bit. SRI, UDHI and RP together give 0xE0, and MTI 3 fills the
// low two bits to give 0xE3. Setting MMS adds 0x04 and clearing UDHI removes 0x40: 0xE3 + 0x04 -
// 0x40 = 0xA7.
TEST(Deliver, FlagsWriteTheirOwnBits)
{
    TSMSDeliver sms;
    sms.SetSRI(true);
    sms.SetUDHI(true);
    sms.SetRP(true);
    EXPECT_EQ(sms.PDUType(), 0xE0);
    sms.SetMTI(3);
    EXPECT_EQ(sms.PDUType(), 0xE3);
    sms.SetMMS(true);
    sms.SetUDHI(false);
    EXPECT_EQ(sms.PDUType(), 0xA7);
}

// A new submit starts with PDU type 1. With relative VPF it becomes 0x11, so the format sits in
// bits 3-4 with relative = 2. A VP of 1.0 adds the single octet A7 after PID and DCS. Without a
// VPF, no VP octet is written at all.
TEST(Submit, EncodesANewMessage)
{
    TSMSSubmit sms;
    EXPECT_EQ(sms.PDUType(), 1);
    sms.SetDA("12345");
    // The destination "12345" is written with length 05 (a count of digits), then type 81, then
    // digit pairs swapped, with F filling the odd last semi-octet.
    EXPECT_EQ(sms.PDU(), "00010005812143F5000000");
    sms.SetVPF(kVPFRelative);
    sms.SetVP(1.0);
    EXPECT_EQ(sms.PDUType(), 0x11);
    EXPECT_EQ(sms.PDU(), "00110005812143F50000A700");
}

// The relative period octet AA decodes to 4.0, and re-encoding reproduces the input byte for byte.
TEST(Submit, DecodesAPublishedVector)
{
    TSMSSubmit sms;
    sms.SetPDU("0011000B916407281553F80000AA0AE8329BFD4697D9EC37");
    EXPECT_EQ(sms.DA(), "+46708251358");
    EXPECT_EQ(sms.VPF(), kVPFRelative);
    EXPECT_DOUBLE_EQ(sms.VP(), 4.0);
    EXPECT_EQ(sms.UD(), "hellohello");
    EXPECT_EQ(sms.PDU(), "0011000B916407281553F80000AA0AE8329BFD4697D9EC37");
}

// One message is encoded once per validity-period format and decoded into a fresh object each
// time. Absolute takes a date (here a leap day) together with VPTZ -8. The other formats take 1.0.
TEST(Submit, RoundTripsEveryValidityPeriodFormat)
{
    TSMSSubmit sms;
    sms.SetDA("+491701234567");
    sms.SetMR(0x2A);
    sms.SetSRR(true);
    sms.SetRD(true);
    sms.SetUD("\x48\x69");
    sms.SetVPTZ(-8);
    for (uint8_t vpf : {kVPFNone, kVPFEnhanced, kVPFRelative, kVPFAbsolute}) {
        sms.SetVPF(vpf);
        sms.SetVP(vpf == kVPFAbsolute ? At(2024, 2, 29, 23, 59, 58) : 1.0);
        TSMSSubmit back;
        back.SetPDU(sms.PDU());
        EXPECT_EQ(back.PDU(), sms.PDU()) << int(vpf);
        EXPECT_EQ(back.PDUType(), sms.PDUType());
        EXPECT_EQ(back.DA(), sms.DA());
        EXPECT_EQ(back.MR(), 0x2A);
        EXPECT_EQ(back.UD(), sms.UD());
        // This relies on relative and absolute comparing above none and enhanced. Without a VP
        // field, the fresh object's VP stays at 0.
        if (vpf >= kVPFRelative)
            EXPECT_DOUBLE_EQ(back.VP(), sms.VP()) << int(vpf);
        else
            EXPECT_EQ(back.VP(), 0) << int(vpf);  // no field: the value is kept
    }
}

// Type 0x09 gives VPF 1 (enhanced). UD follows PID and DCS directly, so no period octets are read,
// and the 2.0 set beforehand stays.
TEST(Submit, TheEnhancedFormatCarriesNoPeriod)
{
    TSMSSubmit sms;
    sms.SetVP(2.0);
    sms.SetPDU(Compact("00 09 00 05 81 21 43 F5 00 00 02 C8 34"));  // VPF 1
    EXPECT_EQ(sms.VPF(), kVPFEnhanced);
    EXPECT_EQ(sms.UD(), "\x48\x69");
    EXPECT_DOUBLE_EQ(sms.VP(), 2.0);
}

// The owner's first argument decides whether PDUs carry a service-centre field at all, and the
// string is the owner's own centre.
TEST(Submit, AnOwnerWithoutServiceCentreFieldDropsThePrefix)
{
    FakeOwner wavecom(false, "+4917");
    TSMSSubmit sms;
    sms.SetGSM(&wavecom);
    sms.SetSCA("+999");
    sms.SetDA("12345");
    // With no field, the leading "00" is gone and SCA "+999" is never written.
    EXPECT_EQ(sms.PDU(), "010005812143F5000000");
    sms.SetPDU("010005812143F5000000");
    EXPECT_EQ(sms.PDUType(), 1);
    EXPECT_EQ(sms.SCA(), "+999");  // no field: kept
    FakeOwner siemens(true, "+4917");
    sms.SetGSM(&siemens);
    // With an owner that has the field, an empty "00" field is written again. Decoding an empty
    // field then yields the owner's centre rather than the object's.
    EXPECT_EQ(sms.PDU(), "00010005812143F5000000");
    sms.SetPDU("00010005812143F5000000");
    EXPECT_EQ(sms.SCA(), "+4917");  // empty field: the owner's
}

// The header's first octet announces five octets, but only two follow it. Encoding, not setting,
// is where this is refused.
TEST(Submit, ABadHeaderFailsTheEncoding)
{
    TSMSSubmit sms;
    sms.SetUDHI(true);
    sms.SetUD(Octets("05 00 03"));
    try {
        sms.PDU();
        FAIL();
    } catch (const EGSMError& e) {
        EXPECT_EQ(e.Message(), "Bad UDH");
    }
}

// PDU type 0x06 is MTI 2 plus the 0x04 MMS bit, so MMS reads true and SRQ false. The example also
// re-encodes byte for byte.
TEST(StatusReport, DecodesTheExample)
{
    TSMSStatusReport sms;
    sms.SetPDU(Compact("00 06 2A 0B 91 21 43 65 87 09 F1 40 50 32 41 50 90 23 40 50 32 41 60 90 23 00"));
    EXPECT_EQ(sms.MR(), 42);
    EXPECT_EQ(sms.OA(), "+12345678901");
    EXPECT_DOUBLE_EQ(sms.SCTS(), At(2004, 5, 23, 14, 5, 9));
    EXPECT_DOUBLE_EQ(sms.DT(), At(2004, 5, 23, 14, 6, 9));
    EXPECT_EQ(sms.SCTSTZ(), 32);
    EXPECT_EQ(sms.DTSTZ(), 32);
    EXPECT_EQ(sms.Status(), 0);
    EXPECT_FALSE(sms.SRQ());
    EXPECT_TRUE(sms.MMS());
    EXPECT_EQ(sms.PDU(), Compact("00 06 2A 0B 91 21 43 65 87 09 F1 40 50 32 41 50 90 23 40 50 32 41 60 90 23 00"));
}

// Type 0x26 adds 0x20, which reads as SRQ. The octets after status 0x41 are not decoded, so the
// DCS and UD set beforehand survive.
TEST(StatusReport, IgnoresTheOptionalParameters)
{
    TSMSStatusReport sms;
    sms.SetDCS(0x08);
    sms.SetUD("kept");
    sms.SetPDU(Compact("00 26 2A 00 81 40 50 32 41 50 90 23 40 50 32 41 60 90 23 41 07 00 00 02 C8 34"));
    EXPECT_TRUE(sms.SRQ());
    EXPECT_EQ(sms.Status(), 0x41);
    EXPECT_EQ(sms.DCS(), 0x08);
    EXPECT_EQ(sms.UD(), "kept");
}

// A new command starts with type 2. The encoding ends with a zero data length. Decoding type 0x22
// sets SRR through the 0x20 bit.
TEST(Command, EncodesAndDecodes)
{
    TSMSCommand sms;
    EXPECT_EQ(sms.PDUType(), 2);
    sms.SetCT(1);
    sms.SetMN(5);
    sms.SetDA("12345");
    EXPECT_EQ(sms.PDU(), Compact("00 02 00 00 01 05 05 81 21 43 F5 00"));
    TSMSCommand back;
    back.SetPDU(Compact("00 22 07 7F 01 05 05 81 21 43 F5 02 C8 34"));
    EXPECT_TRUE(back.SRR());
    EXPECT_EQ(back.MR(), 7);
    EXPECT_EQ(back.PID(), 0x7F);
    EXPECT_EQ(back.CT(), 1);
    EXPECT_EQ(back.MN(), 5);
    EXPECT_EQ(back.DA(), "12345");
    EXPECT_EQ(back.UD(), "\x48\x69");
}

// With DCS 0x04 the data is written as raw octets, and its length 03 counts octets rather than
// packed septets.
TEST(Command, OctetDataFollowsTheObjectsDCS)
{
    TSMSCommand sms;
    sms.SetDCS(0x04);
    sms.SetUD("\x01\x02\x03");
    EXPECT_EQ(sms.PDU(), Compact("00 02 00 00 00 00 00 81 03 01 02 03"));
}

// The PI octet decides which optional fields follow it. Bit 0 means PID, bit 1 DCS and bit 2 UD:
// PI 0x06 writes DCS and UD, PI 0x02 writes only DCS. The presence setters rewrite PI, so turning
// PID on and DCS off leaves 0x01.
TEST(DeliverReport, WritesOnlyTheAnnouncedFields)
{
    TSMSDeliverReport sms;
    EXPECT_EQ(sms.PDU(), "000000");
    sms.SetUD("\x48\x69");
    sms.SetPI(0x06);
    EXPECT_EQ(sms.PDU(), Compact("00 00 06 00 02 C8 34"));
    sms.SetPI(0x02);
    EXPECT_EQ(sms.PDU(), Compact("00 00 02 00"));
    sms.SetPIDPresent(true);
    sms.SetPID(0x41);
    sms.SetDCSPresent(false);
    EXPECT_EQ(sms.PI(), 0x01);
    EXPECT_EQ(sms.PDU(), Compact("00 00 01 41"));
}

// PI 0xF8 sets only bits 3-7, so none of the three presence bits is on. No optional field is read,
// and the earlier PID, DCS and UD stay.
TEST(DeliverReport, AbsentFieldsKeepTheirValues)
{
    TSMSDeliverReport sms;
    sms.SetPID(9);
    sms.SetDCS(0x04);
    sms.SetUD("kept");
    sms.SetPDU(Compact("00 40 F8"));  // bits 3-7 only
    EXPECT_EQ(sms.PI(), 0xF8);
    EXPECT_FALSE(sms.PIDPresent() || sms.DCSPresent() || sms.UDPresent());
    EXPECT_EQ(sms.PDUType(), 0x40);
    EXPECT_EQ(sms.PID(), 9);
    EXPECT_EQ(sms.DCS(), 0x04);
    EXPECT_EQ(sms.UD(), "kept");
}

// The SCA is never set, so the encoded field is empty and decodes to the owner's "+4917".
TEST(SubmitReport, RoundTripsItsFields)
{
    FakeOwner owner(true, "+4917");
    TSMSSubmitReport sms;
    sms.SetGSM(&owner);
    EXPECT_EQ(sms.PDUType(), 1);
    sms.SetPI(0xF7);
    sms.SetSCTS(At(2010, 12, 31, 8, 30, 0));
    sms.SetSCTSTZ(-12);
    sms.SetPID(0x40);
    sms.SetDCS(0x04);
    sms.SetUD("\x01\x02");
    TSMSSubmitReport back;
    back.SetGSM(&owner);
    back.SetPDU(sms.PDU());
    EXPECT_EQ(back.PI(), 0xF7);
    EXPECT_DOUBLE_EQ(back.SCTS(), sms.SCTS());
    EXPECT_EQ(back.SCTSTZ(), -12);
    EXPECT_EQ(back.PID(), 0x40);
    EXPECT_EQ(back.DCS(), 0x04);
    EXPECT_EQ(back.UD(), "\x01\x02");
    EXPECT_EQ(back.SCA(), "+4917");
}

// A PDU that ends before a field it must carry is refused, naming the field.
TEST(ShortPDU, IsRejectedNamingTheMissingField)
{
    // Each case pairs a shared message object with a spaced PDU and the exact message expected.
    struct Case {
        TSMS2* sms;
        const char* pdu;
        const char* error;
    };
    TSMSDeliver deliver;
    TSMSSubmit submit;
    TSMSStatusReport report;
    TSMSCommand command;
    TSMSDeliverReport deliverReport;
    TSMSSubmitReport submitReport;
    // Each PDU ends just before the named field. For example, SCA length 07 is followed by only
    // three octets. Type 0x19 selects the absolute format, which needs seven VP octets, but six
    // follow. Deliver-report PI 07 promises PID, DCS and UD, yet the PDU stops after the PID 41.
    const Case kCases[] = {
        {&deliver, "", "PDU too short for SCA"},
        {&deliver, "07 91 21 43", "PDU too short for SCA"},
        {&deliver, "00", "PDU too short for PDUType"},
        {&deliver, "00 04 0B 91 21 43", "PDU too short for OA"},
        {&deliver, "00 04 00 81 00 00 40 50 32", "PDU too short for SCTS"},
        {&deliver, "00 04 00 81 00 00 40 50 32 41 50 90 23", "PDU too short for UDL"},
        {&submit, "00 11 00 00 81 00 00", "PDU too short for VP"},
        {&submit, "00 19 00 00 81 00 00 40 50 32 41 50 90", "PDU too short for VP"},
        {&report, "00 06 2A 00 81 40 50 32 41 50 90 23 40 50 32 41 60 90 23", "PDU too short for Status"},
        {&command, "00 02 00 00 01", "PDU too short for MN"},
        {&deliverReport, "00 00 07 41", "PDU too short for DCS"},
        {&deliverReport, "00 00 04", "PDU too short for UDL"},
        {&submitReport, "00 01 00 40 50", "PDU too short for SCTS"},
    };
    // An exception other than EConvertError escapes the loop and fails the test.
    for (const auto& c : kCases) {
        try {
            c.sms->SetPDU(Compact(c.pdu));
            ADD_FAILURE() << c.pdu;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.error) << c.pdu;
        }
    }
}

// The SCTS digits are swapped per pair, so "40 31" reads as year 04 and month 13. Fields decoded
// before SCTS are replaced and those after it are not.
TEST(Decoding, FailsPartWayLeavingTheLaterFieldsAsTheyWere)
{
    TSMSDeliver sms;
    sms.SetUD("old");
    try {
        sms.SetPDU(Compact("00 24 03 81 21 F3 00 00 40 31 32 41 50 90 23 00"));  // month 13
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
    EXPECT_EQ(sms.PDUType(), 0x24);
    EXPECT_EQ(sms.OA(), "123");
    EXPECT_EQ(sms.UD(), "old");
}

// The PDUType octet precedes the bad pair "GG" yet stays 0. The text therefore fails before any
// field is assigned.
TEST(Decoding, NonHexadecimalTextChangesNothing)
{
    TSMSDeliver sms;
    sms.SetOA("123");
    try {
        sms.SetPDU("0004GG");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'$GG' is not a valid integer value");
    }
    EXPECT_EQ(sms.OA(), "123");
    EXPECT_EQ(sms.PDUType(), 0);
}

// UCS2 is written as big-endian pairs, so "A" becomes 0041 and U+010D becomes 010D.
TEST(WideUD, ReadsAndWritesUCS2)
{
    TSMSSubmit sms;
    sms.SetWideUD(u"A\u010D");
    EXPECT_EQ(BytesToHex(sms.UD()), "0041010D");
    EXPECT_EQ(sms.WideUD(), u"A\u010D");
    // With a header the text after it is read, as UCS2 pairs too.
    sms.SetUDHI(true);
    // With UDHI set, WideUD skips the header's length octet 05 plus the five octets it announces.
    sms.SetUD(Octets("05 00 03 A7 02 01 00 41 01 0D"));
    EXPECT_EQ(sms.WideUD(), u"A\u010D");
    sms.SetUD(Octets("05 00 03 A7 02 01"));
    // A UD that holds only the header reads as empty text.
    EXPECT_EQ(sms.WideUD(), u"");
    // Writing replaces the header too.
    sms.SetWideUD(u"B");
    EXPECT_EQ(BytesToHex(sms.UD()), "0042");
}

}  // namespace
