// The console and velmora-cli on the null backend, as on a system with no
// HID stack of ours: "Disconnected", and every button leaves the window as
// it was, since no board is found to send to.
#include "cli/Program.h"
#include "frmMain/frmMain.h"
#include "window/ControlTable.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(ConsoleOnNull, ShowsDisconnectedAndEveryButtonFindsNoBoard) {
    frmMain form;
    std::vector<frmMain::Exchange> exchanges;
    form.exchanged = [&](const frmMain::Exchange& exchange) { exchanges.push_back(exchange); };
    form.model().load();
    form.model().tick("timerCheckConnection");
    EXPECT_EQ(form.model()["lblConnect"].caption(), "Disconnected");
    EXPECT_EQ(form.model()["lblConnect"].textColour(), window::darkRed);
    EXPECT_EQ(form.model()["lblConnect"].note(), "") << "no board is plugged in, so none to explain";

    for (std::size_t index = 0; index < window::controlTable.size(); ++index) {
        const window::ControlRow& row = window::controlTable[index];
        // The demo waits 3 s between its 30 steps on the real clock, and
        // sends as "Write Port B" does.
        if (row.kind != window::ControlKind::button || row.name == "cmdDemoWritePortB") continue;
        SCOPED_TRACE(std::string(row.name));
        exchanges.clear();
        form.model().click(index);
        ASSERT_FALSE(exchanges.empty()) << "the button tried the board";
        for (const frmMain::Exchange& exchange : exchanges) {
            EXPECT_EQ(exchange.transfer, frmMain::Transfer::notFound);
            EXPECT_FALSE(exchange.wasSent());
        }
        EXPECT_EQ(form.model()["lblReadData"].caption(), "") << "nothing came back";
        EXPECT_EQ(form.model()["lblConnect"].caption(), "Disconnected");
    }
    form.model().unload();
}

TEST(ConsoleOnNull, TheCommandLineFindsNoBoard) {
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;  // a part of it
    };
    for (const Case& c :
         {Case{{"status"}, "Disconnected\n", "status: board not found"},
          Case{{"read-ram", "3"}, "", "read-ram 3: board not found"}, Case{{"list"}, "", "no board"}}) {
        SCOPED_TRACE(c.arguments.front());
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(cli::runProgram(c.arguments, in, out, err), 3);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
    }
}

}  // namespace
