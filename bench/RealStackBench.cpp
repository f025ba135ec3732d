// The console on the kernel's HID stack against velmora-board on /dev/uhid,
// side by side with the bare system calls and with hidapi (hidraw backend):
// - one exchange: write() + poll() + read() on the node; hid_write() +
//   hid_read_timeout(); HIDmodule::exchangeReports(); a "Read/Write" click
//   through frmMain and through the Qt view;
// - the RAM dump, 512 exchanges, the same ways;
// - the search with 1, 16 and 64 hidraw devices present, the board last:
//   listing /sys/class/hidraw and opening each node for HIDIOCGRAWINFO;
//   hid_enumerate(); HIDmodule::locateDevice();
// - the status through the Qt view: from a uhid device's creation to
//   "Connected" and from its destruction to "Disconnected".
// The ways of each figure take turns round by round, in a rotating order, so
// that drift of the machine falls on all of them alike; each figure is the
// median over the rounds of its ratio to the bare calls of the same round.
// Every answer is checked; a wrong one ends the run with exit code 1.
//
// With --usb, the exchange and the dump alone, against velmora-gadget
// ($VELMORA_GADGET) as a USB device on dummy_hcd, the rows named apart.
// With --usbip, the same on that USB device exported by usbipd and attached
// again over 127.0.0.1 through vhci_hcd (the usbip tools in /usr/sbin).
//
// Needs /dev/uhid and root (tests/vm/run-in-vm provides both) and
// $VELMORA_BOARD naming the velmora-board program. Prints a Markdown table.
#include "crc/CRCmodule.h"
#include "frmMain/frmMain.h"
#include "hid/HIDmodule.h"
#include "support/ChildProgram.h"
#include "support/KernelHidStack.h"
#include "support/RamReadCommand.h"
#include "support/UsbIp.h"
#include "view/qt/ConsoleView.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <hidapi/hidapi.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/hidraw.h>
#include <linux/netlink.h>
#include <linux/uhid.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr std::uint16_t boardVendor = HIDmodule::boardVendorID;
constexpr std::uint16_t boardProduct = HIDmodule::boardProductID;
constexpr int ramSize = 512;
constexpr int exchangeRounds = 101;
constexpr int exchangesPerTurn = 10;
constexpr int dumpRounds = 21;
constexpr int searchRounds = 9;
constexpr int plugRounds = 9;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "velmora_bench_realstack: %s\n", why.c_str());
    std::exit(1);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// --- the devices -------------------------------------------------------------

// A HID device of another vendor on /dev/uhid, for the search to pass over;
// bound to its driver once this returns.
std::unique_ptr<support::UhidDevice> otherDevice(std::uint16_t product) {
    auto device = std::make_unique<support::UhidDevice>(0x1234, product, support::unnumberedDescriptor,
                                                        "another HID device");
    if (!device->created()) die("cannot create a uhid device");
    return device;
}

// velmora-board (or, with usb, velmora-gadget) as a child process, plugged
// in and bound once this returns.
std::unique_ptr<support::BoardProcess> startBoard(bool usb = false) {
    const char* variable = usb ? "VELMORA_GADGET" : "VELMORA_BOARD";
    if (std::getenv(variable) == nullptr) die(std::string(variable) + " must name the board's program");
    const support::BindWatch watch;
    auto board = std::make_unique<support::BoardProcess>(variable);
    if (!board->started() || !board->expect("plugged", 10s)) die("the board's program did not start");
    if (!watch.bound(boardVendor, boardProduct, 10s)) die("the board was not bound to its driver");
    return board;
}

// The USB board's node, "/dev/hidrawN", as the path of its USB device in
// sysfs (.../usb1/1-1 above the interface and the HID device).
std::string usbDeviceOf(const std::string& node) {
    char resolved[PATH_MAX];
    const std::string link = "/sys/class/hidraw/" + node.substr(node.rfind('/') + 1) + "/device/../..";
    return ::realpath(link.c_str(), resolved) != nullptr ? resolved : "";
}

std::optional<std::string> bareScan();

// The USB board exported by usbipd and `usbip bind`, and attached again over
// 127.0.0.1: usbhid leaves the exported device, and the board's one node is
// then the attached one, under vhci_hcd. All of it undone when it goes.
class UsbIpLink {
public:
    explicit UsbIpLink(const std::string& node) {
        const std::string device = usbDeviceOf(node);
        busId_ = device.substr(device.rfind('/') + 1);
        if (!support::startUsbipd(&daemon_)) die("usbipd does not listen on 127.0.0.1:3240");
        const support::BindWatch released;
        const support::Ended bind = support::runChild(support::usbip, {"bind", "-b", busId_});
        if (bind.status != 0) die("usbip bind -b " + busId_ + ": " + bind.err);
        exported_ = true;
        if (!released.unbound(boardVendor, boardProduct)) die("usbhid keeps the exported board");
        const support::BindWatch attached;
        const support::Ended attach =
            support::runChild(support::usbip, {"attach", "-r", "127.0.0.1", "-b", busId_});
        if (attach.status != 0) die("usbip attach: " + attach.err);
        if (!attached.bound(boardVendor, boardProduct, 10s)) die("the attached board was not bound");
        const auto found = bareScan();
        if (!found || usbDeviceOf(*found).find("/vhci_hcd.") == std::string::npos)
            die("the board's node is not the attached one");
        node_ = *found;
        // Held open for the whole run, so that the ways' own opens and
        // closes do not reach usbhid's open and close: each last close kills
        // usbhid's IN URB, an unlink over the link, and an unlink racing the
        // URB's completion can end usbip-host's receiving thread in this
        // kernel, after which every close hangs.
        holder_ = ::open(node_.c_str(), O_RDWR | O_CLOEXEC);
        if (holder_ < 0) die("cannot open " + node_);
    }
    UsbIpLink(const UsbIpLink&) = delete;
    UsbIpLink& operator=(const UsbIpLink&) = delete;
    ~UsbIpLink() {
        if (holder_ >= 0) ::close(holder_);
        support::detachAllImported();
        if (exported_) support::runChild(support::usbip, {"unbind", "-b", busId_});
        support::stopUsbipd(&daemon_);
    }
    const std::string& node() const { return node_; }

private:
    std::string busId_;
    std::string node_;
    pid_t daemon_ = -1;
    int holder_ = -1;
    bool exported_ = false;
};

// --- the bare calls ---------------------------------------------------------

std::vector<std::string> hidrawNodes() {
    std::vector<std::pair<int, std::string>> nodes;
    DIR* dir = ::opendir("/sys/class/hidraw");
    if (dir == nullptr) return {};
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, "hidraw", 6) == 0)
            nodes.emplace_back(std::atoi(entry->d_name + 6), std::string("/dev/") + entry->d_name);
    }
    ::closedir(dir);
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::string> paths;
    for (auto& node : nodes) paths.push_back(node.second);
    return paths;
}

// The bare search: each node opened, asked for its IDs and closed; the board's node.
std::optional<std::string> bareScan() {
    std::optional<std::string> found;
    for (const std::string& node : hidrawNodes()) {
        const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) continue;
        hidraw_devinfo info{};
        const bool board = ::ioctl(fd, HIDIOCGRAWINFO, &info) == 0 &&
                           static_cast<std::uint16_t>(info.vendor) == boardVendor &&
                           static_cast<std::uint16_t>(info.product) == boardProduct;
        ::close(fd);
        if (board) {
            found = node;
            break;
        }
    }
    return found;
}

// --- what is sent and what must come back -------------------------------------

// The eight send bytes of a "Read/Write" click with the fields at their
// defaults, and of the dump's read of one address.
std::array<std::uint8_t, 8> clickCommand() { return {255, 255, 255, 255, 255, 255, 255, 255}; }
using support::ramReadCommand;

// An answer in the Windows layout (report ID 0 first) with its CRC right.
bool crcRight(const Bytes& report) {
    return report.size() == 9 && report[0] == 0 && report[8] == CRCmodule::responseCrc(report);
}
// The RAM byte of a right answer to ramReadCommand(address), or nothing.
std::optional<std::uint8_t> ramByte(const Bytes& report, int address) {
    if (!crcRight(report) || report[1] != 2 || report[3] != address / 256 || report[4] != address % 256)
        return std::nullopt;
    return report[5];
}

// One way to run exchanges: opened before its turn, closed after it, so that
// no other way's answers pile up in its queue meanwhile.
struct Way {
    std::string name;
    std::function<void()> open;
    std::function<Bytes(const std::array<std::uint8_t, 8>&)> exchange;
    std::function<void()> close;
};

class BareNode {
public:
    void open(const std::string& node) {
        fd_ = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) die("cannot open " + node);
    }
    Bytes exchange(const std::array<std::uint8_t, 8>& command) const {
        std::array<std::uint8_t, 9> report{};
        std::copy(command.begin(), command.end(), report.begin() + 1);
        if (::write(fd_, report.data(), report.size()) != 9) die("write");
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 6000) != 1) die("the board did not answer the bare write");
        Bytes answer(9, 0);
        if (::read(fd_, answer.data() + 1, 8) != 8) die("read");
        return answer;
    }
    void close() { ::close(std::exchange(fd_, -1)); }

private:
    int fd_ = -1;
};

class Hidapi {
public:
    void open(const std::string& node) {
        device_ = hid_open_path(node.c_str());
        if (device_ == nullptr) die("hid_open_path failed");
    }
    Bytes exchange(const std::array<std::uint8_t, 8>& command) const {
        std::array<unsigned char, 9> report{};
        std::copy(command.begin(), command.end(), report.begin() + 1);
        if (hid_write(device_, report.data(), report.size()) != 9) die("hid_write");
        Bytes answer(9, 0);
        if (hid_read_timeout(device_, answer.data() + 1, 8, 6000) != 8) die("hid_read_timeout");
        return answer;
    }
    void close() { hid_close(std::exchange(device_, nullptr)); }

private:
    hid_device* device_ = nullptr;
};

Bytes transportExchange(const std::array<std::uint8_t, 8>& command) {
    std::copy(command.begin(), command.end(), commandBytes.begin());
    HIDmodule::exchangeReports();
    if (!HIDmodule::inputReport) die("exchangeReports gave no report");
    return *HIDmodule::inputReport;
}

void openTransport() {
    if (!HIDmodule::locateDevice()) die("locateDevice did not find the board");
}

// --- the console, headless and through its view ------------------------------

struct Console {
    frmMain form;
    std::unique_ptr<window::qt::ConsoleView> view;

    explicit Console(bool withView) {
        if (withView) {
            view = std::make_unique<window::qt::ConsoleView>(form);
        } else {
            form.processEvents = [] {};
        }
        form.model().load();
        // The monitor's ticks would land in the timed clicks.
        form.model()["timerCheckConnection"].setEnabled(false);
        QApplication::processEvents();  // shown and painted once
    }
    ~Console() {
        form.model().unload();
        if (view) view->close();
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // The view's button is pressed; the headless console gets the model's click.
    void click(window::ControlName button, std::string_view name) {
        if (view) {
            view->control<QPushButton>(name)->click();
            QApplication::processEvents();  // what the event loop runs before the next click
        } else {
            form.model().click(button);
        }
    }
    // The read-data line as the window shows it.
    std::string shown() {
        if (view) return view->control<QLabel>("lblReadData")->text().toStdString();
        return form.model()["lblReadData"].caption();
    }
};

// --- rounds and figures -----------------------------------------------------------

std::vector<std::string> order(const std::vector<std::string>& names, int round) {
    std::vector<std::string> turned = names;
    std::rotate(turned.begin(), turned.begin() + (round % static_cast<int>(turned.size())), turned.end());
    return turned;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Per way: the time of each round, and its ratio to the floor's time in the same round.
struct Figures {
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, std::vector<double>> ratios;

    void round(const std::map<std::string, double>& timesOfRound, const std::string& floor) {
        for (const auto& [name, t] : timesOfRound) {
            times[name].push_back(t);
            ratios[name].push_back(t / timesOfRound.at(floor));
        }
    }
    double time(const std::string& name) const { return median(times.at(name)); }
    double ratio(const std::string& name) const { return median(ratios.at(name)); }
};

std::string formatTime(double s) {
    char text[32];
    if (s >= 0.1)
        std::snprintf(text, sizeof text, "%.0f ms", s * 1e3);
    else if (s >= 1e-3)
        std::snprintf(text, sizeof text, "%.1f ms", s * 1e3);
    else
        std::snprintf(text, sizeof text, "%.0f µs", s * 1e6);
    return text;
}

void row(const std::string& figure, double time, double ratio, const std::string& target, double limit) {
    std::printf("| %s | %s | %.3f | %s | %s |\n", figure.c_str(), formatTime(time).c_str(), ratio,
                target.empty() ? "" : ("≤ " + target).c_str(),
                target.empty() ? "" : (ratio <= limit ? "met" : "**missed**"));
}

// How long after a uhid device of the board's IDs is created the console's
// window shows "Connected", and after it is destroyed "Disconnected": the
// kernel's bind, its announcement, the window's notifier and the search. The
// monitor's timer is off, so no tick can show it instead. Median of `rounds`.
struct PlugTimes {
    double connected;
    double disconnected;
};

PlugTimes plugTimes(int rounds) {
    Console console(true);
    auto* status = console.view->control<QLabel>("lblConnect");
    const auto showAt = [&](const char* text, Clock::time_point from) {
        QTimer giveUp;
        giveUp.setSingleShot(true);
        giveUp.start(5000);
        while (status->text() != text) {
            if (!giveUp.isActive()) die(std::string("the window did not show ") + text);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return seconds(Clock::now() - from);
    };
    std::vector<double> connected;
    std::vector<double> disconnected;
    for (int r = 0; r < rounds; ++r) {
        const auto created = Clock::now();
        auto device =
            std::make_unique<support::UhidDevice>(boardVendor, boardProduct, support::unnumberedDescriptor);
        if (!device->created()) die("the board's uhid device was not created");
        connected.push_back(showAt("Connected", created));
        const auto destroyed = Clock::now();
        device.reset();
        disconnected.push_back(showAt("Disconnected", destroyed));
    }
    return {median(connected), median(disconnected)};
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (hid_init() != 0) die("hid_init failed");
    // --usb: the exchange and the dump on velmora-gadget, a USB device on
    // dummy_hcd bound by usbhid, in place of the whole table on uhid;
    // --usbip: the same over USB/IP on the loopback.
    const std::string_view mode = argc > 1 ? argv[1] : "";
    const bool usbip = mode == "--usbip";
    const bool usb = usbip || mode == "--usb";
    std::string busSpeed;

    std::vector<std::unique_ptr<support::UhidDevice>> others;
    others.reserve(64);
    Figures exchange;
    Figures dump;
    std::map<int, Figures> search;
    {
        auto board = startBoard(usb);
        const auto found = bareScan();
        if (!found) die("the board's node did not appear");
        std::optional<UsbIpLink> link;
        if (usbip) link.emplace(*found);
        const std::string node = link ? link->node() : *found;
        if (usb) {
            // The USB device above the node's HID device: its speed in Mbit/s.
            if (const std::string device = usbDeviceOf(node); !device.empty()) {
                if (FILE* file = std::fopen((device + "/speed").c_str(), "r")) {
                    char text[32] = {};
                    if (std::fgets(text, sizeof text, file) != nullptr)
                        busSpeed = std::string(text, std::strcspn(text, "\n"));
                    std::fclose(file);
                }
            }
        }

        BareNode bare;
        Hidapi hidapi;
        Console headless(false);
        Console viewed(true);
        const std::vector<Way> ways{
            {"floor", [&] { bare.open(node); }, [&](const auto& c) { return bare.exchange(c); },
             [&] { bare.close(); }},
            {"hidapi", [&] { hidapi.open(node); }, [&](const auto& c) { return hidapi.exchange(c); },
             [&] { hidapi.close(); }},
            {"exchangeReports", openTransport, transportExchange, HIDmodule::closeHandles},
        };
        // The clicks go through the window, which keeps its answer in the
        // read-data line and the dump in ramData.
        struct ClickWay {
            std::string name;
            Console* console;
        };
        const std::vector<ClickWay> clicks{{"click", &headless}, {"click through the view", &viewed}};
        std::vector<std::string> names;
        for (const Way& w : ways) names.push_back(w.name);
        for (const ClickWay& c : clicks) names.push_back(c.name);

        // One exchange.
        for (int r = 0; r < exchangeRounds; ++r) {
            std::map<std::string, double> times;
            for (const std::string& name : order(names, r)) {
                if (const auto w =
                        std::find_if(ways.begin(), ways.end(), [&](const Way& x) { return x.name == name; });
                    w != ways.end()) {
                    w->open();
                    if (!crcRight(w->exchange(clickCommand()))) die(name + ": wrong answer");
                    const auto start = Clock::now();
                    for (int i = 0; i < exchangesPerTurn; ++i) {
                        if (!crcRight(w->exchange(clickCommand()))) die(name + ": wrong answer");
                    }
                    times[name] = seconds(Clock::now() - start) / exchangesPerTurn;
                    w->close();
                } else {
                    Console& console = *std::find_if(clicks.begin(), clicks.end(), [&](const ClickWay& c) {
                                            return c.name == name;
                                        })->console;
                    openTransport();
                    console.click("cmdOnce", "cmdOnce");
                    Clock::duration spent{};
                    for (int i = 0; i < exchangesPerTurn; ++i) {
                        // Each click must bring its own answer; the line is
                        // the same every time.
                        HIDmodule::inputReport.reset();
                        const auto start = Clock::now();
                        console.click("cmdOnce", "cmdOnce");
                        spent += Clock::now() - start;
                        if (!HIDmodule::inputReport || !crcRight(*HIDmodule::inputReport) ||
                            !console.shown().ends_with(" CRC OK"))
                            die(name + ": wrong answer: " + console.shown());
                    }
                    times[name] = seconds(spent) / exchangesPerTurn;
                    HIDmodule::closeHandles();
                }
            }
            exchange.round(times, "floor");
        }

        // The RAM dump: 512 reads, each answer checked against the floor's.
        std::vector<std::uint8_t> ram;
        for (int r = 0; r < dumpRounds; ++r) {
            std::map<std::string, double> times;
            for (const std::string& name : order(names, r)) {
                std::vector<std::uint8_t> got;
                if (const auto w =
                        std::find_if(ways.begin(), ways.end(), [&](const Way& x) { return x.name == name; });
                    w != ways.end()) {
                    w->open();
                    const auto start = Clock::now();
                    for (int address = 0; address < ramSize; ++address) {
                        const auto byte = ramByte(w->exchange(ramReadCommand(address)), address);
                        if (!byte) die(name + ": wrong answer in the dump");
                        got.push_back(*byte);
                    }
                    times[name] = seconds(Clock::now() - start);
                    w->close();
                } else {
                    Console& console = *std::find_if(clicks.begin(), clicks.end(), [&](const ClickWay& c) {
                                            return c.name == name;
                                        })->console;
                    openTransport();
                    console.form.ramData.assign(ramSize, 0xAA);
                    const auto start = Clock::now();
                    console.click("cmdReadRAMData", "cmdReadRAMData");
                    times[name] = seconds(Clock::now() - start);
                    got = console.form.ramData;
                    HIDmodule::closeHandles();
                }
                if (ram.empty()) ram = got;
                if (got != ram || got.size() != ramSize) die(name + ": the dump differs");
            }
            dump.round(times, "floor");
        }
        link.reset();
        board.reset();

        // The search, with the board last among 1, 16 and 64 hidraw devices.
        for (const int devices : {1, 16, 64}) {
            if (usb) break;
            while (static_cast<int>(others.size()) + 1 < devices)
                others.push_back(otherDevice(static_cast<std::uint16_t>(others.size() + 1)));
            board = startBoard();
            const auto boardNode = bareScan();
            if (!boardNode || hidrawNodes().size() != static_cast<std::size_t>(devices) ||
                *boardNode != hidrawNodes().back())
                die("the board is not the last of " + std::to_string(devices) + " hidraw devices");
            const int repeats = devices == 64 ? 3 : 10;
            const std::map<std::string, std::function<bool()>> searches{
                {"bare scan", [&] { return bareScan() == boardNode; }},
                {"hid_enumerate",
                 [&] {
                     hid_device_info* list = hid_enumerate(boardVendor, boardProduct);
                     const bool right = list != nullptr && list->next == nullptr && *boardNode == list->path;
                     hid_free_enumeration(list);
                     return right;
                 }},
                {"locateDevice",
                 [&] { return HIDmodule::locateDevice() && HIDmodule::devicePath == *boardNode; }},
            };
            std::vector<std::string> searchNames;
            for (const auto& s : searches) searchNames.push_back(s.first);
            for (int r = 0; r < searchRounds; ++r) {
                std::map<std::string, double> times;
                for (const std::string& name : order(searchNames, r)) {
                    const auto& run = searches.at(name);
                    if (!run()) die(name + ": did not find the board");
                    const auto start = Clock::now();
                    for (int i = 0; i < repeats; ++i) {
                        if (!run()) die(name + ": did not find the board");
                    }
                    times[name] = seconds(Clock::now() - start) / repeats;
                    HIDmodule::closeHandles();
                    for (const auto& other : others) other->drain();
                }
                search[devices].round(times, "bare scan");
            }
            board.reset();
        }
    }
    others.clear();
    hid_exit();
    const PlugTimes plug = usb ? PlugTimes{} : plugTimes(plugRounds);

    utsname machine{};
    ::uname(&machine);
    if (usbip)
        std::printf(
            "The USB board over USB/IP (velmora-gadget on dummy_hcd exported by usbipd, attached "
            "over 127.0.0.1 through vhci_hcd, %s Mbit/s, bound by usbhid). ",
            busSpeed.c_str());
    else if (usb)
        std::printf("The board on a USB bus (velmora-gadget on dummy_hcd, %s Mbit/s, bound by usbhid). ",
                    busSpeed.c_str());
    std::printf("Kernel %s %s; %d exchange rounds of %d, %d dump rounds, %d search rounds.\n\n",
                machine.sysname, machine.release, exchangeRounds, exchangesPerTurn, dumpRounds,
                usb ? 0 : searchRounds);
    std::printf("| Figure | Median time | Ratio to the floor | Target | |\n|---|---|---|---|---|\n");
    // The USB board's rows are named apart from the uhid board's.
    const std::string on = usbip ? "USB/IP: " : usb ? "USB board: " : "";
    row(on + "one exchange: write() + poll() + read() (the floor)", exchange.time("floor"), 1.0, "", 0);
    row(on + "one exchange: hidapi hid_write() + hid_read_timeout()", exchange.time("hidapi"),
        exchange.ratio("hidapi"), "", 0);
    // No dearer than hidapi's in the same run, and within 1.02 of the floor.
    const double hidapiRatio = exchange.ratio("hidapi");
    row(on + "one exchange: exchangeReports", exchange.time("exchangeReports"),
        exchange.ratio("exchangeReports"), "1.02 and ≤ hidapi", std::min(1.02, hidapiRatio));
    row(on + "\"Read/Write\" click through frmMain", exchange.time("click"), exchange.ratio("click"), "1.08",
        1.08);
    row(on + "\"Read/Write\" click through the Qt view", exchange.time("click through the view"),
        exchange.ratio("click through the view"), "1.35", 1.35);
    row(on + "RAM dump, 512 exchanges: the floor", dump.time("floor"), 1.0, "", 0);
    row(on + "RAM dump: hidapi", dump.time("hidapi"), dump.ratio("hidapi"), "", 0);
    row(on + "RAM dump: exchangeReports", dump.time("exchangeReports"), dump.ratio("exchangeReports"), "1.02",
        1.02);
    row(on + "\"Read RAM Data\" click through frmMain", dump.time("click"), dump.ratio("click"), "1.05",
        1.05);
    row(on + "\"Read RAM Data\" click through the Qt view", dump.time("click through the view"),
        dump.ratio("click through the view"), "1.25", 1.25);
    if (usb) return 0;
    for (const auto& [devices, figures] : search) {
        const std::string among =
            std::to_string(devices) + (devices == 1 ? " hidraw device" : " hidraw devices");
        row("search, " + among + ": bare scan (the floor)", figures.time("bare scan"), 1.0, "", 0);
        row("search, " + among + ": hid_enumerate", figures.time("hid_enumerate"),
            figures.ratio("hid_enumerate"), "", 0);
        // Among many devices the search's own cost is per device: as near
        // the bare scan's as the bind wait allows when no bind is under way.
        const double limit = devices == 64 ? 1.6 : 2.0;
        row("search, " + among + ": locateDevice", figures.time("locateDevice"),
            figures.ratio("locateDevice"), devices == 1 ? "" : (devices == 64 ? "1.6" : "2"), limit);
    }
    std::printf("| uhid device created to \"Connected\" on the console | %s | | ≤ 100 ms | %s |\n",
                formatTime(plug.connected).c_str(), plug.connected <= 0.1 ? "met" : "**missed**");
    std::printf("| uhid device destroyed to \"Disconnected\" on the console | %s | | ≤ 100 ms | %s |\n",
                formatTime(plug.disconnected).c_str(), plug.disconnected <= 0.1 ? "met" : "**missed**");
    const double t1 = search.at(1).time("locateDevice");
    const double t16 = search.at(16).time("locateDevice");
    const double t64 = search.at(64).time("locateDevice");
    const double slope1 = (t16 - t1) / 15;
    const double slope2 = (t64 - t16) / 48;
    const double slopes = slope2 / slope1;
    // No dearer per device among many than among few: a fixed cost spread
    // over more devices makes the second slope the smaller, which is fine.
    std::printf("| locateDevice per device, 1 to 16 / 16 to 64 | %s / %s | %.2f | at most linear | %s |\n",
                formatTime(slope1).c_str(), formatTime(slope2).c_str(), slopes,
                slopes < 1.5 ? "met" : "**missed**");
    return 0;
}
