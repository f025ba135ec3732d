// One run of velmora-cli: the console's window, headless, with its steps.
// Each step types its arguments into the fields of its row (so the fields'
// Change handlers run as for typed text), presses the row's button and
// prints what the window then shows. The first step that needs the board
// looks for it as the monitor's tick does; every later step uses that one
// search and its handles.
#pragma once

#include "cli/CommandLine.h"
#include "cli/FaultLog.h"
#include "cli/LogFile.h"
#include "cli/Soak.h"
#include "frmMain/exchangeClock.h"
#include "frmMain/frmMain.h"

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class Session {
public:
    Session(const Options& options, std::ostream& out, std::ostream& err);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Why the step's arguments cannot be sent as they are: an argument that
    // is not a whole number or lies outside the range its field takes (the
    // range the window's typing limit holds it in). Nothing: it can.
    std::optional<std::string> refusal(const Step& step) const;

    // Runs one step whose arguments passed refusal() and prints what it
    // shows; its exit status.
    int run(const Step& step);

    // Stands for a step that cannot run as given, where it stands: `text` its
    // words as typed, `why` the message standard error has for it. Nothing
    // is sent; its exit status.
    int refused(std::string_view text, const std::string& why);

    // Appends every exchange from now on to the session log at `path`,
    // flushed line by line. Why it cannot be opened; nothing when it is open.
    std::optional<std::string> openLog(const std::string& path);
    // Appends the exchanges around each that fails from now on to the file
    // at `path` (FaultLog), `context` before and after. As openLog.
    std::optional<std::string> openFaultLog(const std::string& path, std::size_t context);
    const FaultLog& faultLog() const { return faultLog_; }

    // Lets a millisecond pass on the platform's clock.
    void idle();

    // Counts every exchange from now on into `soak`, which outlives the
    // session's steps.
    void countInto(Soak& soak) { soak_ = &soak; }

    // Standard output is to hold one step's CSV alone: every other line
    // that a step prints goes to standard error, before and after it.
    void keepLinesOffOutput();

private:
    // Writes the parts to where the steps' lines go, in one write.
    void say(std::initializer_list<std::string_view> parts);
    int click(const Step& step);
    int status(const Step& step);
    int list(const Step& step);
    // The first search of the run, waiting for the board as long as asked.
    void searchOnce();
    bool connected() const;
    // A failed step's message for its status; for a board not found with
    // --board, what is there instead.
    std::string failureText(int status) const;
    void fail(const Step& step, const std::string& why);
    // Flushes standard output when it has not been flushed for a while.
    void flushNowAndThen();

    const Options& options_;
    LogFile log_{"--log", "log"};
    LogFile faultFile_{"--fault-log", "fault log"};
    FaultLog faultLog_{0};
    Soak* soak_ = nullptr;
    std::ostream& out_;
    std::ostream& err_;
    std::ostream* lines_;  // where the steps' lines go other than the CSV
    std::string line_;     // say()'s line, its room kept from one to the next
    frmMain form_;
    bool searched_ = false;
    // Why --board names no one board: it matches several. Nothing is sent then.
    std::optional<std::string> ambiguous_;
    // The exchanges of the click under way: the status of the first that failed.
    std::optional<int> firstFailure_;
    std::optional<frmMain::Exchange> lastExchange_;
    int exchanges_ = 0;
    // Whether an exchange of the click may show the late answer of the one before.
    bool maybeLate_ = false;
    std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();
    // A step's time on the clock its exchanges' times are on.
    const ExchangeClock clock_;
};

}  // namespace cli
