// The window's life: wiring, Load, Unload, the connection monitor and the
// typing limits.
#include "frmMain/frmMain.h"

#include "conversions/conversions.h"
#include "frmMain/boardNote.h"
#include "hid/HIDmodule.h"

#include <array>
#include <optional>

namespace {

struct Wiring {
    window::ControlName control;
    void (frmMain::*handler)();
};

// The Event column of the window's table: which event of which control runs
// which handler.
constexpr std::array wiring{
    Wiring{.control = "cmdOnce", .handler = &frmMain::cmdOnce_Click},
    Wiring{.control = "cmdReadRAMByte", .handler = &frmMain::cmdReadRAMByte_Click},
    Wiring{.control = "txtReadRAMByte", .handler = &frmMain::txtReadRAMByte_Change},
    Wiring{.control = "cmdWriteRAMByte", .handler = &frmMain::cmdWriteRAMByte_Click},
    Wiring{.control = "txtWriteRAMByteValue", .handler = &frmMain::txtWriteRAMByteValue_Change},
    Wiring{.control = "txtWriteRAMByte", .handler = &frmMain::txtWriteRAMByte_Change},
    Wiring{.control = "cmdReadADCByte", .handler = &frmMain::cmdReadADCByte_Click},
    Wiring{.control = "txtReadADCBytePin", .handler = &frmMain::txtReadADCBytePin_Change},
    Wiring{.control = "cmdReadRAMData", .handler = &frmMain::cmdReadRAMData_Click},
    Wiring{.control = "cmdReadADCnTimes", .handler = &frmMain::cmdReadADCnTimes_Click},
    Wiring{.control = "txtReadADCnTimes", .handler = &frmMain::txtReadADCnTimes_Change},
    Wiring{.control = "txtReadADCnTimesPin", .handler = &frmMain::txtReadADCnTimesPin_Change},
    Wiring{.control = "cmdReadADCnTimesUS", .handler = &frmMain::cmdReadADCnTimesUS_Click},
    Wiring{.control = "txtReadADCnTimesUS", .handler = &frmMain::txtReadADCnTimesUS_Change},
    Wiring{.control = "txtReadADCnTimesUSPin", .handler = &frmMain::txtReadADCnTimesUSPin_Change},
    Wiring{.control = "cmdReadADCnTimesMS", .handler = &frmMain::cmdReadADCnTimesMS_Click},
    Wiring{.control = "txtReadADCnTimesMS", .handler = &frmMain::txtReadADCnTimesMS_Change},
    Wiring{.control = "txtReadADCnTimesMSPin", .handler = &frmMain::txtReadADCnTimesMSPin_Change},
    Wiring{.control = "cmdClearRAM", .handler = &frmMain::cmdClearRAM_Click},
    Wiring{.control = "cmdSetRAMByte", .handler = &frmMain::cmdSetRAMByte_Click},
    Wiring{.control = "txtSetRAMByte", .handler = &frmMain::txtSetRAMByte_Change},
    Wiring{.control = "cmdSetUseCRC", .handler = &frmMain::cmdSetUseCRC_Click},
    Wiring{.control = "cmdClearUseCRC", .handler = &frmMain::cmdClearUseCRC_Click},
    Wiring{.control = "cmdReadPort", .handler = &frmMain::cmdReadPort_Click},
    Wiring{.control = "cmdWritePort", .handler = &frmMain::cmdWritePort_Click},
    Wiring{.control = "txtWritePort", .handler = &frmMain::txtWritePort_Change},
    Wiring{.control = "cmdDemoWritePortB", .handler = &frmMain::cmdDemoWritePortB_Click},
    Wiring{.control = "cmdReadPin", .handler = &frmMain::cmdReadPin_Click},
    Wiring{.control = "txtReadPin", .handler = &frmMain::txtReadPin_Change},
    Wiring{.control = "cmdWritePin", .handler = &frmMain::cmdWritePin_Click},
    Wiring{.control = "txtWritePin", .handler = &frmMain::txtWritePin_Change},
    Wiring{.control = "txtWritePinValue", .handler = &frmMain::txtWritePinValue_Change},
    Wiring{.control = "timerCheckConnection", .handler = &frmMain::timerCheckConnection_Timer},
};

constexpr bool everyEventWired() {
    std::size_t withEvent = 0;
    for (const auto& row : window::controlTable) withEvent += row.event.has_value();
    for (const auto& w : wiring)
        if (!window::controlTable[w.control.index].event) return false;
    return withEvent == wiring.size();
}
static_assert(everyEventWired(), "each control with an event in the table has exactly one handler");

// The typing limits: every field is held within 0 to its bound.
struct Limit {
    window::ControlName field;
    std::optional<int> bound;  // none: the board's last RAM address, maxRAMAddress, read when the check runs
};
constexpr std::optional<int> lastRAMAddress = std::nullopt;
constexpr std::array limits{
    Limit{.field = "txtReadRAMByte", .bound = lastRAMAddress},
    Limit{.field = "txtWriteRAMByteValue", .bound = 255},
    Limit{.field = "txtWriteRAMByte", .bound = lastRAMAddress},
    Limit{.field = "txtReadADCBytePin", .bound = 4},
    Limit{.field = "txtReadADCnTimes", .bound = lastRAMAddress},
    Limit{.field = "txtReadADCnTimesPin", .bound = 4},
    Limit{.field = "txtReadADCnTimesUS", .bound = lastRAMAddress},
    Limit{.field = "txtReadADCnTimesUSPin", .bound = 4},
    Limit{.field = "txtReadADCnTimesMS", .bound = lastRAMAddress},
    Limit{.field = "txtReadADCnTimesMSPin", .bound = 4},
    Limit{.field = "txtSetRAMByte", .bound = 255},
    Limit{.field = "txtWritePort", .bound = 255},
    Limit{.field = "txtReadPin", .bound = 7},
    Limit{.field = "txtWritePin", .bound = 7},
    Limit{.field = "txtWritePinValue", .bound = 1},
};

}  // namespace

frmMain::frmMain() {
    for (const Wiring& w : wiring) {
        auto handler = w.handler;
        window_.setHandler(w.control.index, [this, handler] { (this->*handler)(); });
    }
    window_.setFormHandlers([this] { Form_Load(); }, [this] { Form_Unload(); });
}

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
    window::Control& status = window_["lblConnect"];
    status.setCaption(found ? "Connected" : "Disconnected");
    status.setTextColour(found ? window::darkGreen : window::darkRed);
    // A board that is plugged in but cannot be used shows "Disconnected" as
    // no board does; the tooltip tells why.
    const auto& failure = HIDmodule::boardFailure;
    status.setToolTip(!found && failure ? unusableBoardNote(*failure) : std::string());
}

std::optional<int> frmMain::limitOf(window::ControlName field) const {
    for (const Limit& l : limits)
        if (l.field.index == field.index) return l.bound.value_or(maxRAMAddress);
    return std::nullopt;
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

void frmMain::txtReadRAMByte_Change() { limitField("txtReadRAMByte"); }
void frmMain::txtWriteRAMByteValue_Change() { limitField("txtWriteRAMByteValue"); }
void frmMain::txtWriteRAMByte_Change() { limitField("txtWriteRAMByte"); }
void frmMain::txtReadADCBytePin_Change() { limitField("txtReadADCBytePin"); }
void frmMain::txtReadADCnTimes_Change() { limitField("txtReadADCnTimes"); }
void frmMain::txtReadADCnTimesPin_Change() { limitField("txtReadADCnTimesPin"); }
void frmMain::txtReadADCnTimesUS_Change() { limitField("txtReadADCnTimesUS"); }
void frmMain::txtReadADCnTimesUSPin_Change() { limitField("txtReadADCnTimesUSPin"); }
void frmMain::txtReadADCnTimesMS_Change() { limitField("txtReadADCnTimesMS"); }
void frmMain::txtReadADCnTimesMSPin_Change() { limitField("txtReadADCnTimesMSPin"); }
void frmMain::txtSetRAMByte_Change() { limitField("txtSetRAMByte"); }
void frmMain::txtWritePort_Change() { limitField("txtWritePort"); }
void frmMain::txtReadPin_Change() { limitField("txtReadPin"); }
void frmMain::txtWritePin_Change() { limitField("txtWritePin"); }
void frmMain::txtWritePinValue_Change() { limitField("txtWritePinValue"); }
