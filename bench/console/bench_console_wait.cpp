// The console's event loop while its commands wait for the modem: the longest gap between two
// ticks of a 10 ms timer on the GUI thread during each scenario, over a normal, a slow (every
// answer 3 s late) and a silent simulated modem. A command that blocked the GUI thread would
// show its whole wait as one gap; the goal is no gap above 100 ms.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdlib.h>
#include <string>

#include "console/dm_gsm.h"
#include "console/error_box.h"
#include "console/main_thread_pump.h"
#include "console/pelorin_form.h"
#include "console/settings_file.h"
#include "sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The GUI thread's heartbeat: a 10 ms timer and the longest it was held up.
class Heartbeat {
public:
    Heartbeat()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
            ++ticks_;
        });
    }
    void Start()
    {
        longest_ = {};
        ticks_ = 0;
        last_ = start_ = Clock::now();
        timer_.start(10);
    }
    void Report(const char* scenario)
    {
        timer_.stop();
        // The time since the last tick counts as a gap too.
        longest_ = std::max(longest_, Clock::now() - last_);
        std::printf("console wait, %s: longest event-loop stall %.1f ms in %.1f s (%d ticks)\n", scenario,
                    Ms(longest_), Ms(Clock::now() - start_) / 1000, ticks_);
    }

private:
    QTimer timer_;
    Clock::time_point start_;
    Clock::time_point last_;
    Clock::duration longest_{};
    int ticks_ = 0;
};

// Answers the message boxes a scenario raises with Yes.
void AnswerBoxesYes(QWidget& window)
{
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Yes)->click();
    });
    poll->start(20);
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    TMainThreadPump pump;
    // A registry and port directory of its own: the console registers its control at first start.
    char pattern[] = "/tmp/bench-console-wait-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    std::filesystem::create_directory(dir / "ports");
    setenv("GATEWAY_REGISTRY", (dir / "registry").c_str(), 1);
    setenv("GATEWAY_PORT_DIR", (dir / "ports").c_str(), 1);
    int failures = 0;
    SetErrorBoxHandler([&failures](const std::string& text) {
        ++failures;
        std::fprintf(stderr, "error box: %s\n", text.c_str());
    });

    sim::TSimulatorOptions options;
    options.link = "com2";
    sim::TSimulator modem(options);
    std::ofstream(dir / "pelorin.ini") << "[Modem]\nDeviceName=Com2\nDevice=TC35\n"
                                       << "[Modem.Files]\nGSMLog=NUL\nSMSLog=NUL\n";
    OpenSettingsFile((dir / "pelorin.ini").string());
    {
        TGSMDataModule dataModule;
        if (!dataModule.HasControl())
            return 1;
        TPelorinForm window(dataModule);
        window.show();
        AnswerBoxesYes(window);
        const auto click = [&window](const char* name) { window.findChild<QAbstractButton*>(name)->click(); };
        Heartbeat heartbeat;

        heartbeat.Start();
        click("SpeedButton3");   // on
        click("IndNetRegStatus");
        click("BitBtn1");        // send
        heartbeat.Report("normal modem (connect, signal, send)");

        modem.SetDelay(3000);
        heartbeat.Start();
        click("IndNetRegStatus");
        click("BitBtn1");
        heartbeat.Report("slow modem, answers 3 s late (signal, send)");
        modem.SetDelay(0);
        click("SpeedButton4");   // off

        // The silent modem's attempts are kept short; the stall does not depend on their length.
        dataModule.GSMControl().SetRecTimeout(1000);
        modem.SetSilent(true);
        heartbeat.Start();
        click("SpeedButton3");   // fails after its attempts
        heartbeat.Report("silent modem (connect until it gives up)");
        // Only the silent modem's connect fails.
        if (failures != 1) {
            std::fprintf(stderr, "%d failures where one was expected\n", failures);
            return 1;
        }
    }
    CloseSettingsFile();
    std::filesystem::remove_all(dir);
    return 0;
}
