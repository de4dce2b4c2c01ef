// Division by the model of the first Pentiums' divider: radix 4, digits -2 to +2 from a table of
// 2048 cells, the partial remainder kept as a sum word and a carry word that are never added up
// across their width.
#include "arithmetic/flawed_div.h"

#include <bit>

#include "arithmetic/soft.h"
#include "arithmetic/soft_fast.h"
#include "arithmetic/soft_internal.h"

namespace arithmetic::soft {
namespace internal {
namespace {

// The remainder registers: 67 bits in two's complement, 4 integer bits with the sign (-8 to 8)
// and 63 fraction bits, so that a significand is its own value. Everything wraps modulo 2^67,
// as in the hardware: a remainder that a missing cell lets grow past 8 wraps round and the
// division carries on from there. The words are not cut to 67 bits as they go: each bit of a
// step's result depends only on the bits at and below it, so what lies above bit 66 never reaches
// the bits that count, and the estimate takes its 7 bits modulo 128.
constexpr int kRegisterBits = 67;
constexpr U128 kRegisterMask = (U128(1) << kRegisterBits) - 1;
constexpr U128 kRegisterSign = U128(1) << (kRegisterBits - 1);
// The estimate is the top 7 bits of each word (sign, 3 integer bits, 3 fraction bits), added.
constexpr int kEstimateShift = kRegisterBits - 7;
// 34 digits of two bits each, the first worth 1: the quotient in units of 2^-66.
constexpr int kSteps = 34;
constexpr int kQuotientFractionBits = 2 * (kSteps - 1);

// Signed values in 128 bits are held as their two's complement in a U128, which wraps as they do.
// A register's value sign-extended to 128 bits.
U128 signedRegister(U128 v) {
  v &= kRegisterMask;
  return (v ^ kRegisterSign) - kRegisterSign;
}
bool isNegative(U128 v) { return (v >> 127) != 0; }

// The quotient of two significands (bit 63 set) as the divider forms it: the digits' sum less one
// when the final remainder is negative, in units of 2^-66, and whether that remainder is
// non-zero. The true quotient of the (possibly wrapped) dividend lies at or above the sum and
// below the sum plus one unit, and on it only when the remainder is zero.
struct ModelQuotient {
  U128 truncated;
  bool sticky;
};

// With kTrace, *cell is set to the first cell reached where the steppings' tables differ.
template <bool kTrace>
ModelQuotient divideSignificands(std::uint64_t dividend, std::uint64_t divisor,
                                 const DigitTable& table, MissingCell* cell) {
  const auto column = static_cast<int>((divisor >> 59) & 15);
  const auto& digits = table[column];
  // What the digit q subtracts, at q + 2: |q| * d, complemented for a positive q, whose + 1 goes
  // in as a carry-in at the carry word's lowest bit (free, since the carries are shifted left).
  const U128 d = divisor;
  const U128 subtrahends[5] = {d << 1, d, 0, ~d, ~(d << 1)};
  U128 sum = dividend;
  U128 carry = 0;
  U128 quotient = 0;
  for (int step = 0;; ++step) {
    const auto estimate =
        static_cast<unsigned>((sum >> kEstimateShift) + (carry >> kEstimateShift)) & 0x7F;
    const int digit = digits[estimate];
    if constexpr (kTrace) {
      if (!cell->reached() &&
          kFirstSteppingTable[column][estimate] != kCorrectedTable[column][estimate]) {
        const int row =
            estimate < 64 ? static_cast<int>(estimate) : static_cast<int>(estimate) - 128;
        *cell = {step, column, row};
      }
    }
    quotient = (quotient << 2) + U128(digit);
    const U128 subtrahend = subtrahends[digit + 2];
    const U128 carryIn = digit > 0 ? 1 : 0;
    const U128 sumOut = sum ^ carry ^ subtrahend;
    const U128 majority = (sum & carry) | ((sum | carry) & subtrahend);
    if (step == kSteps - 1) {
      // A negative remainder means the digits overshot: the quotient lies below their sum.
      const U128 remainder = signedRegister(sumOut + ((majority << 1) | carryIn));
      return {quotient - (isNegative(remainder) ? 1 : 0), remainder != 0};
    }
    // Both words times 4 for the next step, the carries moved one bit further up.
    sum = sumOut << 2;
    carry = (majority << 3) | (carryIn << 2);
  }
}

// a / b for finite operands (bit 63 of both significands set), rounded as every quotient is.
Ext80 divideFiniteByModel(bool signZ, std::int32_t expA, std::uint64_t sigA, std::int32_t expB,
                          std::uint64_t sigB, const DigitTable& table, Context& ctx,
                          MissingCell* cell) {
  const ModelQuotient q = cell != nullptr ? divideSignificands<true>(sigA, sigB, table, cell)
                                          : divideSignificands<false>(sigA, sigB, table, cell);
  // The digits' sum lies in (1/3, 4) (the first digit is at least 1), so its top bit is one of
  // bits 64 to 67; the bits below the 64 kept go to the extra word with the sticky bit.
  const auto high = static_cast<std::uint64_t>(q.truncated >> 64);
  const int top = 127 - std::countl_zero(high);
  const int shift = top - 63;
  const auto sigZ = static_cast<std::uint64_t>(q.truncated >> shift);
  const auto extra =
      static_cast<std::uint64_t>(q.truncated << (128 - shift) >> 64) | (q.sticky ? 1 : 0);
  return roundPackExt(signZ, expA - expB + kBias + (top - kQuotientFractionBits), sigZ, extra, ctx);
}

const DigitTable& tableOf(Stepping stepping) {
  return stepping == Stepping::First ? kFirstSteppingTable : kCorrectedTable;
}

// a / b for any operands: every case but two finite non-zero operands is the correct division's,
// which never reaches a quotient of significands there. b is an Ext80 or the bits of a double or
// a single (operandOf).
template <typename B>
Ext80 divide(Ext80 a, B b, Stepping stepping, Context& ctx, MissingCell* cell) {
  const Operand x = unpack(a);
  const Operand y = unpack(b);
  if (x.kind != Kind::Finite || y.kind != Kind::Finite) return divideSpecial(a, b, ctx);
  if (x.denormal || y.denormal) ctx.flags |= flag::kDenormal;
  return divideFiniteByModel(x.sign != y.sign, x.exp, x.sig, y.exp, y.sig, tableOf(stepping), ctx,
                             cell);
}

}  // namespace

Ext80 modelDiv(Ext80 a, Ext80 b, Stepping stepping, Context& ctx, MissingCell* cell) {
  return divide(a, b, stepping, ctx, cell);
}
Ext80 modelDiv(Ext80 a, double b, Stepping stepping, Context& ctx, MissingCell* cell) {
  return divide(a, operandOf(b), stepping, ctx, cell);
}
Ext80 modelDiv(Ext80 a, float b, Stepping stepping, Context& ctx, MissingCell* cell) {
  return divide(a, operandOf(b), stepping, ctx, cell);
}

Ext80 flawedDivide(Ext80 a, DoubleBits b, Context& ctx) {
  return divide(a, b, Stepping::First, ctx, nullptr);
}
Ext80 flawedDivide(Ext80 a, SingleBits b, Context& ctx) {
  return divide(a, b, Stepping::First, ctx, nullptr);
}

}  // namespace internal

Ext80 flawedDiv(Ext80 a, Ext80 b, Context& ctx) {
  return internal::divide(a, b, internal::Stepping::First, ctx, nullptr);
}
Ext80 flawedDiv(Ext80 a, double b, Context& ctx) {
  return internal::divide(a, internal::operandOf(b), internal::Stepping::First, ctx, nullptr);
}
Ext80 flawedDiv(Ext80 a, float b, Context& ctx) {
  return internal::divide(a, internal::operandOf(b), internal::Stepping::First, ctx, nullptr);
}

}  // namespace arithmetic::soft
