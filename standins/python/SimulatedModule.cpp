// velmora._velmora_sim: the Python face on the simulated bus, with virtual
// boards whose plug, silence and CRC a rig's own tests switch.
#include "board/VirtualBoard.h"
#include "bus/BoardOnBus.h"
#include "bus/SimulatedBus.h"
#include "hid/HIDmodule.h"
#include "python/Face.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// The board's own time to answer one command, as velmora-sim's.
constexpr std::chrono::milliseconds answerTime{1};

// One virtual board on the bus and its switches.
class SimulatedBoard {
public:
    explicit SimulatedBoard(std::string path) : board_(answerTime), path_(std::move(path)) {
        setPlugged(true);
    }

    const std::string& path() const { return path_; }
    bool plugged() const { return plugged_.has_value(); }
    void setPlugged(bool on) {
        pyface::withPlatform([&] {
            if (on && !plugged_) {
                simbus::InterfaceSettings settings = simbus::boardInterface(board_, path_);
                settings.responder = [this, answer = settings.responder](std::span<const std::uint8_t> data) {
                    // A silent board neither runs the command nor answers.
                    if (silent_) return std::optional<simbus::Answer>();
                    std::optional<simbus::Answer> reply = answer(data);
                    // A wrong CRC: the last byte, which carries it, inverted.
                    if (reply && badCrc_ && !reply->data.empty()) reply->data.back() ^= 0xFF;
                    return reply;
                };
                settings.openBy = holders();
                plugged_ = simbus::plug(std::move(settings));
            } else if (!on && plugged_) {
                simbus::unplug(*plugged_);
                plugged_.reset();
            }
        });
    }
    bool silent() const { return silent_; }
    void setSilent(bool on) {
        pyface::withPlatform([&] { silent_ = on; });
    }
    bool badCrc() const { return badCrc_; }
    void setBadCrc(bool on) {
        pyface::withPlatform([&] { badCrc_ = on; });
    }
    // The other programs that have it open, as the system would name them.
    std::vector<std::pair<DWORD, std::string>> openBy() const { return openBy_; }
    void setOpenBy(std::vector<std::pair<DWORD, std::string>> programs) {
        pyface::withPlatform([&] {
            openBy_ = std::move(programs);
            if (plugged_) simbus::setOpenBy(*plugged_, holders());
        });
    }
    py::bytes ram() {
        std::string bytes;
        pyface::withPlatform([&] { bytes.assign(board_.ram().begin(), board_.ram().end()); });
        return py::bytes(bytes);
    }
    int portB() {
        int value = 0;
        pyface::withPlatform([&] { value = board_.portB(); });
        return value;
    }
    bool crcEnabled() {
        bool on = false;
        pyface::withPlatform([&] { on = board_.crcEnabled(); });
        return on;
    }

private:
    std::vector<simbus::Holder> holders() const {
        std::vector<simbus::Holder> list;
        for (const auto& [processId, name] : openBy_) list.push_back({processId, name});
        return list;
    }

    VirtualBoard board_;
    std::string path_;
    std::optional<simbus::InterfaceId> plugged_;
    bool silent_ = false;
    bool badCrc_ = false;
    std::vector<std::pair<DWORD, std::string>> openBy_;
};

// The bus as at power-up, with `count` boards plugged in.
std::vector<std::shared_ptr<SimulatedBoard>> fresh(int count, bool realTime) {
    if (pyface::boardOpen()) throw std::runtime_error("a Board is open on the simulated bus: close it first");
    if (count < 0 || count > 16) throw py::value_error("boards must be 0 to 16");
    static std::vector<std::shared_ptr<SimulatedBoard>> boards;
    pyface::withPlatform([&] {
        simbus::reset();
        simbus::useClock(realTime ? simbus::Clock::realClock : simbus::Clock::virtualClock);
        simbus::setLogging(false);
        HIDmodule::resetModuleState();
    });
    // The boards of the simulation before are off the bus now.
    boards.clear();
    for (int i = 0; i < count; ++i)
        boards.push_back(std::make_shared<SimulatedBoard>("\\\\?\\hid#vid_0461&pid_0020#board" +
                                                          (i == 0 ? std::string() : std::to_string(i + 1))));
    return boards;
}

}  // namespace

PYBIND11_MODULE(_velmora_sim, module) {
    module.doc() = "velmora's face on the simulated bus, with virtual boards";
    pyface::defineFace(module);
    py::class_<SimulatedBoard, std::shared_ptr<SimulatedBoard>>(module, "SimulatedBoard")
        .def_property_readonly("path", &SimulatedBoard::path)
        .def_property("plugged", &SimulatedBoard::plugged, &SimulatedBoard::setPlugged)
        .def_property("silent", &SimulatedBoard::silent, &SimulatedBoard::setSilent)
        .def_property("bad_crc", &SimulatedBoard::badCrc, &SimulatedBoard::setBadCrc)
        .def_property("open_by", &SimulatedBoard::openBy, &SimulatedBoard::setOpenBy)
        .def_property_readonly("ram", &SimulatedBoard::ram)
        .def_property_readonly("port_b", &SimulatedBoard::portB)
        .def_property_readonly("crc", &SimulatedBoard::crcEnabled);
    module.def("_fresh", &fresh, py::arg("boards"), py::arg("real_time"));
    module.def("_writes", [] {
        std::uint64_t writes = 0;
        pyface::withPlatform([&] { writes = simbus::writesMade(); });
        return writes;
    });
}
