// The software path: an emulation of the x87's arithmetic on the working format, giving the same
// bits and the same exception flags as correct hardware under the same control word. Every
// operation reads the precision and rounding control of `ctx` and ORs the exceptions it raises
// into ctx.flags; none of them traps (the caller looks at ctx.unmaskedRaised()), and every result
// is the x87's masked response, also for an exception that ctx leaves unmasked. Underflow is
// detected after rounding; the reserved precision control 01 rounds to 64 bits.
#pragma once

#include <cstdint>

#include "arithmetic/ext80.h"

namespace arithmetic::soft {

// Loads are exact; a denormal single or double operand raises flag::kDenormal, a signalling NaN
// flag::kInvalid.
Ext80 fromSingle(float a, Context& ctx);
Ext80 fromDouble(double a, Context& ctx);
Ext80 fromInt32(std::int32_t a);

// a op b, rounded to the precision and with the rounding of ctx. The single and double forms are
// the x87's operations with that operand from memory (its NaN and denormal rules included), not a
// load followed by the extended operation.
Ext80 add(Ext80 a, Ext80 b, Context& ctx);
Ext80 add(Ext80 a, double b, Context& ctx);
Ext80 add(Ext80 a, float b, Context& ctx);
Ext80 sub(Ext80 a, Ext80 b, Context& ctx);
Ext80 sub(Ext80 a, double b, Context& ctx);
Ext80 sub(Ext80 a, float b, Context& ctx);
Ext80 mul(Ext80 a, Ext80 b, Context& ctx);
Ext80 mul(Ext80 a, double b, Context& ctx);
Ext80 mul(Ext80 a, float b, Context& ctx);
Ext80 div(Ext80 a, Ext80 b, Context& ctx);
Ext80 div(Ext80 a, double b, Context& ctx);
Ext80 div(Ext80 a, float b, Context& ctx);
// a / b as the first Pentiums' flawed divider gives it: div's contract (precision, rounding,
// flags and special cases), with the quotient of two finite non-zero significands formed digit
// by digit by a model of that divider, whose table reads 0 in five reachable cells that should
// hold 2 (flawed_div.h).
Ext80 flawedDiv(Ext80 a, Ext80 b, Context& ctx);
Ext80 flawedDiv(Ext80 a, double b, Context& ctx);
Ext80 flawedDiv(Ext80 a, float b, Context& ctx);

// Stores round to 24 or 53 significand bits with the rounding of ctx.
float toSingle(Ext80 a, Context& ctx);
double toDouble(Ext80 a, Context& ctx);

// -1, 0 or 1 for a < b, a == b, a > b; a NaN operand raises flag::kInvalid and gives kUnordered.
int compare(Ext80 a, Ext80 b, Context& ctx);

// To a 16-bit integer with the rounding of ctx; out of range (or NaN) raises flag::kInvalid
// and gives the integer indefinite, -32768.
std::int16_t roundToInteger(Ext80 a, Context& ctx);

// To a whole number at the working format with `mode` for this one operation; ctx's own rounding
// is left as it was.
Ext80 roundToWhole(Ext80 a, Rounding mode, Context& ctx);

}  // namespace arithmetic::soft
