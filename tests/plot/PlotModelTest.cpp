#include "plot/PlotModel.h"
#include "support/PlotDumps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace {

using plot::Key;
using plot::PlotModel;
using plot::Point;
using plot::Rect;

std::vector<std::uint8_t> ramp(std::size_t count) {
    std::vector<std::uint8_t> values(count);
    for (std::size_t a = 0; a < count; ++a) values[a] = static_cast<std::uint8_t>(a % 256);
    return values;
}

std::vector<std::string> labels(const std::vector<plot::Tick>& ticks) {
    std::vector<std::string> out;
    for (const auto& t : ticks) out.push_back(t.label);
    return out;
}

using Labels = std::vector<std::string>;
const Labels by50{"0", "50", "100", "150", "200", "250", "300", "350", "400", "450", "500"};
const Labels by100{"0", "100", "200", "300", "400", "500"};

// A plot's size, DPI and font against the area it leaves for the line, the
// ticks it puts on each axis and where three points of a ramp (0 to 255,
// then again from 0) fall: address 0 (value 0), 255 (value 255) and 256
// (value 0). A plot twice the size at twice the DPI with a font twice as
// large is laid out the same, twice as large; a small one takes fewer
// ticks; a tiny one keeps only its ends.
struct LayoutCase {
    const char* what;
    int width, height;
    unsigned dpi;
    plot::TextMetrics text;
    Rect area;
    Labels addressLabels, valueLabels;
    int lineWidth;
    Point at0, at255, at256;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.what; }

class PlotLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PlotLayout, AreaTicksAndPoints) {
    const LayoutCase& c = GetParam();
    const std::vector<std::uint8_t> values = ramp(512);
    PlotModel model;
    model.show(values);
    const plot::Frame f = model.frame(c.width, c.height, c.dpi, c.text);

    EXPECT_EQ(f.area, c.area);
    EXPECT_EQ(labels(f.addressTicks), c.addressLabels);
    EXPECT_EQ(labels(f.valueTicks), c.valueLabels);
    EXPECT_EQ(f.lineWidth, c.lineWidth);
    ASSERT_EQ(f.points.size(), 512u);
    EXPECT_EQ(f.points[0], c.at0);
    EXPECT_EQ(f.points[255], c.at255);
    EXPECT_EQ(f.points[256], c.at256);
    // The axes' ends are the area's edges: address 511 at its right, value
    // 255 at its top, address 0 and value 0 at its bottom left.
    EXPECT_EQ(f.points[511].x, c.area.right);
    EXPECT_EQ(f.addressTicks.front().at, c.area.left);
    EXPECT_EQ(f.valueTicks.front().at, c.area.bottom);
    // A tick stands where the line's point for its number does.
    for (const auto& t : f.addressTicks)
        EXPECT_EQ(t.at, f.points[static_cast<std::size_t>(std::stoi(t.label))].x) << t.label;
    for (const auto& t : f.valueTicks)
        EXPECT_EQ(t.at, f.points[static_cast<std::size_t>(std::stoi(t.label))].y) << t.label;
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlotLayout,
                         ::testing::Values(LayoutCase{"window",
                                                      640,
                                                      400,
                                                      96,
                                                      {7, 15},
                                                      {33, 23, 624, 372},
                                                      by50,
                                                      {"0", "50", "100", "150", "200", "250"},
                                                      1,
                                                      {33, 372},
                                                      {328, 23},
                                                      {329, 372}},
                                           LayoutCase{"twice",
                                                      1280,
                                                      800,
                                                      192,
                                                      {14, 30},
                                                      {66, 46, 1250, 745},
                                                      by50,
                                                      {"0", "50", "100", "150", "200", "250"},
                                                      2,
                                                      {66, 745},
                                                      {657, 46},
                                                      {659, 745}},
                                           LayoutCase{"small",
                                                      320,
                                                      200,
                                                      96,
                                                      {7, 15},
                                                      {33, 23, 304, 172},
                                                      by100,
                                                      {"0", "100", "200"},
                                                      1,
                                                      {33, 172},
                                                      {168, 23},
                                                      {169, 172}},
                                           LayoutCase{"tiny",
                                                      100,
                                                      80,
                                                      96,
                                                      {7, 15},
                                                      {33, 23, 84, 52},
                                                      {"0", "500"},
                                                      {"0"},
                                                      1,
                                                      {33, 52},
                                                      {58, 23},
                                                      {59, 52}}),
                         [](const auto& instance) { return std::string(instance.param.what); });

// While a dump runs the plot has a point for each address stored so far;
// none before the first dump.
TEST(PlotModel, APointForEachValueShown) {
    const std::vector<std::uint8_t> values = ramp(512);
    PlotModel model;
    for (const std::size_t count : {0u, 1u, 10u, 300u, 512u}) {
        model.show(std::span(values).first(count));
        const plot::Frame f = model.frame(640, 400, 96, {7, 15});
        EXPECT_EQ(f.points.size(), count);
        // The axes stay those of the whole dump.
        EXPECT_EQ(labels(f.addressTicks), by50) << count;
    }
}

// The model keeps its own copy of what it shows and says when it changed:
// a view repaints only then.
TEST(PlotModel, ShowSaysWhetherTheValuesChanged) {
    std::vector<std::uint8_t> values = ramp(512);
    PlotModel model;
    EXPECT_FALSE(model.show({})) << "none, as before";
    EXPECT_TRUE(model.show(values));
    EXPECT_FALSE(model.show(values)) << "the same again";
    values[300] = 7;
    EXPECT_EQ(model.values()[300], 44) << "a copy";
    EXPECT_TRUE(model.show(values));
    EXPECT_EQ(model.values()[300], 7);
    EXPECT_TRUE(model.show(std::span(values).first(100)));
    EXPECT_TRUE(model.show({}));
}

// The marker: the keys from the first press on, against the values shown.
struct KeyCase {
    std::size_t count;
    std::vector<Key> keys;
    std::optional<int> marker;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.keys.size() << " keys on " << c.count << " values";
}

class MarkerKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MarkerKeys, MoveTheMarker) {
    const std::vector<std::uint8_t> values = ramp(512);
    PlotModel model;
    model.show(std::span(values).first(GetParam().count));
    for (const Key k : GetParam().keys) model.press(k);
    EXPECT_EQ(model.marker(), GetParam().marker);
}

INSTANTIATE_TEST_SUITE_P(Keys, MarkerKeys,
                         ::testing::Values(KeyCase{512, {}, std::nullopt},                       //
                                           KeyCase{512, {Key::right}, 0},                        //
                                           KeyCase{512, {Key::left}, 0},                         //
                                           KeyCase{512, {Key::right, Key::right}, 1},            //
                                           KeyCase{512, {Key::end}, 511},                        //
                                           KeyCase{512, {Key::end, Key::right}, 511},            //
                                           KeyCase{512, {Key::end, Key::left, Key::left}, 509},  //
                                           KeyCase{512, {Key::end, Key::home}, 0},               //
                                           KeyCase{512, {Key::home, Key::left}, 0},              //
                                           KeyCase{20, {Key::end}, 19},                          //
                                           KeyCase{0, {Key::right, Key::end}, std::nullopt}));

TEST(PlotModel, TheMarkerSaysItsAddressAndValueAndFollowsThePointer) {
    const std::vector<std::uint8_t> values = ramp(512);
    PlotModel model;
    model.show(values);
    EXPECT_EQ(model.readout(), "");
    const plot::Frame before = model.frame(640, 400, 96, {7, 15});
    EXPECT_FALSE(before.marker.has_value());

    EXPECT_TRUE(model.pointAt(before.points[300].x, before));
    EXPECT_EQ(model.marker(), 300);
    EXPECT_EQ(model.readout(), "address 300, value 44");
    const plot::Frame after = model.frame(640, 400, 96, {7, 15});
    EXPECT_EQ(after.marker, after.points[300]);
    EXPECT_EQ(after.readout, "address 300, value 44");
    EXPECT_FALSE(model.pointAt(before.points[300].x, before)) << "the same place again";

    // Left of the area and right of it: the ends.
    model.pointAt(0, before);
    EXPECT_EQ(model.marker(), 0);
    model.pointAt(10000, before);
    EXPECT_EQ(model.marker(), 511);
    // Right of the last value of a dump that is still running: that value.
    model.show(std::span(values).first(100));
    EXPECT_EQ(model.marker(), 99) << "a marker beyond the values moves back onto the last";
    model.pointAt(before.points[400].x, before);
    EXPECT_EQ(model.marker(), 99);
    model.show({});
    EXPECT_EQ(model.marker(), std::nullopt);
    EXPECT_EQ(model.readout(), "");
}

// What a screen reader hears: the count, the first address of the smallest
// and of the largest value, the mean to one decimal, a half upwards.
struct DescriptionCase {
    const char* what;
    std::vector<std::uint8_t> values;
    const char* said;
};

std::vector<std::uint8_t> theExample() {
    std::vector<std::uint8_t> v(512);
    support::fillDescribedDump(v);
    return v;
}

std::vector<std::uint8_t> oneIn(std::size_t count) {
    std::vector<std::uint8_t> v(count, 0);
    v[count - 1] = 1;
    return v;
}

void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.what; }

class Description : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(Description, SaysWhatTheDumpHolds) {
    PlotModel model;
    model.show(GetParam().values);
    EXPECT_EQ(model.description(), GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Description,
    ::testing::Values(
        DescriptionCase{"example", theExample(), support::describedDump},
        DescriptionCase{"none", {}, "RAM dump, no values"},
        DescriptionCase{
            "one", {7}, "RAM dump, 1 value, minimum 7 at address 0, maximum 7 at address 0, mean 7.0"},
        DescriptionCase{
            "allEqual", std::vector<std::uint8_t>(512, 255),
            "RAM dump, 512 values, minimum 255 at address 0, maximum 255 at address 0, mean 255.0"},
        // 1 / 20 = 0.05 goes up; 1 / 40 = 0.025 goes down; 2 / 3 = 0.67.
        DescriptionCase{"halfUp", oneIn(20),
                        "RAM dump, 20 values, minimum 0 at address 0, maximum 1 at address 19, mean 0.1"},
        DescriptionCase{"belowHalf", oneIn(40),
                        "RAM dump, 40 values, minimum 0 at address 0, maximum 1 at address 39, mean 0.0"},
        DescriptionCase{"twoThirds",
                        {1, 1, 0},
                        "RAM dump, 3 values, minimum 0 at address 2, maximum 1 at address 0, mean 0.7"}),
    [](const auto& instance) { return std::string(instance.param.what); });

}  // namespace
