// The read-data line's context menu: the session log out of the window, to
// the clipboard and into a file, and the line's bytes in hexadecimal.
#include "support/ConsoleFixture.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

class ReadDataMenuTest : public support::ConsoleTest {
protected:
    window::Control& line() { return field("lblReadData"); }
    const std::vector<window::MenuEntry>& openMenu() {
        ui().openMenu(line().index());
        return line().menu();
    }
    void choose(std::size_t entry) { ui().chooseMenuEntry(line().index(), entry); }

    // The text's lines as JSON, their keys in the order they stand.
    static std::vector<nlohmann::ordered_json> jsonLines(const std::string& text) {
        std::vector<nlohmann::ordered_json> lines;
        std::istringstream in(text);
        for (std::string one; std::getline(in, one);) lines.push_back(nlohmann::ordered_json::parse(one));
        return lines;
    }
};

TEST_F(ReadDataMenuTest, OffersTheLogOnceAnExchangeIsRecordedAndHexAsACheckableEntry) {
    const auto entries = [](const std::vector<window::MenuEntry>& menu) {
        std::vector<std::string> shown;
        for (const window::MenuEntry& e : menu)
            shown.push_back(e.text + (e.enabled ? "" : " (disabled)") +
                            (e.checkable ? (e.checked ? " [x]" : " [ ]") : ""));
        return shown;
    };
    EXPECT_EQ(entries(openMenu()),
              (std::vector<std::string>{"Copy session log (disabled)", "Save session log\u2026 (disabled)",
                                        "Show bytes in hex [ ]"}));
    // An exchange that sent nothing is recorded too, and can be logged.
    restart(false);
    ui().click("cmdOnce");
    EXPECT_EQ(entries(openMenu()), (std::vector<std::string>{"Copy session log", "Save session log\u2026",
                                                             "Show bytes in hex [ ]"}));
    EXPECT_TRUE(line().menu()[frmMain::showBytesInHex].separatorBefore);
}

// Copied and saved alike: one line of the documented fields an exchange of
// the record, in the order they ended, each ending in a line feed.
TEST_F(ReadDataMenuTest, CopyAndSaveGiveTheRecordAsTheSessionLog) {
    std::vector<std::string> copied;
    std::vector<frmMain::TextFile> saved;
    form->copyText = [&](const std::string& text) { copied.push_back(text); };
    form->saveText = [&](const frmMain::TextFile& file) { saved.push_back(file); };
    ui().click("cmdOnce");
    unplugBoard();
    ui().tick("timerCheckConnection");
    ui().click("cmdOnce");

    openMenu();
    choose(frmMain::copySessionLog);
    choose(frmMain::saveSessionLog);
    ASSERT_EQ(copied.size(), 1u);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].text, copied[0]);
    EXPECT_EQ(saved[0].title, "Save session log");
    EXPECT_EQ(saved[0].suggestedName, "velmora-session.jsonl");
    EXPECT_EQ(saved[0].extension, "jsonl");

    const std::string& text = copied[0];
    ASSERT_TRUE(text.ends_with("}\n")) << text;
    const std::vector<nlohmann::ordered_json> lines = jsonLines(text);
    ASSERT_EQ(lines.size(), 2u);
    const std::vector<std::string> fields{"time",     "board",    "serial",  "port",       "sent",
                                          "received", "transfer", "verdict", "maybe_late", "us"};
    for (const nlohmann::ordered_json& l : lines) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : l.items()) keys.push_back(key);
        EXPECT_EQ(keys, fields);
    }
    EXPECT_EQ(lines[0]["transfer"], "answered");
    EXPECT_EQ(lines[0]["sent"], Bytes(8, 255));
    EXPECT_EQ(lines[0]["verdict"], "CRC OK");
    EXPECT_EQ(lines[1]["transfer"], "not found");
    EXPECT_TRUE(lines[1]["sent"].is_null());
}

// Hex on and off: the line of the last answer in the other digits at once,
// its verdict kept; answers while it is on come in hex; off again, the line
// is the decimal one it was.
TEST_F(ReadDataMenuTest, ShowBytesInHexRewritesTheLineAndTheNextOnesUntilItIsOff) {
    useScriptedBoard(Bytes{14, 37, 255, 0, 10, 160, 1, 2});
    choose(frmMain::showBytesInHex);
    EXPECT_EQ(line().caption(), "") << "no answer yet: nothing to show";
    choose(frmMain::showBytesInHex);

    ui().click("cmdOnce");
    const std::string decimal = line().caption();
    EXPECT_EQ(decimal, " 14, 37, 255, 0, 10, 160, 1, 2 CRC BAD");
    choose(frmMain::showBytesInHex);
    EXPECT_TRUE(form->bytesInHex());
    EXPECT_TRUE(line().menu()[frmMain::showBytesInHex].checked);
    EXPECT_EQ(line().caption(), " 0E, 25, FF, 00, 0A, A0, 01, 02 CRC BAD");

    form->useCRC = false;
    ui().click("cmdOnce");
    EXPECT_EQ(line().caption(), " 0E, 25, FF, 00, 0A, A0, 01, 02");
    form->useCRC = true;
    ui().click("cmdOnce");

    choose(frmMain::showBytesInHex);
    EXPECT_FALSE(form->bytesInHex());
    EXPECT_FALSE(openMenu()[frmMain::showBytesInHex].checked);
    EXPECT_EQ(line().caption(), decimal);

    // A board that does not answer: the zeros the read left, in hex.
    useScriptedBoard(std::nullopt);
    form->setBytesInHex(true);
    ui().click("cmdOnce");
    EXPECT_EQ(line().caption(), " 00, 00, 00, 00, 00, 00, 00, 00 NO ANSWER");
}

}  // namespace
