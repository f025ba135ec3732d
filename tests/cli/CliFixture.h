// velmora-cli run in this process on a fresh simulated bus, time on the
// virtual clock: its arguments and standard input in, its exit status and
// standard output and error out.
#pragma once

#include "board/VirtualBoard.h"
#include "bus/BoardOnBus.h"
#include "bus/SimulatedBus.h"
#include "cli/Program.h"
#include "support/FreshRun.h"
#include "support/SentCommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
protected:
    using Bytes = std::vector<std::uint8_t>;

    std::vector<std::unique_ptr<VirtualBoard>> boards;

    void SetUp() override { support::freshRun(); }
    void TearDown() override { support::freshRun(); }

    // A virtual board plugged in at `path`.
    VirtualBoard& plugBoard(std::string path = "\\\\?\\hid#vid_0461&pid_0020#board") {
        boards.push_back(std::make_unique<VirtualBoard>());
        simbus::plug(simbus::boardInterface(*boards.back(), std::move(path)));
        return *boards.back();
    }

    static CliRun cli(const std::vector<std::string>& arguments, const std::string& input = "") {
        std::istringstream in(input);
        std::ostringstream out;
        std::ostringstream err;
        CliRun run;
        run.status = cli::runProgram(arguments, in, out, err);
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    static std::vector<Bytes> sentCommands() { return support::sentCommands(); }
    static std::size_t searches() { return simbus::calls(simbus::Function::SetupDiGetClassDevsA).size(); }
};
