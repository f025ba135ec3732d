#include "plot/Contrast.h"

#include <gtest/gtest.h>

namespace {

using plot::Colour;

constexpr Colour white{255, 255, 255};
constexpr Colour black{0, 0, 0};

TEST(Contrast, RatiosOfKnownPairs) {
    EXPECT_NEAR(plot::contrastRatio(black, white), 21.0, 1e-9);
    EXPECT_NEAR(plot::contrastRatio(white, black), 21.0, 1e-9) << "either way round";
    EXPECT_NEAR(plot::contrastRatio(white, white), 1.0, 1e-9);
    // The toolkit's disabled grey on its disabled face.
    EXPECT_NEAR(plot::contrastRatio({190, 190, 190}, {239, 239, 239}), 1.61, 0.01);
    // Pure blue on white, and the grey that just reads on it.
    EXPECT_NEAR(plot::contrastRatio({0, 0, 255}, white), 8.59, 0.01);
    EXPECT_NEAR(plot::contrastRatio({118, 118, 118}, white), 4.54, 0.01);
}

// The line's colour: the selection colour where it reads on the plot's
// background, in light and dark themes, else the next, else the fallback.
TEST(Contrast, TheFirstCandidateThatReads) {
    constexpr Colour lightSelection{48, 140, 198};  // 3.6:1 on white
    constexpr Colour link{0, 0, 255};
    EXPECT_EQ(plot::readableOn(white, {lightSelection, link}, black), link);
    EXPECT_EQ(plot::readableOn(white, {link, lightSelection}, black), link);
    constexpr Colour darkBase{30, 30, 30};
    EXPECT_EQ(plot::readableOn(darkBase, {lightSelection, link}, white), lightSelection) << "4.7:1 on dark";
    EXPECT_EQ(plot::readableOn(white, {{200, 200, 200}}, black), black);
}

// A theme's accent too faint on its background (Wine's selection colour on
// white, 3:1) is darkened toward the text just far enough, keeping its hue.
TEST(Contrast, AFaintAccentIsMovedTowardTheTextUntilItReads) {
    constexpr Colour faint{48, 150, 250};
    ASSERT_LT(plot::contrastRatio(faint, white), 4.5);
    const Colour mixed = plot::mixUntilReadable(faint, black, white);
    EXPECT_GE(plot::contrastRatio(mixed, white), 4.5);
    EXPECT_LT(plot::contrastRatio(mixed, white), 4.9) << "no darker than it must be";
    EXPECT_GT(mixed.blue, mixed.red) << "still blue";
    EXPECT_EQ(plot::mixUntilReadable(black, white, white), black) << "already readable";
    EXPECT_EQ(plot::mixUntilReadable(white, white, white), white) << "nothing reads: the target";
    constexpr Colour darkBase{30, 30, 30};
    EXPECT_GE(plot::contrastRatio(plot::mixUntilReadable({0, 0, 128}, white, darkBase), darkBase), 4.5);
}

}  // namespace
