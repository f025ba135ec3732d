#include "board/VirtualBoard.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

enum Code : std::uint8_t {
    readRAMByte = 2,
    writeRAMByte = 3,
    readADCByte = 4,
    readADCnTimes = 5,
    readADCnTimesMS = 7,
    clearRAM = 8,
    setRAMByte = 9,
    setUseCRC = 10,
    clearUseCRC = 11,
    readADCnTimesUS = 12,
    readPort = 13,
    writePort = 14,
    readPin = 15,
    writePin = 16,
};

// The answer's places, named by the response byte each one is: response byte
// k (1 to 8) is answer[k - 1], the report ID before them being the
// transport's. A command's results are response bytes 3 to 7, the CRC byte 8.
constexpr std::size_t place(int responseByte) { return static_cast<std::size_t>(responseByte - 1); }
constexpr std::size_t codeEcho = place(1);
constexpr std::size_t statusByte = place(2);
constexpr std::size_t firstResult = place(3);
constexpr std::size_t crcByte = place(8);

constexpr int adcPins = 5;
constexpr int portPins = 8;
constexpr unsigned maxSeries = 511;

unsigned word(std::span<const std::uint8_t, 8> command, std::size_t at) {
    return command[at] * 256u + command[at + 1];
}

// t modulo period, also for times before 0.
std::int64_t phaseOf(std::chrono::microseconds t, std::int64_t period) {
    return ((t.count() % period) + period) % period;
}

// CRC-8/MAXIM (the 1-Wire CRC: x^8 + x^5 + x^4 + 1, reflected, initial
// value 0, no final XOR), one table lookup per byte. The table is the
// remainder of every byte value, worked out once at compile time.
constexpr std::array<std::uint8_t, 256> crcTable = [] {
    constexpr std::uint8_t reflectedPolynomial = 0x8C;
    std::array<std::uint8_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        unsigned remainder = value;
        for (int bit = 0; bit < 8; ++bit)
            remainder = (remainder & 1u) ? (remainder >> 1) ^ reflectedPolynomial : remainder >> 1;
        table[value] = static_cast<std::uint8_t>(remainder);
    }
    return table;
}();

std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

std::uint8_t VirtualBoard::crc8(std::span<const std::uint8_t> bytes) {
    std::uint8_t crc = 0;
    for (const std::uint8_t byte : bytes) crc = crcTable[crc ^ byte];
    return crc;
}

VirtualBoard::VirtualBoard(Microseconds answerLatency) : answerLatency_(answerLatency) {}

std::uint8_t VirtualBoard::adcReading(int pin, Microseconds t) {
    constexpr std::int64_t second = 1'000'000;
    switch (pin) {
        case 0: {
            const double angle = 2.0 * std::numbers::pi * static_cast<double>(phaseOf(t, second)) / second;
            return static_cast<std::uint8_t>(std::lround(128.0 + 127.0 * std::sin(angle)));
        }
        case 1: {
            const std::int64_t phase = phaseOf(t, 2 * second);
            const std::int64_t rise = phase < second ? phase : 2 * second - phase;
            return static_cast<std::uint8_t>((255 * rise + second / 2) / second);
        }
        case 2:
            return static_cast<std::uint8_t>(phaseOf(t, 256'000) / 1000);
        case 3:
            return 200;
        case 4:
            return static_cast<std::uint8_t>(mix(0x5EEDull ^ static_cast<std::uint64_t>(t.count())) >> 56);
        default:
            return 0;
    }
}

VirtualBoard::Reply VirtualBoard::handle(std::span<const std::uint8_t, 8> command, Microseconds now) {
    Reply reply;
    reply.latency = answerLatency_;
    auto& answer = reply.bytes;
    answer[codeEcho] = command[0];
    Status status = ok;

    // n readings of pin, `spacing` apart, into RAM 0..n-1; the answer waits
    // for the last of them.
    const auto series = [&](unsigned n, unsigned pin, Microseconds spacing) {
        if (n < 1 || n > maxSeries || pin >= adcPins) {
            status = argumentOutOfRange;
            return;
        }
        spacing = std::max(spacing, fastestSpacing);
        for (unsigned i = 0; i < n; ++i) ram_[i] = adcReading(static_cast<int>(pin), now + i * spacing);
        reply.latency += n * spacing;
        answer[place(3)] = static_cast<std::uint8_t>(n / 256);
        answer[place(4)] = static_cast<std::uint8_t>(n % 256);
    };

    switch (command[0]) {
        case readRAMByte: {
            const unsigned address = word(command, 1);
            if (address >= ramSize) {
                status = argumentOutOfRange;
                break;
            }
            answer[place(3)] = command[1];
            answer[place(4)] = command[2];
            answer[place(5)] = ram_[address];
            break;
        }
        case writeRAMByte: {
            const unsigned address = word(command, 1);
            if (address >= ramSize) {
                status = argumentOutOfRange;
                break;
            }
            ram_[address] = command[3];
            answer[place(3)] = command[1];
            answer[place(4)] = command[2];
            answer[place(5)] = command[3];
            break;
        }
        case readADCByte:
            if (command[1] >= adcPins) {
                status = argumentOutOfRange;
                break;
            }
            answer[place(3)] = adcReading(command[1], now);
            answer[place(4)] = command[1];
            break;
        case readADCnTimes:
            series(word(command, 1), command[3], fastestSpacing);
            break;
        case readADCnTimesMS:
            series(word(command, 1), command[5], std::chrono::milliseconds{word(command, 3)});
            break;
        case readADCnTimesUS:
            series(word(command, 1), command[5], Microseconds{word(command, 3)});
            break;
        case clearRAM:
            ram_.fill(0);
            break;
        case setRAMByte:
            ram_.fill(command[1]);
            answer[place(3)] = command[1];
            break;
        case setUseCRC:
            crcEnabled_ = true;
            break;
        case clearUseCRC:
            crcEnabled_ = false;
            break;
        case readPort:
            answer[place(3)] = portB_;
            break;
        case writePort:
            portB_ = command[1];
            answer[place(3)] = portB_;
            break;
        case readPin:
            if (command[1] >= portPins) {
                status = argumentOutOfRange;
                break;
            }
            answer[place(3)] = command[1];
            answer[place(4)] = static_cast<std::uint8_t>((portB_ >> command[1]) & 1);
            break;
        case writePin: {
            const unsigned pin = command[1];
            const unsigned level = command[2];
            if (pin >= portPins || level > 1) {
                status = argumentOutOfRange;
                break;
            }
            const auto bit = static_cast<std::uint8_t>(1u << pin);
            portB_ = static_cast<std::uint8_t>(level ? (portB_ | bit) : (portB_ & ~bit));
            answer[place(3)] = static_cast<std::uint8_t>(pin);
            answer[place(4)] = static_cast<std::uint8_t>(level);
            answer[place(5)] = portB_;
            break;
        }
        default:
            status = unknownCommand;
            break;
    }

    answer[statusByte] = status;
    if (status != ok) {
        // Nothing was done: no results to report, and no time spent on them.
        std::ranges::fill(std::span{answer}.subspan(firstResult), std::uint8_t{0});
        reply.latency = answerLatency_;
    }
    if (crcEnabled_) answer[crcByte] = crc8(std::span{answer}.first<crcByte>());
    if (onChange_) onChange_();
    return reply;
}
