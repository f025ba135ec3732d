// A soak the user stops (Ctrl+C's SIGINT, a supervisor's SIGTERM) ends
// between two steps with its summary, its logs whole, and an exit status
// that says so; a second signal ends it at once. In this process, the
// signal raised from the bus as a report goes out; and velmora-sim itself,
// signalled from outside.
#include "CliFixture.h"

#ifdef __linux__

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class CliSoakStopTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        dir = fs::temp_directory_path() / ("velmora-stop-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        log = (dir / "session.jsonl").string();
    }
    void TearDown() override {
        simbus::onWrite({});
        fs::remove_all(dir);
        CliTest::TearDown();
    }

    // The lines of `text`, each checked whole.
    static std::vector<std::string> linesOf(const std::string& text) {
        std::vector<std::string> lines;
        std::string::size_type start = 0;
        for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        EXPECT_EQ(start, text.size()) << "the last line is whole";
        return lines;
    }
    static std::string fileText(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Each line of the session log at `path` whole and an exchange's; their count.
    static std::size_t wholeLogLines(const fs::path& path) {
        const std::vector<std::string> lines = linesOf(fileText(path));
        for (const std::string& line : lines) {
            const nlohmann::json exchange = nlohmann::json::parse(line, nullptr, false);
            EXPECT_TRUE(exchange.is_object() && exchange.contains("transfer")) << line;
        }
        return lines.size();
    }
    // The summary's lines: those from "soak:" on.
    static std::vector<std::string> summaryOf(const std::string& out) {
        const auto at = out.rfind("soak: ");
        return at == std::string::npos ? std::vector<std::string>{} : linesOf(out.substr(at));
    }

    fs::path dir;
    std::string log;
};

// The signal comes as the report of the 5th exchange goes out: the 5th step
// (the first of the third pass, two steps a pass) ends, and the soak with it.
TEST_F(CliSoakStopTest, AStopEndsTheSoakAfterTheStepUnderWayWithItsSummary) {
    struct Case {
        const char* name;
        int signal;
        bool answers;     // else the board is silent from the 2nd exchange on
        int status;       // the exit status
        const char* how;  // the summary's words for the stop
    };
    const std::vector<Case> cases{
        {"SIGINT", SIGINT, true, 130, ", stopped by SIGINT"},
        {"SIGTERM", SIGTERM, true, 143, ", stopped by SIGTERM"},
        {"SIGINT after failures", SIGINT, false, 4, ", stopped by SIGINT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::freshRun();
        fs::remove(log);
        boards.push_back(std::make_unique<VirtualBoard>());
        simbus::InterfaceSettings settings = simbus::boardInterface(*boards.back());
        if (!c.answers) {
            settings.responder = [own = settings.responder,
                                  n = std::make_shared<int>(0)](std::span<const std::uint8_t> data) {
                return ++*n == 1 ? own(data) : std::optional<simbus::Answer>();
            };
        }
        simbus::plug(settings);
        int writes = 0;
        simbus::onWrite([&](simbus::InterfaceId) {
            if (++writes == 5) ::raise(c.signal);
        });
        const CliRun run = cli(
            {"--keep-going", "--repeat", "100", "--log", log, "--json", "read-port", ",", "read-ram", "7"});
        simbus::onWrite({});
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::vector<std::string> lines = linesOf(run.out);
        ASSERT_EQ(lines.size(), 6u) << "a line each of the five steps, then the summary's";
        const nlohmann::json soak = nlohmann::json::parse(lines.back())["soak"];
        EXPECT_EQ(soak["passes"], 2) << "whole passes";
        EXPECT_EQ(soak["steps"], 5);
        EXPECT_EQ(soak["exchanges"], 5);
        EXPECT_EQ(soak["interrupted"], c.name == std::string("SIGTERM") ? "SIGTERM" : "SIGINT");
        EXPECT_EQ(soak["stopped"], false) << "not --stop-on-fault's stop";
        EXPECT_EQ(soak["status"], c.status);
        EXPECT_EQ(wholeLogLines(log), 5u);
        EXPECT_EQ(sentCommands().size(), 5u);
    }

    // The text summary says it on its first line, after its time (each
    // answer 1 ms late on the virtual clock).
    support::freshRun();
    boards.push_back(std::make_unique<VirtualBoard>(std::chrono::microseconds(1000)));
    simbus::plug(simbus::boardInterface(*boards.back()));
    int writes = 0;
    simbus::onWrite([&](simbus::InterfaceId) {
        if (++writes == 3) ::raise(SIGINT);
    });
    const CliRun text = cli({"--for", "8h", "read-port"});
    ASSERT_FALSE(summaryOf(text.out).empty()) << text.out;
    EXPECT_EQ(summaryOf(text.out).front(),
              "soak: 3 passes, 3 steps (0 failed), 3 exchanges in 0.003 s, stopped by SIGINT");
    EXPECT_EQ(summaryOf(text.out).back(), "exit status: 130");
    EXPECT_EQ(text.status, 130);
}

// A run that is not a soak, and a soak started with SIGINT ignored (nohup,
// a shell's background job), keep the signal's own disposition: here, in a
// child, the first dies of it and the second runs to its end.
TEST_F(CliSoakStopTest, OnlyASoakCatchesTheStopAndAnIgnoredSignalStaysIgnored) {
    plugBoard();
    struct Case {
        std::vector<std::string> words;
        bool ignored;
        bool diesOfIt;
    };
    const std::vector<Case> cases{
        {{"read-port", ",", "read-port", ",", "read-port", ",", "read-port"}, false, true},
        {{"--repeat", "4", "read-port"}, true, false},
    };
    for (const Case& c : cases) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (c.ignored) ::signal(SIGINT, SIG_IGN);
            int writes = 0;
            simbus::onWrite([&](simbus::InterfaceId) {
                if (++writes == 2) ::raise(SIGINT);
            });
            const CliRun run = cli(c.words);
            ::_exit(run.status == 0 && sentCommands().size() == 4 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (c.diesOfIt) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
    }
}

// A second Ctrl+C does not wait for the step's end: here the two come at
// once, and the soak's child dies of the second.
TEST_F(CliSoakStopTest, ASecondSignalEndsTheRunAtOnce) {
    plugBoard();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int writes = 0;
        simbus::onWrite([&](simbus::InterfaceId) {
            if (++writes == 2) {
                ::raise(SIGINT);
                ::raise(SIGINT);
            }
        });
        cli({"--repeat", "10", "read-port"});
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
}

#ifdef VELMORA_SIM
// velmora-sim in a soak for a virtual month, stopped from outside once its
// log has begun: it ends with the summary, as the signal would have ended it
// (so the shell gives 130 or 143), and the log and the fault log each hold
// whole lines, the log one for each exchange the summary counts.
TEST_F(CliSoakStopTest, VelmoraSimInASoakStoppedFromOutsideEndsWithItsSummaryAndWholeLogs) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        fs::remove(log);
        const fs::path faults = dir / "faults.jsonl";
        const fs::path out = dir / "out.txt";
        const fs::path err = dir / "err.txt";
        const std::vector<std::string> words{VELMORA_SIM,   "--for",         "30d",       "--log", log,
                                             "--fault-log", faults.string(), "write-ram", "300",   "77",
                                             ",",           "read-ram",      "300"};
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (o < 0 || e < 0 || ::dup2(o, STDOUT_FILENO) < 0 || ::dup2(e, STDERR_FILENO) < 0) ::_exit(126);
            std::vector<char*> argv;
            for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // Until the log has lines, then a little more.
        for (int waited = 0; waited < 10'000 && (!fs::exists(log) || fs::file_size(log) == 0); waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(::kill(pid, signal), 0);
        // A soak that does not stop is ended after a while, and fails.
        int status = 0;
        pid_t ended = 0;
        for (int waited = 0; ended == 0 && waited < 30'000; waited += 10) {
            ended = ::waitpid(pid, &status, WNOHANG);
            if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            FAIL() << "the soak did not stop";
        }
        ASSERT_EQ(ended, pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(fileText(err), "");

        const std::vector<std::string> summary = summaryOf(fileText(out));
        ASSERT_EQ(summary.size(), 5u) << fileText(out).substr(0, 500);
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        EXPECT_TRUE(summary[0].ends_with(", stopped by " + name)) << summary[0];
        EXPECT_EQ(summary[1], "failed exchanges: 0 (no answer 0, CRC BAD 0, not found 0, refused 0)");
        EXPECT_TRUE(summary[3].starts_with("fault log: 0 faults, 0 exchanges written to ")) << summary[3];
        EXPECT_EQ(summary[4], "exit status: " + std::to_string(128 + signal));
        // "soak: P passes, S steps (0 failed), E exchanges in ...": the log has E lines.
        const auto exchangesAt = summary[0].find(" steps (0 failed), ");
        ASSERT_NE(exchangesAt, std::string::npos) << summary[0];
        const std::size_t exchanges = std::stoull(summary[0].substr(exchangesAt + 19));
        EXPECT_GT(exchanges, 0u);
        EXPECT_EQ(wholeLogLines(log), exchanges);
        EXPECT_EQ(fileText(faults), "");
    }
}
#endif

}  // namespace

#endif
