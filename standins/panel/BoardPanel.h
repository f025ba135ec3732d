// The virtual board's front panel for velmora-sim: a switch that plugs the
// board into the simulated bus and pulls it out again, port B as eight LEDs,
// the CRC flag and the 512 RAM bytes as a grid.
//
// The console's RAM dump and port-B demo hold the event loop for seconds, so
// the panel paints itself synchronously on every change of the board instead
// of waiting for the loop: the demo shows as a walking light.
#pragma once

#include "bus/SimulatedBus.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class VirtualBoard;

namespace simpanel {

class BoardFace;

class BoardPanel : public QWidget {
public:
    // Plugs `board` into the bus: the plain board, or with `rigPlace` k
    // (1 on) board k of a rig, with its own node, serial number and port,
    // which the panel's title and switch name. The board must outlive the
    // panel; the panel pulls it out again when it goes.
    explicit BoardPanel(VirtualBoard& board, QWidget* parent = nullptr, int rigPlace = 0);
    ~BoardPanel() override;
    BoardPanel(const BoardPanel&) = delete;
    BoardPanel& operator=(const BoardPanel&) = delete;

    void plugIn();
    void pullOut();
    bool pluggedIn() const;

    QCheckBox* plugSwitch() const { return plugSwitch_; }

    // Shows whether the board is plugged in; the bus's one hook of plugs
    // and unplugs calls it (for several panels, their simulator does).
    void showPlugState();

private:
    simbus::InterfaceSettings settings() const;

    VirtualBoard& board_;
    int rigPlace_ = 0;
    std::optional<simbus::InterfaceId> interface_;
    QCheckBox* plugSwitch_ = nullptr;
    BoardFace* face_ = nullptr;
};

}  // namespace simpanel
