#include "window/Colour.h"

#include <gtest/gtest.h>

namespace {

using window::Colour;

constexpr Colour white{255, 255, 255};
constexpr Colour black{0, 0, 0};

TEST(Contrast, RatiosOfKnownPairs) {
    EXPECT_NEAR(window::contrastRatio(black, white), 21.0, 1e-9);
    EXPECT_NEAR(window::contrastRatio(white, black), 21.0, 1e-9) << "either way round";
    EXPECT_NEAR(window::contrastRatio(white, white), 1.0, 1e-9);
    // The toolkit's disabled grey on its disabled face.
    EXPECT_NEAR(window::contrastRatio({190, 190, 190}, {239, 239, 239}), 1.61, 0.01);
    // Pure blue on white, and the grey that just reads on it.
    EXPECT_NEAR(window::contrastRatio({0, 0, 255}, white), 8.59, 0.01);
    EXPECT_NEAR(window::contrastRatio({118, 118, 118}, white), 4.54, 0.01);
}

// The line's colour: the selection colour where it reads on the plot's
// background, in light and dark themes, else the next, else the fallback.
TEST(Contrast, TheFirstCandidateThatReads) {
    constexpr Colour lightSelection{48, 140, 198};  // 3.6:1 on white
    constexpr Colour link{0, 0, 255};
    EXPECT_EQ(window::readableOn(white, {lightSelection, link}, black), link);
    EXPECT_EQ(window::readableOn(white, {link, lightSelection}, black), link);
    constexpr Colour darkBase{30, 30, 30};
    EXPECT_EQ(window::readableOn(darkBase, {lightSelection, link}, white), lightSelection) << "4.7:1 on dark";
    EXPECT_EQ(window::readableOn(white, {{200, 200, 200}}, black), black);
}

// A theme's accent too faint on its background (Wine's selection colour on
// white, 3:1) is darkened toward the text just far enough, keeping its hue.
TEST(Contrast, AFaintAccentIsMovedTowardTheTextUntilItReads) {
    constexpr Colour faint{48, 150, 250};
    ASSERT_LT(window::contrastRatio(faint, white), 4.5);
    const Colour mixed = window::mixUntilReadable(faint, black, white);
    EXPECT_GE(window::contrastRatio(mixed, white), 4.5);
    EXPECT_LT(window::contrastRatio(mixed, white), 4.9) << "no darker than it must be";
    EXPECT_GT(mixed.blue, mixed.red) << "still blue";
    EXPECT_EQ(window::mixUntilReadable(black, white, white), black) << "already readable";
    EXPECT_EQ(window::mixUntilReadable(white, white, white), white) << "nothing reads: the target";
    constexpr Colour darkBase{30, 30, 30};
    EXPECT_GE(window::contrastRatio(window::mixUntilReadable({0, 0, 128}, white, darkBase), darkBase), 4.5);
}

// The window's disabled text, asked at a ratio of its own: the toolkit's
// faint grey on the disabled face moves toward the enabled text until it
// reads at that ratio, and stays a grey lighter than the text.
TEST(Contrast, DisabledTextIsMovedTowardTheTextUntilItReadsAtTheRatioAsked) {
    constexpr Colour face{239, 239, 239};
    constexpr Colour faint{190, 190, 190};
    for (const double ratio : {4.5, 6.0}) {
        SCOPED_TRACE(ratio);
        const Colour mixed = window::mixUntilReadable(faint, black, face, ratio);
        EXPECT_GE(window::contrastRatio(mixed, face), ratio);
        EXPECT_LT(window::contrastRatio(mixed, face), ratio + 0.5) << "no darker than it must be";
        EXPECT_TRUE(mixed.red == mixed.green && mixed.green == mixed.blue) << "still grey";
        EXPECT_GT(mixed.red, black.red) << "lighter than the text";
    }
}

}  // namespace
