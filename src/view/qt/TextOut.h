// A text taken out of the window: onto the system's clipboard, or into a
// file the user picks in the save dialog, written whole or not at all
// (plot::saveFile); a failure is told in a message that names the file and
// the reason. The dump's CSV and the session log go out this way.
#pragma once

#include "frmMain/frmMain.h"

#include <string>

class QWidget;

namespace window::qt {

void copyToClipboard(const std::string& text);

// Asks for the file (the dialog titled file.title, suggesting
// file.suggestedName, of file.kind), then writes file.text into it.
// Nothing when the user cancels.
void saveThroughDialog(QWidget* owner, const frmMain::TextFile& file);

}  // namespace window::qt
