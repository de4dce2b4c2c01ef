// Comparison of the software path, as the x87's ordered compare.
#include "arithmetic/soft.h"
#include "arithmetic/soft_fast.h"

namespace arithmetic::soft {

using namespace internal;

namespace {

// compare for any operands.
int compareAny(Ext80 a, Ext80 b, Context& ctx) {
  const Operand x = unpack(a);
  const Operand y = unpack(b);
  if (isNaNOrUnsupported(x.kind) || isNaNOrUnsupported(y.kind)) {
    ctx.flags |= flag::kInvalid;
    return kUnordered;
  }
  if (x.denormal || y.denormal) ctx.flags |= flag::kDenormal;
  if (x.kind == Kind::Zero && y.kind == Kind::Zero) return 0;
  // Magnitudes in order of (kind, exponent, significand): zero < finite < infinity.
  const auto rank = [](const Operand& o) {
    return o.kind == Kind::Zero ? 0 : o.kind == Kind::Finite ? 1 : 2;
  };
  int magnitude = rank(x) - rank(y);
  if (magnitude == 0 && x.kind == Kind::Finite) {
    magnitude = x.exp != y.exp   ? (x.exp < y.exp ? -1 : 1)
                : x.sig != y.sig ? (x.sig < y.sig ? -1 : 1)
                                 : 0;
  }
  const bool xNegative = x.sign && x.kind != Kind::Zero;
  const bool yNegative = y.sign && y.kind != Kind::Zero;
  if (xNegative != yNegative) return xNegative ? -1 : 1;
  if (magnitude == 0) return 0;
  return (magnitude < 0) != xNegative ? -1 : 1;
}

}  // namespace

int internal::compareSpecial(Ext80 a, Ext80 b, Context& ctx) { return compareAny(a, b, ctx); }

int compare(Ext80 a, Ext80 b, Context& ctx) { return fast::compare(a, b, ctx); }

}  // namespace arithmetic::soft
