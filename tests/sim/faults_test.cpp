/*
 * Checks the simulator's fault injection: silence, delayed replies, replies split over many reads,
 * garbage before the next reply, forced error results for a set number of uses, hang-up after a
 * byte count, bytes pushed straight to the client, and replugging after a hang-up. Each test sets
 * a fault through port.simulator and observes it through port.client.
 */
#include <gtest/gtest.h>

#include "tests/sim/sim_test_support.h"

namespace {
const std::string kOk = "\r\nOK\r\n";
}

TEST(Faults, SilentDeviceAnswersNothingUntilItSpeaksAgain)
{
    TSimulatedPort port;
    port.simulator.SetSilent(true);
    // A 200 ms wait gets nothing while the device is silent.
    EXPECT_EQ(port.client.Command("AT", 200), "");
    port.simulator.SetSilent(false);
    EXPECT_EQ(port.client.Command("AT"), kOk);
}

TEST(Faults, DelayedAnswerComesLater)
{
    TSimulatedPort port;
    port.simulator.SetDelay(400);
    // The 400 ms delay exceeds the 50 ms wait, so the reply is read afterwards.
    EXPECT_EQ(port.client.Command("AT", 50), "");
    EXPECT_EQ(port.client.ReadReply(), kOk);
}

TEST(Faults, SplitAnswerArrivesInPiecesAndWhole)
{
    TSimulatedPort port;
    port.simulator.SetSplit(1, 5);
    EXPECT_EQ(port.client.Command("AT+CGMI"), Framed("SIEMENS") + kOk);
    // The split reply is still whole but arrives over more than three reads.
    EXPECT_GT(port.client.Reads(), 3);
}

TEST(Faults, GarbageGoesInFrontOfTheNextAnswerOnly)
{
    TSimulatedPort port;
    // The explicit length keeps the NUL byte, which a C string would end on.
    port.simulator.InjectGarbage(std::string("\x00\xFF#", 3));
    EXPECT_EQ(port.client.Command("AT"), std::string("\x00\xFF#", 3) + kOk);
    EXPECT_EQ(port.client.Command("AT"), kOk);
}

TEST(Faults, ChosenErrorReplacesACommandForSoManyTimes)
{
    TSimulatedPort port;
    // Lowercase "+cmgs" still catches AT+CMGS; after two forced errors the third attempt gets the
    // prompt.
    port.simulator.FailCommand("+cmgs", "+CMS ERROR: 330", 2);
    port.simulator.FailCommand("+CPMS", "ERROR");
    EXPECT_EQ(port.client.Command("AT+CMGS=10"), Framed("+CMS ERROR: 330"));
    EXPECT_EQ(port.client.Command("AT+CMGS=10"), Framed("+CMS ERROR: 330"));
    EXPECT_EQ(port.client.Command("AT+CPMS?"), "\r\nERROR\r\n");
    EXPECT_EQ(port.client.Command("AT+CMGS=10"), "\r\n> ");
}

TEST(Faults, HangUpInTheMiddleOfAnAnswer)
{
    TSimulatedPort port;
    port.simulator.HangUpAfter(5);
    // Hang-up after 5 bytes cuts "\r\nSIEMENS" to "\r\nSIE".
    EXPECT_EQ(port.client.Command("ATI"), "\r\nSIE");
    EXPECT_TRUE(port.client.HungUp());
    EXPECT_TRUE(port.simulator.HungUp());
}

TEST(Faults, InjectedBytesReachTheClientAtOnce)
{
    TSimulatedPort port;
    port.simulator.InjectBytes("\r\nRING\r\n");
    EXPECT_EQ(port.client.ReadUntilText("RING\r\n"), "\r\nRING\r\n");
}

TEST(Faults, ReplugAfterAHangUpKeepsTheStoredMessages)
{
    TSimulatedPort port;
    port.simulator.InjectSms("+4930123", "kept");
    port.simulator.HangUpAfter(5);
    EXPECT_EQ(port.client.Command("AT+CMGL=4"), "\r\n+CM");
    EXPECT_TRUE(port.client.HungUp());
    port.simulator.Replug();
    // A new client opens the same path once the simulator is replugged.
    TPtyClient again(port.simulator.Path());
    // The listing that was cut short had already marked it read.
    EXPECT_EQ(again.Command("AT+CMGL=4").substr(0, 17), "\r\n+CMGL: 1,1,,21\r");
}
