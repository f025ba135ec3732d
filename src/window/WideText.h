// The console's texts are UTF-8; Windows' own calls take and give UTF-16.
// Both ways, for every part of the console that talks to Windows (the
// Win32 view, the save of a file). Windows only.
#pragma once

#include <string>
#include <string_view>

namespace window {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace window
