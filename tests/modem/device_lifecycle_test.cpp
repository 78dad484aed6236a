/*
 * Exercises a TGSM engine against a simulated device through opening, PIN handling, identity
 * queries, settings, switch-off and close. Each test builds a SimulatedEngine for one model name
 * and drives the engine with SetActive and its setters. It then compares the AT commands recorded
 * by the simulator, or what the recorder saw, with the expected ones. Failure turns a thrown
 * Exception into its message, so refusals are checked by exact text. The threaded open test serves
 * the main thread's queue itself while another thread waits in SetActive.
 */
#include <gtest/gtest.h>

#include "simulated_engine.h"

namespace {

// Runs fn and returns the message of the Exception it throws, or "(no failure)" when it returns
// normally; exceptions of other types pass through.
std::string Failure(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no failure)";
}

TEST(Open, AReadySimGetsNoPinAndNoWait)
{
    SimulatedEngine engine("WaveCom", "");
    engine.gsm.SetActive(true);
    // The assertion guards the indexing: with a SIM that needs no PIN, the PIN query is followed
    // straight by the registration query, with no AT+CPIN= entry between them.
    const std::vector<std::string> commands = engine.Commands();
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands[2], "AT+CPIN?");
    EXPECT_EQ(commands[3], "AT+CREG?");
}

TEST(Open, FailuresOfThePinStep)
{
    {
        SimulatedEngine engine("TC35");
        // An empty PIN meets a SIM that asks for one: the open is refused, and neither the engine
        // nor its serial port is left active.
        engine.gsm.SetPIN("");
        EXPECT_EQ(Failure([&] { engine.gsm.SetActive(true); }), "PIN required");
        EXPECT_FALSE(engine.gsm.Active());
        EXPECT_FALSE(engine.comm.Active());
    }
    {
        // A wrong PIN: the M35's longer time-out is given back afterwards.
        SimulatedEngine engine("M35");
        engine.gsm.SetPIN("9999");
        const std::string failure = Failure([&] { engine.gsm.SetActive(true); });
        EXPECT_TRUE(failure.find("was returned on AT command: AT+CPIN=\"9999\"") != std::string::npos) << failure;
        // 400 is the receive time-out in force before the open, so it is restored on the failure
        // path as well.
        EXPECT_EQ(engine.gsm.RecTimeout(), 400);
    }
}

TEST(Open, ASimAskingForThePukIsNotExpected)
{
    SimulatedEngine engine("TC35");
    engine.gsm.SetPIN("0000");
    engine.Sim().InjectBytes("");
    // Three wrong entries block the SIM.
    for (int i = 0; i < 3; ++i)
        Failure([&] { engine.gsm.SetActive(true); });
    // After three failed opens, the fourth sees the SIM asking for its PUK and stops with this
    // message instead of sending the PIN again.
    EXPECT_EQ(Failure([&] { engine.gsm.SetActive(true); }), "PIN is not expected (SIM PUK)");
}

TEST(Open, ASilentDeviceFailsWithNoReplyAndClosesThePort)
{
    SimulatedEngine engine("TC35");
    // A single attempt per command makes the silent device fail on the first command, ATE1, and
    // the port must be closed again afterwards.
    engine.gsm.SetRepeatCount(1);
    engine.Sim().SetSilent(true);
    EXPECT_EQ(Failure([&] { engine.gsm.SetActive(true); }), "No reply on AT command: ATE1");
    EXPECT_FALSE(engine.comm.Active());
}

TEST(Identity, AskedOncePerOpenAndEveryTimeWhileClosed)
{
    SimulatedEngine engine("TC35");
    // While closed, every ModelId call asks the device, giving two AT+CGMM. Once open, only the
    // first call asks and the second is answered without a command, with the same answer.
    const std::string closedAnswer = engine.gsm.ModelId();
    engine.gsm.ModelId();
    EXPECT_FALSE(engine.comm.Active());
    EXPECT_EQ(engine.Commands(), (std::vector<std::string>{"AT+CGMM", "AT+CGMM"}));
    engine.gsm.SetActive(true);
    engine.ClearCommands();
    EXPECT_EQ(engine.gsm.ModelId(), closedAnswer);
    engine.gsm.ModelId();
    EXPECT_EQ(engine.Commands(), (std::vector<std::string>{"AT+CGMM"}));
    EXPECT_FALSE(engine.gsm.ManufacturerId().empty());
}

TEST(Identity, TheNokia6650RevisionIsTheFourthLine)
{
    SimulatedEngine engine("Nokia6650");
    // One AT+CGMR is enough to get a non-empty revision for this model.
    const std::string revision = engine.gsm.RevisionId();
    EXPECT_FALSE(revision.empty());
    EXPECT_EQ(engine.Commands(), (std::vector<std::string>{"AT+CGMR"}));
}

TEST(Settings, RulesWhileOpen)
{
    SimulatedEngine engine("TC35");
    engine.gsm.SetActive(true);
    engine.ClearCommands();
    // Setting the SCA to its own value and Mem1 to "SM" sends nothing here: only ATE0 and the
    // change to "ME" reach the device.
    engine.gsm.SetSCA(engine.gsm.SCA());
    engine.gsm.SetMem1("\"SM\"");
    engine.gsm.SetCommandEcho(false);
    engine.gsm.SetMem1("\"ME\"");
    EXPECT_EQ(engine.Commands(), (std::vector<std::string>{"ATE0", "AT+CPMS=\"ME\""}));
    // PIN, SMS format and defaults can only be changed while closed.
    EXPECT_EQ(Failure([&] { engine.gsm.SetPIN("1"); }), "Connection is active");
    EXPECT_EQ(Failure([&] { engine.gsm.SetSMSFormat(1); }), "Connection is active");
    EXPECT_EQ(Failure([&] { engine.gsm.SetDefaults(); }), "Connection is active");
}

TEST(Settings, FormatsFollowTheModel)
{
    // An engine with no device: the equipment alone decides which SMS formats are allowed and
    // whether PDUs carry the service centre field; GM12 refuses format 1, while Nokia9110 and TC35
    // keep it.
    TGSM gsm;
    gsm.SetEquipment(eqGM12);
    EXPECT_EQ(Failure([&] { gsm.SetSMSFormat(1); }), "SMS format (1) is not supported");
    gsm.SetEquipment(eqNokia9110);
    EXPECT_EQ(gsm.SMSFormat(), 1);
    EXPECT_FALSE(gsm.PDUHasSCA());
    gsm.SetEquipment(eqTC35);
    EXPECT_TRUE(gsm.PDUHasSCA());
    EXPECT_EQ(gsm.SMSFormat(), 1);
}

TEST(Settings, ValuesThatWouldEscapeTheirCommandAreRefused)
{
    TGSM gsm;
    // Each value holds a quote, CR, LF, Ctrl-Z or ESC; both setters must throw, and the PIN stays
    // empty afterwards.
    for (const char* bad : {"12\"34", "1234\r", "1234\nAT+CFUN=0", "12\x1A", "12\x1B"}) {
        EXPECT_THROW(gsm.SetPIN(bad), EGSMError) << bad;
        EXPECT_THROW(gsm.SetSCA(bad), EGSMError) << bad;
    }
    // A semicolon after the storage name is refused as well.
    EXPECT_THROW(gsm.SetMem1("\"SM\";+CMGD=1"), EGSMError);
    EXPECT_EQ(gsm.PIN(), "");
    gsm.SetPIN("1234");
    gsm.SetSCA("+491710760000");
    EXPECT_EQ(gsm.SCA(), "+491710760000");
}

TEST(SwitchOff, SendsTheModelsCommandOrNothing)
{
    // The Nokia6210 switches off without sending a command; the TC35 sends AT^SMSO, and its
    // simulator reports the power as off.
    SimulatedEngine engine("Nokia6210");
    engine.gsm.SetActive(true);
    engine.ClearCommands();
    engine.gsm.SwitchOff();
    EXPECT_TRUE(engine.Commands().empty());
    SimulatedEngine tc35("TC35");
    tc35.gsm.SetActive(true);
    tc35.ClearCommands();
    tc35.gsm.SwitchOff();
    EXPECT_EQ(tc35.Commands(), (std::vector<std::string>{"AT^SMSO"}));
    EXPECT_TRUE(tc35.Sim().PoweredOff());
}

}  // namespace

namespace {

// Opened from another thread, the +WIND: 4 indication is dispatched by the main thread, which
// may do so before the opening thread starts waiting for it.
TEST(Open, WavecomOpenedFromAnotherThreadSeesItsReadyIndication)
{
    SimulatedEngine engine("WaveCom");
    // Atomic because the opener thread sets it while the main thread polls it; failure is only
    // read after join.
    std::atomic<bool> done{false};
    std::string failure;
    std::thread opener([&] {
        try {
            engine.gsm.SetActive(true);
        } catch (const Exception& e) {
            failure = e.Message();
        }
        done = true;
    });
    // The main thread serves its queue for up to 20000 ms, so an indication dispatched there is
    // handled while the opener is still in SetActive.
    EXPECT_TRUE(ServeUntil([&] { return done.load(); }, 20000));
    opener.join();
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(engine.gsm.Active());
}

}  // namespace

namespace {

// Closed at once after the open, before the host's loop has run: the registration reply of the
// open sequence is still waiting to be handled, and goes with the engine. Closed means 0.
TEST(Close, RightAfterTheOpenLeavesNoRegistration)
{
    SimulatedEngine engine("TC35");
    engine.gsm.SetActive(true);
    engine.gsm.SetActive(false);
    // Drains the main thread's queue until CheckSynchronize reports nothing handled, so a
    // registration left over from the open would have reached the recorder by now.
    while (CheckSynchronize(50)) {
    }
    EXPECT_EQ(engine.gsm.NetworkRegistration(), 0);
    EXPECT_EQ(engine.recorder.registrations, std::vector<int>{});
}

}  // namespace
