// No exchange and no click of the console allocates on the heap: its own
// program, in which every allocation is counted, running the console on the
// Linux layer against two FIFOs in place of the board's node (the commands
// go out on one, the answers come in on the other, each made beforehand by
// the virtual board).
#include "board/VirtualBoard.h"
#include "frmMain/frmMain.h"
#include "frmMain/sessionRecord.h"
#include "hid/HIDmodule.h"
#include "support/RamReadCommand.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

bool counting = false;
long allocations = 0;

void* allocate(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Command = std::array<std::uint8_t, 8>;

// The board's node as two FIFOs: the console writes its reports into one and
// reads the answers placed into the other.
class FifoBoard {
public:
    FifoBoard() {
        char pattern[] = "/tmp/velmora-alloc.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        dir_ = pattern;
        ::mkfifo((dir_ + "/out").c_str(), 0600);
        ::mkfifo((dir_ + "/in").c_str(), 0600);
        // The console's write end opens only once a reader is there.
        commands_ = ::open((dir_ + "/out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~FifoBoard() {
        ::close(commands_);
        ::close(answers_);
        ::unlink((dir_ + "/out").c_str());
        ::unlink((dir_ + "/in").c_str());
        ::rmdir(dir_.c_str());
    }
    FifoBoard(const FifoBoard&) = delete;
    FifoBoard& operator=(const FifoBoard&) = delete;

    // The transport's state as a search leaves it with the board found.
    void attach() {
        using namespace HIDmodule;
        HIDHandle =
            CreateFileA((dir_ + "/out").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ReadHandle = CreateFileA((dir_ + "/in").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED, nullptr);
        answers_ = ::open((dir_ + "/in").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        hidCaps = {};
        hidCaps.InputReportByteLength = 9;
        hidCaps.OutputReportByteLength = 9;
        prepareOverlappedRead();
        deviceDetected = true;
    }

    // The virtual board's answer to `command`, placed for the console's next
    // read.
    void willAnswer(const Command& command) {
        const VirtualBoard::Reply reply = board.handle(command, VirtualBoard::Microseconds{0});
        std::array<std::uint8_t, 9> report{};
        std::copy(reply.bytes.begin(), reply.bytes.end(), report.begin() + 1);
        ASSERT_EQ(::write(answers_, report.data(), report.size()), 9);
    }
    // The commands the console wrote since the last call.
    std::vector<Command> written() {
        std::vector<Command> commands;
        std::array<std::uint8_t, 9> report{};
        while (::read(commands_, report.data(), report.size()) == 9) {
            EXPECT_EQ(report[0], 0) << "report ID";
            Command c{};
            std::copy(report.begin() + 1, report.end(), c.begin());
            commands.push_back(c);
        }
        return commands;
    }

    VirtualBoard board;

private:
    std::string dir_;
    int commands_ = -1;
    int answers_ = -1;
};

class NoAllocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        HIDmodule::resetModuleState();
        form.model().load();
        fifo.attach();
    }
    void TearDown() override {
        form.model().unload();
        HIDmodule::resetModuleState();
    }

    // The allocations `act` makes.
    static long allocationsOf(const std::function<void()>& act) {
        allocations = 0;
        counting = true;
        act();
        counting = false;
        return allocations;
    }

    FifoBoard fifo;
    frmMain form;
};

constexpr auto readRamByte = support::ramReadCommand;

TEST_F(NoAllocationTest, NoExchangeAndNoClickAllocates) {
    window::WindowModel& ui = form.model();
    struct Path {
        const char* name;
        std::function<void(int)> arrange;  // before the counted act, for its i-th time
        std::function<void()> act;
        std::function<Command(int)> command;
    };
    const Path paths[] = {
        {"exchangeReports",
         [](int i) {
             const Command c = readRamByte(i);
             std::copy(c.begin(), c.end(), commandBytes.begin());
         },
         [] { EXPECT_TRUE(HIDmodule::exchangeReports()); }, [](int i) { return readRamByte(i); }},
        {"a click of \"Read/Write\"",
         [&](int i) {
             ui.type(ui.txtByte(0).index(), "2");
             ui.type(ui.txtByte(1).index(), i < 256 ? "0" : "1");
             ui.type(ui.txtByte(2).index(), std::to_string(i % 256));
         },
         [&] { ui.click("cmdOnce"); }, [](int i) { return readRamByte(i); }},
        {"a click of \"Read RAM Byte\"", [&](int i) { ui.type("txtReadRAMByte", std::to_string(i)); },
         [&] { ui.click("cmdReadRAMByte"); }, [](int i) { return readRamByte(i); }},
        {"a click of \"Write Port B\"", [&](int i) { ui.type("txtWritePort", std::to_string(i % 256)); },
         [&] { ui.click("cmdWritePort"); },
         [](int i) { return Command{14, static_cast<std::uint8_t>(i % 256), 255, 255, 255, 255, 255, 255}; }},
    };
    for (std::size_t a = 0; a < 512; ++a) fifo.board.ram()[a] = static_cast<std::uint8_t>(a * 7);
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        // From short answers to long ones and back: every line fits the room
        // the first one had.
        for (const int i : {0, 5, 99, 255, 300, 511, 7}) {
            path.arrange(i);
            fifo.willAnswer(path.command(i));
            EXPECT_EQ(allocationsOf(path.act), 0) << "the " << i << "th time";
            EXPECT_EQ(fifo.written(), std::vector<Command>{path.command(i)});
        }
    }
    EXPECT_TRUE(ui["lblReadData"].caption().ends_with(" CRC OK")) << ui["lblReadData"].caption();
    EXPECT_EQ(ui["txtReadRAMByteValue"].text(), std::to_string(static_cast<std::uint8_t>(7 * 7)));
}

// A soak: the record's room is taken when the window is made, so that a run
// past its capacity, where each exchange takes the oldest's place, allocates
// nothing, and its memory stays as it was once the ring was full.
TEST_F(NoAllocationTest, ASoakPastTheRecordsCapacityAllocatesNothing) {
    window::WindowModel& ui = form.model();
    ui.type(ui.txtByte(0).index(), "2");
    ui.type(ui.txtByte(1).index(), "1");
    ui.type(ui.txtByte(2).index(), "44");
    const Command command = readRamByte(300);
    fifo.board.ram()[300] = 77;
    const std::size_t capacity = form.record().capacity();
    // In batches that the FIFOs hold, the answers placed before them.
    constexpr std::size_t batch = 1000;
    const std::size_t total = capacity + 3 * batch;
    long allocated = 0;
    for (std::size_t done = 0; done < total; done += batch) {
        for (std::size_t i = 0; i < batch; ++i) fifo.willAnswer(command);
        allocated += allocationsOf([&] {
            for (std::size_t i = 0; i < batch; ++i) ui.click("cmdOnce");
        });
        ASSERT_EQ(fifo.written(), std::vector<Command>(batch, command)) << "after " << done;
    }
    EXPECT_EQ(allocated, 0);
    const SessionRecord& record = form.record();
    EXPECT_EQ(record.size(), capacity);
    EXPECT_EQ(record.added(), total);
    for (const SessionRecord::Entry* entry : {&record[0], &record.newest()}) {
        EXPECT_EQ(entry->exchange.transfer, frmMain::Transfer::answered);
        EXPECT_EQ(entry->exchange.sent, command);
        EXPECT_EQ(entry->exchange.received[4], 77);
    }
    EXPECT_TRUE(ui["lblReadData"].caption().ends_with(" CRC OK")) << ui["lblReadData"].caption();
}

// The record's ring, full, with exchanges on boards it knows: keeping one
// allocates nothing, whichever board it was on.
TEST(SessionRecordAllocationTest, AFullRingKeepsExchangesOnKnownBoardsWithoutAllocating) {
    SessionRecord record(4);
    frmMain::Exchange answered{.transfer = frmMain::Transfer::answered};
    const std::string boards[] = {"/dev/hidraw1", "/dev/hidraw-with-a-name-longer-than-a-short-string"};
    for (const std::string& board : boards) record.add(answered, board);
    allocations = 0;
    counting = true;
    for (std::uint8_t k = 0; k < 10; ++k) {
        answered.sent[0] = k;
        record.add(answered, boards[k % 2]);
    }
    record.add({.transfer = frmMain::Transfer::notFound}, "");
    counting = false;
    EXPECT_EQ(allocations, 0);
    ASSERT_EQ(record.size(), 4u);
    EXPECT_EQ(record[0].exchange.sent[0], 7);
    EXPECT_EQ(record.board(record[0]), boards[1]);
    EXPECT_EQ(record.board(record[2]), boards[1]);
    EXPECT_EQ(record.board(record[1]), boards[0]);
    EXPECT_EQ(record.board(record[3]), "");
}

// A keystroke's text is copied into the room its field has: once a field
// has held a text as long, typing allocates nothing, in a field with a
// typing limit too.
TEST_F(NoAllocationTest, TypingIntoAFieldWithRoomForTheTextAllocatesNothing) {
    window::WindowModel& ui = form.model();
    struct Case {
        const char* field;
        std::string roomFor;  // typed first, not counted
        std::string typed;
    };
    const Case cases[] = {
        {"txtByte(3)", std::string(40, '1'), std::string(40, '2')},
        {"txtInput", std::string(300, 'x'), "(" + std::string(200, '7') + ")"},
        {"txtReadADCnTimesUSValue", std::string(32, '5'), std::string(20, '6') + " and then some"},
        {"txtWritePort", "12", "255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        window::Control& field = *ui.find(c.field);
        ui.type(field.index(), c.roomFor);
        EXPECT_EQ(allocationsOf([&] { ui.type(field.index(), c.typed); }), 0);
        EXPECT_EQ(field.text(), c.typed);
    }
}

// The dump allocates, only for its text: so the count counts.
TEST_F(NoAllocationTest, TheDumpAllocatesOnlyForItsText) {
    std::vector<Command> dumped;
    for (int a = 0; a < 512; ++a) {
        dumped.push_back(readRamByte(a));
        fifo.willAnswer(dumped.back());
    }
    EXPECT_LE(allocationsOf([&] { form.model().click("cmdReadRAMData"); }), 2)
        << "the text, and the room of the box that shows it";
    EXPECT_EQ(fifo.written(), dumped);
    EXPECT_EQ(form.model()["txtInput"].text().size(), 2 + 512 * 2 + 511);
}

}  // namespace
