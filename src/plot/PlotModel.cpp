#include "plot/PlotModel.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>

namespace plot {

namespace {

// `pixels` at 96 DPI, at `dpi`, to the nearest pixel.
int scaled(int pixels, unsigned dpi) { return static_cast<int>((pixels * static_cast<long>(dpi) + 48) / 96); }

// n × span / whole, to the nearest whole number, a half upwards.
int share(int n, int span, int whole) { return static_cast<int>((2L * n * span + whole) / (2L * whole)); }

// The round steps an axis may take: 1, 2 and 5 times a power of ten.
constexpr std::array<int, 9> roundSteps{1, 2, 5, 10, 20, 50, 100, 200, 500};

// The smallest round step whose ticks stand at least `spacing` pixels
// apart on an axis of `span` pixels for `whole` units; the largest when
// none does.
int stepFor(int span, int whole, int spacing) {
    for (const int step : roundSteps)
        if (share(step, span, whole) >= spacing) return step;
    return roundSteps.back();
}

std::string decimal(long long value) { return std::to_string(value); }

}  // namespace

bool PlotModel::show(std::span<const std::uint8_t> values) {
    if (std::equal(values.begin(), values.end(), values_.begin(), values_.end())) return false;
    values_.assign(values.begin(), values.end());
    if (marker_ && *marker_ >= static_cast<int>(values_.size()))
        marker_ = values_.empty() ? std::nullopt : std::optional<int>(static_cast<int>(values_.size()) - 1);
    return true;
}

Frame PlotModel::frame(int width, int height, unsigned dpi, TextMetrics text) const {
    Frame f;
    f.gap = scaled(4, dpi);
    f.tickLength = scaled(4, dpi);
    f.lineWidth = std::max(1, scaled(1, dpi));
    const int labelWidth = 3 * text.digitWidth;  // the widest label: three digits

    // Room for the readout above the area, the value labels at its left, the
    // address labels below it, and half an address label at its right.
    Rect& a = f.area;
    a.left = f.gap + labelWidth + f.gap + f.tickLength;
    a.top = f.gap + text.lineHeight + f.gap;
    a.right = std::max(a.left + 1, width - 1 - f.gap - (labelWidth + 1) / 2);
    a.bottom = std::max(a.top + 1, height - 1 - f.gap - text.lineHeight - f.gap - f.tickLength);
    const int across = a.right - a.left;
    const int up = a.bottom - a.top;
    const auto xOf = [&](int address) { return a.left + share(address, across, lastAddress); };
    const auto yOf = [&](int value) { return a.bottom - share(value, up, largestValue); };

    const int addressStep = stepFor(across, lastAddress, labelWidth + 2 * f.gap);
    for (int address = 0; address <= lastAddress; address += addressStep)
        f.addressTicks.push_back({xOf(address), decimal(address)});
    const int valueStep = stepFor(up, largestValue, 2 * text.lineHeight);
    for (int value = 0; value <= largestValue; value += valueStep)
        f.valueTicks.push_back({yOf(value), decimal(value)});

    f.points.reserve(values_.size());
    for (std::size_t address = 0; address < values_.size(); ++address)
        f.points.push_back({xOf(static_cast<int>(address)), yOf(values_[address])});
    if (const auto m = marker()) f.marker = f.points[static_cast<std::size_t>(*m)];
    f.readoutAt = {a.left, f.gap};
    f.readout = readout();
    return f;
}

std::optional<int> PlotModel::marker() const { return values_.empty() ? std::nullopt : marker_; }

bool PlotModel::press(Key key) {
    if (values_.empty()) return false;
    const int last = static_cast<int>(values_.size()) - 1;
    const std::optional<int> before = marker_;
    const int at = marker_.value_or(key == Key::end ? last : 0);
    switch (key) {
        case Key::left:
            marker_ = marker_ ? std::max(0, at - 1) : at;
            break;
        case Key::right:
            marker_ = marker_ ? std::min(last, at + 1) : at;
            break;
        case Key::home:
            marker_ = 0;
            break;
        case Key::end:
            marker_ = last;
            break;
    }
    return marker_ != before;
}

bool PlotModel::pointAt(int x, const Frame& frame) {
    if (values_.empty()) return false;
    const int across = frame.area.right - frame.area.left;
    const int from = std::clamp(x - frame.area.left, 0, across);
    const int address = std::min(share(from, lastAddress, across), static_cast<int>(values_.size()) - 1);
    const std::optional<int> before = marker_;
    marker_ = address;
    return marker_ != before;
}

std::string PlotModel::readout() const {
    const auto m = marker();
    if (!m) return {};
    return "address " + decimal(*m) + ", value " + decimal(values_[static_cast<std::size_t>(*m)]);
}

std::string PlotModel::description() const {
    if (values_.empty()) return std::string(plotName) + ", no values";
    // The first of equal values: the lowest address.
    const auto lowest = std::min_element(values_.begin(), values_.end());
    const auto highest = std::max_element(values_.begin(), values_.end());
    const long count = static_cast<long>(values_.size());
    const long sum = std::accumulate(values_.begin(), values_.end(), 0L);
    // Tenths of the mean, to the nearest, a half upwards: exact in integers.
    const long tenths = (20 * sum + count) / (2 * count);
    return std::string(plotName) + ", " + decimal(count) + (count == 1 ? " value" : " values") +
           ", minimum " + decimal(*lowest) + " at address " + decimal(lowest - values_.begin()) +
           ", maximum " + decimal(*highest) + " at address " + decimal(highest - values_.begin()) +
           ", mean " + decimal(tenths / 10) + "." + decimal(tenths % 10);
}

}  // namespace plot
