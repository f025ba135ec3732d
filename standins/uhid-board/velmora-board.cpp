// velmora-board: the I/O board as a virtual HID device on /dev/uhid, answered
// by the board's firmware model, for trying the console and testing the
// kernel's HID stack without the hardware; with --replay LOG, by a recorded
// session instead (replay/Replay.h), each request given its recorded answer
// after its recorded time.
//
// Signals while it runs:
//   SIGUSR1   stop answering commands / answer again
//   SIGUSR2   unplug the board (destroy the device) / plug it in again,
//             its firmware starting afresh as after power-up
//   SIGINT, SIGTERM   unplug and exit
// Each change is announced on standard output, one line, once it has taken
// effect: "plugged", "unplugged", "silent", "answering". A replay's summary
// follows the last "unplugged", its lines beginning with "replay: ".

#include "board/TimedBoard.h"
#include "board/VirtualBoard.h"
#include "replay/Replay.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t vendorId = 0x0461;
constexpr std::uint16_t productId = 0x0020;
constexpr std::uint16_t versionNumber = 0x0100;

constexpr std::size_t commandLength = 8;

bool sendEvent(int fd, const uhid_event& event) {
    ssize_t written = 0;
    do {
        written = ::write(fd, &event, sizeof event);
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(sizeof event)) {
        std::fprintf(stderr, "velmora-board: writing to /dev/uhid failed: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

// Who the board says it is: its serial number (uhid's uniq, which the
// kernel gives as the HID device's HID_UNIQ) and where it is plugged in
// (phys, HID_PHYS), each at most 63 bytes.
struct Identity {
    std::string serial;
    std::string phys = "velmora-board";
};
constexpr std::size_t identityRoom = sizeof(uhid_create2_req::uniq) - 1;
static_assert(sizeof(uhid_create2_req::phys) == sizeof(uhid_create2_req::uniq));

bool createDevice(int fd, const Identity& identity) {
    uhid_event event{};
    event.type = UHID_CREATE2;
    auto& create = event.u.create2;
    std::snprintf(reinterpret_cast<char*>(create.name), sizeof create.name, "Velmora virtual I/O board");
    std::snprintf(reinterpret_cast<char*>(create.phys), sizeof create.phys, "%s", identity.phys.c_str());
    std::snprintf(reinterpret_cast<char*>(create.uniq), sizeof create.uniq, "%s", identity.serial.c_str());
    create.rd_size = VirtualBoard::reportDescriptor.size();
    create.bus = BUS_USB;
    create.vendor = vendorId;
    create.product = productId;
    create.version = versionNumber;
    std::copy(VirtualBoard::reportDescriptor.begin(), VirtualBoard::reportDescriptor.end(), create.rd_data);
    return sendEvent(fd, event);
}

bool destroyDevice(int fd) {
    uhid_event event{};
    event.type = UHID_DESTROY;
    return sendEvent(fd, event);
}

void announce(const char* state) {
    std::printf("%s\n", state);
    std::fflush(stdout);
}

// The eight command bytes of an output report. Over uhid an unnumbered
// report still carries its report ID 0 in front (9 bytes); the real board
// receives the 8 data bytes only.
std::optional<std::span<const std::uint8_t, commandLength>> commandOf(const uhid_output_req& output) {
    std::span<const std::uint8_t> data(output.data, std::min<std::size_t>(output.size, UHID_DATA_MAX));
    if (data.size() == commandLength + 1 && data[0] == 0) data = data.subspan(1);
    if (data.size() != commandLength) return std::nullopt;
    return data.first<commandLength>();
}

int usage(FILE* to, int status) {
    std::fprintf(
        to,
        "usage: velmora-board [--silent] [--replay LOG] [--serial TEXT] [--phys TEXT]\n"
        "A virtual Velmora I/O board (USB HID 0461:0020) on /dev/uhid.\n"
        "  --silent         start without answering commands\n"
        "  --replay LOG     answer as the session log LOG recorded, not as the firmware\n"
        "  --serial TEXT    the board's serial number (default: none)\n"
        "  --phys TEXT      where it says it is plugged in (default: velmora-board)\n"
        "Signals: SIGUSR1 stop/resume answering, SIGUSR2 unplug/plug again, SIGINT or SIGTERM exit.\n");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    bool answering = true;
    std::optional<replay::Player> player;
    Identity identity;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--silent") {
            answering = false;
        } else if (arg == "--replay" || arg.starts_with("--replay=")) {
            std::string log;
            if (arg == "--replay") {
                if (i + 1 == argc) {
                    std::fprintf(stderr, "velmora-board: --replay needs the session log to play back\n");
                    return usage(stderr, 2);
                }
                log = argv[++i];
            } else {
                log = std::string(arg.substr(std::string_view("--replay=").size()));
            }
            try {
                player.emplace(replay::readFile(log));
            } catch (const replay::BadLog& e) {
                std::fprintf(stderr, "velmora-board: cannot replay %s\n", e.what());
                return 2;
            }
        } else if (arg == "--serial" || arg == "--phys") {
            if (i + 1 == argc || std::strlen(argv[i + 1]) > identityRoom || std::strlen(argv[i + 1]) == 0) {
                std::fprintf(stderr, "velmora-board: %s needs a text of 1 to %zu bytes\n", argv[i],
                             identityRoom);
                return usage(stderr, 2);
            }
            (arg == "--serial" ? identity.serial : identity.phys) = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            return usage(stdout, 0);
        } else {
            std::fprintf(stderr, "velmora-board: unknown option %s\n", argv[i]);
            return usage(stderr, 2);
        }
    }

    const int uhid = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (uhid < 0) {
        const int err = errno;
        if (err == ENOENT) {
            std::fprintf(stderr,
                         "velmora-board: there is no /dev/uhid here; load the kernel's uhid module "
                         "(modprobe uhid).\n");
        } else if (err == EACCES || err == EPERM) {
            std::fprintf(stderr,
                         "velmora-board: /dev/uhid is not accessible (%s); run it as root or give this "
                         "user read and write access to /dev/uhid.\n",
                         std::strerror(err));
        } else {
            std::fprintf(stderr, "velmora-board: cannot open /dev/uhid: %s\n", std::strerror(err));
        }
        return 1;
    }

    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGUSR1, SIGUSR2, SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::fprintf(stderr, "velmora-board: signalfd: %s\n", std::strerror(errno));
        return 1;
    }

    if (!createDevice(uhid, identity)) return 1;
    bool plugged = true;
    announce("plugged");
    if (!answering) announce("silent");

    TimedBoard board(Clock::now());

    for (;;) {
        std::array<pollfd, 2> fds{{{uhid, POLLIN, 0}, {signalFd, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), board.pollTimeout(Clock::now())) < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "velmora-board: poll: %s\n", std::strerror(errno));
            return 1;
        }

        while (const TimedBoard::Answer* answer = board.due(Clock::now())) {
            if (plugged) {
                uhid_event input{};
                input.type = UHID_INPUT2;
                input.u.input2.size = commandLength;
                std::copy(answer->begin(), answer->end(), input.u.input2.data);
                if (!sendEvent(uhid, input)) return 1;
            }
            board.answered();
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
                    if (plugged) {
                        if (!destroyDevice(uhid)) return 1;
                        board.unplug();
                        plugged = false;
                        announce("unplugged");
                    } else {
                        board.plug(Clock::now());
                        if (!createDevice(uhid, identity)) return 1;
                        plugged = true;
                        announce("plugged");
                    }
                    break;
                default:
                    if (plugged) destroyDevice(uhid);
                    announce("unplugged");
                    if (player) {
                        std::fputs(player->summary().c_str(), stdout);
                        std::fflush(stdout);
                    }
                    return 0;
            }
        }

        if ((fds[0].revents & POLLIN) == 0) continue;
        uhid_event event{};
        const ssize_t got = ::read(uhid, &event, sizeof event);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            std::fprintf(stderr, "velmora-board: reading /dev/uhid failed: %s\n", std::strerror(errno));
            return 1;
        }
        switch (event.type) {
            case UHID_OUTPUT: {
                if (!answering) break;
                const auto command = commandOf(event.u.output);
                if (!command) break;
                if (!player) {
                    board.command(*command, Clock::now());
                    break;
                }
                const replay::Player::Reply reply = player->request(*command);
                if (reply.outcome == replay::Player::Outcome::answered)
                    board.reply(reply.bytes, reply.after, Clock::now());
                break;
            }
            // The board has no feature reports and answers no report
            // requests; an error answer keeps the caller from waiting.
            case UHID_GET_REPORT: {
                uhid_event reply{};
                reply.type = UHID_GET_REPORT_REPLY;
                reply.u.get_report_reply.id = event.u.get_report.id;
                reply.u.get_report_reply.err = EIO;
                if (!sendEvent(uhid, reply)) return 1;
                break;
            }
            case UHID_SET_REPORT: {
                uhid_event reply{};
                reply.type = UHID_SET_REPORT_REPLY;
                reply.u.set_report_reply.id = event.u.set_report.id;
                reply.u.set_report_reply.err = EIO;
                if (!sendEvent(uhid, reply)) return 1;
                break;
            }
            default:  // start, stop, open, close: nothing to do
                break;
        }
    }
}
