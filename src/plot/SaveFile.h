// Writing a file whole or not at all: the text goes into a new file beside
// the target, in the same folder, which is then renamed over the target in
// one step. Whatever fails (a folder that cannot be written, a full disk),
// the target keeps what it held and no other file is left behind.
// One implementation per system: SaveFilePosix.cpp (open, write, fsync,
// rename), SaveFileWindows.cpp (the C runtime's _wsopen_s, _write, _commit,
// MoveFileExW with MOVEFILE_REPLACE_EXISTING).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plot {

// Writes `contents` to `file` (its path in UTF-8), replacing it where it
// exists. Nothing when it worked; otherwise the system's reason
// ("Permission denied").
std::optional<std::string> saveFile(const std::string& file, std::string_view contents);

// What the user is told when saving failed: the file, then the reason.
std::string saveFailure(const std::string& file, std::string_view reason);

}  // namespace plot
