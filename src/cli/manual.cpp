// Writes velmora-cli's manual page from its template, with the entries of the
// board commands in place of the template's line "@VELMORA_CLI_BOARD_COMMANDS@":
// each subcommand with its arguments and its line of help, as --help gives
// them, so the page lists the window's command table as the program runs it.
//   velmora-cli-manual TEMPLATE OUTPUT
#include "cli/CommandLine.h"

#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr std::string_view marker = "@VELMORA_CLI_BOARD_COMMANDS@";

// Text as roff shows it literally: a backslash and a minus escaped.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

// The words in the manual's manner: the subcommand, its words and options in
// bold, the names of its arguments in italics, the brackets and bars plain.
std::string synopsis(std::string_view words) {
    std::string out;
    std::size_t i = 0;
    while (i < words.size()) {
        const auto isWordChar = [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
        };
        if (!isWordChar(words[i])) {
            out += escaped(words.substr(i, 1));
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < words.size() && isWordChar(words[end])) ++end;
        const std::string_view token = words.substr(i, end - i);
        const bool name = std::isupper(static_cast<unsigned char>(token.front())) != 0;
        out += (name ? "\\fI" : "\\fB") + escaped(token) + "\\fR";
        i = end;
    }
    return out;
}

std::string boardCommandEntries() {
    std::string entries;
    for (const cli::Usage& usage : cli::usages()) {
        if (!usage.boardCommand) continue;
        entries += ".TP\n" + synopsis(usage.words) + "\n" + escaped(usage.summary) + ".\n";
    }
    return entries;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: velmora-cli-manual TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::ostringstream page;
    bool placed = false;
    for (std::string line; std::getline(in, line);) {
        if (line == marker) {
            page << boardCommandEntries();
            placed = true;
        } else {
            page << line << '\n';
        }
    }
    if (!in.eof() || !placed) {
        std::cerr << "velmora-cli-manual: " << argv[1] << " cannot be read or has no line " << marker << '\n';
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << page.str();
    return out.flush() ? 0 : 1;
}
