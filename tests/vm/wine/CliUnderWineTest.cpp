// velmora-cli.exe, the program itself beside this test, under Wine in the
// VM against velmora-board through Wine's HID stack: a sequence and the dump,
// and what Wine tells of the board's serial number and place.

#include "hid/ApiDeclarations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Ended {
    // Starts as a value other than 0, so a run whose pipes or process could not be created fails
    // the test's check for exit status 0.
    DWORD status = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// Blocks until the pipe breaks, which happens only when the last write handle to it is closed,
// here or in the child.
std::string readAll(HANDLE pipe) {
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    return text;
}

// Runs velmora-cli.exe from this program's folder with `arguments` (words
// without blanks or quotes) and waits for its end.
Ended cli(const std::vector<std::string>& arguments) {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string program(self, length);
    program = program.substr(0, program.find_last_of("\\/") + 1) + "velmora-cli.exe";
    // The program path is quoted because its folder may contain blanks; the arguments are joined
    // as they are.
    std::string line = "\"" + program + "\"";
    for (const std::string& argument : arguments) line += " " + argument;

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    Ended ended;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) || !CreatePipe(&errRead, &errWrite, &inherit, 0))
        return ended;
    // Both pipes were created inheritable at both ends; the child needs only the write ends, so
    // the read ends are taken back out of inheritance.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    // Our copies of the write ends must go before reading: while they stay open, readAll would
    // never see the end of the pipe, even after the child has exited.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (started) {
        ended.out = readAll(outRead);
        ended.err = readAll(errRead);
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &ended.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return ended;
}

TEST(CliUnderWine, ASequenceAndTheDumpThroughWinesHidStack) {
    const Ended run =
        cli({"status", ",", "clear-ram", ",", "write-ram", "300",      "77",  ",", "write-pin", "6",
             "1",      ",", "read-pin",  "6", ",",         "read-ram", "300", ",", "dump",      "--csv"});
    EXPECT_EQ(run.status, 0u) << run.err;
    EXPECT_NE(run.out.find("\r\n"), std::string::npos) << "standard output is a console's text";
    const auto lines = [](const std::string& written) {
        std::string text;
        for (char c : written)
            if (c != '\r') text += c;
        return text;
    };
    // Standard output is the CSV alone; the other steps' lines went to
    // standard error.
    const std::string others = lines(run.err);
    EXPECT_EQ(others.rfind("Connected ", 0), 0u) << others;
    EXPECT_NE(others.find("\nread-pin 6: 1\n"), std::string::npos) << others;
    EXPECT_NE(others.find("\nread-ram 300: 77\n"), std::string::npos) << others;
    EXPECT_EQ(others.find("NO ANSWER"), std::string::npos) << others;
    std::string expected = "address,value\n";
    for (int address = 0; address < 512; ++address)
        expected += std::to_string(address) + "," + (address == 300 ? "77" : "0") + "\n";
    EXPECT_EQ(lines(run.out), expected);
}

// The board runs with --serial WINE-01 here (velmora-board with --phys
// wine-rig too, velmora-gadget with --version 0x0123). Wine gives the board's
// uniq (the USB serial number) as its serial number, and a choice by it
// works, but no location path for the parent of its HID devices, so no port;
// the version is the USB board's bcdDevice, and 0 on uhid, whatever uhid was
// given: VELMORA_BOARD_VERSION.
std::string boardVersion() {
    const char* version = std::getenv("VELMORA_BOARD_VERSION");
    return version != nullptr ? version : "0x0000";
}

TEST(CliUnderWine, ListTellsTheSerialNumberAndPlaceAsWineGivesThem) {
    const Ended run = cli({"--board", "serial:WINE-01", "list", ",", "read-ram", "300"});
    EXPECT_EQ(run.status, 0u) << run.err;
    std::string out;
    for (char c : run.out)
        if (c != '\r') out += c;
    const std::size_t port = out.find("  port ");
    ASSERT_NE(port, std::string::npos) << out;
    EXPECT_EQ(out.substr(port, out.find('\n') - port),
              std::string("  port -  serial WINE-01  version ") + boardVersion() + "  can be opened")
        << out;
}

}  // namespace
