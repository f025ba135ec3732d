// The whole console, headless: frmMain loaded on a fresh simulated bus with a
// virtual board plugged in, time on the virtual clock.
#pragma once

#include "board/VirtualBoard.h"
#include "bus/BoardOnBus.h"
#include "bus/SimulatedBus.h"
#include "frmMain/frmMain.h"
#include "hid/HIDmodule.h"
#include "support/FreshRun.h"
#include "support/SentCommands.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace support {

class ConsoleTest : public ::testing::Test {
protected:
    using Bytes = std::vector<std::uint8_t>;

    std::unique_ptr<VirtualBoard> board;
    simbus::InterfaceId boardId = 0;
    std::unique_ptr<frmMain> form;
    // Runs inside the dump's event pump; given the number of the pump call.
    std::function<void(int)> onPump;
    int pumps = 0;

    void SetUp() override { restart(); }

    void TearDown() override {
        if (form && !form->model().isUnloaded()) form->model().unload();
        support::freshRun();
    }

    // A new run of the program: a new bus with a new board, a new window.
    void restart(bool withBoard = true) {
        if (form && !form->model().isUnloaded()) form->model().unload();
        form.reset();
        support::freshRun();
        board = std::make_unique<VirtualBoard>();
        if (withBoard) plugBoard();
        form = std::make_unique<frmMain>();
        pumps = 0;
        form->processEvents = [this] {
            ++pumps;
            if (onPump) onPump(pumps);
        };
        form->model().load();
        simbus::clearLog();
    }

    void plugBoard() { boardId = simbus::plug(simbus::boardInterface(*board)); }
    void unplugBoard() { simbus::unplug(boardId); }

    // An interface with the board's IDs that answers every command with
    // `answer` (response bytes 1 to 8), or stays silent without one.
    static simbus::InterfaceSettings scriptedBoard(std::optional<Bytes> answer,
                                                   USHORT inputReportLength = 9) {
        simbus::InterfaceSettings config;
        config.path = "\\\\?\\hid#vid_0461&pid_0020#scripted";
        config.vendorID = HIDmodule::boardVendorID;
        config.productID = HIDmodule::boardProductID;
        config.inputReportLength = inputReportLength;
        if (answer) {
            config.responder = [answer](std::span<const std::uint8_t>) {
                return std::optional<simbus::Answer>(simbus::Answer{*answer, {}});
            };
        }
        return config;
    }
    // Replaces the board by a scripted one, before anything was sent.
    void useScriptedBoard(std::optional<Bytes> answer, USHORT inputReportLength = 9) {
        restart(false);
        boardId = simbus::plug(scriptedBoard(std::move(answer), inputReportLength));
    }

    window::WindowModel& ui() { return form->model(); }
    window::Control& field(window::ControlName name) { return form->model()[name]; }

    static std::vector<Bytes> sentCommands() { return support::sentCommands(); }

    std::vector<std::string> sendFieldTexts() {
        std::vector<std::string> texts;
        for (int k = 0; k < 8; ++k) texts.push_back(ui().txtByte(k).text());
        return texts;
    }
};

}  // namespace support
