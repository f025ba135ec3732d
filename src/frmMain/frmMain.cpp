// The window's life: wiring, Load, Unload, the connection monitor and the
// typing limits.
#include "frmMain/frmMain.h"

#include "conversions/conversions.h"
#include "frmMain/commands.h"
#include "frmMain/sessionRecord.h"
#include "hid/HIDmodule.h"

#include <array>
#include <optional>

namespace {

struct Wiring {
    window::ControlName control;
    void (frmMain::*handler)();
};

// The Event column of the window's table: which event of which control runs
// which handler. The command buttons and the fields held while typing are
// bound from the command table (commands.cpp).
constexpr std::array wiring{
    Wiring{.control = "cmdOnce", .handler = &frmMain::cmdOnce_Click},
    Wiring{.control = "cmdReadRAMData", .handler = &frmMain::cmdReadRAMData_Click},
    Wiring{.control = "cmdDemoWritePortB", .handler = &frmMain::cmdDemoWritePortB_Click},
    Wiring{.control = "timerCheckConnection", .handler = &frmMain::timerCheckConnection_Timer},
};

// Bound from the command table rather than here.
constexpr bool boundFromTheCommands(const window::ControlRow& row) {
    return commands::runsACommand(row) || row.event == window::ControlEvent::Change;
}

constexpr bool everyOtherEventWired() {
    std::size_t others = 0;
    for (const auto& row : window::controlTable)
        others += row.event.has_value() && !boundFromTheCommands(row);
    for (const auto& w : wiring) {
        const window::ControlRow& row = window::controlTable[w.control.index];
        if (!row.event || boundFromTheCommands(row)) return false;
    }
    return others == wiring.size();
}
static_assert(everyOtherEventWired(),
              "each control with an event that the command table does not bind has exactly one handler here");

}  // namespace

frmMain::frmMain() : record_(std::make_unique<SessionRecord>()) {
    for (const Wiring& w : wiring) {
        auto handler = w.handler;
        window_.setHandler(w.control.index, [this, handler] { (this->*handler)(); });
    }
    wireCommands();
    window_.setMenuHandlers(
        "lblReadData", [this] { lblReadData_MenuOpening(); },
        [this](std::size_t entry) { lblReadData_MenuChosen(entry); });
    lblReadData_MenuOpening();
    window_.setMenuHandlers(
        "lblConnect", [this] { lblConnect_MenuOpening(); },
        [this](std::size_t entry) { lblConnect_MenuChosen(entry); });
    window_.setFormHandlers([this] { Form_Load(); }, [this] { Form_Unload(); });
}

frmMain::~frmMain() = default;

void frmMain::Form_Load() {
    if (showWindow) showWindow();
    maxRAMAddress = 511;
    useCRC = true;
    ramData.assign(512, 0);
}

void frmMain::Form_Unload() {
    // Handles that a time-out or a search has closed already stay closed.
    HIDmodule::closeHandles();
    if (deviceNotification_ != nullptr) {
        if (stopWatchingDeviceChanges) stopWatchingDeviceChanges();
        UnregisterDeviceNotification(deviceNotification_);
    }
    deviceNotification_ = nullptr;
}

void frmMain::timerCheckConnection_Timer() {
    // This search serves every notification that came before it.
    deviceChangeDue_ = false;
    const bool found = HIDmodule::locateDevice();
    // The boards the status offers, listed again where one may have come or
    // gone: at the first tick, after a notification, and where the search
    // found other than the last one did (a system that tells of no plug).
    if (offerBoardChoice) {
        const bool changed = found != boardFoundLast_ || (found && HIDmodule::devicePath != boardPathLast_);
        if (boardListDue_ || changed) {
            boardListDue_ = false;
            boardsOffered_ = HIDmodule::listBoards();
        }
        boardFoundLast_ = found;
        if (found) boardPathLast_ = HIDmodule::devicePath;
    }
    window::Control& status = window_["lblConnect"];
    status.setCaption(found ? "Connected" : "Disconnected");
    status.setTextColour(found ? window::darkGreen : window::darkRed);
    // A board that is plugged in but cannot be used shows "Disconnected" as
    // no board does; the tooltip tells why (boardChoice.cpp).
    showBoardChoice(found);
}

std::optional<int> frmMain::limitOf(window::ControlName field) const {
    const commands::Argument* argument = commands::argumentIn(field);
    if (!argument || !argument->heldWhileTyping) return std::nullopt;
    return argument->highest.value_or(maxRAMAddress);
}

void frmMain::limitField(window::ControlName field) {
    const std::optional<int> limit = limitOf(field);
    if (!limit) return;
    const int bound = *limit;
    window::Control& box = window_.at(field.index);
    const double value = conversions::leadingNumber(box.text());
    if (value < 0) {
        box.setText("0");
    } else if (value > bound) {
        box.setText(conversions::plainDecimal(bound));
    }
}
