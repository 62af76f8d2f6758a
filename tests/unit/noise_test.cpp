// dither's noise generator without GL: the C run-time's recurrence from state 1, the level of a draw, and
// the texels of the first noise texture of a process, compared with a reference run of the recurrence.

#include "programs/dither/noise_generator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

constexpr int texelCount = noiseSide * noiseSide;

// The recurrence written out once more, to follow the generator's state from process start.
struct ReferenceGenerator {
    uint32_t state = 1;
    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }
};

// The generator is process-wide and never reseeded, so the suite builds the first texture of the process
// once and follows every later draw with its reference.
class NoiseGenerator : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        firstTexture.assign(static_cast<size_t>(texelCount) * 4, 0);
        fillNoiseTexels(firstTexture.data(), texelCount);
        for (int k = 0; k < texelCount; ++k) reference.next();
    }

    static std::vector<uint8_t> firstTexture;
    static ReferenceGenerator reference;  // in step with the generator after every test
};

std::vector<uint8_t> NoiseGenerator::firstTexture;
ReferenceGenerator NoiseGenerator::reference;

TEST(NoiseLevel, MapsTheLowByteAboveSixteenAndSaturates) {
    const struct {
        int value;
        int level;
    } cases[] = {{0, 16},   {41, 57},    {238, 254},  {239, 255},   {240, 255},   {255, 255},
                 {256, 16}, {18467, 51}, {6334, 206}, {32767, 255}, {32751, 255}, {32512, 16}};
    for (const auto& c : cases) EXPECT_EQ(noiseLevel(c.value), c.level) << "value " << c.value;
}

TEST_F(NoiseGenerator, FirstTextureStartsWith57And51And206) {
    // The first draws from state 1 are 41, 18467 and 6334.
    ReferenceGenerator fresh;
    EXPECT_EQ(fresh.next(), 41);
    EXPECT_EQ(fresh.next(), 18467);
    EXPECT_EQ(fresh.next(), 6334);
    const std::array<int, 3> levels = {57, 51, 206};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(firstTexture[4 * k + c], levels[k]) << "texel " << k << " byte " << c;
}

TEST_F(NoiseGenerator, EveryTexelIsTheLevelOfItsDrawInAllFourBytes) {
    ReferenceGenerator fresh;
    int mismatches = 0;
    for (int k = 0; k < texelCount; ++k) {
        const int level = noiseLevel(fresh.next());
        for (int c = 0; c < 4; ++c)
            if (firstTexture[4 * k + c] != level && ++mismatches <= 5)
                ADD_FAILURE() << "texel " << k << " byte " << c << ": " << int(firstTexture[4 * k + c]) << ", expected "
                              << level;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(NoiseGenerator, LevelsSixteenTo254EachTakeOne256thAnd255Seventeen) {
    std::array<int, 256> count{};
    for (int k = 0; k < texelCount; ++k) ++count[firstTexture[4 * k]];
    for (int level = 0; level < 16; ++level) EXPECT_EQ(count[level], 0) << "level " << level;
    // 1024 expected per level; the bounds are far outside what the recurrence's spread gives.
    for (int level = 16; level <= 254; ++level) {
        EXPECT_GT(count[level], 1024 - 160) << "level " << level;
        EXPECT_LT(count[level], 1024 + 160) << "level " << level;
    }
    EXPECT_GT(count[255], 17 * 1024 - 400);
    EXPECT_LT(count[255], 17 * 1024 + 400);
    // At luminance 0.5 a texel turns white above level 127.5: 144 of the 256 equally likely draws.
    int above = 0;
    for (int level = 128; level <= 255; ++level) above += count[level];
    EXPECT_NEAR(static_cast<double>(above) / texelCount, 144.0 / 256.0, 0.005);
}

TEST_F(NoiseGenerator, ContinuesWithoutReseeding) {
    // A second texture (a display-mode switch builds one) continues the sequence with a different pattern.
    std::vector<uint8_t> second(64 * 4);
    fillNoiseTexels(second.data(), 64);
    int differing = 0;
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(second[4 * k], noiseLevel(reference.next())) << "texel " << k;
        differing += second[4 * k] != firstTexture[4 * k];
    }
    EXPECT_GT(differing, 32);
    for (int draw = 0; draw < 8; ++draw) EXPECT_EQ(nextNoiseValue(), reference.next()) << "draw " << draw;
}

}  // namespace
