/*
 * Checks the helpers that cut fields out of 32-bit values, count and locate set bits, and size bit
 * fields. Fixed inputs are compared with written-out results, and the mask test also rebuilds each
 * mask from the positions returned, which ties setBitPositions to the counting and lowest-bit
 * helpers. The tests share no state.
 */
#include "cpuid/bits.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qcpu {
namespace {

TEST(Bits, FieldsAndSingleBits) {
  EXPECT_EQ(bits(0x12345678, 31, 24), 0x12U);
  EXPECT_EQ(bits(0x12345678, 11, 8), 0x6U);
  EXPECT_EQ(bits(0x12345678, 31, 0), 0x12345678U) << "the whole register";
  EXPECT_TRUE(isBitSet(1U << 28, 28));
  EXPECT_FALSE(isBitSet(~(1U << 28), 28));
  EXPECT_TRUE(isBitSet(0x80000000, 31));
}

// The lowest bit of an empty mask is 32: a position past every processor, never processor 0.
// The positions of a mask's bits are as many as it has, each set, lowest first.
TEST(Bits, CountAndLowestBit) {
  const struct {
    uint32_t mask;
    int32_t count;
    uint32_t lowest;
    uint32_t lowestMask;
  } cases[] = {
      // clang-format off
      {0x0,        0,  32, 0x0},
      {0x1,        1,  0,  0x1},
      {0x6,        2,  1,  0x2},
      {0x80000000, 1,  31, 0x80000000},
      {0x80000001, 2,  0,  0x1},
      {0xFFFFFFFF, 32, 0,  0x1},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(countBits(c.mask), c.count);
    EXPECT_EQ(lowestBit(c.mask), c.lowest);
    EXPECT_EQ(lowestBitMask(c.mask), c.lowestMask);
    const std::vector<uint32_t> positions = setBitPositions(c.mask);
    EXPECT_EQ(positions.size(), static_cast<size_t>(c.count));
    uint32_t named = 0;
    for (const uint32_t position : positions) {
      // Each new bit must exceed the sum of the bits before it, which holds only for ascending
      // positions: for 0x6, 2 > 0 and then 4 > 2.
      EXPECT_GT(1ULL << position, named) << "lowest first";
      named |= 1U << position;
    }
    EXPECT_EQ(named, c.mask);
    if (!positions.empty()) {
      EXPECT_EQ(positions.front(), c.lowest);
    }
  }
}

// The width is the base-2 logarithm rounded up: 4 values need 2 bits, 5 need 3, and 0 or 1 need
// none.
TEST(Bits, FieldWidthAndHighMask) {
  const uint32_t widths[][2] = {{0, 0},  {1, 0},  {2, 1},   {3, 2},   {4, 2},   {5, 3},
                                {8, 3},  {9, 4},  {16, 4},  {17, 5},  {32, 5},  {33, 6},
                                {64, 6}, {65, 7}, {128, 7}, {129, 8}, {255, 8}, {256, 8}};
  for (const auto& w : widths) {
    EXPECT_EQ(fieldWidth(w[0]), w[1]) << w[0];
  }
  // The result is 0xFF shifted left and cut to 8 bits. From 8 on it must be 0, even at 40, where a
  // plain 32-bit shift would be undefined.
  EXPECT_EQ(highMask(0), 0xFF);
  EXPECT_EQ(highMask(1), 0xFE);
  EXPECT_EQ(highMask(7), 0x80);
  EXPECT_EQ(highMask(8), 0x00);
  EXPECT_EQ(highMask(40), 0x00);
}

}  // namespace
}  // namespace qcpu
