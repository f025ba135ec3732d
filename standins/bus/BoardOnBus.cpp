#include "bus/BoardOnBus.h"

#include "board/VirtualBoard.h"

#include <algorithm>
#include <array>
#include <string>

namespace simbus {

InterfaceSettings boardIdentity(std::string path) {
    InterfaceSettings config;
    config.path = std::move(path);
    config.vendorID = 0x0461;
    config.productID = 0x0020;
    config.inputReportLength = 9;
    config.outputReportLength = 9;
    return config;
}

InterfaceSettings boardInterface(VirtualBoard& board, std::string path) {
    InterfaceSettings config = boardIdentity(std::move(path));
    config.responder = [&board](std::span<const std::uint8_t> data) -> std::optional<Answer> {
        // The firmware looks at eight command bytes; a shorter report leaves
        // the rest 0, a longer one's tail is not looked at.
        std::array<std::uint8_t, 8> command{};
        std::copy_n(data.begin(), std::min(data.size(), command.size()), command.begin());
        const VirtualBoard::Reply reply = board.handle(command, now());
        return Answer{std::vector<std::uint8_t>(reply.bytes.begin(), reply.bytes.end()), reply.latency};
    };
    return config;
}

InterfaceSettings rigBoardInterface(VirtualBoard& board, int k) {
    const std::string number = std::to_string(k);
    InterfaceSettings config = boardInterface(board, boardPath + number);
    const std::string serial = "VB-" + std::string(number.size() < 4 ? 4 - number.size() : 0, '0') + number;
    config.serial.assign(serial.begin(), serial.end());
    config.port = "1-" + number;
    return config;
}

}  // namespace simbus
