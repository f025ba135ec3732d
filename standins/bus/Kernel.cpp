// The kernel's file, event and thread calls on the bus: opening interfaces,
// events, the write that a device answers, the overlapped read and its wait.
#include "bus/BusState.h"

#include <algorithm>

using namespace simbus;
using namespace simbus::detail;

namespace {

// The report a device's answer makes: report ID 0, then the data, padded or
// cut to the interface's input report length.
Bytes inputReportOf(const InterfaceSettings& settings, const Bytes& data) {
    Bytes report(settings.inputReportLength, 0);
    if (!report.empty())
        std::copy_n(data.begin(), std::min(data.size(), report.size() - 1), report.begin() + 1);
    return report;
}

}  // namespace

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    Entry call(Function::CreateFileA, lpFileName, Hex{dwDesiredAccess}, Hex{dwShareMode},
               lpSecurityAttributes, dwCreationDisposition, Hex{dwFlagsAndAttributes}, hTemplateFile);
    if (call.injected()) return call.done(INVALID_HANDLE_VALUE);
    if (lpFileName == nullptr) return call.fail(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
    const auto& present = bus().present;
    const auto target = std::find_if(present.begin(), present.end(),
                                     [&](const Interface& i) { return i.settings.path == lpFileName; });
    if (target == present.end()) return call.fail(INVALID_HANDLE_VALUE, ERROR_FILE_NOT_FOUND);
    const bool queryOnly = (dwDesiredAccess & (GENERIC_READ | GENERIC_WRITE)) == 0;
    if (!target->settings.canOpen && !queryOnly)
        return call.fail(INVALID_HANDLE_VALUE, target->settings.openError);

    const std::uintptr_t value = newObject(Kind::handle);
    bus().devices.emplace(
        value, Device{target->id, (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0, queryOnly, {}, {}});
    return call.done(reinterpret_cast<HANDLE>(value));
}

BOOL CloseHandle(HANDLE hObject) {
    Entry call(Function::CloseHandle, hObject);
    if (call.injected()) return call.done(FALSE);
    Bus& b = bus();
    // Closing a device handle ends its reads unfinished: nothing lands in
    // their buffers afterwards.
    if (b.devices.erase(keyOf(hObject)) + b.events.erase(keyOf(hObject)) == 0) {
        ++b.invalidCloses;
        return call.fail(FALSE, ERROR_INVALID_HANDLE);
    }
    return call.done(TRUE);
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCSTR lpName) {
    Entry call(Function::CreateEventA, lpEventAttributes, bManualReset, bInitialState, Quoted{lpName});
    if (call.injected()) return call.done(HANDLE{nullptr});
    const std::uintptr_t value = newObject(Kind::handle);
    bus().events.emplace(value, Event{bManualReset != FALSE, bInitialState != FALSE});
    return call.done(reinterpret_cast<HANDLE>(value));
}

BOOL ResetEvent(HANDLE hEvent) {
    Entry call(Function::ResetEvent, hEvent);
    if (call.injected()) return call.done(FALSE);
    Event* e = findEvent(hEvent);
    if (e == nullptr) return call.fail(FALSE, ERROR_INVALID_HANDLE);
    e->signalled = false;
    return call.done(TRUE);
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
    Entry call(Function::WriteFile, hFile, Buffer{lpBuffer, nNumberOfBytesToWrite}, nNumberOfBytesToWrite,
               Out{lpNumberOfBytesWritten}, lpOverlapped);
    if (lpBuffer != nullptr) call.written(lpBuffer, nNumberOfBytesToWrite);
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
    if (call.injected()) return call.done(FALSE);
    const Device* d = findDevice(hFile);
    if (d == nullptr) return call.fail(FALSE, ERROR_INVALID_HANDLE);
    if (d->queryOnly) return call.fail(FALSE, ERROR_ACCESS_DENIED);
    // Writes are synchronous, on a handle opened without FILE_FLAG_OVERLAPPED.
    if (d->overlapped || lpOverlapped != nullptr) return call.fail(FALSE, ERROR_INVALID_PARAMETER);
    const Interface* i = findPresent(d->interface);
    if (i == nullptr) return call.fail(FALSE, ERROR_DEVICE_NOT_CONNECTED);
    if (lpBuffer == nullptr || nNumberOfBytesToWrite != i->settings.outputReportLength)
        return call.fail(FALSE, ERROR_INVALID_USER_BUFFER);

    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = nNumberOfBytesToWrite;
    const InterfaceId id = i->id;
    const auto* bytes = static_cast<const std::uint8_t*>(lpBuffer);
    const Bytes data(bytes + (nNumberOfBytesToWrite > 0 ? 1 : 0), bytes + nNumberOfBytesToWrite);
    Bus& b = bus();
    const std::uint64_t write = ++b.writes;
    if (b.writeHook) b.writeHook(id);
    // Looked up again, and the responder copied: the hook and the responder
    // may plug or unplug, which moves the interfaces.
    i = findPresent(id);
    if (i == nullptr || !i->settings.responder) return call.done(TRUE);
    const Responder responder = i->settings.responder;
    const std::optional<Answer> answer = responder(data);
    Interface* answering = findPresent(id);
    if (!answer || answering == nullptr) return call.done(TRUE);
    const Microseconds latency = std::max(answer->latency, Microseconds{0});
    // A device that answers in order starts on this command once its last
    // answer is out.
    const Microseconds start =
        answering->settings.answersInOrder ? std::max(current(), answering->lastAnswerAt) : current();
    answering->lastAnswerAt = start + latency;
    b.due.emplace(std::make_pair(start + latency, b.nextDue++),
                  std::make_pair(id, [id, write, report = inputReportOf(answering->settings, answer->data)] {
                      deliver(id, report, write);
                  }));
    return call.done(TRUE);
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
    Entry call(Function::ReadFile, hFile, Out{lpBuffer}, nNumberOfBytesToRead, Out{lpNumberOfBytesRead},
               lpOverlapped);
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
    if (call.injected()) return call.done(FALSE);
    Device* d = findDevice(hFile);
    if (d == nullptr) return call.fail(FALSE, ERROR_INVALID_HANDLE);
    if (d->queryOnly) return call.fail(FALSE, ERROR_ACCESS_DENIED);
    // Reads are overlapped, with an event, on a handle opened with
    // FILE_FLAG_OVERLAPPED.
    if (!d->overlapped || lpOverlapped == nullptr) return call.fail(FALSE, ERROR_INVALID_PARAMETER);
    Event* e = findEvent(lpOverlapped->hEvent);
    if (e == nullptr) return call.fail(FALSE, ERROR_INVALID_HANDLE);
    // A read on a device that is gone does not start and leaves the event as
    // it was.
    const Interface* i = findPresent(d->interface);
    if (i == nullptr) return call.fail(FALSE, ERROR_DEVICE_NOT_CONNECTED);
    if (lpBuffer == nullptr || nNumberOfBytesToRead < i->settings.inputReportLength)
        return call.fail(FALSE, ERROR_INVALID_USER_BUFFER);

    e->signalled = false;
    lpOverlapped->Internal = STATUS_PENDING;
    lpOverlapped->InternalHigh = 0;
    startRead(*d, PendingRead{static_cast<std::uint8_t*>(lpBuffer), nNumberOfBytesToRead, lpOverlapped});
    return call.fail(FALSE, ERROR_IO_PENDING);
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                         BOOL bWait) {
    Entry call(Function::GetOverlappedResult, hFile, lpOverlapped, Out{lpNumberOfBytesTransferred}, bWait);
    if (lpNumberOfBytesTransferred != nullptr) *lpNumberOfBytesTransferred = 0;
    if (call.injected()) return call.done(FALSE);
    if (findDevice(hFile) == nullptr) return call.fail(FALSE, ERROR_INVALID_HANDLE);
    if (lpOverlapped == nullptr) return call.fail(FALSE, ERROR_INVALID_PARAMETER);
    const auto over = [&] { return lpOverlapped->Internal != STATUS_PENDING; };
    // Only an answer, an unplug or a cancel can end a pending read: time
    // passes until one comes.
    Bus& b = bus();
    while (bWait && !over() && !b.due.empty()) passTime(b.due.begin()->first.first, over);
    switch (lpOverlapped->Internal) {
        case 0:
            if (lpNumberOfBytesTransferred != nullptr)
                *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
            return call.done(TRUE);
        case STATUS_PENDING:
            return call.fail(FALSE, ERROR_IO_INCOMPLETE);
        case statusCancelled:
            return call.fail(FALSE, ERROR_OPERATION_ABORTED);
        case statusDeviceNotConnected:
            return call.fail(FALSE, ERROR_DEVICE_NOT_CONNECTED);
        default:
            return call.fail(FALSE, ERROR_GEN_FAILURE);
    }
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    Entry call(Function::WaitForSingleObject, hHandle, dwMilliseconds);
    if (call.injected()) return call.done(DWORD{WAIT_FAILED});
    if (findEvent(hHandle) == nullptr) return call.fail(DWORD{WAIT_FAILED}, ERROR_INVALID_HANDLE);
    const auto signalled = [&] {
        const Event* e = findEvent(hHandle);
        return e != nullptr && e->signalled;
    };
    if (!passTime(current() + std::chrono::milliseconds{dwMilliseconds}, signalled))
        return call.done(DWORD{WAIT_TIMEOUT});
    Event& e = *findEvent(hHandle);
    if (!e.manualReset) e.signalled = false;
    return call.done(DWORD{WAIT_OBJECT_0});
}

BOOL CancelIo(HANDLE hFile) {
    Entry call(Function::CancelIo, hFile);
    if (call.injected()) return call.done(FALSE);
    Device* d = findDevice(hFile);
    if (d == nullptr) return call.fail(FALSE, ERROR_INVALID_HANDLE);
    cancelReads(*d);
    return call.done(TRUE);
}

void Sleep(DWORD dwMilliseconds) {
    Entry call(Function::Sleep, dwMilliseconds);
    passTime(current() + std::chrono::milliseconds{dwMilliseconds}, [] { return false; });
    call.done();
}

// The bus's clock in microseconds: virtual, or the machine's steady clock
// (simbus::useClock). Not logged: no call on a device, and twice an exchange.
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    lpPerformanceCount->QuadPart = current().count();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    lpFrequency->QuadPart = 1'000'000;
    return TRUE;
}

#if !defined(_WIN32)
DWORD GetLastError() {
    const DWORD error = bus().lastError;
    Entry call(Function::GetLastError);
    return call.done(error);
}
#endif
