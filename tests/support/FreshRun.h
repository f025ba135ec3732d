// A fresh run of the program on the simulated bus, for every test, benchmark
// and fuzz target that runs the console there: the bus as at power-up (no
// interfaces, handles, events, log or injected failures; the clock at 0) on
// the clock given, its log on or off, and the transport's state as at program
// start. Called before a run, and after it so that nothing of it stays behind
// for the next.
#pragma once

#include "bus/SimulatedBus.h"
#include "hid/HIDmodule.h"

namespace support {

enum class BusLog { on, off };

inline void freshRun(simbus::Clock clock = simbus::Clock::virtualClock, BusLog log = BusLog::on) {
    simbus::reset();
    simbus::useClock(clock);
    simbus::setLogging(log == BusLog::on);
    HIDmodule::resetModuleState();
}

}  // namespace support
