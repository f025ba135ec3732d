// The choice among several boards: lblConnect's menu lists the boards of
// these IDs that are plugged in, and the one picked is the board the search
// takes from then on.
#include "frmMain/boardNote.h"
#include "frmMain/frmMain.h"
#include "hid/HIDmodule.h"

#include <string>
#include <vector>

namespace {

// A board as the menu and the tooltip name it: its serial number, its port
// and its node, each where it is known.
std::string boardName(const HIDmodule::BoardIdentity& identity, const std::string& node) {
    std::string name = identity.serial.empty() ? "No serial number" : "Serial " + identity.serial;
    if (!identity.port.empty()) name += ", port " + identity.port;
    return name + ", " + node;
}

// Why a board cannot be used, in a few words, for its entry.
std::string shortReason(const HIDmodule::BoardFailure& failure) {
    if (failure.call == "HidD_GetPreparsedData" || failure.call == "HidP_GetCaps")
        return "its report lengths cannot be read";
    return HIDmodule::errorText(failure.error);
}

// The choice that takes this board again after a replug: by its serial
// number, else by its port, else by its node.
HIDmodule::BoardChoice choiceOf(const HIDmodule::BoardInterface& board) {
    using By = HIDmodule::BoardChoice::By;
    if (!board.identity.serial.empty()) return {By::serial, board.identity.serial};
    if (!board.identity.port.empty()) return {By::port, board.identity.port};
    return {By::node, board.path};
}

}  // namespace

void frmMain::lblConnect_MenuOpening() {
    if (!offerBoardChoice) return;
    boardsOffered_ = HIDmodule::listBoards();
    showBoardChoice(HIDmodule::deviceDetected);
}

void frmMain::lblConnect_MenuChosen(std::size_t entry) {
    if (!offerBoardChoice || entry >= boardsOffered_.size()) return;
    HIDmodule::chooseBoard(choiceOf(boardsOffered_[entry]));
    // The status shows the board chosen at once, as a tick would.
    timerCheckConnection_Timer();
}

void frmMain::showBoardChoice(bool found) {
    window::Control& status = window_["lblConnect"];
    const bool chosen = HIDmodule::boardChoice().by != HIDmodule::BoardChoice::By::first;
    const auto& failure = HIDmodule::boardFailure;
    if (!offerBoardChoice || (boardsOffered_.size() < 2 && !chosen)) {
        // One board, or none: no menu, and the tooltip only tells why a
        // board that is plugged in cannot be used.
        status.setMenu({});
        status.setToolTip(!found && failure ? unusableBoardNote(*failure) : std::string());
        return;
    }
    std::vector<window::MenuEntry> entries;
    entries.reserve(boardsOffered_.size());
    for (const HIDmodule::BoardInterface& board : boardsOffered_) {
        const bool inUse = found && board.path == HIDmodule::devicePath;
        std::string text = boardName(board.identity, board.path);
        if (board.failure) text += ": cannot be used (" + shortReason(*board.failure) + ")";
        entries.push_back(
            {.text = std::move(text), .enabled = !board.failure, .checkable = true, .checked = inUse});
    }
    status.setMenu(std::move(entries));
    // What the tooltip says, and a screen reader with it: the board in use;
    // why a board that was found cannot be used; or that the one chosen is
    // not there.
    if (found) {
        status.setToolTip("In use: " + boardName(HIDmodule::boardIdentity, HIDmodule::devicePath) + ".");
    } else if (failure) {
        status.setToolTip(unusableBoardNote(*failure));
    } else {
        const HIDmodule::BoardChoice& choice = HIDmodule::boardChoice();
        const char* by = choice.by == HIDmodule::BoardChoice::By::serial ? "serial "
                         : choice.by == HIDmodule::BoardChoice::By::port ? "port "
                                                                         : "";
        status.setToolTip(std::string("The board chosen (") + by + choice.text +
                          ") is not plugged in. Plug it in, or choose another in this menu.");
    }
}
