// An in-memory bus of HID interfaces behind the calls of ApiDeclarations.h.
//
// Tests and the simulator program plug interfaces in and out at any moment,
// say what answers each one, read a log of every call with its arguments,
// count open handles and make given calls fail. Time runs on a virtual clock
// (a 6000 ms time-out costs no real time) or on the real one.
#pragma once

#include "hid/ApiDeclarations.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace simbus {

using Microseconds = std::chrono::microseconds;

// One answer of a device: the input report's data bytes (without the report
// ID byte, which the bus puts in front) and how long after the write it
// arrives.
struct Answer {
    std::vector<std::uint8_t> data;
    Microseconds latency{0};
};

// What a device does with one output report: data is the report after its
// report ID byte. No answer: the device stays silent.
using Responder = std::function<std::optional<Answer>(std::span<const std::uint8_t> data)>;

struct InterfaceSpec {
    std::string path;
    USHORT vendorID = 0;
    USHORT productID = 0;
    USHORT versionNumber = 0x0100;
    USHORT inputReportLength = 9;   // counting the report ID byte
    USHORT outputReportLength = 9;  // counting the report ID byte
    bool canOpen = true;            // false: CreateFileA fails with access denied
    bool attributesReadable = true;
    bool preparsedReadable = true;
    bool capsReadable = true;
    Responder responder;  // empty: a silent device
};

using InterfaceId = int;

// One call into the layer: the function's name and its arguments as text,
// in order. Handles print as "h<number>", null pointers as "null", flags and
// access masks in hex, record sizes as the number written in the record.
struct Call {
    std::string function;
    std::vector<std::string> args;
    std::string result;
};

enum class Clock { virtualClock, realClock };

// Plugging and unplugging. An interface is present from plug until unplug;
// an unplugged interface's open handles stay open (closing them is the
// caller's job) but every call on them fails and no answer of it arrives.
InterfaceId plug(InterfaceSpec spec);
void unplug(InterfaceId id);
bool isPlugged(InterfaceId id);

// Forgets everything: interfaces, handles, events, log, injected failures;
// the virtual clock goes back to 0.
void reset();

void useClock(Clock clock);
Microseconds now();
// Moves the virtual clock on (the real clock ignores this).
void advance(Microseconds by);

// The log of calls since the last reset or clearLog.
const std::vector<Call>& log();
void clearLog();
// The calls of one function, in order.
std::vector<Call> calls(const std::string& function);

// Handles of CreateFileA that are open now.
int openDeviceHandles();
// Events of CreateEventA that are open now.
int openEvents();
// Preparsed data given out and not released.
int outstandingPreparsedData();
// CloseHandle on a handle that was not open: always a bug of the caller.
int invalidCloses();

// Makes the given call of a function fail: the next one (nth = 1), the one
// after (nth = 2), and so on; counted from this call. A failed
// WaitForSingleObject returns WAIT_FAILED, a failed CreateFileA
// INVALID_HANDLE_VALUE, a failed BOOL call FALSE.
void failCall(const std::string& function, int nth = 1);

// Called after every write to an interface, before its answer is scheduled:
// lets a test unplug or replug between a write and its read.
void onWrite(std::function<void(InterfaceId)> hook);
// Called after every plug and unplug (for the simulator's panel).
void onPlugChange(std::function<void()> hook);

}  // namespace simbus
