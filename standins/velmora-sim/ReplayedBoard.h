// A session log played back as the board on the simulated bus, for each of
// velmora-sim's faces: the board's interface, with the board's IDs and
// report lengths, answered by a replay::Player in place of the firmware.
#pragma once

#include "bus/BoardOnBus.h"
#include "bus/SimulatedBus.h"
#include "replay/Replay.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class ReplayedBoard {
public:
    // Plugs the board in, answering as `recording` recorded.
    explicit ReplayedBoard(std::vector<replay::Exchange> recording)
        : player_(std::move(recording)), plugged_(simbus::plug(settings())) {}
    // Pulls it out.
    ~ReplayedBoard() { simbus::unplug(plugged_); }
    ReplayedBoard(const ReplayedBoard&) = delete;
    ReplayedBoard& operator=(const ReplayedBoard&) = delete;

    const replay::Player& player() const { return player_; }

private:
    simbus::InterfaceSettings settings() {
        simbus::InterfaceSettings config = simbus::boardIdentity();
        config.responder = [this](std::span<const std::uint8_t> data) -> std::optional<simbus::Answer> {
            std::array<std::uint8_t, 8> request{};
            std::copy_n(data.begin(), std::min(data.size(), request.size()), request.begin());
            const replay::Player::Reply reply = player_.request(request);
            if (reply.outcome != replay::Player::Outcome::answered) return std::nullopt;
            return simbus::Answer{std::vector<std::uint8_t>(reply.bytes.begin(), reply.bytes.end()),
                                  reply.after};
        };
        return config;
    }

    replay::Player player_;
    simbus::InterfaceId plugged_;
};
