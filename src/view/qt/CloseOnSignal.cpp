#include "view/qt/CloseOnSignal.h"

#include <QWidget>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace window::qt {
namespace {

constexpr int signals_[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only do what is safe in a signal handler: it writes one
// byte, which the event loop reads.
int wakeUp[2] = {-1, -1};

// One close per arming: the signals get their default effect back at once,
// so a second one ends a program that hangs while it closes.
extern "C" void onTerminationSignal(int) {
    const int savedErrno = errno;
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (const int signal : signals_) ::sigaction(signal, &standard, nullptr);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeUp[0], &byte, 1);
    errno = savedErrno;
}

}  // namespace

void closeOnTerminationSignals(QWidget& window) {
    if (wakeUp[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeUp) != 0) {
        wakeUp[0] = wakeUp[1] = -1;
        return;  // the signals keep their default effect
    }
    // Bytes of a signal that came before: not for this window.
    char byte;
    while (::read(wakeUp[1], &byte, 1) > 0) {
    }

    // Owned by the window: it goes with it.
    auto* notifier = new QSocketNotifier(wakeUp[1], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [notifier, &window] {
        char drained;
        while (::read(wakeUp[1], &drained, 1) > 0) {
        }
        notifier->setEnabled(false);
        window.close();
    });

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : signals_) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (const int signal : signals_) ::sigaction(signal, &action, nullptr);
}

}  // namespace window::qt

#else

namespace window::qt {

void closeOnTerminationSignals(QWidget&) {}

}  // namespace window::qt

#endif
