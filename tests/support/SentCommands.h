// The commands that went out on the simulated bus, read back from its log.
#pragma once

#include "bus/SimulatedBus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace support {

// The send bytes (output report bytes 1 to 8) of every WriteFile so far. A
// report that does not start with report ID 0 or is too short to carry eight
// bytes fails the test.
inline std::vector<std::vector<std::uint8_t>> sentCommands() {
    std::vector<std::vector<std::uint8_t>> commands;
    for (const simbus::Call& call : simbus::calls(simbus::Function::WriteFile)) {
        const std::vector<std::uint8_t>& report = call.written;
        EXPECT_GE(report.size(), 9u) << call.args.at(1);
        if (report.size() < 9) continue;
        EXPECT_EQ(report[0], 0) << "report ID";
        commands.emplace_back(report.begin() + 1, report.begin() + 9);
    }
    return commands;
}

}  // namespace support
