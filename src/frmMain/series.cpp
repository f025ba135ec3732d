// The two buttons that run a whole series of commands: the RAM dump and the
// port-B demo.
#include "conversions/conversions.h"
#include "frmMain/frmMain.h"
#include "hid/ApiDeclarations.h"

#include <array>
#include <cstddef>

namespace {

// One set bit walking up and back down, then the port filling from bit 0
// upwards and emptying from bit 0 upwards.
constexpr std::array<int, 30> demoPattern{1, 2, 4,  8,  16, 32,  64,  128, 64,  32,  16,  8,   4,   2,   1,
                                          3, 7, 15, 31, 63, 127, 255, 254, 252, 248, 240, 224, 192, 128, 0};

}  // namespace

void frmMain::cmdReadRAMData_Click() {
    resetFields();
    ramDataStored = 0;
    const int last = std::min<int>(maxRAMAddress, static_cast<int>(ramData.size()) - 1);
    for (int address = 0; address <= last; ++address) {
        // The one place the window's events run inside a handler: between two
        // exchanges, never within one.
        if (processEvents) processEvents();
        // Closed meanwhile: the handles are gone and the text has no reader.
        if (window_.isUnloaded()) return;

        const int high = address / 256;
        window_.txtByte(0).setText("2");
        window_.txtByte(1).setText(conversions::spacedDecimal(high));
        window_.txtByte(2).setText(conversions::spacedDecimal(address - 256 * high));
        exchange();
        // Before any answer, or from one too short to hold it, there is no
        // byte 5: the address reads 0.
        ramData[static_cast<std::size_t>(address)] = responseByte(5).value_or(0);
        ramDataStored = static_cast<std::size_t>(address) + 1;
    }

    std::string dump;
    dump.reserve(static_cast<std::size_t>(last + 1) * 5 + 2);  // " 255," a value
    dump += '(';
    for (int address = 0; address <= last; ++address) {
        if (address > 0) dump += ',';
        dump += conversions::spacedDecimal(ramData[static_cast<std::size_t>(address)]);
    }
    dump += ')';
    window_["txtInput"].setText(dump);
}

void frmMain::cmdDemoWritePortB_Click() {
    for (int value : demoPattern) {
        window_["txtWritePort"].setText(conversions::plainDecimal(value));
        cmdWritePort_Click();
        // Closed meanwhile: the program is ending, with no more steps to show.
        if (window_.isUnloaded()) return;
        if (showWindowHeld) showWindowHeld();
        Sleep(100);
    }
}
