// Every control of the console's one window, as data: the view builds its
// widgets from this table and the window model its controls. Places and sizes
// are in twips (1440 to the inch, 15 to a pixel at 96 dots per inch).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace window {

enum class ControlKind { label, textBox, button, line, timer };

// The one event a control raises to its handler, if it has one.
enum class ControlEvent { none, Click, Change, Timer };

struct ControlSpec {
    std::string_view name;  // "cmdOnce"; the send fields are "txtByte(0)" to "txtByte(7)"
    ControlKind kind;
    int left = 0;  // top-left corner in the client area; a line's first end point
    int top = 0;
    int width = 0;  // size; 0 for lines and the timer
    int height = 0;
    int x2 = 0;  // a line's second end point
    int y2 = 0;
    std::string_view text;      // initial Text of a text box, Caption of a label or button
    bool enabled = true;        // false: a result field, shown disabled, takes no focus or input
    int tab = -1;               // place in the tab order, 0 first; -1 for lines and the timer
    bool rightAligned = false;  // labels only
    bool multiLine = false;     // text boxes only: multi-line with a vertical scroll bar
    int intervalMs = 0;         // the timer's interval
    ControlEvent event = ControlEvent::none;  // the event that has a handler
};

inline constexpr std::string_view windowCaption = "Velmora - https://velmora.example.org";
inline constexpr int clientWidth = 9825;  // fixed size: the user cannot resize the window
inline constexpr int clientHeight = 8055;

namespace detail {
using K = ControlKind;
using E = ControlEvent;
constexpr ControlSpec label(std::string_view name, int l, int t, int w, int h, std::string_view caption,
                            int tab, bool right = false) {
    return {name, K::label, l, t, w, h, 0, 0, caption, true, tab, right, false, 0, E::none};
}
constexpr ControlSpec text(std::string_view name, int l, int t, int w, int h, std::string_view text, int tab,
                           E event = E::none, bool enabled = true) {
    return {name, K::textBox, l, t, w, h, 0, 0, text, enabled, tab, false, false, 0, event};
}
constexpr ControlSpec result(std::string_view name, int l, int t, int tab) {
    return text(name, l, t, 495, 375, "0", tab, E::none, false);
}
constexpr ControlSpec button(std::string_view name, int l, int t, int w, int h, std::string_view caption,
                             int tab) {
    return {name, K::button, l, t, w, h, 0, 0, caption, true, tab, false, false, 0, E::Click};
}
constexpr ControlSpec rowButton(std::string_view name, int t, std::string_view caption, int tab) {
    return button(name, 120, t, 1575, 375, caption, tab);
}
constexpr ControlSpec line(std::string_view name, int x1, int y1, int x2, int y2) {
    return {name, K::line, x1, y1, 0, 0, x2, y2, "", true, -1, false, false, 0, E::none};
}
}  // namespace detail

// In the window's own order, row by row. txtByte(0) to txtByte(7) stand
// together, in index order.
inline constexpr auto controlTable = [] {
    using namespace detail;
    return std::array{
        // Row 1: status
        label("Label1", 0, 120, 1095, 255, "USB Device:", 0, true),
        label("lblConnect", 1200, 120, 1695, 255, "", 1),
        // Row 2: send
        label("Label2", 0, 480, 1095, 255, "Send Data:", 13, true),
        text("txtByte(0)", 1200, 480, 495, 285, "255", 3),
        text("txtByte(1)", 1920, 480, 495, 285, "255", 4),
        text("txtByte(2)", 2640, 480, 495, 285, "255", 5),
        text("txtByte(3)", 3360, 480, 495, 285, "255", 6),
        text("txtByte(4)", 4080, 480, 495, 285, "255", 7),
        text("txtByte(5)", 4800, 480, 495, 285, "255", 8),
        text("txtByte(6)", 5520, 480, 495, 285, "255", 9),
        text("txtByte(7)", 6240, 480, 495, 285, "255", 10),
        button("cmdOnce", 6840, 360, 1575, 372, "Read/Write", 2),
        // Row 3: received
        label("Label3", 0, 840, 1095, 255, "Read Data:", 12, true),
        label("lblReadData", 1200, 840, 4575, 255, "", 11),
        // Row 4
        rowButton("cmdReadRAMByte", 1320, "Read RAM Byte", 14),
        text("txtReadRAMByte", 1800, 1320, 495, 375, "0", 53, E::Change),
        line("Line1", 2400, 1440, 6840, 1440),
        result("txtReadRAMByteValue", 6960, 1320, 47),
        // Row 5
        rowButton("cmdWriteRAMByte", 1800, "Write RAM Byte", 15),
        text("txtWriteRAMByteValue", 1800, 1800, 495, 375, "0", 48, E::Change),
        label("Label11", 2400, 1920, 255, 255, "to", 49),
        text("txtWriteRAMByte", 2640, 1800, 495, 375, "0", 50, E::Change),
        // Row 6
        rowButton("cmdReadADCByte", 2280, "Read ADC Byte", 16),
        label("Label12", 1800, 2400, 615, 255, "on Pin A", 58),
        text("txtReadADCBytePin", 2520, 2280, 495, 375, "0", 59, E::Change),
        line("Line2", 3120, 2400, 6840, 2400),
        result("txtReadADCByteValue", 6960, 2280, 46),
        button("cmdReadRAMData", 8160, 2280, 1575, 375, "Read RAM Data", 54),
        // Row 7
        rowButton("cmdReadADCnTimes", 2760, "Read ADC", 17),
        text("txtReadADCnTimes", 1800, 2760, 495, 375, "511", 18, E::Change),
        label("Label4", 2400, 2880, 1095, 255, "times on Pin A", 19),
        text("txtReadADCnTimesPin", 3480, 2760, 495, 375, "0", 57, E::Change),
        line("Line5", 6840, 2880, 4080, 2880),
        ControlSpec{"txtInput", K::textBox, 6960, 2760, 2775, 1335, 0, 0, "", true, 52, false, true, 0,
                    E::none},
        // Row 8
        rowButton("cmdReadADCnTimesUS", 3240, "Read ADC", 20),
        text("txtReadADCnTimesUS", 1800, 3240, 495, 375, "511", 21, E::Change),
        label("Label5", 2400, 3360, 735, 255, "times with", 22),
        text("txtReadADCnTimesUSValue", 3240, 3240, 495, 375, "1", 23),
        label("Label6", 3840, 3360, 2175, 255, "us between readings on Pin A", 24),
        text("txtReadADCnTimesUSPin", 6000, 3240, 495, 375, "0", 55, E::Change),
        line("Line6", 6840, 3360, 6600, 3360),
        // Row 9
        rowButton("cmdReadADCnTimesMS", 3720, "Read ADC", 25),
        text("txtReadADCnTimesMS", 1800, 3720, 495, 375, "511", 26, E::Change),
        label("Label7", 2400, 3840, 735, 255, "times with", 27),
        text("txtReadADCnTimesMSValue", 3240, 3720, 495, 375, "1", 28),
        label("Label8", 3840, 3840, 2175, 255, "ms between readings on Pin A", 29),
        text("txtReadADCnTimesMSPin", 6000, 3720, 495, 375, "0", 56, E::Change),
        line("Line7", 6840, 3840, 6600, 3840),
        // Rows 10 to 13
        rowButton("cmdClearRAM", 4200, "Clear RAM", 30),
        rowButton("cmdSetRAMByte", 4680, "Write Byte to RAM", 31),
        text("txtSetRAMByte", 1800, 4680, 495, 375, "255", 32, E::Change),
        rowButton("cmdSetUseCRC", 5160, "Set Use CRC", 33),
        rowButton("cmdClearUseCRC", 5640, "Clear Use CRC", 34),
        // Row 14
        rowButton("cmdReadPort", 6120, "Read Port B", 35),
        line("Line3", 1800, 6240, 6840, 6240),
        result("txtReadPort", 6960, 6120, 45),
        // Row 15
        rowButton("cmdWritePort", 6600, "Write Port B", 36),
        text("txtWritePort", 1800, 6600, 495, 375, "0", 44, E::Change),
        button("cmdDemoWritePortB", 8160, 6600, 1575, 375, "Demo Write Port B", 60),
        // Row 16
        rowButton("cmdReadPin", 7080, "Read Pin", 37),
        text("txtReadPin", 1800, 7080, 495, 375, "0", 38, E::Change),
        label("Label9", 2400, 7200, 735, 255, "on Port B", 39),
        line("Line4", 3240, 7200, 6840, 7200),
        result("txtReadPinValue", 6960, 7080, 51),
        // Row 17
        rowButton("cmdWritePin", 7560, "Write Pin", 40),
        text("txtWritePin", 1800, 7560, 495, 375, "0", 41, E::Change),
        label("Label10", 2400, 7680, 1095, 255, "on Port B with", 42),
        text("txtWritePinValue", 3480, 7560, 495, 375, "0", 43, E::Change),
        // Not visible
        ControlSpec{"timerCheckConnection", K::timer, 0, 0, 0, 0, 0, 0, "", true, -1, false, false, 2000,
                    E::Timer},
    };
}();

inline constexpr std::size_t controlCount = controlTable.size();

// The table's index of the control called `name`, or controlCount when there
// is none.
constexpr std::size_t controlIndex(std::string_view name) {
    for (std::size_t i = 0; i < controlCount; ++i)
        if (controlTable[i].name == name) return i;
    return controlCount;
}

namespace detail {
void unknownControlName();  // never defined: naming a control that does not exist fails to compile
}

// A control's name checked against the table when the program is compiled:
// model["txtReadPin"] cannot name a control that is not there.
struct ControlName {
    std::size_t index;
    template <std::size_t N>
    consteval ControlName(const char (&name)[N]) : index(controlIndex(std::string_view(name, N - 1))) {
        if (index == controlCount) detail::unknownControlName();
    }
};

inline constexpr std::size_t txtByteIndex = controlIndex("txtByte(0)");
static_assert(controlIndex("txtByte(7)") == txtByteIndex + 7,
              "the send fields stand together in index order");

}  // namespace window
