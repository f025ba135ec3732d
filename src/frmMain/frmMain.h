// The console's one window: its state, its one method of its own
// (resetFields) and every event handler, named after the control and event it
// answers. The handlers are defined beside this header, one file per job:
// exchange.cpp the exchange, commands.cpp the board commands, series.cpp the
// RAM dump and the port-B demo, frmMain.cpp Load, Unload, the connection
// monitor and the typing limits (their ranges are the command table's),
// deviceChange.cpp the system's notifications
// of the board arriving and leaving, boardChoice.cpp the choice among several
// boards in lblConnect's menu.
#pragma once

#include "crc/CRCmodule.h"
#include "frmMain/exchangeClock.h"
#include "window/WindowModel.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace commands {
struct Command;
}
namespace HIDmodule {
struct BoardInterface;
}
class SessionRecord;

class frmMain {
public:
    // Builds the window's controls from the table and wires every event of
    // the table to its handler below. Nothing looks for the board yet.
    frmMain();
    ~frmMain();
    frmMain(const frmMain&) = delete;
    frmMain& operator=(const frmMain&) = delete;

    // The controls, for the view and for tests: they raise the events.
    window::WindowModel& model() { return window_; }
    const window::WindowModel& model() const { return window_; }

    // Provided by the view: makes the window visible (first step of Load).
    std::function<void()> showWindow;
    // Provided by the view: runs the window's pending events (input, paint,
    // timers). The RAM dump calls it once before each of its exchanges.
    std::function<void()> processEvents;
    // Provided by the view: the handler that runs is about to hold the window
    // for longer than a moment (an answer slow to come, the demo's pauses);
    // the view shows that the window is held until the handler returns. A
    // click answered at once never changes the pointer.
    std::function<void()> showWindowHeld;

    // How one exchange ended.
    enum class Transfer {
        notFound,  // the board was not found: nothing sent, nothing shown
        refused,   // a send field cannot be a byte: nothing sent, the field marked
        answered,  // the answer is shown
        noAnswer,  // sent, but no read delivered an answer
    };
    // One exchange as it ended, as values: what a face that reports it needs
    // beside the read-data line, which shows the same in words.
    struct Exchange {
        Transfer transfer = Transfer::notFound;
        // The eight bytes that went out (commandBytes): answered and noAnswer.
        std::array<std::uint8_t, 8> sent{};
        // The bytes the read-data line shows: inputReport's response bytes 1
        // to 8 (its indices 1 to 8, the report ID at 0), fewer when the report
        // is shorter; after noAnswer what the failed read left there.
        std::array<std::uint8_t, 8> received{};
        std::size_t receivedCount = 0;
        // The words after the bytes: none while the CRC is not in use.
        CRCmodule::Verdict verdict = CRCmodule::Verdict::none;
        // answered, and the answer may be the late answer of a command before
        // that got none rather than this one's: at most the first exchange
        // answered after such a command, while the board stayed plugged in
        // (HIDmodule::answerMaybeLate).
        bool maybeLate = false;
        // When the report went out, or, when nothing was sent, when the
        // exchange gave up (ExchangeClock: the system clock's time at the
        // start plus the platform's clock since).
        std::chrono::system_clock::time_point at{};
        // answered and noAnswer: from the report out to the answer read (or
        // the time-out), on the platform's clock, the one the transport's
        // wait is on (on the simulated bus's virtual clock, virtual).
        std::chrono::microseconds took{};

        bool wasSent() const { return transfer == Transfer::answered || transfer == Transfer::noAnswer; }
        std::span<const std::uint8_t> receivedBytes() const {
            return std::span(received).first(receivedCount);
        }
    };
    // Provided by a face that reports every exchange (the command line): told
    // how each one ended, once the read-data line shows it.
    std::function<void(const Exchange&)> exchanged;
    // Every exchange of the run, the last SessionRecord::standardCapacity of
    // them, as the exchanged hook is told them.
    const SessionRecord& record() const { return *record_; }
    // Whether each exchange is timed (Exchange::at and took) and kept in the
    // record: always, but in the benchmark that weighs what that costs an
    // exchange.
    bool recording = true;

    // A text for the user to keep in a file: what the save dialog is titled,
    // the file name it suggests, and the kind of file with its extension
    // ("JSON Lines", "jsonl").
    struct TextFile {
        std::string_view title;
        std::string_view suggestedName;
        std::string_view kind;
        std::string_view extension;
        std::string text;
    };
    // Provided by the view: puts `text` on the system's clipboard.
    std::function<void(const std::string& text)> copyText;
    // Provided by the view: asks the user for a file and writes the text
    // into it whole or not at all, telling the user why when that fails.
    std::function<void(const TextFile& file)> saveText;

    // The read-data line's context menu, in this order: the session log (the
    // record's lines, docs/session-log.md) on the clipboard or into a file,
    // and the line's bytes in hexadecimal, a check mark while they are.
    enum ReadDataEntry : std::size_t { copySessionLog, saveSessionLog, showBytesInHex };
    static constexpr std::string_view copySessionLogText = "Copy session log";
    static constexpr std::string_view saveSessionLogText = "Save session log\u2026";
    static constexpr std::string_view showBytesInHexText = "Show bytes in hex";
    // The session log as the menu copies and saves it: every line the
    // record holds, each ending in a line feed.
    std::string sessionLogText() const;
    // Whether the read-data line shows its bytes in hexadecimal; decimal
    // until the menu's entry or a face says otherwise, for the rest of the
    // run. Setting it shows the line of the last answer again in its new
    // digits, verdict and all.
    bool bytesInHex() const { return bytesInHex_; }
    void setBytesInHex(bool hex);

    // The window's state, set by Form_Load.
    bool useCRC = false;                // answers carry a CRC-8 and are checked
    std::int16_t maxRAMAddress = 0;     // 511: the board's last RAM address
    std::vector<std::uint8_t> ramData;  // the last RAM dump, index = address
    // How many addresses of ramData, from address 0, the last dump has
    // stored: none before the first dump, one more each pass while a dump
    // runs, all of them after it.
    std::size_t ramDataStored = 0;
    // The addresses of ramData the last dump has stored, from address 0.
    std::span<const std::uint8_t> storedRamData() const {
        return std::span(ramData).first(std::min(ramDataStored, ramData.size()));
    }

    // Puts "255" into txtByte(0) to txtByte(7), in index order.
    void resetFields();

    // The exchange: sends the eight send fields, shows the answer.
    void cmdOnce_Click();

    // The board commands.
    void cmdReadRAMByte_Click();
    void cmdWriteRAMByte_Click();
    void cmdReadADCByte_Click();
    void cmdReadADCnTimes_Click();
    void cmdReadADCnTimesUS_Click();
    void cmdReadADCnTimesMS_Click();
    void cmdClearRAM_Click();
    void cmdSetRAMByte_Click();
    void cmdSetUseCRC_Click();
    void cmdClearUseCRC_Click();
    void cmdReadPort_Click();
    void cmdWritePort_Click();
    void cmdReadPin_Click();
    void cmdWritePin_Click();

    // The two series.
    void cmdReadRAMData_Click();
    void cmdDemoWritePortB_Click();

    // The typing limits have no handler of their own: the Change of every
    // field held while typing runs limitField with its field, bound from the
    // command table.

    // The connection monitor's tick, every 2000 ms.
    void timerCheckConnection_Timer();

    // The system's notifications of HID interfaces arriving and leaving,
    // beside the tick. The view asks for them once its window exists, with
    // the window that is to receive WM_DEVICECHANGE on Windows and null
    // elsewhere, where it watches deviceChangeDescriptor() (-1 without
    // notifications). False when the system gives none: the tick still runs.
    bool watchDeviceChanges(void* recipient);
    int deviceChangeDescriptor() const;
    // A notification came (WM_DEVICECHANGE of an arrival or removal, or the
    // descriptor readable). Marks a search as due and asks the view, once per
    // burst, to serve it from its event loop (postDeviceChange).
    void Form_DeviceChange();
    // Run by the view from its event loop: the monitor's tick, once, if a
    // notification is due and no tick has searched since. Like a tick it
    // runs between handlers or between two exchanges of the RAM dump, never
    // inside an exchange.
    void serveDeviceChange();
    // Provided by the view: has serveDeviceChange run from the event loop soon.
    std::function<void()> postDeviceChange;
    // Provided by the view that watches deviceChangeDescriptor(): stop
    // watching it. Unload calls it before it ends the registration, which
    // closes the descriptor.
    std::function<void()> stopWatchingDeviceChanges;

    // Provided by a view (a window with menus; not the command line): the
    // status offers the choice of board. With more than one board of these
    // IDs plugged in, or once the user has chosen one, lblConnect's menu
    // lists them (serial number, port, node, why one cannot be used), the
    // one in use checked, and its tooltip names the board in use. The boards
    // are listed at the first tick, after each device notification, when a
    // tick's search finds other than the last one did, and as the menu
    // opens. Picking one makes the search take that board from
    // then on (by serial number, else by port, else by node), across a
    // replug, for as long as the program runs; the status shows it at once.
    bool offerBoardChoice = false;

    // The window is created / closed.
    void Form_Load();
    void Form_Unload();

    // The largest number an entry field takes: the bound of its typing limit,
    // or, for a field sent as a high and a low byte without a limit, the
    // largest those two bytes hold. None for any other field.
    std::optional<int> highestOf(window::ControlName field) const;

private:
    Transfer exchange();
    Exchange exchangeOnce();
    // The bound of the field's typing limit; none for a field without one.
    std::optional<int> limitOf(window::ControlName field) const;
    // Response byte k (1 to 8) of the last answer of this run, inputReport[k]:
    // the report ID is at index 0. Nothing before the first answer or when
    // the report is too short to hold it.
    std::optional<std::uint8_t> responseByte(int k) const;
    void runCommand(const commands::Command& command);
    // The limit check of a field held while typing: a text that starts with
    // a number below 0 becomes "0", one above the field's range its end.
    void limitField(window::ControlName field);
    // Binds each command button's Click to its row's handler and each field
    // held while typing to its limit check.
    void wireCommands();
    // lblConnect's menu and tooltip for the boards listed last, with
    // `found` the last search's result.
    void showBoardChoice(bool found);
    void lblConnect_MenuOpening();
    void lblConnect_MenuChosen(std::size_t entry);

    // The read-data line's menu: its entries as they stand, and the entry
    // the user picked.
    void lblReadData_MenuOpening();
    void lblReadData_MenuChosen(std::size_t entry);
    // Writes the read-data line of `shown` in the digits chosen.
    void showReadData(const Exchange& shown);

    window::WindowModel window_;
    std::unique_ptr<SessionRecord> record_;
    ExchangeClock clock_;
    bool bytesInHex_ = false;
    // The last exchange the read-data line shows; none before the first.
    std::optional<Exchange> shown_;
    void* deviceNotification_ = nullptr;  // the registration, while there is one
    bool deviceChangeDue_ = false;
    // The boards the status's menu offers, as last listed, and whether they
    // are to be listed again at the next tick.
    std::vector<HIDmodule::BoardInterface> boardsOffered_;
    bool boardListDue_ = true;
    // What the last tick's search found: whether a board, and its node.
    bool boardFoundLast_ = false;
    std::string boardPathLast_;
};
