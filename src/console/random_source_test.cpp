#include "console/random_source.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "arithmetic/arithmetic.h"

// The two paths under the short names that the typed suite shows.
struct Hardware : arithmetic::HardwareArithmetic {};
struct Software : arithmetic::SoftArithmetic {
  Software() : arithmetic::SoftArithmetic({[](void*, std::uint8_t) { std::abort(); }}) {}
};

namespace console {
namespace {

template <class Path>
Path makePath() {
  return Path{};
}

template <class Path>
class RandomSourceTest : public ::testing::Test {};
using Paths = ::testing::Types<Hardware, Software>;
TYPED_TEST_SUITE(RandomSourceTest, Paths);

TYPED_TEST(RandomSourceTest, TheFirstTwentyDrawsAreFixed) {
  // The first ten as the panel's places are known; the next ten from the generator's recurrence.
  const std::uint32_t states[] = {0xB49EC3, 0x888E7A, 0x945B55, 0x4A20C4, 0x4D4C77,
                                  0xC6555E, 0x0396A9, 0xC2BEC8, 0xD0826B, 0xB58382,
                                  0x0B9C3D, 0x69FE0C, 0xDCD49F, 0xCA5CE6, 0x5FA011,
                                  0xF64290, 0xDF1713, 0x0E658A, 0xF31625, 0x5D3054};
  auto path = makePath<TypeParam>();
  RandomSource random;
  for (std::uint32_t state : states) {
    // Equality without a tolerance holds here: a 24-bit state fits a float's significand, and
    // dividing by 2^24 changes only the exponent.
    EXPECT_EQ(random.next(path), static_cast<float>(state) / 16777216.0f) << std::hex << state;
    EXPECT_EQ(random.state(), state);
  }
}

TEST(RandomSourceTest, ThePeriodIsEveryState) {
  RandomSource random;
  std::uint32_t draws = 0;
  do {
    random.advance();
    // The second condition ends the loop at 2^24 + 1 draws if the start state does not come back;
    // a shorter cycle through it stops with a smaller count.
    ++draws;
  } while (random.state() != RandomSource::kStart && draws <= (1u << 24));
  EXPECT_EQ(draws, 1u << 24);
}

// row = intFloor(value * 17) + 1 and column = intFloor(value * 40) + 1, the product exact.
TYPED_TEST(RandomSourceTest, PlacesComeFromTheExactProduct) {
  auto path = makePath<TypeParam>();
  const auto place = [&](std::uint32_t state, float scale) {
    const float value = static_cast<float>(state) / 16777216.0f;
    return path.storeSingle(path.add(intFloor(path, path.mul(path.load(value), scale)), 1.0f));
  };
  // The floor of the exact product is 17, and adding 1 gives 18. Rounded to single precision
  // first, the product would be 18 and the place 19.
  EXPECT_EQ(place(0x733333, 40.0f), 18.0f) << "17.99999952 rounds down, not to 18 first";
  EXPECT_EQ(place(0xB49EC3, 17.0f), 12.0f);
  EXPECT_EQ(place(0x888E7A, 40.0f), 22.0f);
  EXPECT_EQ(place(0xFFFFFF, 17.0f), 17.0f);
  EXPECT_EQ(place(0xFFFFFF, 40.0f), 40.0f);
  EXPECT_EQ(place(0, 40.0f), 1.0f);
}

TYPED_TEST(RandomSourceTest, IntFloorRoundsDownForThatOperationOnly) {
  auto path = makePath<TypeParam>();
  EXPECT_EQ(path.storeDouble(intFloor(path, path.load(11.994))), 11.0);
  EXPECT_EQ(path.storeDouble(intFloor(path, path.load(12.0))), 12.0);
  EXPECT_EQ(path.storeDouble(intFloor(path, path.load(-0.5))), -1.0);
  // Ties go to the even number, so 2.5 gives 2 and 3.5 gives 4; a rounding still set to down would
  // give 2 and 3.
  EXPECT_EQ(path.roundToInteger(path.load(2.5)), 2) << "the rounding is to nearest again";
  EXPECT_EQ(path.roundToInteger(path.load(3.5)), 4);
}

}  // namespace
}  // namespace console
