#include "bus/BoardOnBus.h"

#include "board/VirtualBoard.h"
#include "crc/CRCmodule.h"
#include "support/FreshRun.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class BoardOnBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::freshRun();
        simbus::plug(simbus::boardInterface(board, "board"));
        writer = CreateFileA("board", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
        reader = CreateFileA("board", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        overlapped.hEvent = CreateEventA(nullptr, TRUE, TRUE, "");
    }
    void TearDown() override { support::freshRun(); }

    // One command out, its report back; nothing when no answer came in 6 s.
    std::optional<Bytes> exchange(Bytes command) {
        Bytes report{0};
        report.insert(report.end(), command.begin(), command.end());
        DWORD count = 0;
        if (!WriteFile(writer, report.data(), static_cast<DWORD>(report.size()), &count, nullptr)) return {};
        Bytes input(9, 0);
        ReadFile(reader, input.data(), 9, &count, &overlapped);
        if (WaitForSingleObject(overlapped.hEvent, 6000) != WAIT_OBJECT_0) {
            CancelIo(reader);
            return {};
        }
        return input;
    }

    VirtualBoard board{300us};
    HANDLE writer = nullptr;
    HANDLE reader = nullptr;
    OVERLAPPED overlapped{};
};

TEST_F(BoardOnBusTest, LooksLikeTheBoardToTheHidQueries) {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    ASSERT_TRUE(HidD_GetAttributes(writer, &attributes));
    EXPECT_EQ(attributes.VendorID, 0x0461);
    EXPECT_EQ(attributes.ProductID, 0x0020);
    PHIDP_PREPARSED_DATA data = nullptr;
    ASSERT_TRUE(HidD_GetPreparsedData(writer, &data));
    HIDP_CAPS caps{};
    ASSERT_EQ(HidP_GetCaps(data, &caps), HIDP_STATUS_SUCCESS);
    EXPECT_EQ(caps.InputReportByteLength, 9);
    EXPECT_EQ(caps.OutputReportByteLength, 9);
    HidD_FreePreparsedData(data);
}

TEST_F(BoardOnBusTest, AnswersAfterTheBoardsLatencyWithReportIdAndEightBytes) {
    const auto answer = exchange({14, 0x5A, 255, 255, 255, 255, 255, 255});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(simbus::now(), 300us);
    EXPECT_EQ(board.portB(), 0x5A);
    const Bytes expected{0, 14, 0, 0x5A, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(answer->begin(), answer->begin() + 8), expected);
    EXPECT_EQ(CRCmodule::responseCheck(*answer, ""), " CRC OK");
}

TEST_F(BoardOnBusTest, RunsCommandsAtTheBusTime) {
    simbus::advance(250ms);  // pin 0's sine is at its top
    const auto single = exchange({4, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ((*single)[3], 255);

    const auto start = simbus::now();
    const auto series = exchange({12, 0, 100, 0, 200, 0, 0, 0});  // 100 readings 200 us apart
    ASSERT_TRUE(series.has_value());
    EXPECT_EQ(simbus::now() - start, 300us + 100 * 200us);
    for (unsigned i = 0; i < 100; ++i) {
        ASSERT_EQ(board.ram()[i], VirtualBoard::adcReading(0, start + i * 200us)) << "RAM " << i;
    }
}

TEST_F(BoardOnBusTest, ASeriesLongerThanTheTimeOutAnswersLate) {
    // 511 readings 20 ms apart take over ten seconds.
    EXPECT_FALSE(exchange({7, 1, 255, 0, 20, 1, 0, 0}).has_value());
    EXPECT_EQ(simbus::now(), 6000ms);
    EXPECT_EQ(simbus::scheduledAnswers(), 1);
}

}  // namespace
