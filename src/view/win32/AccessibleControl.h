// What assistive technology is told of a control of the Win32 window: the
// system's own accessible object (role, value, state, place, actions) with
// the name and description of the control's table row, and hidden for the
// lines, which only guide the eye.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>

namespace window::win32 {

struct AccessibleWords {
    std::wstring name;         // empty: the system's (a label's or button's caption)
    std::wstring description;  // empty: the system's
    bool hidden = false;       // left out for assistive technology
};

// The answer to WM_GETOBJECT in a control's subclass procedure: for the
// control's client object, the system's object with `words`; anything else
// as the control answers it.
LRESULT answerGetObject(HWND control, WPARAM flags, LPARAM objectId, const AccessibleWords& words);

}  // namespace window::win32
