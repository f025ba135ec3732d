// The Restart Manager's calls of ApiDeclarations.h on Linux: which processes
// have a file open, read from /proc. A process's open files are the links
// in /proc/<pid>/fd, each naming the file it points at; its name is
// /proc/<pid>/comm. Another user's are readable only to root: those are
// counted as not looked at (RmRebootReasonPermissionDenied).
//
// hidraw lets any number of processes open a node at once, so on Linux
// nobody holds a board against this program: these calls name the programs
// that have it open beside it.

#include "hid/ApiDeclarations.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// The sessions open now, with the files registered to each.
std::map<DWORD, std::vector<std::string>> sessions;
DWORD lastSession = 0;

// UTF-8 of a wide string of code points; a unit that is none becomes '?'.
std::string narrow(LPCWSTR text) {
    std::string out;
    for (; *text != 0; ++text) {
        const auto code = static_cast<std::uint32_t>(*text);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000 && (code < 0xD800 || code >= 0xE000)) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code >= 0x10000 && code <= 0x10FFFF) {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += '?';
        }
    }
    return out;
}

// Copies UTF-8 text into a wide field as code points, zero-terminated, cut
// to the field; a byte that starts no character becomes U+FFFD.
template <std::size_t N>
void widen(const std::string& text, WCHAR (&field)[N]) {
    std::size_t placed = 0;
    for (std::size_t i = 0; i < text.size() && placed + 1 < N;) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        std::uint32_t code = 0xFFFD;
        bool whole = length > 0 && i + length <= text.size();
        if (whole) {
            code = length == 1 ? lead : lead & (0x7Fu >> length);
            for (std::size_t k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80) whole = false;
                code = (code << 6) | (next & 0x3Fu);
            }
        }
        if (!whole) code = 0xFFFD;
        field[placed++] = static_cast<WCHAR>(code);
        i += whole ? length : 1;
    }
    field[placed] = 0;
}

// The path a link in /proc names, or the file's path made absolute and
// free of links: what the kernel shows for a process that has it open.
std::string linkTarget(const std::string& link) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    return length < 0 ? std::string{} : std::string(target, static_cast<std::size_t>(length));
}
std::string canonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::string processName(const std::string& pid) {
    const int fd = ::open(("/proc/" + pid + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char name[64];
    const ssize_t length = ::read(fd, name, sizeof name);
    ::close(fd);
    if (length <= 0) return {};
    std::string text(name, static_cast<std::size_t>(length));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

bool isNumber(const char* name) {
    if (*name == '\0') return false;
    for (; *name != '\0'; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

// Whether a process's open files include one of paths; false, with denied
// set, when they cannot be read.
bool hasOpen(const std::string& pid, const std::vector<std::string>& paths, bool& denied) {
    const std::string folder = "/proc/" + pid + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (fds == nullptr) {
        // A process that ended meanwhile has nothing open.
        if (errno == EACCES || errno == EPERM) denied = true;
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(fds)) {
        if (!isNumber(entry->d_name)) continue;
        const std::string target = linkTarget(folder + "/" + entry->d_name);
        if (std::find(paths.begin(), paths.end(), target) != paths.end()) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

}  // namespace

DWORD RmStartSession(DWORD* pSessionHandle, DWORD, WCHAR strSessionKey[]) {
    if (pSessionHandle == nullptr || strSessionKey == nullptr) return ERROR_BAD_ARGUMENTS;
    *pSessionHandle = ++lastSession;
    sessions[lastSession];
    // The key: the session's number, in as many hexadecimal digits as a key has.
    char key[CCH_RM_SESSION_KEY + 1];
    std::snprintf(key, sizeof key, "%032x", static_cast<unsigned>(lastSession));
    for (UINT i = 0; i <= CCH_RM_SESSION_KEY; ++i) strSessionKey[i] = static_cast<WCHAR>(key[i]);
    return ERROR_SUCCESS;
}

DWORD RmRegisterResources(DWORD dwSessionHandle, UINT nFiles, LPCWSTR rgsFileNames[], UINT nApplications,
                          RM_UNIQUE_PROCESS[], UINT nServices, LPCWSTR[]) {
    const auto session = sessions.find(dwSessionHandle);
    if (session == sessions.end()) return ERROR_INVALID_HANDLE;
    if (nApplications != 0 || nServices != 0) return ERROR_NOT_SUPPORTED;
    if (nFiles != 0 && rgsFileNames == nullptr) return ERROR_BAD_ARGUMENTS;
    for (UINT i = 0; i < nFiles; ++i) {
        if (rgsFileNames[i] == nullptr) return ERROR_BAD_ARGUMENTS;
        session->second.push_back(canonical(narrow(rgsFileNames[i])));
    }
    return ERROR_SUCCESS;
}

DWORD RmGetList(DWORD dwSessionHandle, UINT* pnProcInfoNeeded, UINT* pnProcInfo,
                RM_PROCESS_INFO rgAffectedApps[], LPDWORD lpdwRebootReasons) {
    const auto session = sessions.find(dwSessionHandle);
    if (session == sessions.end()) return ERROR_INVALID_HANDLE;
    if (pnProcInfoNeeded == nullptr || pnProcInfo == nullptr || lpdwRebootReasons == nullptr ||
        (*pnProcInfo != 0 && rgAffectedApps == nullptr))
        return ERROR_BAD_ARGUMENTS;

    std::vector<std::string> holders;
    bool denied = false;
    if (!session->second.empty()) {
        DIR* proc = ::opendir("/proc");
        if (proc == nullptr) return ERROR_ACCESS_DENIED;
        while (const dirent* entry = ::readdir(proc))
            if (isNumber(entry->d_name) && hasOpen(entry->d_name, session->second, denied))
                holders.emplace_back(entry->d_name);
        ::closedir(proc);
    }

    *lpdwRebootReasons = denied ? RmRebootReasonPermissionDenied : RmRebootReasonNone;
    *pnProcInfoNeeded = static_cast<UINT>(holders.size());
    if (holders.size() > *pnProcInfo) return ERROR_MORE_DATA;
    for (std::size_t i = 0; i < holders.size(); ++i) {
        RM_PROCESS_INFO info{};
        info.Process.dwProcessId = static_cast<DWORD>(std::stoul(holders[i]));
        widen(processName(holders[i]), info.strAppName);
        info.ApplicationType = RmUnknownApp;
        rgAffectedApps[i] = info;
    }
    *pnProcInfo = static_cast<UINT>(holders.size());
    return ERROR_SUCCESS;
}

DWORD RmEndSession(DWORD dwSessionHandle) {
    return sessions.erase(dwSessionHandle) == 0 ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
