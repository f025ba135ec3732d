#include "board/TimedBoard.h"
#include "board/VirtualBoard.h"
#include "usb-gadget/UsbGadget.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t commandLength = 8;

struct Options {
    std::uint16_t version = 0x0100;
    std::string serial = "VM0001";
    std::string udc = usbgadget::virtualController;
    std::string name;                          // the gadget's folder; default velmora-PID
    std::size_t answerLength = commandLength;  // bytes of each answer sent
    bool answering = true;
};

// The board as the host sees it: its IDs and the board's report descriptor.
usbgadget::Identity boardIdentity(const Options& options) {
    return {
        .vendorId = 0x0461,
        .productId = 0x0020,
        .version = options.version,
        .manufacturer = "Velmora",
        .product = "Virtual I/O board",
        .serialNumber = options.serial,
        .reportDescriptor = {VirtualBoard::reportDescriptor.begin(), VirtualBoard::reportDescriptor.end()},
        .reportLength = std::max(options.answerLength, commandLength),
    };
}

void announce(const char* state) {
    std::printf("%s\n", state);
    std::fflush(stdout);
}

bool parseNumber(std::string_view text, unsigned long& value, int base) {
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}

int usage(FILE* to, int status) {
    std::fprintf(
        to,
        "usage: velmora-gadget [--version BCD] [--serial TEXT] [--udc NAME] [--name NAME]\n"
        "                      [--answer-length N] [--silent]\n"
        "A virtual Velmora I/O board (USB HID 0461:0020) as a USB device: a configfs HID gadget\n"
        "bound to a USB device controller. Needs root, configfs, libcomposite and usb_f_hid.\n"
        "  --version BCD       the device's release number, bcdDevice (hex; default 0x0100)\n"
        "  --serial TEXT       its serial number (default VM0001)\n"
        "  --udc NAME          the controller to bind to (default dummy_udc.0, from dummy_hcd)\n"
        "  --name NAME         the gadget's folder in configfs (default velmora-PID)\n"
        "  --answer-length N   send each answer as N bytes, 1 to 64, for testing (default 8)\n"
        "  --silent            start without answering commands\n"
        "Signals: SIGUSR1 stop/resume answering, SIGUSR2 unplug/plug again, SIGINT or SIGTERM exit.\n");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        unsigned long number = 0;
        if (arg == "--silent") {
            options.answering = false;
        } else if (arg == "--help" || arg == "-h") {
            return usage(stdout, 0);
        } else if (arg == "--version" && hasValue && parseNumber(argv[i + 1], number, 16) &&
                   number <= 0xFFFF) {
            options.version = static_cast<std::uint16_t>(number);
            ++i;
        } else if (arg == "--answer-length" && hasValue && parseNumber(argv[i + 1], number, 10) &&
                   number >= 1 && number <= 64) {
            options.answerLength = number;
            ++i;
        } else if ((arg == "--serial" || arg == "--udc" || arg == "--name") && hasValue &&
                   argv[i + 1][0] != '\0') {
            (arg == "--serial" ? options.serial : arg == "--udc" ? options.udc : options.name) = argv[++i];
        } else {
            std::fprintf(stderr, "velmora-gadget: bad option %s\n", argv[i]);
            return usage(stderr, 2);
        }
    }
    if (options.name.empty()) options.name = "velmora-" + std::to_string(::getpid());

    if (const std::string missing = usbgadget::missingPiece(options.udc); !missing.empty()) {
        std::fprintf(stderr, "velmora-gadget: %s\n", missing.c_str());
        return 1;
    }

    // The signals are taken before anything is made, so that an exit by a
    // signal always runs the clean-up; a reader of the announcements that
    // has gone (a test program that died) must not end it before that.
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGUSR1, SIGUSR2, SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::fprintf(stderr, "velmora-gadget: signalfd: %s\n", std::strerror(errno));
        return 1;
    }

    usbgadget::Gadget gadget(options.name);
    if (!gadget.create(boardIdentity(options))) {
        std::fprintf(stderr, "velmora-gadget: %s\n", gadget.error().c_str());
        return 1;
    }

    // The function's node exists while the gadget is bound.
    std::string node;
    int hidg = -1;
    const auto plug = [&] {
        if (!gadget.bind(options.udc)) {
            std::fprintf(stderr, "velmora-gadget: %s\n", gadget.error().c_str());
            return false;
        }
        node = gadget.node();
        hidg = node.empty() ? -1 : ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (hidg < 0) {
            std::fprintf(stderr, "velmora-gadget: cannot open the HID function's node %s: %s\n",
                         node.empty() ? "/dev/hidgN" : node.c_str(),
                         node.empty() ? "not found" : std::strerror(errno));
            return false;
        }
        return true;
    };
    const auto unplug = [&] {
        if (hidg >= 0) ::close(hidg);
        hidg = -1;
        if (gadget.unbind()) return true;
        std::fprintf(stderr, "velmora-gadget: %s\n", gadget.error().c_str());
        return false;
    };

    if (!plug()) return 1;
    bool answering = options.answering;
    announce("plugged");
    if (!answering) announce("silent");

    TimedBoard board(Clock::now());
    int status = 0;

    for (bool running = true; running;) {
        const bool answerDue = board.due(Clock::now()) != nullptr;
        const int timeout = answerDue ? -1 : board.pollTimeout(Clock::now());
        // A due answer waits for the host to take the one before it (the
        // function holds one report at a time).
        const short hidgEvents = static_cast<short>(POLLIN | (answerDue ? POLLOUT : 0));
        std::array<pollfd, 2> fds{{{hidg, hidgEvents, 0}, {signalFd, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "velmora-gadget: poll: %s\n", std::strerror(errno));
            status = 1;
            break;
        }

        const TimedBoard::Answer* answer = board.due(Clock::now());
        if (hidg >= 0 && (fds[0].revents & POLLOUT) != 0 && answer != nullptr) {
            // The answer as the board sends it, or cut or padded with zeros
            // to the length of a faulty board.
            std::array<std::uint8_t, 64> report{};
            std::copy(answer->begin(), answer->end(), report.begin());
            const ssize_t written = ::write(hidg, report.data(), options.answerLength);
            if (written >= 0 || (errno != EAGAIN && errno != EINTR)) board.answered();
        }

        if ((fds[1].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (::read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
            switch (info.ssi_signo) {
                case SIGUSR1:
                    answering = !answering;
                    announce(answering ? "answering" : "silent");
                    break;
                case SIGUSR2:
                    if (hidg >= 0) {
                        board.unplug();
                        if (!unplug()) {
                            status = 1;
                            running = false;
                            break;
                        }
                        announce("unplugged");
                    } else {
                        board.plug(Clock::now());
                        if (!plug()) {
                            status = 1;
                            running = false;
                            break;
                        }
                        announce("plugged");
                    }
                    break;
                default:
                    running = false;
                    break;
            }
            continue;
        }

        if (hidg < 0 || (fds[0].revents & POLLIN) == 0) continue;
        // Every command is taken, also while silent: a command left unread
        // would hold the host's next write.
        std::array<std::uint8_t, 64> command{};
        const ssize_t got = ::read(hidg, command.data(), command.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            std::fprintf(stderr, "velmora-gadget: reading %s failed: %s\n", node.c_str(),
                         std::strerror(errno));
            status = 1;
            break;
        }
        if (!answering || got != static_cast<ssize_t>(commandLength)) continue;
        board.command(std::span<const std::uint8_t, commandLength>(command.data(), commandLength),
                      Clock::now());
    }

    unplug();
    announce("unplugged");
    return status;
}
