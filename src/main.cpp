// velmora: the console on the machine's own HID stack. No command line, no
// settings, no files: the window opens, and the program ends when it closes.
#include "frmMain/frmMain.h"
#include "view/qt/CloseOnSignal.h"
#include "view/qt/ConsoleView.h"
#include "view/qt/ToolkitArguments.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    window::qt::ToolkitArguments toolkit(argc, argv);
    QApplication app(toolkit.argc, toolkit.argv.data());
    frmMain form;
    window::qt::ConsoleView view(form);
    form.model().load();  // shows the window, then sets the window's state
    window::qt::closeOnTerminationSignals(view);
    const int status = QApplication::exec();
    form.model().unload();  // closes the board when the loop ended some other way; runs only once
    return status;
}
