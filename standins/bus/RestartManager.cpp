// The Restart Manager's calls on the bus: who has an interface open. The
// programs an interface's settings name (openBy), and this process while
// it has a handle open on the interface.
#include "bus/BusState.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#if !defined(_WIN32)
#include <unistd.h>
#endif

using namespace simbus;
using namespace simbus::detail;

namespace {

DWORD thisProcess() {
#if defined(_WIN32)
    return ::GetCurrentProcessId();  // the system's: the bus does not bind it on Windows
#else
    return static_cast<DWORD>(::getpid());
#endif
}

std::string narrow(LPCWSTR text) {
    std::string out;
    for (; *text != 0; ++text)
        out += static_cast<std::uint32_t>(*text) < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

template <std::size_t N>
void widen(const std::string& text, WCHAR (&field)[N]) {
    std::size_t placed = 0;
    for (; placed < text.size() && placed + 1 < N; ++placed)
        field[placed] = static_cast<WCHAR>(static_cast<unsigned char>(text[placed]));
    field[placed] = 0;
}

bool thisProcessHasOpen(InterfaceId id) {
    return std::any_of(bus().devices.begin(), bus().devices.end(),
                       [id](const auto& entry) { return entry.second.interface == id; });
}

}  // namespace

DWORD RmStartSession(DWORD* pSessionHandle, DWORD dwSessionFlags, WCHAR strSessionKey[]) {
    Entry call(Function::RmStartSession, Out{pSessionHandle}, dwSessionFlags, Out{strSessionKey});
    if (call.injected()) return call.done(bus().injectedError);
    if (pSessionHandle == nullptr || strSessionKey == nullptr) return call.done(DWORD{ERROR_BAD_ARGUMENTS});
    Bus& b = bus();
    *pSessionHandle = ++b.lastSession;
    b.sessions[b.lastSession];
    // The key: the session's number, in as many digits as a key has.
    char key[CCH_RM_SESSION_KEY + 1];
    std::snprintf(key, sizeof key, "%032lu", static_cast<unsigned long>(b.lastSession));
    for (UINT i = 0; i <= CCH_RM_SESSION_KEY; ++i) strSessionKey[i] = static_cast<WCHAR>(key[i]);
    return call.done(DWORD{ERROR_SUCCESS});
}

DWORD RmRegisterResources(DWORD dwSessionHandle, UINT nFiles, LPCWSTR rgsFileNames[], UINT nApplications,
                          RM_UNIQUE_PROCESS rgApplications[], UINT nServices, LPCWSTR rgsServiceNames[]) {
    Entry call(Function::RmRegisterResources, dwSessionHandle, static_cast<DWORD>(nFiles),
               WidePaths{rgsFileNames, nFiles}, static_cast<DWORD>(nApplications), Out{rgApplications},
               static_cast<DWORD>(nServices), Out{rgsServiceNames});
    if (call.injected()) return call.done(bus().injectedError);
    const auto session = bus().sessions.find(dwSessionHandle);
    if (session == bus().sessions.end()) return call.done(DWORD{ERROR_INVALID_HANDLE});
    if (nApplications != 0 || nServices != 0) return call.done(DWORD{ERROR_NOT_SUPPORTED});
    if (nFiles != 0 && rgsFileNames == nullptr) return call.done(DWORD{ERROR_BAD_ARGUMENTS});
    for (UINT i = 0; i < nFiles; ++i) {
        if (rgsFileNames[i] == nullptr) return call.done(DWORD{ERROR_BAD_ARGUMENTS});
        session->second.push_back(narrow(rgsFileNames[i]));
    }
    return call.done(DWORD{ERROR_SUCCESS});
}

DWORD RmGetList(DWORD dwSessionHandle, UINT* pnProcInfoNeeded, UINT* pnProcInfo,
                RM_PROCESS_INFO rgAffectedApps[], LPDWORD lpdwRebootReasons) {
    Entry call(Function::RmGetList, dwSessionHandle, Out{pnProcInfoNeeded},
               pnProcInfo ? static_cast<DWORD>(*pnProcInfo) : DWORD{0}, Out{rgAffectedApps},
               Out{lpdwRebootReasons});
    if (call.injected()) return call.done(bus().injectedError);
    const auto session = bus().sessions.find(dwSessionHandle);
    if (session == bus().sessions.end()) return call.done(DWORD{ERROR_INVALID_HANDLE});
    if (pnProcInfoNeeded == nullptr || pnProcInfo == nullptr || lpdwRebootReasons == nullptr ||
        (*pnProcInfo != 0 && rgAffectedApps == nullptr))
        return call.done(DWORD{ERROR_BAD_ARGUMENTS});

    std::vector<Holder> holders;
    const auto add = [&holders](const Holder& holder) {
        const bool named = std::any_of(holders.begin(), holders.end(),
                                       [&](const Holder& h) { return h.processId == holder.processId; });
        if (!named) holders.push_back(holder);
    };
    for (const Interface& i : bus().present) {
        const auto& paths = session->second;
        if (std::find(paths.begin(), paths.end(), i.settings.path) == paths.end()) continue;
        for (const Holder& holder : i.settings.openBy) add(holder);
        if (thisProcessHasOpen(i.id)) add({thisProcess(), "this program"});
    }

    *lpdwRebootReasons = RmRebootReasonNone;
    *pnProcInfoNeeded = static_cast<UINT>(holders.size());
    if (holders.size() > *pnProcInfo) return call.done(DWORD{ERROR_MORE_DATA});
    for (std::size_t k = 0; k < holders.size(); ++k) {
        RM_PROCESS_INFO info{};
        info.Process.dwProcessId = holders[k].processId;
        widen(holders[k].name, info.strAppName);
        info.ApplicationType = RmUnknownApp;
        rgAffectedApps[k] = info;
    }
    *pnProcInfo = static_cast<UINT>(holders.size());
    return call.done(DWORD{ERROR_SUCCESS});
}

DWORD RmEndSession(DWORD dwSessionHandle) {
    Entry call(Function::RmEndSession, dwSessionHandle);
    if (call.injected()) return call.done(bus().injectedError);
    if (bus().sessions.erase(dwSessionHandle) == 0) return call.done(DWORD{ERROR_INVALID_HANDLE});
    return call.done(DWORD{ERROR_SUCCESS});
}

#if !defined(_WIN32)
DWORD GetCurrentProcessId() {
    Entry call(Function::GetCurrentProcessId);
    return call.done(thisProcess());
}
#endif
