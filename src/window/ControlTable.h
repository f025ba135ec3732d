// Every control of the console's one window, as data: the view builds its
// widgets from this table and the window model its controls. Places and sizes
// are in twips (1440 to the inch, 15 to a pixel at 96 dots per inch).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "window/ProjectHome.h"

namespace window {

enum class ControlKind { label, textBox, button, line, timer };

// The one event a control raises to its handler.
enum class ControlEvent { Click, Change, Timer };

// A control's box in the client area: its top-left corner and its size.
struct Box {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// A line's two end points, in the order the table gives them.
struct Ends {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
};

// One row of the control table: one control of the window.
struct ControlRow {
    std::string_view name{};  // "cmdOnce"; the send fields are "txtByte(0)" to "txtByte(7)"
    ControlKind kind{};
    std::optional<Box> box{};             // labels, text boxes and buttons
    std::optional<Ends> ends{};           // lines
    std::string_view text{};              // initial Text of a text box, Caption of a label or button
    bool enabled = true;                  // false: a result field, shown disabled, takes no focus or input
    std::optional<int> tab{};             // place in the tab order, 0 first; lines and the timer have none
    bool rightAligned = false;            // labels only
    bool multiLine = false;               // text boxes only: multi-line with a vertical scroll bar
    std::optional<int> intervalMs{};      // the timer's interval
    std::optional<ControlEvent> event{};  // the event that has a handler, if any
    // Buttons only: the click lets the window's pending events run while it
    // works (the RAM dump), so the window stays usable; every other click
    // holds the window until it returns.
    bool letsEventsRun = false;
    // The control has a context menu of the program's own entries, which the
    // program sets on its control (Control::menu) and the view shows at the
    // pointer, the Menu key and Shift+F10; the view forwards the entry the
    // user picks. A label with a menu takes the focus while the menu has
    // entries, at its tab place, so that the keyboard reaches it.
    bool contextMenu = false;

    // What assistive technology says of the control. The name, where a
    // text box has no words of its own: "Send byte 0, command code". A label
    // or a button is named by its caption. The description tells apart
    // controls whose names are alike (the three "Read ADC" buttons).
    std::string_view accessibleName{};
    std::string_view accessibleDescription{};
    // The control this label captions: the one it stands before in its row,
    // or after, where the label ends the row ("on Port B").
    std::optional<std::string_view> labelFor{};
};

// "Velmora - " and the project's home page.
inline constexpr auto windowCaptionText = [] {
    constexpr std::string_view head = "Velmora - ";
    std::array<char, head.size() + projectHome.size()> text{};
    std::copy(projectHome.begin(), projectHome.end(), std::copy(head.begin(), head.end(), text.begin()));
    return text;
}();
inline constexpr std::string_view windowCaption{windowCaptionText.data(), windowCaptionText.size()};
inline constexpr int clientWidth = 9825;  // fixed size: the user cannot resize the window
inline constexpr int clientHeight = 8055;

// The widest text the program writes into a single-line field: a byte with
// its leading space. A view's font must fit it into the narrowest box.
inline constexpr std::string_view widestFieldText = " 255";

// In the window's own order, row by row. txtByte(0) to txtByte(7) stand
// together, in index order. In rows 4 to 17 the buttons stand at left 120,
// 1575 x 375; the labels sit 120 below their row's top, on the fields' text
// line, and so do the lines, which end 120 short of the result column.
inline constexpr auto controlTable = [] {
    using K = ControlKind;
    using E = ControlEvent;
    return std::to_array<ControlRow>({
        // Row 1: status
        {.name = "Label1",
         .kind = K::label,
         .box = Box{0, 120, 1095, 255},
         .text = "USB Device:",
         .tab = 0,
         .rightAligned = true,
         .labelFor = "lblConnect"},
        {.name = "lblConnect",
         .kind = K::label,
         .box = Box{1200, 120, 1695, 255},
         .tab = 1,
         .contextMenu = true},
        // Row 2: send
        {.name = "Label2",
         .kind = K::label,
         .box = Box{0, 480, 1095, 255},
         .text = "Send Data:",
         .tab = 13,
         .rightAligned = true,
         .labelFor = "txtByte(0)"},
        {.name = "txtByte(0)",
         .kind = K::textBox,
         .box = Box{1200, 480, 495, 285},
         .text = "255",
         .tab = 3,
         .accessibleName = "Send byte 0, command code"},
        {.name = "txtByte(1)",
         .kind = K::textBox,
         .box = Box{1920, 480, 495, 285},
         .text = "255",
         .tab = 4,
         .accessibleName = "Send byte 1"},
        {.name = "txtByte(2)",
         .kind = K::textBox,
         .box = Box{2640, 480, 495, 285},
         .text = "255",
         .tab = 5,
         .accessibleName = "Send byte 2"},
        {.name = "txtByte(3)",
         .kind = K::textBox,
         .box = Box{3360, 480, 495, 285},
         .text = "255",
         .tab = 6,
         .accessibleName = "Send byte 3"},
        {.name = "txtByte(4)",
         .kind = K::textBox,
         .box = Box{4080, 480, 495, 285},
         .text = "255",
         .tab = 7,
         .accessibleName = "Send byte 4"},
        {.name = "txtByte(5)",
         .kind = K::textBox,
         .box = Box{4800, 480, 495, 285},
         .text = "255",
         .tab = 8,
         .accessibleName = "Send byte 5"},
        {.name = "txtByte(6)",
         .kind = K::textBox,
         .box = Box{5520, 480, 495, 285},
         .text = "255",
         .tab = 9,
         .accessibleName = "Send byte 6"},
        {.name = "txtByte(7)",
         .kind = K::textBox,
         .box = Box{6240, 480, 495, 285},
         .text = "255",
         .tab = 10,
         .accessibleName = "Send byte 7"},
        {.name = "cmdOnce",
         .kind = K::button,
         .box = Box{6840, 360, 1575, 372},
         .text = "Read/Write",
         .tab = 2,
         .event = E::Click},
        // Row 3: received
        {.name = "Label3",
         .kind = K::label,
         .box = Box{0, 840, 1095, 255},
         .text = "Read Data:",
         .tab = 12,
         .rightAligned = true,
         .labelFor = "lblReadData"},
        {.name = "lblReadData",
         .kind = K::label,
         .box = Box{1200, 840, 4575, 255},
         .tab = 11,
         .contextMenu = true},
        // Row 4
        {.name = "cmdReadRAMByte",
         .kind = K::button,
         .box = Box{120, 1320, 1575, 375},
         .text = "Read RAM Byte",
         .tab = 14,
         .event = E::Click},
        {.name = "txtReadRAMByte",
         .kind = K::textBox,
         .box = Box{1800, 1320, 495, 375},
         .text = "0",
         .tab = 53,
         .event = E::Change,
         .accessibleName = "RAM address to read"},
        {.name = "Line1", .kind = K::line, .ends = Ends{2400, 1440, 6840, 1440}},
        {.name = "txtReadRAMByteValue",
         .kind = K::textBox,
         .box = Box{6960, 1320, 495, 375},
         .text = "0",
         .enabled = false,
         .tab = 47,
         .accessibleName = "RAM byte read"},
        // Row 5
        {.name = "cmdWriteRAMByte",
         .kind = K::button,
         .box = Box{120, 1800, 1575, 375},
         .text = "Write RAM Byte",
         .tab = 15,
         .event = E::Click},
        {.name = "txtWriteRAMByteValue",
         .kind = K::textBox,
         .box = Box{1800, 1800, 495, 375},
         .text = "0",
         .tab = 48,
         .event = E::Change,
         .accessibleName = "Byte to write to RAM"},
        {.name = "Label11",
         .kind = K::label,
         .box = Box{2400, 1920, 255, 255},
         .text = "to",
         .tab = 49,
         .labelFor = "txtWriteRAMByte"},
        {.name = "txtWriteRAMByte",
         .kind = K::textBox,
         .box = Box{2640, 1800, 495, 375},
         .text = "0",
         .tab = 50,
         .event = E::Change,
         .accessibleName = "RAM address to write to"},
        // Row 6
        {.name = "cmdReadADCByte",
         .kind = K::button,
         .box = Box{120, 2280, 1575, 375},
         .text = "Read ADC Byte",
         .tab = 16,
         .event = E::Click},
        {.name = "Label12",
         .kind = K::label,
         .box = Box{1800, 2400, 615, 255},
         .text = "on Pin A",
         .tab = 58,
         .labelFor = "txtReadADCBytePin"},
        {.name = "txtReadADCBytePin",
         .kind = K::textBox,
         .box = Box{2520, 2280, 495, 375},
         .text = "0",
         .tab = 59,
         .event = E::Change,
         .accessibleName = "ADC pin to read"},
        {.name = "Line2", .kind = K::line, .ends = Ends{3120, 2400, 6840, 2400}},
        {.name = "txtReadADCByteValue",
         .kind = K::textBox,
         .box = Box{6960, 2280, 495, 375},
         .text = "0",
         .enabled = false,
         .tab = 46,
         .accessibleName = "ADC byte read"},
        {.name = "cmdReadRAMData",
         .kind = K::button,
         .box = Box{8160, 2280, 1575, 375},
         .text = "Read RAM Data",
         .tab = 54,
         .event = E::Click,
         .letsEventsRun = true},
        // Row 7
        {.name = "cmdReadADCnTimes",
         .kind = K::button,
         .box = Box{120, 2760, 1575, 375},
         .text = "Read ADC",
         .tab = 17,
         .event = E::Click,
         .accessibleDescription = "Read ADC n times on pin A"},
        {.name = "txtReadADCnTimes",
         .kind = K::textBox,
         .box = Box{1800, 2760, 495, 375},
         .text = "511",
         .tab = 18,
         .event = E::Change,
         .accessibleName = "Number of ADC readings"},
        {.name = "Label4",
         .kind = K::label,
         .box = Box{2400, 2880, 1095, 255},
         .text = "times on Pin A",
         .tab = 19,
         .labelFor = "txtReadADCnTimesPin"},
        {.name = "txtReadADCnTimesPin",
         .kind = K::textBox,
         .box = Box{3480, 2760, 495, 375},
         .text = "0",
         .tab = 57,
         .event = E::Change,
         .accessibleName = "ADC pin for the readings"},
        {.name = "Line5", .kind = K::line, .ends = Ends{6840, 2880, 4080, 2880}},
        {.name = "txtInput",
         .kind = K::textBox,
         .box = Box{6960, 2760, 2775, 1335},
         .tab = 52,
         .multiLine = true,
         .accessibleName = "RAM data read"},
        // Row 8
        {.name = "cmdReadADCnTimesUS",
         .kind = K::button,
         .box = Box{120, 3240, 1575, 375},
         .text = "Read ADC",
         .tab = 20,
         .event = E::Click,
         .accessibleDescription = "Read ADC n times on pin A, microseconds apart"},
        {.name = "txtReadADCnTimesUS",
         .kind = K::textBox,
         .box = Box{1800, 3240, 495, 375},
         .text = "511",
         .tab = 21,
         .event = E::Change,
         .accessibleName = "Number of ADC readings microseconds apart"},
        {.name = "Label5",
         .kind = K::label,
         .box = Box{2400, 3360, 735, 255},
         .text = "times with",
         .tab = 22,
         .labelFor = "txtReadADCnTimesUSValue"},
        {.name = "txtReadADCnTimesUSValue",
         .kind = K::textBox,
         .box = Box{3240, 3240, 495, 375},
         .text = "1",
         .tab = 23,
         .accessibleName = "Microseconds between ADC readings"},
        {.name = "Label6",
         .kind = K::label,
         .box = Box{3840, 3360, 2175, 255},
         .text = "us between readings on Pin A",
         .tab = 24,
         .labelFor = "txtReadADCnTimesUSPin"},
        {.name = "txtReadADCnTimesUSPin",
         .kind = K::textBox,
         .box = Box{6000, 3240, 495, 375},
         .text = "0",
         .tab = 55,
         .event = E::Change,
         .accessibleName = "ADC pin for the readings microseconds apart"},
        {.name = "Line6", .kind = K::line, .ends = Ends{6840, 3360, 6600, 3360}},
        // Row 9
        {.name = "cmdReadADCnTimesMS",
         .kind = K::button,
         .box = Box{120, 3720, 1575, 375},
         .text = "Read ADC",
         .tab = 25,
         .event = E::Click,
         .accessibleDescription = "Read ADC n times on pin A, milliseconds apart"},
        {.name = "txtReadADCnTimesMS",
         .kind = K::textBox,
         .box = Box{1800, 3720, 495, 375},
         .text = "511",
         .tab = 26,
         .event = E::Change,
         .accessibleName = "Number of ADC readings milliseconds apart"},
        {.name = "Label7",
         .kind = K::label,
         .box = Box{2400, 3840, 735, 255},
         .text = "times with",
         .tab = 27,
         .labelFor = "txtReadADCnTimesMSValue"},
        {.name = "txtReadADCnTimesMSValue",
         .kind = K::textBox,
         .box = Box{3240, 3720, 495, 375},
         .text = "1",
         .tab = 28,
         .accessibleName = "Milliseconds between ADC readings"},
        {.name = "Label8",
         .kind = K::label,
         .box = Box{3840, 3840, 2175, 255},
         .text = "ms between readings on Pin A",
         .tab = 29,
         .labelFor = "txtReadADCnTimesMSPin"},
        {.name = "txtReadADCnTimesMSPin",
         .kind = K::textBox,
         .box = Box{6000, 3720, 495, 375},
         .text = "0",
         .tab = 56,
         .event = E::Change,
         .accessibleName = "ADC pin for the readings milliseconds apart"},
        {.name = "Line7", .kind = K::line, .ends = Ends{6840, 3840, 6600, 3840}},
        // Rows 10 to 13
        {.name = "cmdClearRAM",
         .kind = K::button,
         .box = Box{120, 4200, 1575, 375},
         .text = "Clear RAM",
         .tab = 30,
         .event = E::Click},
        {.name = "cmdSetRAMByte",
         .kind = K::button,
         .box = Box{120, 4680, 1575, 375},
         .text = "Write Byte to RAM",
         .tab = 31,
         .event = E::Click},
        {.name = "txtSetRAMByte",
         .kind = K::textBox,
         .box = Box{1800, 4680, 495, 375},
         .text = "255",
         .tab = 32,
         .event = E::Change,
         .accessibleName = "Byte to write to RAM without an address"},
        {.name = "cmdSetUseCRC",
         .kind = K::button,
         .box = Box{120, 5160, 1575, 375},
         .text = "Set Use CRC",
         .tab = 33,
         .event = E::Click},
        {.name = "cmdClearUseCRC",
         .kind = K::button,
         .box = Box{120, 5640, 1575, 375},
         .text = "Clear Use CRC",
         .tab = 34,
         .event = E::Click},
        // Row 14
        {.name = "cmdReadPort",
         .kind = K::button,
         .box = Box{120, 6120, 1575, 375},
         .text = "Read Port B",
         .tab = 35,
         .event = E::Click},
        {.name = "Line3", .kind = K::line, .ends = Ends{1800, 6240, 6840, 6240}},
        {.name = "txtReadPort",
         .kind = K::textBox,
         .box = Box{6960, 6120, 495, 375},
         .text = "0",
         .enabled = false,
         .tab = 45,
         .accessibleName = "Port B value read"},
        // Row 15
        {.name = "cmdWritePort",
         .kind = K::button,
         .box = Box{120, 6600, 1575, 375},
         .text = "Write Port B",
         .tab = 36,
         .event = E::Click},
        {.name = "txtWritePort",
         .kind = K::textBox,
         .box = Box{1800, 6600, 495, 375},
         .text = "0",
         .tab = 44,
         .event = E::Change,
         .accessibleName = "Port B value to write"},
        {.name = "cmdDemoWritePortB",
         .kind = K::button,
         .box = Box{8160, 6600, 1575, 375},
         .text = "Demo Write Port B",
         .tab = 60,
         .event = E::Click},
        // Row 16
        {.name = "cmdReadPin",
         .kind = K::button,
         .box = Box{120, 7080, 1575, 375},
         .text = "Read Pin",
         .tab = 37,
         .event = E::Click},
        {.name = "txtReadPin",
         .kind = K::textBox,
         .box = Box{1800, 7080, 495, 375},
         .text = "0",
         .tab = 38,
         .event = E::Change,
         .accessibleName = "Port B pin to read"},
        {.name = "Label9",
         .kind = K::label,
         .box = Box{2400, 7200, 735, 255},
         .text = "on Port B",
         .tab = 39,
         .labelFor = "txtReadPin"},
        {.name = "Line4", .kind = K::line, .ends = Ends{3240, 7200, 6840, 7200}},
        {.name = "txtReadPinValue",
         .kind = K::textBox,
         .box = Box{6960, 7080, 495, 375},
         .text = "0",
         .enabled = false,
         .tab = 51,
         .accessibleName = "Port B pin level read"},
        // Row 17
        {.name = "cmdWritePin",
         .kind = K::button,
         .box = Box{120, 7560, 1575, 375},
         .text = "Write Pin",
         .tab = 40,
         .event = E::Click},
        {.name = "txtWritePin",
         .kind = K::textBox,
         .box = Box{1800, 7560, 495, 375},
         .text = "0",
         .tab = 41,
         .event = E::Change,
         .accessibleName = "Port B pin to write"},
        {.name = "Label10",
         .kind = K::label,
         .box = Box{2400, 7680, 1095, 255},
         .text = "on Port B with",
         .tab = 42,
         .labelFor = "txtWritePinValue"},
        {.name = "txtWritePinValue",
         .kind = K::textBox,
         .box = Box{3480, 7560, 495, 375},
         .text = "0",
         .tab = 43,
         .event = E::Change,
         .accessibleName = "Pin level to write"},
        // Not visible
        {.name = "timerCheckConnection", .kind = K::timer, .intervalMs = 2000, .event = E::Timer},
    });
}();

inline constexpr std::size_t controlCount = controlTable.size();

// The table's index of the control called `name`; none when there is no
// such control.
constexpr std::optional<std::size_t> controlIndex(std::string_view name) {
    for (std::size_t i = 0; i < controlCount; ++i)
        if (controlTable[i].name == name) return i;
    return std::nullopt;
}

namespace detail {
void unknownControlName();  // never defined: naming a control that does not exist fails to compile

consteval std::size_t indexOfKnownControl(std::string_view name) {
    const std::optional<std::size_t> index = controlIndex(name);
    if (!index) unknownControlName();
    return *index;
}

// Every row's own checks: the fields that its kind needs are there, and the
// others are not; a label captions a control of the table.
constexpr bool rowIsWhole(const ControlRow& row) {
    const bool visible = row.kind != ControlKind::line && row.kind != ControlKind::timer;
    if (row.box.has_value() != visible || row.ends.has_value() != (row.kind == ControlKind::line))
        return false;
    if (row.tab.has_value() != visible) return false;
    if (row.intervalMs.has_value() != (row.kind == ControlKind::timer)) return false;
    if (row.labelFor && (row.kind != ControlKind::label || !controlIndex(*row.labelFor))) return false;
    if (row.letsEventsRun && row.kind != ControlKind::button) return false;
    return true;
}
}  // namespace detail

static_assert(std::ranges::all_of(controlTable, detail::rowIsWhole),
              "every row has the fields its kind needs, a label captions a control of the table, and only a "
              "button lets events run");

// A control's name checked against the table when the program is compiled:
// model["txtReadPin"] cannot name a control that is not there.
struct ControlName {
    std::size_t index;
    template <std::size_t N>
    consteval ControlName(const char (&name)[N])
        : index(detail::indexOfKnownControl(std::string_view(name, N - 1))) {}
};

// The text boxes centre their text vertically. A label whose top is level
// with a text box's ("Send Data:") is centred the same way; the labels of the
// command rows stand lower, on the boxes' text line already, and keep their
// caption at their top.
constexpr bool levelWithTextBox(const ControlRow& label) {
    return std::ranges::any_of(controlTable, [&](const ControlRow& other) {
        return other.kind == ControlKind::textBox && other.box->top == label.box->top;
    });
}

// The control that has the focus when the window opens: the first in the
// tab order that can take it. Labels hold places but never take the focus,
// nor does a disabled field.
inline constexpr std::size_t firstFocus = [] {
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < controlCount; ++i) {
        const ControlRow& row = controlTable[i];
        const bool takesFocus =
            (row.kind == ControlKind::button || row.kind == ControlKind::textBox) && row.enabled;
        if (takesFocus && (!first || *row.tab < *controlTable[*first].tab)) first = i;
    }
    return first.value();
}();

inline constexpr std::size_t txtByteIndex = ControlName("txtByte(0)").index;
static_assert(ControlName("txtByte(7)").index == txtByteIndex + 7,
              "the send fields stand together in index order");
}  // namespace window
