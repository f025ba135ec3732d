// The HID transport: finding the board among the present HID interfaces,
// opening it, and one output report out / one input report back per exchange.
#pragma once

#include "hid/ApiDeclarations.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Send bytes 0 to 7 of the next exchange; indices 8 to 31 stay 0 and fill
// output reports longer than nine bytes.
extern std::array<std::uint8_t, 32> commandBytes;

namespace HIDmodule {

inline constexpr USHORT boardVendorID = 1121;  // 0x0461
inline constexpr USHORT boardProductID = 32;   // 0x0020
inline constexpr DWORD readTimeoutMs = 6000;
// An answer that has not come within this is slow: the window says it is
// busy from then on (slowAnswer).
inline constexpr DWORD slowAnswerMs = 50;

// True while the last search found the board and both handles are open on it.
extern bool deviceDetected;
// Write handle (also used for the HID queries) and overlapped read handle,
// both on devicePath. INVALID_HANDLE_VALUE when not open.
extern HANDLE HIDHandle;
extern HANDLE ReadHandle;
extern std::string devicePath;
extern HIDP_CAPS hidCaps;
// Created by the first successful search and kept for the whole run.
extern HANDLE readEvent;
extern OVERLAPPED readOverlapped;
// The last input report; absent before the first read, all zeros after a
// read that got no answer.
extern std::optional<std::vector<std::uint8_t>> inputReport;

// Why the last search could not use a board it found: the platform call
// that failed on it, the error GetLastError gave for it (0 for a call that
// sets none: HidP_GetCaps, or report lengths of 0 that it gave), and the
// board's path. Kept for the board with the highest member index that could
// not be used; nothing when the search found a board it could use, or none
// at all. A board's identity is read on a handle opened with no access, so a
// board that cannot be opened is still known as the board.
// A program that has a board's interface open, as the system names it.
struct Holder {
    DWORD processId = 0;
    std::string name;  // empty where the system gives none
    friend bool operator==(const Holder&, const Holder&) = default;
};

// For a board another program holds (CreateFileA refused with
// ERROR_SHARING_VIOLATION or ERROR_BUSY), holders are the programs that
// the system names as having it open (holdersOf); empty where it names none.
struct BoardFailure {
    std::string call;
    DWORD error = 0;
    std::string path;
    std::vector<Holder> holders{};
    friend bool operator==(const BoardFailure&, const BoardFailure&) = default;
};
extern std::optional<BoardFailure> boardFailure;

// The other programs that have the interface at path open now, as the
// system's Restart Manager names them, each once and in its order; this
// process is left out. Empty where none is named: none has it open, or the
// system cannot tell (Wine names no one; a path that is not plain ASCII is
// not asked about). Opens no handle on the interface.
std::vector<Holder> holdersOf(const std::string& path);

// What an error of GetLastError means, in a few words ("access denied").
std::string errorText(DWORD error);

// Which board the search takes, where several are plugged in. `first` (the
// default): the first board it finds, in the order the system lists the
// interfaces. `node`: only the interface listed at exactly this path.
// `port`: only a board plugged in at this place (BoardIdentity::port).
// `serial`: only a board with this serial number. A choice by node follows
// the board it found for the rest of the run: by its serial number, or by
// its port where it has none, so that after a replug the search takes that
// board again wherever its node now is, and never another board that was
// given its old node. Nothing else is opened for the choice than what the
// search would open anyway.
struct BoardChoice {
    enum class By : std::uint8_t { first, node, port, serial };
    By by = By::first;
    std::string text;
    friend bool operator==(const BoardChoice&, const BoardChoice&) = default;
};
// Sets the choice for the searches from now on, and forgets which board an
// earlier choice followed; the board in use stays until the next search.
void chooseBoard(BoardChoice choice);
const BoardChoice& boardChoice();

// Who a board is: its serial number (HidD_GetSerialNumberString) and where
// it is plugged in (the first location path of its HID device's parent, as
// CM_Get_DevNode_Registry_PropertyA gives it: "1-1.3" on Linux), as UTF-8;
// each empty when the system does not tell.
struct BoardIdentity {
    std::string serial;
    std::string port;
    friend bool operator==(const BoardIdentity&, const BoardIdentity&) = default;
};
// The identity of the board on devicePath, read by the search that found it;
// empty while none was found.
extern BoardIdentity boardIdentity;

// A present interface with the board's IDs, as listBoards finds it.
struct BoardInterface {
    std::string path;
    BoardIdentity identity;
    std::string product;
    std::string manufacturer;
    USHORT versionNumber = 0;
    // Why the search could not use it; nothing when it could.
    std::optional<BoardFailure> failure;
    // The other programs that have it open (holdersOf): they receive its
    // answers too, and the answers to their commands reach this program.
    std::vector<Holder> holders{};
};
// Whether the board `found` is what `choice` asks for (a choice of the first
// board takes any).
bool matches(const BoardChoice& choice, const BoardInterface& found);
// Every present interface with the board's IDs, in the search's order, each
// tried as the search tries the board it takes, whatever the choice, with
// its identity and strings. Opens and closes handles of its own; the board's
// handles and the search's items stay as they are.
std::vector<BoardInterface> listBoards();

// Looks for the board, opens it twice and reads its report lengths. Returns
// true when it is ready for transfers, and leaves deviceDetected equal to
// the result. At most one pair of board handles is open afterwards.
bool locateDevice();
void readCapabilities();
// Readies the handles for transfers: the event and record of the overlapped
// read, and the two reports sized to hidCaps.
void prepareOverlappedRead();

// Writes commandBytes as one output report and reads one input report into
// inputReport, waiting at most readTimeoutMs. Searches first while
// deviceDetected is clear and does nothing when the board is not found.
// True when the read delivered a report: inputReport holds the board's
// answer to this command, or, where answerMaybeLate says so, perhaps the late
// answer of a command before it. False when nothing was sent, or when no
// answer came (inputReport all zeros, or what a read that failed left there).
bool exchangeReports();
// Whether the report the last exchange delivered may be the late answer of
// an earlier command rather than this one's: set only for the first exchange
// answered after one whose read got no answer, while the board stayed
// plugged in. Its read then waits, once a report has come, up to
// readTimeoutMs for a second one (the board answers in order: its own answer
// after the late one) and keeps the last.
extern bool answerMaybeLate;
// How the transport keeps track of late answers: a command whose read got
// no answer leaves its answer owed, for the board rather than its handles (a
// search that opens the same board again keeps the debt), until the board
// is found gone (a search finds no board, or a read finds it unplugged).
// While an answer is owed, the reports waiting before a write are taken one
// by one and each pays one; the first read that delivers is the one marked
// answerMaybeLate, and what it has not received by the end of its second
// wait is given up: from then on the reports waiting before a write are
// still taken, but no read waits for them. With nothing owed or given up
// since the board was found, an exchange makes exactly the calls it always
// did: write, wait, read.
// Called once in a read whose answer has not come within slowAnswerMs, and
// the wait goes on for the rest of readTimeoutMs; set by the caller for its
// exchanges. Without it the read is waited for in one wait.
struct SlowAnswer {
    void (*call)(void* context) = nullptr;
    void* context = nullptr;
};
extern SlowAnswer slowAnswer;
// Drops the reports queued on ReadHandle, which answer no command of this
// exchange, then writes commandBytes. Nothing is looked for where no such
// report can be waiting: with nothing owed, every report on the handles
// answers the command written before it. On handles that a search has just
// opened the queue is flushed; while an answer is owed, the reports waiting
// are taken one by one (a flush cannot tell whether it found one).
void writeOutputReport();
// Reads one input report; true when it delivered one. A read that cannot
// start, ends without a report or gets none in time means the board is gone:
// both handles are closed and deviceDetected is cleared. A wait that fails
// clears deviceDetected and leaves the handles to the next search.
bool readInputReport();

// Closes HIDHandle and then ReadHandle, each only while it is open, and
// clears deviceDetected.
void closeHandles();

// Puts every item of the module back to its program-start value without
// closing anything: for tests and benchmarks that start each case on a new
// bus, whose reset has already dropped the old handles.
void resetModuleState();

}  // namespace HIDmodule
