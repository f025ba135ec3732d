// The window's life: wiring, Load, Unload, the connection monitor and the
// typing limits.
#include "frmMain/frmMain.h"

#include "conversions/conversions.h"
#include "hid/HIDmodule.h"

#include <array>

namespace {

struct Wiring {
    window::ControlName control;
    void (frmMain::*handler)();
};

// The Event column of the window's table: which event of which control runs
// which handler.
constexpr std::array wiring{
    Wiring{"cmdOnce", &frmMain::cmdOnce_Click},
    Wiring{"cmdReadRAMByte", &frmMain::cmdReadRAMByte_Click},
    Wiring{"txtReadRAMByte", &frmMain::txtReadRAMByte_Change},
    Wiring{"cmdWriteRAMByte", &frmMain::cmdWriteRAMByte_Click},
    Wiring{"txtWriteRAMByteValue", &frmMain::txtWriteRAMByteValue_Change},
    Wiring{"txtWriteRAMByte", &frmMain::txtWriteRAMByte_Change},
    Wiring{"cmdReadADCByte", &frmMain::cmdReadADCByte_Click},
    Wiring{"txtReadADCBytePin", &frmMain::txtReadADCBytePin_Change},
    Wiring{"cmdReadRAMData", &frmMain::cmdReadRAMData_Click},
    Wiring{"cmdReadADCnTimes", &frmMain::cmdReadADCnTimes_Click},
    Wiring{"txtReadADCnTimes", &frmMain::txtReadADCnTimes_Change},
    Wiring{"txtReadADCnTimesPin", &frmMain::txtReadADCnTimesPin_Change},
    Wiring{"cmdReadADCnTimesUS", &frmMain::cmdReadADCnTimesUS_Click},
    Wiring{"txtReadADCnTimesUS", &frmMain::txtReadADCnTimesUS_Change},
    Wiring{"txtReadADCnTimesUSPin", &frmMain::txtReadADCnTimesUSPin_Change},
    Wiring{"cmdReadADCnTimesMS", &frmMain::cmdReadADCnTimesMS_Click},
    Wiring{"txtReadADCnTimesMS", &frmMain::txtReadADCnTimesMS_Change},
    Wiring{"txtReadADCnTimesMSPin", &frmMain::txtReadADCnTimesMSPin_Change},
    Wiring{"cmdClearRAM", &frmMain::cmdClearRAM_Click},
    Wiring{"cmdSetRAMByte", &frmMain::cmdSetRAMByte_Click},
    Wiring{"txtSetRAMByte", &frmMain::txtSetRAMByte_Change},
    Wiring{"cmdSetUseCRC", &frmMain::cmdSetUseCRC_Click},
    Wiring{"cmdClearUseCRC", &frmMain::cmdClearUseCRC_Click},
    Wiring{"cmdReadPort", &frmMain::cmdReadPort_Click},
    Wiring{"cmdWritePort", &frmMain::cmdWritePort_Click},
    Wiring{"txtWritePort", &frmMain::txtWritePort_Change},
    Wiring{"cmdDemoWritePortB", &frmMain::cmdDemoWritePortB_Click},
    Wiring{"cmdReadPin", &frmMain::cmdReadPin_Click},
    Wiring{"txtReadPin", &frmMain::txtReadPin_Change},
    Wiring{"cmdWritePin", &frmMain::cmdWritePin_Click},
    Wiring{"txtWritePin", &frmMain::txtWritePin_Change},
    Wiring{"txtWritePinValue", &frmMain::txtWritePinValue_Change},
    Wiring{"timerCheckConnection", &frmMain::timerCheckConnection_Timer},
};

constexpr bool everyEventWired() {
    std::size_t withEvent = 0;
    for (const auto& row : window::controlTable) withEvent += row.event.has_value();
    for (const auto& w : wiring)
        if (!window::controlTable[w.control.index].event) return false;
    return withEvent == wiring.size();
}
static_assert(everyEventWired(), "each control with an event in the table has exactly one handler");

// The typing limits: every field is held within 0 to its bound; a bound of
// 0 here stands for maxRAMAddress, read when the check runs.
struct Limit {
    window::ControlName field;
    int bound;
};
constexpr int ramBound = 0;
constexpr std::array limits{
    Limit{"txtReadRAMByte", ramBound},
    Limit{"txtWriteRAMByteValue", 255},
    Limit{"txtWriteRAMByte", ramBound},
    Limit{"txtReadADCBytePin", 4},
    Limit{"txtReadADCnTimes", ramBound},
    Limit{"txtReadADCnTimesPin", 4},
    Limit{"txtReadADCnTimesUS", ramBound},
    Limit{"txtReadADCnTimesUSPin", 4},
    Limit{"txtReadADCnTimesMS", ramBound},
    Limit{"txtReadADCnTimesMSPin", 4},
    Limit{"txtSetRAMByte", 255},
    Limit{"txtWritePort", 255},
    Limit{"txtReadPin", 7},
    Limit{"txtWritePin", 7},
    Limit{"txtWritePinValue", 1},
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
}

void frmMain::timerCheckConnection_Timer() {
    const bool found = HIDmodule::locateDevice();
    window::Control& status = window_["lblConnect"];
    status.setCaption(found ? "Connected" : "Disconnected");
    status.setTextColour(found ? window::darkGreen : window::darkRed);
}

void frmMain::limitField(window::ControlName field) {
    const Limit* limit = nullptr;
    for (const Limit& l : limits)
        if (l.field.index == field.index) limit = &l;
    if (limit == nullptr) return;
    const int bound = limit->bound == ramBound ? maxRAMAddress : limit->bound;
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
