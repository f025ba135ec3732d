#include "crc/CRCmodule.h"
#include "frmMain/sessionRecord.h"
#include "support/ConsoleFixture.h"

#include <chrono>
#include <functional>

namespace {

using Bytes = std::vector<std::uint8_t>;

class ExchangeTest : public support::ConsoleTest {};

TEST_F(ExchangeTest, DefaultSendFieldsGoOutAsReportIdZeroAndEightTimes255) {
    ui().click("cmdOnce");
    const auto writes = simbus::calls("WriteFile");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].args.at(1), "00 FF FF FF FF FF FF FF FF");
    // The board does not know code 255: status 1, and a CRC while its flag is on.
    const std::string& line = field("lblReadData").caption();
    EXPECT_EQ(line.substr(0, 8), " 255, 1,");
    EXPECT_TRUE(line.ends_with(" CRC OK")) << line;
}

TEST_F(ExchangeTest, EachSendFieldIsReadAsItsLeadingNumberRoundedAndKeepsItsText) {
    const std::vector<std::string> texts{" 12", "12abc", "abc", "", "2.5", "3.5", "254.5", "-0.5"};
    for (int k = 0; k < 8; ++k) ui().type(ui().txtByte(k).index(), texts[static_cast<std::size_t>(k)]);
    ui().click("cmdOnce");
    ASSERT_EQ(sentCommands(), (std::vector<Bytes>{{12, 12, 0, 0, 2, 4, 254, 0}}));
    EXPECT_EQ(sendFieldTexts(), texts);
    EXPECT_EQ((std::vector<std::uint8_t>(commandBytes.begin(), commandBytes.begin() + 8)),
              (Bytes{12, 12, 0, 0, 2, 4, 254, 0}));
}

TEST_F(ExchangeTest, TheReadDataLineShowsTheEightResponseBytesAndOneVerdict) {
    Bytes answer{14, 37, 255, 255, 255, 255, 255, 255};
    useScriptedBoard(answer);
    ui().click("cmdOnce");
    EXPECT_EQ(field("lblReadData").caption(), " 14, 37, 255, 255, 255, 255, 255, 255 CRC BAD");
    ui().click("cmdOnce");
    EXPECT_EQ(field("lblReadData").caption(), " 14, 37, 255, 255, 255, 255, 255, 255 CRC BAD");
    form->useCRC = false;
    ui().click("cmdOnce");
    EXPECT_EQ(field("lblReadData").caption(), " 14, 37, 255, 255, 255, 255, 255, 255");

    Bytes report{0, 14, 37, 255, 255, 255, 255, 255, 0};
    answer.back() = CRCmodule::responseCrc(report);
    useScriptedBoard(answer);
    ui().click("cmdOnce");
    EXPECT_EQ(field("lblReadData").caption(),
              " 14, 37, 255, 255, 255, 255, 255, " + std::to_string(answer.back()) + " CRC OK");
}

TEST_F(ExchangeTest, WithTheBoardAbsentNothingIsSentAndNothingChanges) {
    ui().click("cmdOnce");
    const std::string line = field("lblReadData").caption();
    const std::array<std::uint8_t, 32> bytesBefore = commandBytes;
    unplugBoard();
    ui().tick("timerCheckConnection");  // the search finds it gone
    simbus::clearLog();
    ui().type(ui().txtByte(0).index(), "13");
    ui().click("cmdOnce");
    EXPECT_TRUE(simbus::calls("WriteFile").empty());
    EXPECT_FALSE(simbus::calls("SetupDiGetClassDevsA").empty()) << "the board was looked for";
    EXPECT_EQ(field("lblReadData").caption(), line);
    EXPECT_EQ(commandBytes, bytesBefore);
    EXPECT_EQ(ui().txtByte(0).text(), "13");
}

// A read that gets no answer is no success: the line says so instead of
// giving a CRC verdict on zeros that no board sent.
TEST_F(ExchangeTest, ATransferWithoutAnswerShowsZerosAndNoAnswer) {
    for (const bool crc : {true, false}) {
        useScriptedBoard(std::nullopt);
        form->useCRC = crc;
        const auto before = simbus::now();
        ui().click("cmdOnce");
        EXPECT_EQ(field("lblReadData").caption(), " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER") << "useCRC " << crc;
        EXPECT_GE(simbus::now() - before, std::chrono::milliseconds(6000));
        EXPECT_FALSE(HIDmodule::deviceDetected);
        EXPECT_EQ(simbus::openDeviceHandles(), 0);
    }
    // The next exchange looks for the board again.
    simbus::clearLog();
    ui().click("cmdOnce");
    EXPECT_EQ(simbus::calls("WriteFile").size(), 1u);
}

// Every way an exchange can end, each on a fresh run of the console with
// port B at 165: what "Read Port" shows, what the transport keeps, how long
// the exchange took, and that the next command, a monitor tick and two
// seconds later, shows its own answer and no answer of an earlier one.
TEST_F(ExchangeTest, EachOutcomeShowsOnlyWhatThisReadDelivered) {
    using namespace std::chrono_literals;
    using std::chrono::milliseconds;
    const std::string zeros = " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER";
    const std::string portAnswer = " 13, 0, 165, 0, 0, 0, 0, 217 CRC OK";
    struct Outcome {
        const char* name;
        bool firstOfRun;                // no exchange before this one
        std::function<void()> arrange;  // just before the click
        std::string line;
        bool detected;
        int handles;
        milliseconds took;
    };
    const auto unplugAtTheWrite = [this] { simbus::onWrite([this](simbus::InterfaceId) { unplugBoard(); }); };
    const Outcome outcomes[] = {
        {"answered", false, [] {}, portAnswer, true, 2, 0ms},
        {"answered 7 s late", false, [this] { board->setAnswerLatency(7s); }, zeros, false, 0, 6000ms},
        {"unplugged during the read", false,
         [this] {
             board->setAnswerLatency(2s);
             simbus::schedule(simbus::now() + 1s, [this] { unplugBoard(); });
         },
         zeros, false, 0, 1000ms},
        {"read not started", false, unplugAtTheWrite, zeros, false, 0, 0ms},
        {"failed wait before the answer", false,
         [this] {
             board->setAnswerLatency(2s);
             simbus::failCall(simbus::Function::WaitForSingleObject);
         },
         zeros, false, 2, 0ms},
        {"failed wait after the answer", false,
         [] { simbus::failCall(simbus::Function::WaitForSingleObject); }, portAnswer, false, 2, 0ms},
        {"read not started on the first exchange of a run", true, unplugAtTheWrite, zeros, false, 0, 0ms},
    };
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.name);
        restart();
        board->setPortB(165);
        board->ram()[12] = 77;
        ui().tick("timerCheckConnection");
        if (!o.firstOfRun) ui().click("cmdOnce");
        o.arrange();
        const auto start = simbus::now();

        ui().click("cmdReadPort");

        EXPECT_EQ(field("lblReadData").caption(), o.line);
        EXPECT_EQ(HIDmodule::deviceDetected, o.detected);
        EXPECT_EQ(simbus::openDeviceHandles(), o.handles);
        EXPECT_EQ(simbus::now() - start, o.took);
        // The record's time of the answer is the transport's wait, on the
        // platform's clock (here the bus's virtual one).
        EXPECT_EQ(form->record().newest().exchange.took, o.took);

        simbus::onWrite(nullptr);
        board->setAnswerLatency(0s);
        if (!simbus::isPlugged(boardId)) plugBoard();
        ui().tick("timerCheckConnection");
        simbus::advance(2s);
        ui().type("txtReadRAMByte", "12");
        ui().click("cmdReadRAMByte");
        const std::string next = field("lblReadData").caption();
        EXPECT_TRUE(next.starts_with(" 2, 0,") && next.ends_with(" CRC OK")) << next;
        EXPECT_EQ(field("txtReadRAMByteValue").text(), "77");
        EXPECT_TRUE(HIDmodule::deviceDetected);
        EXPECT_EQ(simbus::openDeviceHandles(), 2);
    }
}

TEST_F(ExchangeTest, ASendFieldThatIsNoByteIsMarkedAndNothingIsSent) {
    struct Case {
        std::string text;
        std::string note;
    };
    const std::vector<Case> cases{
        {"256", "256 is not a byte (0 to 255)"},        {"-1", "-1 is not a byte (0 to 255)"},
        {"255.5", "255.5 is not a byte (0 to 255)"},    {"300abc", "300 is not a byte (0 to 255)"},
        {"1e999", "infinity is not a byte (0 to 255)"},
    };
    ui().click("cmdOnce");
    const std::string line = field("lblReadData").caption();
    const std::array<std::uint8_t, 32> bytesBefore = commandBytes;
    for (const Case& c : cases) {
        simbus::clearLog();
        window::Control& byte5 = ui().txtByte(5);
        ui().type(byte5.index(), c.text);
        ui().click("cmdOnce");
        EXPECT_TRUE(simbus::calls("WriteFile").empty()) << c.text;
        EXPECT_EQ(field("lblReadData").caption(), line) << c.text;
        EXPECT_EQ(byte5.errorNote(), c.note) << c.text;
        EXPECT_EQ(byte5.textColour(), window::darkRed) << c.text;
        EXPECT_EQ(byte5.text(), c.text);
        EXPECT_EQ(commandBytes, bytesBefore) << c.text;
        ui().type(byte5.index(), "255");
        EXPECT_EQ(byte5.errorNote(), "") << c.text;
        EXPECT_FALSE(byte5.textColour().has_value()) << c.text;
    }
}

TEST_F(ExchangeTest, EveryFieldThatCannotBeSentIsMarkedAndTheNextSendClearsAllMarks) {
    ui().type(ui().txtByte(1).index(), "256");
    ui().type(ui().txtByte(6).index(), "-2");
    ui().type("txtReadRAMByte", "");
    ui().click("cmdReadRAMByte");  // the address is no number
    EXPECT_FALSE(field("txtReadRAMByte").errorNote().empty());
    ui().click("cmdOnce");
    EXPECT_FALSE(ui().txtByte(1).errorNote().empty());
    EXPECT_FALSE(ui().txtByte(6).errorNote().empty());
    EXPECT_TRUE(simbus::calls("WriteFile").empty());

    ui().type(ui().txtByte(1).index(), "1");
    EXPECT_EQ(ui().txtByte(1).errorNote(), "");
    ui().type(ui().txtByte(6).index(), "6");
    ui().click("cmdOnce");
    EXPECT_EQ(simbus::calls("WriteFile").size(), 1u);
    for (std::size_t i = 0; i < ui().size(); ++i) EXPECT_EQ(ui().at(i).errorNote(), "") << ui().at(i).name();
    EXPECT_FALSE(field("txtReadRAMByte").textColour().has_value());
}

// Short input reports: the line shows what the report holds and nothing
// that it does not.
TEST_F(ExchangeTest, AShortInputReportShowsOnlyTheBytesItHolds) {
    useScriptedBoard(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 5);
    ui().click("cmdOnce");
    EXPECT_EQ(field("lblReadData").caption(), " 1, 2, 3, 4 CRC BAD");
    form->useCRC = false;
    ui().click("cmdOnce");
    EXPECT_EQ(field("lblReadData").caption(), " 1, 2, 3, 4");

    field("txtReadRAMByteValue").setText("42");
    ui().click("cmdReadRAMByte");  // byte 5 is missing
    EXPECT_EQ(field("txtReadRAMByteValue").text(), "42");
    ui().click("cmdReadPin");  // byte 4 is there
    EXPECT_EQ(field("txtReadPinValue").text(), "4");
}

// What a face that reports exchanges is handed: the transfer, the bytes
// sent and received and the verdict as values, the same that the read-data
// line shows in words.
TEST_F(ExchangeTest, EachExchangeIsHandedOnAsValuesThatTheReadDataLineShows) {
    using Transfer = frmMain::Transfer;
    using Verdict = CRCmodule::Verdict;
    const Bytes answered{14, 37, 255, 255, 255, 255, 255, 255};
    Bytes checked = answered;
    checked.back() = CRCmodule::responseCrc(Bytes{0, 14, 37, 255, 255, 255, 255, 255});
    struct Case {
        std::string_view name;
        std::optional<Bytes> answer;  // the scripted board's; none: silent
        USHORT inputReportLength;
        bool crc;
        std::string_view byte0;  // typed into txtByte(0)
        Transfer transfer;
        Verdict verdict;
        Bytes received;
        std::string line;
    };
    const std::vector<Case> cases{
        {"CRC OK", checked, 9, true, "13", Transfer::answered, Verdict::crcOk, checked,
         " 14, 37, 255, 255, 255, 255, 255, " + std::to_string(checked.back()) + " CRC OK"},
        {"CRC BAD", answered, 9, true, "13", Transfer::answered, Verdict::crcBad, answered,
         " 14, 37, 255, 255, 255, 255, 255, 255 CRC BAD"},
        {"no CRC", answered, 9, false, "13", Transfer::answered, Verdict::none, answered,
         " 14, 37, 255, 255, 255, 255, 255, 255"},
        {"a short report",
         answered,
         5,
         true,
         "13",
         Transfer::answered,
         Verdict::crcBad,
         {14, 37, 255, 255},
         " 14, 37, 255, 255 CRC BAD"},
        {"no answer", std::nullopt, 9, true, "13", Transfer::noAnswer, Verdict::noAnswer, Bytes(8, 0),
         " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER"},
        {"refused", answered, 9, true, "300", Transfer::refused, Verdict::none, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        useScriptedBoard(c.answer, c.inputReportLength);
        std::vector<frmMain::Exchange> handed;
        form->exchanged = [&handed](const frmMain::Exchange& exchange) { handed.push_back(exchange); };
        form->useCRC = c.crc;
        ui().type(ui().txtByte(0).index(), std::string(c.byte0));
        ui().click("cmdOnce");
        ASSERT_EQ(handed.size(), 1u);
        const frmMain::Exchange& exchange = handed.front();
        EXPECT_EQ(exchange.transfer, c.transfer);
        EXPECT_EQ(exchange.verdict, c.verdict);
        const auto received = exchange.receivedBytes();
        EXPECT_EQ(Bytes(received.begin(), received.end()), c.received);
        EXPECT_EQ(field("lblReadData").caption(), c.line);
        if (exchange.wasSent()) {
            EXPECT_EQ(Bytes(exchange.sent.begin(), exchange.sent.end()),
                      (Bytes{13, 255, 255, 255, 255, 255, 255, 255}));
            EXPECT_TRUE(std::equal(exchange.sent.begin(), exchange.sent.end(), commandBytes.begin()));
        }
    }

    // Without a board nothing is sent, and the value says so.
    restart(false);
    std::optional<frmMain::Exchange> absent;
    form->exchanged = [&absent](const frmMain::Exchange& exchange) { absent = exchange; };
    ui().click("cmdOnce");
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->transfer, Transfer::notFound);
    EXPECT_FALSE(absent->wasSent());
    EXPECT_TRUE(absent->receivedBytes().empty());
}

}  // namespace
