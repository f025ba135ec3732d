#include "cli/Session.h"

#include "conversions/conversions.h"
#include "frmMain/boardNote.h"
#include "frmMain/sessionLog.h"
#include "frmMain/sessionRecord.h"
#include "hid/HIDmodule.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace cli {

namespace {

using Transfer = frmMain::Transfer;
using json = nlohmann::json;

// Results go out at least this often: a quick script's many lines leave in
// few writes, a slow one's as they come.
constexpr auto flushEvery = std::chrono::milliseconds(50);

// How long a wait for the board sleeps between two searches.
constexpr DWORD waitStepMs = 100;

// A verdict as the JSON gives it: the read-data line's words without their
// leading space ("CRC OK"), or null where the line has none.
json verdictJson(CRCmodule::Verdict verdict) {
    const std::string_view text = CRCmodule::verdictText(verdict);
    return text.empty() ? json() : json(text.substr(1));
}

std::string statusText(int status) {
    switch (status) {
        case notFound:
            return "board not found";
        case noAnswer:
            return "no answer from the board";
        case crcBad:
            return "CRC BAD: the answer's CRC-8 does not match";
        default:
            return {};
    }
}

std::string versionText(USHORT version) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) text += digits[(version >> shift) & 0xF];
    return text;
}

// A step's JSON line with nothing of an exchange in it yet: each field a
// step may have stands, null where nothing took place.
// A result field's byte as --hex shows it: two digits ("2C"). A result
// field holds a byte; any other text stays as it is.
std::string hexResult(const std::string& field) {
    const auto byte = conversions::roundToByte(conversions::leadingNumber(field));
    return byte ? conversions::hexByte(*byte) : field;
}

// The dump as the dump box shows it, "( 0, 10, 255)", each value in two
// hexadecimal digits: "( 00, 0A, FF)".
std::string hexDump(std::span<const std::uint8_t> ram) {
    std::string text = "(";
    text.reserve(ram.size() * 4 + 2);
    for (std::size_t address = 0; address < ram.size(); ++address) {
        text += address > 0 ? ", " : " ";
        text += conversions::hexByte(ram[address]);
    }
    text += ')';
    return text;
}

json stepRecord(std::string_view command, int status) {
    json record{{"command", command}, {"status", status}};
    for (const char* field :
         {"time", "board", "serial", "port", "transfer", "sent", "received", "verdict", "result", "us"})
        record[field] = json();
    record["maybe_late"] = false;
    return record;
}

using By = HIDmodule::BoardChoice::By;

// --board's value as the transport's choice: "port:PATH", "serial:TEXT", or
// a node.
HIDmodule::BoardChoice boardChoiceOf(std::string_view board) {
    for (const auto& [prefix, by] : {std::pair{std::string_view("port:"), By::port},
                                     std::pair{std::string_view("serial:"), By::serial}}) {
        if (board.starts_with(prefix)) return {by, std::string(board.substr(prefix.size()))};
    }
    return {By::node, std::string(board)};
}

// A listed board in a message: its node, with its serial number and port
// where it has them, escaped as messages escape what they quote.
std::string boardText(const HIDmodule::BoardInterface& board) {
    std::string text = shown(board.path);
    std::string known;
    if (!board.identity.serial.empty()) known += "serial " + shown(board.identity.serial);
    if (!board.identity.port.empty())
        known += std::string(known.empty() ? "" : ", ") + "port " + shown(board.identity.port);
    return known.empty() ? text : text + " (" + known + ")";
}

std::string boardsText(const std::vector<HIDmodule::BoardInterface>& boards) {
    std::string text;
    for (const HIDmodule::BoardInterface& board : boards)
        text += std::string(text.empty() ? "" : "; ") + boardText(board);
    return text;
}

// A string the system may not know: null then.
json knownOrNull(const std::string& text) { return text.empty() ? json() : json(text); }

}  // namespace

Session::Session(const Options& options, std::ostream& out, std::ostream& err)
    : options_(options), out_(out), err_(err), lines_(&out) {
    if (options.board) HIDmodule::chooseBoard(boardChoiceOf(*options.board));
    form_.exchanged = [this](const frmMain::Exchange& exchange) {
        ++exchanges_;
        lastExchange_ = exchange;
        int status = done;
        if (exchange.transfer == Transfer::notFound) status = notFound;
        if (exchange.transfer == Transfer::refused) status = usageError;
        if (exchange.transfer == Transfer::noAnswer) status = noAnswer;
        if (exchange.transfer == Transfer::answered && exchange.verdict == CRCmodule::Verdict::crcBad)
            status = crcBad;
        if (status != done && !firstFailure_) firstFailure_ = status;
        if (exchange.maybeLate) maybeLate_ = true;
        const SessionRecord& record = form_.record();
        if (log_.isOpen()) log_.append(sessionLog::line(record, record.newest()), err_);
        if (faultFile_.isOpen()) faultLog_.exchanged(record, faultFile_, err_);
        if (soak_) soak_->exchanged(exchange);
    };
    form_.model().load();
    // The read-data line as the window shows it with "Show bytes in hex".
    if (options.hex) form_.setBytesInHex(true);
}

Session::~Session() {
    form_.model().unload();
    HIDmodule::chooseBoard({});
}

std::optional<std::string> Session::refusal(const Step& step) const {
    for (std::size_t i = 0; i < step.arguments.size(); ++i) {
        const Argument& argument = step.form->arguments[i];
        const std::string& text = step.arguments[i];
        // A send field takes a byte; every other field the range it is held
        // in, or its high and low byte hold.
        const int highest =
            form_.highestOf(argument.field).value_or(std::numeric_limits<std::uint8_t>::max());
        const std::optional<double> value = conversions::wholeNumber(text);
        const bool whole = value && *value == std::floor(*value);
        if (whole && *value >= 0 && *value <= highest) continue;
        return std::string(argument.name) + " " + shown(text) +
               (whole ? " is out of range" : " is not a whole number") + " (0 to " +
               conversions::plainDecimal(highest) + ")";
    }
    return std::nullopt;
}

int Session::run(const Step& step) {
    switch (step.form->action) {
        case Action::status:
            return status(step);
        case Action::list:
            return list(step);
        case Action::click:
        case Action::dump:
            return click(step);
    }
    return usageError;
}

int Session::refused(std::string_view text, const std::string& why) {
    // Standard error has the message; a program that pairs JSON lines with
    // steps gets this step's own line in its place.
    if (options_.json) {
        json record = stepRecord(shownStep(text), usageError);
        record["error"] = why;
        say({record.dump(), "\n"});
        flushNowAndThen();
    }
    return usageError;
}

std::optional<std::string> Session::openLog(const std::string& path) { return log_.open(path, err_); }

std::optional<std::string> Session::openFaultLog(const std::string& path, std::size_t context) {
    faultLog_ = FaultLog(context);
    return faultFile_.open(path, err_);
}

void Session::searchOnce() {
    window::WindowModel& ui = form_.model();
    // A port or a serial number that two boards share names neither: the
    // run sends nothing rather than pick one.
    const HIDmodule::BoardChoice& choice = HIDmodule::boardChoice();
    if (choice.by == By::port || choice.by == By::serial) {
        std::vector<HIDmodule::BoardInterface> matching;
        for (HIDmodule::BoardInterface& board : HIDmodule::listBoards())
            if (HIDmodule::matches(choice, board)) matching.push_back(std::move(board));
        if (matching.size() > 1) {
            ambiguous_ = "--board " + shown(*options_.board) + " matches " + std::to_string(matching.size()) +
                         " boards: " + boardsText(matching) + "; choose one by its node";
            searched_ = true;
            return;
        }
    }
    ui.tick("timerCheckConnection");
    // The options' check holds the wait to a day; a wait that is not a
    // number is none.
    const double seconds =
        std::isfinite(options_.waitSeconds) ? std::clamp(options_.waitSeconds, 0.0, 86400.0) : 0.0;
    const auto waitMs = static_cast<std::uint64_t>(std::ceil(seconds * 1000));
    for (std::uint64_t waited = 0; !connected() && waited < waitMs;) {
        const DWORD step = static_cast<DWORD>(std::min<std::uint64_t>(waitStepMs, waitMs - waited));
        Sleep(step);
        waited += step;
        ui.tick("timerCheckConnection");
    }
    searched_ = true;
}

void Session::idle() { Sleep(1); }

bool Session::connected() const { return HIDmodule::deviceDetected; }

void Session::keepLinesOffOutput() { lines_ = &err_; }

void Session::say(std::initializer_list<std::string_view> parts) {
    // One write of the whole line: each insertion into a stream costs about
    // as much as the line's bytes.
    line_.clear();
    for (const std::string_view part : parts) line_ += part;
    lines_->write(line_.data(), static_cast<std::streamsize>(line_.size()));
}

void Session::flushNowAndThen() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastFlush_ < flushEvery) return;
    out_.flush();
    lastFlush_ = now;
}

void Session::fail(const Step& step, const std::string& why) {
    // What came before the message comes out before it.
    out_.flush();
    err_ << "velmora-cli: " << (step.line > 0 ? "line " + std::to_string(step.line) + ": " : "")
         << shownStep(step.text) << ": " << why << "\n";
}

int Session::click(const Step& step) {
    if (!searched_) searchOnce();
    if (ambiguous_) {
        fail(step, *ambiguous_);
        return refused(step.text, shownStep(step.text) + ": " + *ambiguous_);
    }
    window::WindowModel& ui = form_.model();

    // The limits run as for typed text; an argument that passed refusal()
    // stays as it was typed.
    for (std::size_t i = 0; i < step.arguments.size(); ++i) {
        window::Control& field = ui[step.form->arguments[i].field];
        ui.type(field.index(), step.arguments[i]);
        if (field.text() != step.arguments[i]) {
            const std::string why =
                std::string(step.form->arguments[i].name) + " would be changed to " + shown(field.text());
            fail(step, why);
            return refused(step.text, shownStep(step.text) + ": " + why);
        }
    }

    firstFailure_.reset();
    lastExchange_.reset();
    exchanges_ = 0;
    maybeLate_ = false;
    const ExchangeClock::Count start = clock_.now();
    ui.click(*step.form->button);
    const std::chrono::microseconds took = clock_.between(start, clock_.now());

    // A field the window would not send is marked with why.
    for (std::size_t i = 0; ui.anyMarked() && i < window::WindowModel::size(); ++i) {
        const window::Control& field = ui.at(i);
        if (field.errorNote().empty()) continue;
        const std::string why = std::string(field.row().accessibleName) + ": " + field.errorNote();
        fail(step, why);
        return refused(step.text, shownStep(step.text) + ": " + why);
    }
    const int status = firstFailure_.value_or(exchanges_ > 0 ? done : usageError);
    const bool sent = status != notFound && status != usageError;
    const bool hasResult = step.form->result && (status == done || status == crcBad);

    if (options_.json) {
        json record = stepRecord(step.text, status);
        // The last exchange of the click: a series' last.
        if (lastExchange_) {
            record["time"] = sessionLog::timeText(lastExchange_->at);
            record["transfer"] = sessionLog::transferWord(lastExchange_->transfer);
        }
        if (sent && lastExchange_ && lastExchange_->wasSent()) {
            const frmMain::Exchange& exchange = *lastExchange_;
            record["board"] = HIDmodule::devicePath;
            record["serial"] = knownOrNull(HIDmodule::boardIdentity.serial);
            record["port"] = knownOrNull(HIDmodule::boardIdentity.port);
            record["sent"] = exchange.sent;
            const std::span<const std::uint8_t> received = exchange.receivedBytes();
            record["received"] = std::vector<std::uint8_t>(received.begin(), received.end());
            record["verdict"] = verdictJson(exchange.verdict);
        }
        record["maybe_late"] = maybeLate_;
        if (hasResult)
            record["result"] = static_cast<int>(conversions::leadingNumber(ui[*step.form->result].text()));
        if (step.form->action == Action::dump && sent) record["ram"] = form_.ramData;
        // The time of exchanges that took place; none when nothing was sent.
        record["us"] = sent ? json(took.count()) : json();
        say({record.dump(), "\n"});
    } else if (sent && step.form->action == Action::dump && step.csv) {
        out_ << "address,value\n";
        for (std::size_t address = 0; address < form_.ramData.size(); ++address)
            out_ << address << "," << static_cast<int>(form_.ramData[address]) << "\n";
    } else if (sent && step.form->action == Action::dump) {
        say({options_.hex ? hexDump(form_.ramData) : ui["txtInput"].text(), "\n"});
    } else if (sent) {
        // The read-data line as the window shows it.
        say({ui["lblReadData"].caption(), "\n"});
        // The step as given, escaped: an argument may hold the tabs and line
        // feeds that the window's number reading skips.
        if (hasResult) {
            const std::string& result = ui[*step.form->result].text();
            say({shownStep(step.text), ": ", options_.hex ? hexResult(result) : result, "\n"});
        }
    }
    flushNowAndThen();
    if (status != done) fail(step, failureText(status));
    return status;
}

std::string Session::failureText(int status) const {
    if (status != notFound || !options_.board) return statusText(status);
    // What is there instead, so that the next try can name it.
    const std::vector<HIDmodule::BoardInterface> present = HIDmodule::listBoards();
    return statusText(status) + ": --board " + shown(*options_.board) + " matches no board " +
           (present.empty() ? std::string("(none is plugged in)")
                            : "of those present: " + boardsText(present));
}

int Session::status(const Step& step) {
    if (searched_) {
        if (!ambiguous_) form_.model().tick("timerCheckConnection");
    } else {
        searchOnce();
    }
    if (ambiguous_) {
        fail(step, *ambiguous_);
        return refused(step.text, shownStep(step.text) + ": " + *ambiguous_);
    }
    const bool found = connected();
    const int result = found ? done : notFound;
    // Why a board that is plugged in cannot be used, as lblConnect's tooltip says it.
    const window::Control& status = form_.model()["lblConnect"];
    if (options_.json) {
        json record{{"command", step.text}, {"status", result}, {"connected", found}};
        record["path"] = found ? json(HIDmodule::devicePath) : json();
        record["serial"] = found ? knownOrNull(HIDmodule::boardIdentity.serial) : json();
        record["port"] = found ? knownOrNull(HIDmodule::boardIdentity.port) : json();
        record["reason"] = status.toolTip().empty() ? json() : json(status.toolTip());
        say({record.dump(), "\n"});
    } else {
        say({status.caption()});
        if (found) say({" ", HIDmodule::devicePath});
        if (!status.toolTip().empty()) say({": ", status.toolTip()});
        say({"\n"});
    }
    flushNowAndThen();
    if (!found) fail(step, failureText(notFound));
    return result;
}

int Session::list(const Step& step) {
    bool usable = false;
    for (const HIDmodule::BoardInterface& found : HIDmodule::listBoards()) {
        const bool chosen = HIDmodule::matches(HIDmodule::boardChoice(), found);
        usable = usable || (chosen && !found.failure);
        if (options_.json) {
            json record{{"command", step.text},
                        {"path", found.path},
                        {"port", knownOrNull(found.identity.port)},
                        {"serial", knownOrNull(found.identity.serial)},
                        {"product", knownOrNull(found.product)},
                        {"manufacturer", knownOrNull(found.manufacturer)},
                        {"version", versionText(found.versionNumber)},
                        {"canOpen", !found.failure}};
            record["reason"] = found.failure ? json(unusableBoardNote(*found.failure)) : json();
            json openBy = json::array();
            for (const HIDmodule::Holder& holder : found.holders)
                openBy.push_back({{"processId", holder.processId}, {"name", holder.name}});
            record["openBy"] = openBy;
            say({record.dump(), "\n"});
        } else {
            // What the system does not tell is a "-"; the rest escaped as
            // messages escape what they quote, a device's strings being its own.
            const auto known = [](const std::string& text) {
                return text.empty() ? std::string("-") : shownDeviceText(text);
            };
            say({found.path, "  port ", known(found.identity.port), "  serial ", known(found.identity.serial),
                 "  version ", versionText(found.versionNumber), "  "});
            if (found.failure) {
                const HIDmodule::BoardFailure& failure = *found.failure;
                say({"cannot be opened: ",
                     failure.error != 0 ? HIDmodule::errorText(failure.error) + " (" + failure.call + ")"
                                        : failure.call + " failed"});
            } else {
                say({"can be opened"});
            }
            // The other programs that have it open: they take its answers too.
            for (std::size_t i = 0; i < found.holders.size(); ++i)
                say({i == 0 ? "  open in " : ", ", holderText(found.holders[i])});
            say({"\n"});
        }
    }
    flushNowAndThen();
    if (!usable) fail(step, "no board that can be opened");
    return usable ? done : notFound;
}

}  // namespace cli
