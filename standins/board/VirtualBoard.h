// The I/O board's firmware as a model: 512 bytes of RAM, five analogue
// inputs, port B, the CRC flag and a clock. It answers one 8-byte command
// with eight bytes, like the real board.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

class VirtualBoard {
public:
    using Microseconds = std::chrono::microseconds;

    static constexpr std::size_t ramSize = 512;

    // The board's HID report descriptor, as it presents itself on USB: one
    // vendor-defined application collection with one 8-byte input and one
    // 8-byte output report, without report IDs.
    static constexpr std::array<std::uint8_t, 27> reportDescriptor{
        0x06, 0x00, 0xFF,  // Usage Page (vendor-defined 0xFF00)
        0x09, 0x01,        // Usage (1)
        0xA1, 0x01,        // Collection (Application)
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x75, 0x08,        //   Report Size (8)
        0x95, 0x08,        //   Report Count (8)
        0x09, 0x02,        //   Usage (2)
        0x81, 0x02,        //   Input (Data, Variable, Absolute)
        0x95, 0x08,        //   Report Count (8)
        0x09, 0x03,        //   Usage (3)
        0x91, 0x02,        //   Output (Data, Variable, Absolute)
        0xC0,              // End Collection
    };

    enum Status : std::uint8_t { ok = 0, unknownCommand = 1, argumentOutOfRange = 2 };

    struct Reply {
        std::array<std::uint8_t, 8> bytes{};  // response bytes 1 to 8: byte k at bytes[k - 1]
        Microseconds latency{0};              // from the command to the answer
    };

    // answerLatency: the board's own time to answer one command, on top of
    // the duration of an ADC series.
    explicit VirtualBoard(Microseconds answerLatency = Microseconds{0});

    // The time one ADC reading takes: the spacing of a series at the fastest
    // rate, and the shortest spacing any series gets.
    static constexpr Microseconds fastestSpacing{10};

    // Runs one command (send bytes 0 to 7) at board time `now`. A series of n
    // readings takes reading i at now + i * spacing into RAM i and answers
    // n * spacing later than a single command would.
    Reply handle(std::span<const std::uint8_t, 8> command, Microseconds now);

    // The analogue input of pin 0 to 4 at board time t: pin 0 a 1 Hz sine
    // 128 +- 127, pin 1 a triangle 0..255..0 every 2 s, pin 2 a ramp 0..255
    // one step per millisecond, pin 3 a constant 200, pin 4 noise that is a
    // fixed function of t. 0 for other pins.
    static std::uint8_t adcReading(int pin, Microseconds t);

    // The CRC-8 the board appends to an answer (over its bytes 1 to 7) while
    // its CRC flag is set: CRC-8/MAXIM, computed by the board itself.
    static std::uint8_t crc8(std::span<const std::uint8_t> bytes);

    std::span<const std::uint8_t, ramSize> ram() const { return ram_; }
    std::span<std::uint8_t, ramSize> ram() { return ram_; }
    std::uint8_t portB() const { return portB_; }
    void setPortB(std::uint8_t value) { portB_ = value; }
    bool crcEnabled() const { return crcEnabled_; }
    Microseconds answerLatency() const { return answerLatency_; }
    void setAnswerLatency(Microseconds latency) { answerLatency_ = latency; }

    // Called after every command that ran, for displays of the board's state.
    void onChange(std::function<void()> hook) { onChange_ = std::move(hook); }

private:
    std::array<std::uint8_t, ramSize> ram_{};
    std::uint8_t portB_ = 0;
    bool crcEnabled_ = true;
    Microseconds answerLatency_;
    std::function<void()> onChange_;
};
