// Where the searches of a run fell among its exchanges, read back from the
// simulated bus's log: a search must never run inside an exchange, between
// its write and the end of its read.
#pragma once

#include "bus/SimulatedBus.h"

#include <cstddef>
#include <vector>

namespace support {

struct SearchPlaces {
    std::vector<std::size_t> writesBefore;  // of each search, the exchanges begun before it
    int insideAnExchange = 0;               // searches between a write and the end of its read
};

inline SearchPlaces searchPlaces() {
    SearchPlaces places;
    std::size_t writes = 0;
    bool inExchange = false;
    for (const simbus::Call& call : simbus::log()) {
        if (call.function == simbus::Function::WriteFile) {
            ++writes;
            inExchange = true;
        } else if (call.function == simbus::Function::ResetEvent) {
            inExchange = false;  // the read is over, its event reset
        } else if (call.function == simbus::Function::SetupDiGetClassDevsA) {
            places.writesBefore.push_back(writes);
            places.insideAnExchange += inExchange;
        }
    }
    return places;
}

}  // namespace support
