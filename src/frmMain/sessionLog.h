// The session log: the record's exchanges as JSON Lines, one object a line,
// the format docs/session-log.md describes. Every face writes it from here.
#pragma once

#include "frmMain/frmMain.h"
#include "frmMain/sessionRecord.h"

#include <chrono>
#include <string>
#include <string_view>

namespace sessionLog {

// UTC to the microsecond: "2027-01-04T20:33:12.012345Z".
std::string timeText(std::chrono::system_clock::time_point at);

// How an exchange ended, in the log's words: "answered", "no answer",
// "not found", "refused".
std::string_view transferWord(frmMain::Transfer transfer);

// A text as a JSON string, in its quotes, all in printable ASCII: the quote
// and the backslash escaped, a UTF-8 character beyond ASCII as its \uXXXX
// (a reader takes the text as it was), and a control character or a byte
// that is no part of UTF-8 as \u00NN, so that the line stays valid whatever
// a node's name holds.
std::string quoted(std::string_view text);

// One exchange of the record as its line, without the line feed.
std::string line(const SessionRecord& record, const SessionRecord::Entry& entry);

}  // namespace sessionLog
