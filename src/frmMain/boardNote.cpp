#include "frmMain/boardNote.h"

std::string holderText(const HIDmodule::Holder& holder) {
    const std::string id = "process ID " + std::to_string(holder.processId);
    return holder.name.empty() ? id : holder.name + " (" + id + ")";
}

namespace {

// Who holds the board, as the system names them: the first few, then how
// many more.
std::string heldText(const std::vector<HIDmodule::Holder>& holders) {
    constexpr std::size_t named = 3;
    if (holders.empty())
        return "another program holds it. Close that program; the board is then found within 2 seconds.";
    std::string text = holders.size() == 1 ? "another program holds it: " : "other programs hold it: ";
    for (std::size_t i = 0; i < holders.size() && i < named; ++i)
        text += (i > 0 ? ", " : "") + holderText(holders[i]);
    if (holders.size() > named) text += " and " + std::to_string(holders.size() - named) + " more";
    return text + (holders.size() == 1 ? ". Close that program" : ". Close those programs") +
           "; the board is then found within 2 seconds.";
}

}  // namespace

std::string unusableBoardNote(const HIDmodule::BoardFailure& failure) {
    const std::string plugged = "A board is plugged in, but ";
    if (failure.call == "HidD_GetPreparsedData" || failure.call == "HidP_GetCaps")
        return plugged + "its report lengths cannot be read, so no command can be sent to it. " +
               "Plug it in again.";
    switch (failure.error) {
        case ERROR_ACCESS_DENIED:
#if defined(_WIN32)
            return plugged + "Windows denies this program access to it. Close the programs that may " +
                   "use it, then plug the board in again.";
#else
            return plugged + failure.path + " cannot be opened: permission denied. Install the udev " +
                   "rule (see the README), then plug the board in again.";
#endif
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return plugged + heldText(failure.holders);
        case ERROR_SEM_TIMEOUT:
            return plugged + "it stopped answering, and the system is still closing it; until then no HID " +
                   "device can be opened. Plug it in again (over USB/IP: detach it and attach it again).";
        case ERROR_FILE_NOT_FOUND:
        case ERROR_DEVICE_NOT_CONNECTED:
            return "A board was plugged in, but it went away while it was being opened. Plug it in again.";
        default:
            return plugged + failure.path + " cannot be used: " + failure.call + " failed (" +
                   HIDmodule::errorText(failure.error) + "). Plug it in again.";
    }
}
