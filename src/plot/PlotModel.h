// The RAM dump as a plot, for both views: the scale, the axes' ticks at round
// numbers with their labels, the line's points and the marker, laid out in
// pixels for a plot of a given size, DPI and font, and what the plot says to
// a screen reader. A view draws what frame() gives (QPainter, GDI) and
// forwards the pointer and the marker keys; it computes nothing itself.
//
// The plot shows address 0 to 511 across and value 0 to 255 up, whatever the
// values: a dump that is still running fills it from the left, one point an
// address stored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plot {

inline constexpr int lastAddress = 511;
inline constexpr int largestValue = 255;

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Both edges included: the axes run along left and bottom.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A tick of an axis: where it stands (x for the address axis, y for the
// value axis) and its label.
struct Tick {
    int at = 0;
    std::string label;
    friend bool operator==(const Tick&, const Tick&) = default;
};

// The view's font, in pixels: the advance of a digit (the widest of them)
// and the height of a line.
struct TextMetrics {
    int digitWidth = 7;
    int lineHeight = 15;
};

// What a view draws: the frame of the plot area, each axis's ticks (pointing
// out of the area, tickLength long) with their labels beside them, the line
// through the points, in lineWidth, and the marker, a vertical line through
// the marked point, with its readout above the area at readoutAt.
struct Frame {
    Rect area;
    std::vector<Tick> addressTicks;  // below the area, labels centred under them
    std::vector<Tick> valueTicks;    // left of the area, labels right-aligned, centred on them
    int tickLength = 0;
    int lineWidth = 1;
    int gap = 0;  // between a tick and its label, and around the plot
    std::vector<Point> points;
    std::optional<Point> marker;
    Point readoutAt;  // top left of the readout's line
    std::string readout;
};

// The keys that move the marker while the plot has the focus.
enum class Key { left, right, home, end };

class PlotModel {
public:
    // The values shown: those of the addresses stored so far, address 0
    // first (kept as a copy). A marker beyond the last value moves back onto
    // it. True when they differ from those shown before: the plot needs
    // painting again.
    bool show(std::span<const std::uint8_t> values);
    std::span<const std::uint8_t> values() const { return values_; }

    // Laid out for a plot `width` × `height` pixels at `dpi` dots per inch,
    // with the view's font. Margins, ticks and line width grow with the DPI.
    Frame frame(int width, int height, unsigned dpi, TextMetrics text) const;

    // The marked address; nothing until the pointer or a key sets it, and
    // while there are no values.
    std::optional<int> marker() const;
    // Left and Right move the marker by one address, Home and End to the
    // first and the last value; the first key puts it on address 0 (End on
    // the last). True when the marker moved.
    bool press(Key key);
    // The pointer at column x of a plot laid out as `frame`: the marker on
    // the nearest address that has a value. True when the marker moved.
    bool pointAt(int x, const Frame& frame);

    // "address 301, value 250" for the marker; empty without one.
    std::string readout() const;
    // What a screen reader says of the plot: "RAM dump, 512 values, minimum
    // 3 at address 40, maximum 250 at address 301, mean 128.4" ("RAM dump,
    // no values" before any). Of equal values the lowest address is named;
    // the mean is rounded to one decimal, a half upwards.
    std::string description() const;

private:
    std::vector<std::uint8_t> values_;
    std::optional<int> marker_;
};

// The accessible name of the plot, and its window's title.
inline constexpr const char* plotName = "RAM dump";

}  // namespace plot
