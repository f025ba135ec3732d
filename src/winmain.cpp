// velmora.exe: the console on Windows's own HID stack. No command line, no
// settings, no files: the window opens, and the program ends when it closes.
#include "frmMain/frmMain.h"
#include "view/win32/ConsoleView.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    frmMain form;
    window::win32::ConsoleView view(form, instance);
    form.model().load();  // shows the window, then sets the window's state
    const int status = view.run();
    form.model().unload();  // closes the board when the loop ended some other way; runs only once
    return status;
}
