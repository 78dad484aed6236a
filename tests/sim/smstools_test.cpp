/*
 * Runs the third-party smsd daemon against a TC35 simulator to check that a real client can send
 * and receive through it. The fixture creates a temporary spool tree, writes an smsd.conf that
 * points at the simulator's port, and watches the incoming folder with inotify. A test places its
 * files and injected messages first, and only then calls StartSmsd to fork the daemon. Incoming
 * then rescans the folder until the wanted texts appear. TearDown stops smsd before destroying the
 * simulator and removing the folder.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/simulator.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives "".
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// smsd (smstools) on the simulator's port, with its spool folders in a temporary folder.
class SmstoolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access("/usr/sbin/smsd", X_OK) != 0)
            GTEST_SKIP() << "smsd is not installed (apt-get install smstools); skipping the third-party client test";
        // mkdtemp fills in the X's of this array; dir_ keeps its own copy.
        char dir[] = "/tmp/smsdXXXXXX";
        dir_ = mkdtemp(dir);
        for (const char* spool : {"outgoing", "checked", "failed", "incoming", "sent"})
            fs::create_directory(dir_ / spool);
        sim::TSimulatorOptions options;
        options.model = "TC35";
        // No delay before the status report, so the test waits less.
        options.device.reportDelayMs = 0;
        simulator_ = std::make_unique<sim::TSimulator>(options);
        std::ofstream(dir_ / "smsd.conf")
            << "devices = GSM1\n"
            << "outgoing = " << (dir_ / "outgoing").string() << "\nchecked = " << (dir_ / "checked").string()
            << "\nfailed = " << (dir_ / "failed").string() << "\nincoming = " << (dir_ / "incoming").string()
            << "\nsent = " << (dir_ / "sent").string() << "\nlogfile = " << (dir_ / "smsd.log").string()
            << "\ninfofile = " << (dir_ / "smsd.working").string() << "\npidfile = " << (dir_ / "smsd.pid").string()
            << "\nloglevel = 7\ndelaytime = 1\n\n[GSM1]\ndevice = " << simulator_->Path()
            // Reports are stored and announced, as a user sets such a device up.
            << "\nincoming = yes\nbaudrate = 19200\nreport = yes\ninit = AT+CNMI=2,0,0,2,1\n";
        // Any file moved in, written or changed in the incoming folder wakes Incoming's poll.
        inotify_ = inotify_init1(IN_CLOEXEC);
        inotify_add_watch(inotify_, (dir_ / "incoming").c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY);
    }
    void TearDown() override
    {
        if (smsd_ > 0) {
            kill(smsd_, SIGTERM);
            // Waits for smsd to end so it no longer holds the port when the simulator is destroyed
            // below.
            waitpid(smsd_, nullptr, 0);
        }
        if (inotify_ >= 0)
            close(inotify_);
        simulator_.reset();
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    void StartSmsd()
    {
        smsd_ = fork();
        if (smsd_ == 0) {
            const std::string config = "-c" + (dir_ / "smsd.conf").string();
            // Both streams of the child go to smsd.out; stderr opens in append mode so the two do
            // not overwrite each other.
            freopen((dir_ / "smsd.out").c_str(), "w", stdout);
            freopen((dir_ / "smsd.out").c_str(), "a", stderr);
            execl("/usr/sbin/smsd", "smsd", "-t", config.c_str(), static_cast<char*>(nullptr));
            // Reached only if exec fails.
            _exit(127);
        }
    }
    // The incoming folder's files, one after the other, once they hold every text of
    // `expected` or `ms` milliseconds have passed; each change of the folder is looked at.
    std::string Incoming(const std::vector<std::string>& expected, int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // The text is rebuilt from every file on each pass; the order of directory_iterator is
            // not specified.
            std::string all;
            for (const auto& entry : fs::directory_iterator(dir_ / "incoming"))
                all += ReadFile(entry.path()) + "\n----\n";
            bool complete = true;
            for (const std::string& text : expected)
                complete = complete && all.find(text) != std::string::npos;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (complete || left.count() <= 0)
                return all;
            pollfd pfd{inotify_, POLLIN, 0};
            if (poll(&pfd, 1, static_cast<int>(left.count())) > 0) {
                alignas(inotify_event) char events[4096];
                // The events are read only to clear the descriptor; the next pass rescans the
                // folder.
                [[maybe_unused]] ssize_t n = read(inotify_, events, sizeof events);
            }
        }
    }
    std::string Log() { return ReadFile(dir_ / "smsd.log"); }

    fs::path dir_;
    std::unique_ptr<sim::TSimulator> simulator_;
    pid_t smsd_ = -1;
    int inotify_ = -1;
};

}  // namespace

// smsd sends a UCS2 message with a report request to the device's own number, then receives
// the message and the report the device stored.
TEST_F(SmstoolsTest, SendsAndReceivesAMessageAndItsReport)
{
    // smsd reads this file from the outgoing folder at start; the body is non-ASCII UTF-8.
    std::ofstream(dir_ / "outgoing" / "greeting") << "To: 491701234567\nReport: yes\nAlphabet: UCS\n\nGr\xC3\xBC\xC3\x9F" "e\n";
    // Injected before smsd starts, so the message waits on the device until smsd reads it.
    simulator_->InjectSms("+4930123456", "From the network");
    StartSmsd();
    // Returns as soon as all three texts are present, or after 30 s.
    const std::string all = Incoming({"From the network", "Gr\xC3\xBC\xC3\x9F" "e", "SMS STATUS REPORT"}, 30000);
    EXPECT_NE(all.find("From: 4930123456\n"), std::string::npos) << all << Log();
    EXPECT_NE(all.find("From the network"), std::string::npos) << all;
    EXPECT_NE(all.find("From_SMSC: 491710760000"), std::string::npos) << all;
    EXPECT_NE(all.find("Alphabet: UCS2"), std::string::npos) << all;
    EXPECT_NE(all.find("Gr\xC3\xBC\xC3\x9F" "e"), std::string::npos) << all;
    EXPECT_NE(all.find("SMS STATUS REPORT"), std::string::npos) << all;
    EXPECT_NE(all.find("Status: 0,Ok"), std::string::npos) << all;
    // smsd moves the outgoing file to sent once the send succeeded.
    EXPECT_TRUE(fs::exists(dir_ / "sent" / "greeting")) << Log();
}
