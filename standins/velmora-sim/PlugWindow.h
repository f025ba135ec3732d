// velmora-sim.exe's second window: the virtual board's plug, a check box
// that is checked while the board is plugged into the simulated bus.
// Clicking it pulls the board out, or plugs it in again. Closing the window
// only hides it: the console alone decides when the program ends.
#pragma once

#include <windows.h>

#include "bus/SimulatedBus.h"

#include <optional>

class VirtualBoard;

class PlugWindow {
public:
    // Creates the window, hidden, to the right of `console`, which owns it,
    // at the console's DPI. The board is not plugged in yet, or, with
    // `plugged`, was plugged in as that interface: the box is checked then.
    // With `rigPlace` k (1 on) the board is board k of a rig
    // (simbus::rigBoardInterface), which the title and the box name, and
    // the window stands lower by k - 1 steps.
    PlugWindow(VirtualBoard& board, HWND console, HINSTANCE instance = GetModuleHandleW(nullptr),
               std::optional<simbus::InterfaceId> plugged = std::nullopt, int rigPlace = 0);
    // Pulls the board out if it is plugged in, and destroys the window.
    ~PlugWindow();
    PlugWindow(const PlugWindow&) = delete;
    PlugWindow& operator=(const PlugWindow&) = delete;

    HWND window() const { return window_; }
    HWND plugSwitch() const { return plugSwitch_; }

    bool pluggedIn() const;
    // Plugs the board in or pulls it out, and checks the box to match.
    void set(bool on);

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    simbus::InterfaceSettings settings() const;

    VirtualBoard& board_;
    int rigPlace_ = 0;
    std::optional<simbus::InterfaceId> interface_;
    HWND window_ = nullptr;
    HWND plugSwitch_ = nullptr;
    HFONT font_ = nullptr;
};
