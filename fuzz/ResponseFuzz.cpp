// The console's handling of an answer of any length, 0 to 64 bytes: the
// board's interface reports an input report of one byte (the report ID) more
// than the answer and answers every command with the fuzz input. A click of
// "Read Port B" then shows what there is of response bytes 1 to 8, the
// verdict on it that the virtual board's own CRC-8 agrees with, and response
// byte 3 in its result field when there is one.
#include "FuzzCheck.h"
#include "board/VirtualBoard.h"
#include "bus/SimulatedBus.h"
#include "conversions/conversions.h"
#include "frmMain/frmMain.h"
#include "hid/HIDmodule.h"
#include "support/FreshRun.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr std::size_t longestAnswer = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> answer(data, data + std::min(size, longestAnswer));
    const std::string input(answer.begin(), answer.end());

    support::freshRun(simbus::Clock::virtualClock, support::BusLog::off);
    simbus::InterfaceSettings board;
    board.path = "\\\\?\\hid#vid_0461&pid_0020#fuzz";
    board.vendorID = HIDmodule::boardVendorID;
    board.productID = HIDmodule::boardProductID;
    board.inputReportLength = static_cast<USHORT>(answer.size() + 1);
    board.responder = [&answer](std::span<const std::uint8_t>) {
        return std::optional<simbus::Answer>(simbus::Answer{answer, {}});
    };
    simbus::plug(board);

    {
        frmMain form;
        window::WindowModel& ui = form.model();
        ui.load();
        ui["txtReadPort"].setText("untouched");
        ui.click("cmdReadPort");

        std::string expected;
        for (std::size_t k = 0; k < std::min<std::size_t>(answer.size(), 8); ++k)
            expected += (k > 0 ? "," : "") + conversions::spacedDecimal(answer[k]);
        const bool crcOk = answer.size() >= 8 && VirtualBoard::crc8(std::span{answer}.first(7)) == answer[7];
        expected += crcOk ? " CRC OK" : " CRC BAD";
        fuzz::check(ui["lblReadData"].caption() == expected,
                    "the read-data line shows the answer and its verdict", input);
        fuzz::check(ui["txtReadPort"].text() == (answer.size() >= 3 ? conversions::plainDecimal(answer[2])
                                                                    : std::string("untouched")),
                    "the result field shows response byte 3, or stays when there is none", input);
        fuzz::check(HIDmodule::deviceDetected && simbus::openDeviceHandles() == 2, "the board stays open",
                    input);
        ui.unload();
    }
    fuzz::check(simbus::openDeviceHandles() == 0, "the unload closes both handles", input);
    return 0;
}
