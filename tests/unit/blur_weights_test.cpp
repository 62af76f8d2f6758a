// The glow's tap weights: exp(-i/2) in single precision at the distances 0 to 3, and the brightening of one
// seven-tap pass and of both passes that follows from them.

#include "programs/glow/blur_weights.h"

#include <gtest/gtest.h>

namespace {

TEST(BlurWeight, IsExpOfMinusHalfTheDistanceInSinglePrecision) {
    const float expected[] = {1.0f, 0.6065307f, 0.3678795f, 0.2231302f};
    for (int i = 0; i <= 3; ++i) EXPECT_FLOAT_EQ(blurWeight(i), expected[i]) << "distance " << i;
    // Linear in the distance: weight(2) is weight(1) squared, not exp(-2).
    EXPECT_FLOAT_EQ(blurWeight(2), blurWeight(1) * blurWeight(1));
}

TEST(BlurWeight, SevenTapsBrightenAPassBy3_3951AndBothBy11_526) {
    float pass = blurWeight(0);
    for (int i = 1; i <= 3; ++i) pass += 2.0f * blurWeight(i);
    EXPECT_NEAR(pass, 3.3951, 5e-5);
    EXPECT_NEAR(pass * pass, 11.526, 1e-3);  // 11.52657
}

}  // namespace
