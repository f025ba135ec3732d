#include "cli/StopRequest.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace cli {

namespace {

// The stop asked for: its signal's number (on Windows its control event
// plus one); 0 for none. Written from a signal handler, or the console's
// own thread on Windows.
std::atomic<int> stopAsked{0};
static_assert(std::atomic<int>::is_always_lock_free);

#ifdef _WIN32

BOOL WINAPI onControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    int none = 0;
    // The second ends the process: the next handler is the system's.
    return stopAsked.compare_exchange_strong(none, static_cast<int>(event) + 1) ? TRUE : FALSE;
}

#else

constexpr int stops[] = {SIGINT, SIGTERM};
struct sigaction before[2];
bool caught[2] = {false, false};

extern "C" void onSignal(int signal) {
    int none = 0;
    stopAsked.compare_exchange_strong(none, signal);
}

#endif

}  // namespace

StopRequests::StopRequests() {
    stopAsked = 0;
#ifdef _WIN32
    SetConsoleCtrlHandler(onControl, TRUE);
#else
    for (int i = 0; i < 2; ++i) {
        caught[i] = false;
        if (::sigaction(stops[i], nullptr, &before[i]) != 0 || before[i].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // Writes to a pipe go on after the handler; the first of each kind
        // puts the default back, so the second ends the process.
        action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
        caught[i] = ::sigaction(stops[i], &action, nullptr) == 0;
    }
#endif
}

StopRequests::~StopRequests() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onControl, FALSE);
#else
    for (int i = 0; i < 2; ++i)
        if (caught[i]) ::sigaction(stops[i], &before[i], nullptr);
#endif
}

bool StopRequests::asked() const { return stopAsked != 0; }

int StopRequests::status() const {
#ifdef _WIN32
    return asked() ? 130 : 0;
#else
    return asked() ? 128 + stopAsked : 0;
#endif
}

std::string StopRequests::name() const {
#ifdef _WIN32
    switch (stopAsked - 1) {
        case CTRL_C_EVENT:
            return "Ctrl+C";
        case CTRL_BREAK_EVENT:
            return "Ctrl+Break";
    }
#else
    switch (stopAsked) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
    }
#endif
    return {};
}

void endAsStopped(int status) {
#ifndef _WIN32
    const int signal = stopAsked;
    if (signal == 0 || status != 128 + signal) return;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
#else
    (void)status;
#endif
}

}  // namespace cli
