// The working format of the program's real arithmetic: the x87's 80-bit extended format, held in
// plain integers so that the software path behaves the same on every processor.
#pragma once

#include <cstdint>

namespace arithmetic {

// An extended value: sign in bit 15 of signExponent, the exponent biased by 16383 in its bits
// 0-14, and a 64-bit significand whose integer bit (bit 63) is explicit.
struct Ext80 {
  std::uint64_t significand = 0;
  std::uint16_t signExponent = 0;
  friend bool operator==(const Ext80&, const Ext80&) = default;
};

constexpr bool signOf(Ext80 a) { return (a.signExponent >> 15) != 0; }
constexpr int exponentOf(Ext80 a) { return a.signExponent & 0x7FFF; }
constexpr Ext80 packExt80(bool sign, int exponent, std::uint64_t significand) {
  return Ext80{significand, static_cast<std::uint16_t>((sign ? 0x8000 : 0) | (exponent & 0x7FFF))};
}

// Rounding control, as bits 10-11 of the x87 control word.
enum class Rounding : std::uint8_t {
  Nearest = 0,     // RC 00: to nearest, ties to even
  Down = 1,        // RC 01: toward minus infinity
  Up = 2,          // RC 10: toward plus infinity
  TowardZero = 3,  // RC 11
};

// What every path's compare gives when either operand is a NaN (after the invalid operation,
// which the run's control word makes a trap): unequal, and neither less nor equal.
inline constexpr int kUnordered = 2;

// Exception flags and masks, as bits 0-5 of the x87 status and control words. Sets of them are
// ORed together, so they are plain bits under a name of their own rather than an enum.
namespace flag {
inline constexpr std::uint8_t kInvalid = 0x01;
inline constexpr std::uint8_t kDenormal = 0x02;
inline constexpr std::uint8_t kZeroDivide = 0x04;
inline constexpr std::uint8_t kOverflow = 0x08;
inline constexpr std::uint8_t kUnderflow = 0x10;
inline constexpr std::uint8_t kInexact = 0x20;
}  // namespace flag

// The control word in force for the whole run: invalid, zero-divide and overflow unmasked;
// 64-bit precision; round to nearest; affine infinity.
inline constexpr std::uint16_t kRunControlWord = 0x1332;
// Every exception masked, 64-bit precision, round to nearest.
inline constexpr std::uint16_t kMaskedControlWord = 0x137F;

// The mode and flag state of one user of the emulation: the control word it runs under and the
// exception flags raised so far (ORed in, they stay set until cleared).
struct Context {
  std::uint16_t control = kMaskedControlWord;
  std::uint8_t flags = 0;

  Rounding rounding() const { return static_cast<Rounding>((control >> 10) & 3); }
  // Precision control: 0 = 24 bits, 2 = 53 bits, 3 = 64 bits.
  int precisionControl() const { return (control >> 8) & 3; }
  // The raised exceptions that the control word does not mask.
  std::uint8_t unmaskedRaised() const { return static_cast<std::uint8_t>(flags & ~control & 0x3F); }
};

}  // namespace arithmetic
