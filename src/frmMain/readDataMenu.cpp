// The read-data line's context menu: the session log taken out of the
// window (to the clipboard, into a file) and the line's bytes in
// hexadecimal.
#include "frmMain/frmMain.h"

#include "frmMain/sessionLog.h"
#include "frmMain/sessionRecord.h"

#include <vector>

void frmMain::lblReadData_MenuOpening() {
    const bool logged = record_->size() > 0;
    std::vector<window::MenuEntry> entries(3);
    entries[copySessionLog] = {.text = std::string(copySessionLogText), .enabled = logged};
    entries[saveSessionLog] = {.text = std::string(saveSessionLogText), .enabled = logged};
    entries[showBytesInHex] = {.text = std::string(showBytesInHexText),
                               .checkable = true,
                               .checked = bytesInHex_,
                               .separatorBefore = true};
    window_["lblReadData"].setMenu(std::move(entries));
}

void frmMain::lblReadData_MenuChosen(std::size_t entry) {
    switch (entry) {
        case copySessionLog:
            if (copyText) copyText(sessionLogText());
            break;
        case saveSessionLog:
            if (saveText)
                saveText({.title = "Save session log",
                          .suggestedName = "velmora-session.jsonl",
                          .kind = "JSON Lines",
                          .extension = "jsonl",
                          .text = sessionLogText()});
            break;
        case showBytesInHex:
            setBytesInHex(!bytesInHex_);
            break;
        default:
            break;
    }
    // The check mark follows at once, for a view that keeps the menu shown.
    lblReadData_MenuOpening();
}

std::string frmMain::sessionLogText() const {
    std::string text;
    for (std::size_t i = 0; i < record_->size(); ++i) {
        text += sessionLog::line(*record_, (*record_)[i]);
        text += '\n';
    }
    return text;
}

void frmMain::setBytesInHex(bool hex) {
    if (hex == bytesInHex_) return;
    bytesInHex_ = hex;
    if (shown_) showReadData(*shown_);
}
