// NaN propagation of the software path, by the x87's rules.
#include "arithmetic/soft_internal.h"

namespace arithmetic::soft::internal {
namespace {

Ext80 quieted(const Operand& a) { return packExt80(a.sign, kMaxExponent, a.sig | kQuietBit); }

}  // namespace

Ext80 propagateNaN(const Operand& a, Context& ctx) {
  if (a.kind == Kind::Unsupported) return invalid(ctx);
  if (a.kind == Kind::SignallingNaN) ctx.flags |= flag::kInvalid;
  return quieted(a);
}

Ext80 propagateNaN(const Operand& a, const Operand& b, Context& ctx) {
  if (a.kind == Kind::Unsupported || b.kind == Kind::Unsupported) return invalid(ctx);
  if (!isNaN(b.kind)) return propagateNaN(a, ctx);
  if (!isNaN(a.kind)) return propagateNaN(b, ctx);
  if (a.kind == Kind::SignallingNaN || b.kind == Kind::SignallingNaN) ctx.flags |= flag::kInvalid;
  // A quiet NaN wins over a signalling one; between two of a kind, the larger significand, and
  // between equal significands the positive one.
  if (a.kind != b.kind) return quieted(a.kind == Kind::QuietNaN ? a : b);
  if (a.sig != b.sig) return quieted(b.sig > a.sig ? b : a);
  return quieted(a.sign ? b : a);
}

}  // namespace arithmetic::soft::internal
