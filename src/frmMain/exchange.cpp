// The exchange behind "Read/Write": the eight send fields out as one output
// report, the one input report back into the read-data line.
#include "conversions/conversions.h"
#include "crc/CRCmodule.h"
#include "frmMain/frmMain.h"
#include "frmMain/sessionRecord.h"
#include "hid/HIDmodule.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <span>

namespace {

// Why a send field's number cannot be a send byte, for the field's note.
std::string notAByte(double value) {
    std::string number;
    if (std::isinf(value)) {
        number = value > 0 ? "infinity" : "-infinity";
    } else {
        std::array<char, 32> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        number.assign(digits.data(), end);
    }
    return number + " is not a byte (0 to 255)";
}

}  // namespace

void frmMain::resetFields() {
    for (int k = 0; k < 8; ++k) window_.txtByte(k).setText("255");
}

void frmMain::cmdOnce_Click() { exchange(); }

frmMain::Transfer frmMain::exchange() {
    const Exchange ended = exchangeOnce();
    if (recording)
        record_->add(ended, HIDmodule::devicePath, HIDmodule::boardIdentity.serial,
                     HIDmodule::boardIdentity.port);
    if (exchanged) exchanged(ended);
    return ended.transfer;
}

frmMain::Exchange frmMain::exchangeOnce() {
    using namespace HIDmodule;
    // When an exchange that sends nothing gives up.
    const auto givenUp = [this] {
        return recording ? clock_.wallTime(clock_.now()) : std::chrono::system_clock::time_point{};
    };
    // Once the window is closed its handles are gone, and nothing may open
    // the board again; only a series that was running can still get here.
    if (window_.isUnloaded()) return {.transfer = Transfer::notFound, .at = givenUp()};
    if (!deviceDetected) deviceDetected = locateDevice();
    if (!deviceDetected) return {.transfer = Transfer::notFound, .at = givenUp()};

    // Every field is checked, so that each one that cannot be sent is marked.
    std::array<std::uint8_t, 8> sendBytes{};
    bool sendable = true;
    for (int k = 0; k < 8; ++k) {
        window::Control& field = window_.txtByte(k);
        const double value = conversions::leadingNumber(field.text());
        if (const auto byte = conversions::roundToByte(value)) {
            sendBytes[static_cast<std::size_t>(k)] = *byte;
        } else {
            field.markError(notAByte(value));
            sendable = false;
        }
    }
    if (!sendable) return {.transfer = Transfer::refused, .at = givenUp()};

    window_.clearErrors();
    std::copy(sendBytes.begin(), sendBytes.end(), commandBytes.begin());
    // A slow answer is told to the view, which then shows that the window
    // is busy.
    if (showWindowHeld)
        slowAnswer = {[](void* form) { static_cast<frmMain*>(form)->showWindowHeld(); }, this};
    const ExchangeClock::Count start = recording ? clock_.now() : 0;
    const bool answered = exchangeReports();
    const ExchangeClock::Count end = recording ? clock_.now() : 0;
    slowAnswer = {};

    const std::span<const std::uint8_t> report =
        inputReport ? std::span<const std::uint8_t>(*inputReport) : std::span<const std::uint8_t>();
    Exchange done{.transfer = answered ? Transfer::answered : Transfer::noAnswer,
                  .sent = sendBytes,
                  .at = recording ? clock_.wallTime(start) : std::chrono::system_clock::time_point{},
                  .took = clock_.between(start, end)};
    done.maybeLate = answered && answerMaybeLate;
    // Bytes that no read delivered are no board's answer and earn no CRC
    // verdict.
    if (!answered) {
        done.verdict = CRCmodule::Verdict::noAnswer;
    } else if (useCRC) {
        done.verdict = CRCmodule::responseVerdict(report);
    }
    const std::span<const std::uint8_t> shown = report.empty() ? report : report.subspan(1);
    done.receivedCount = std::min(shown.size(), done.received.size());
    std::copy_n(shown.begin(), done.receivedCount, done.received.begin());

    showReadData(done);
    return done;
}

void frmMain::showReadData(const Exchange& shown) {
    // The response bytes behind a report ID, as the line reads a report.
    std::array<std::uint8_t, 9> report{};
    std::copy_n(shown.received.begin(), shown.receivedCount, report.begin() + 1);
    conversions::ReadDataLine line(
        std::span<const std::uint8_t>(report).first(shown.receivedCount + 1),
        bytesInHex_ ? conversions::Digits::hexadecimal : conversions::Digits::decimal);
    line.append(CRCmodule::verdictText(shown.verdict));
    window_["lblReadData"].setCaption(line.text());
    shown_ = shown;
}

std::optional<std::uint8_t> frmMain::responseByte(int k) const {
    const auto& report = HIDmodule::inputReport;
    if (!report || report->size() <= static_cast<std::size_t>(k)) return std::nullopt;
    return (*report)[static_cast<std::size_t>(k)];
}
