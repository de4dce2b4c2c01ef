// Signalling NaNs given as double or single operands: every entry of the software path that takes
// one gives the x87's result and flags, the invalid flag included, and with two NaNs the x87's
// choice between them. On 32-bit x86 a floating-point value copied through the x87 on its way in
// arrives quietened, so these cases catch any such copy; the 32-bit suite runs them built at -O2
// and at -O3 too.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "arithmetic/flawed_div.h"
#include "arithmetic/soft.h"
#include "arithmetic/soft_arithmetic.h"
#include "support/arithmetic/x87_reference.h"
#include "support/case_names.h"

#if defined(__x86_64__) || defined(__i386__)

namespace arithmetic {
namespace {

using support::PrintTo;

using testing::X87Reference;

// x op y with x and y doubles given as bits, at least one of them a signalling NaN; `divided`
// is x / y as the x87 stores it to a double, when the case pins it down.
struct NaNCase {
  const char* name;
  std::uint64_t x;
  std::uint64_t y;
  std::uint64_t divided = 0;
};

void PrintTo(const NaNCase& c, std::ostream* out) { *out << c.name; }

const NaNCase kCases[] = {
    // A quiet NaN beats a signalling one whatever their significands.
    {"QuietBySignalling", 0x7FF9EB13F75BC6AB, 0x7FF563057B4977EF, 0x7FF9EB13F75BC6AB},
    // The dividend's load quietens it; then the quiet NaN wins again.
    {"SignallingBySignalling", 0x7FF0001FFBFFFFFF, 0xFFF000FFFFDFFFFF, 0x7FF8001FFBFFFFFF},
    {"NormalBySignalling", 0x415001FD80000000, 0x7FF0000000000001},
    {"SignallingByNormal", 0xFFF4000000000000, 0x4147FFFF80000000},
    {"DenormalBySignalling", 0x0000000000000001, 0xFFF7FFFFFFFFFFFF},
};

// Copied as bytes: a copy as a double, or a double returned, may pass through the x87.
template <typename T, typename Bits>
void setBits(T& to, Bits bits) {
  static_assert(sizeof(T) == sizeof(Bits));
  std::memcpy(&to, &bits, sizeof to);
}

bool isSignalling(std::uint64_t bits) {
  return ((bits >> 52) & 0x7FF) == 0x7FF && (bits & 0xFFFFFFFFFFFFF) != 0 &&
         !(bits & (std::uint64_t{1} << 51));
}

Ext80 asExt80(const soft::Unpacked& a) { return soft::packed(a); }

// The outcome of one entry: the extended result and the flags.
struct Outcome {
  Ext80 value;
  std::uint8_t flags;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};
void PrintTo(const Outcome& o, std::ostream* out) {
  *out << std::hex << o.value.signExponent << ":" << o.value.significand << " flags "
       << int{o.flags};
}
Outcome of(const testing::ReferenceResult<Ext80>& r) { return {r.value, r.flags}; }

// The unmasked exceptions that the paths' trap was given, for the run's control word; it returns,
// so the operation's masked result is kept.
std::uint8_t trapped = 0;
void recordTrap(void*, std::uint8_t exceptions) { trapped |= exceptions; }
constexpr std::uint8_t kUnmasked = ~kRunControlWord & 0x3F;

class SignallingNaNOperand : public ::testing::TestWithParam<NaNCase> {
 protected:
  testing::X87ControlScope keep_;
};

TEST_P(SignallingNaNOperand, ReachesEveryDoubleEntryUnquietened) {
  const NaNCase& c = GetParam();
  double x;
  double y;
  setBits(x, c.x);
  setBits(y, c.y);
  constexpr std::uint16_t kControl = kMaskedControlWord;
  const Outcome loaded = of(X87Reference::loadDouble(x, kControl));
  const Ext80 a = loaded.value;
  // The oracle itself took x and y as they are: each signalling NaN raised the invalid flag.
  const Outcome quotient = of(X87Reference::divDouble(a, y, kControl));
  ASSERT_EQ((loaded.flags & flag::kInvalid) != 0, isSignalling(c.x));
  ASSERT_EQ((quotient.flags & flag::kInvalid) != 0, isSignalling(c.y));
  if (c.divided != 0) {
    ASSERT_EQ(
        std::bit_cast<std::uint64_t>(X87Reference::storeDouble(quotient.value, kControl).value),
        c.divided);
  }

  const auto entry = [](auto operation) {
    Context ctx{kControl, 0};
    const Ext80 z = operation(ctx);
    return Outcome{z, ctx.flags};
  };
  EXPECT_EQ(entry([&](Context& ctx) { return soft::fromDouble(x, ctx); }), loaded) << "fromDouble";
  EXPECT_EQ(entry([&](Context& ctx) { return soft::add(a, y, ctx); }),
            of(X87Reference::addDouble(a, y, kControl)))
      << "add";
  EXPECT_EQ(entry([&](Context& ctx) { return soft::sub(a, y, ctx); }),
            of(X87Reference::subDouble(a, y, kControl)))
      << "sub";
  EXPECT_EQ(entry([&](Context& ctx) { return soft::mul(a, y, ctx); }),
            of(X87Reference::mulDouble(a, y, kControl)))
      << "mul";
  EXPECT_EQ(entry([&](Context& ctx) { return soft::div(a, y, ctx); }), quotient) << "div";
  EXPECT_EQ(entry([&](Context& ctx) { return soft::flawedDiv(a, y, ctx); }), quotient)
      << "flawedDiv";
  for (const auto stepping :
       {soft::internal::Stepping::First, soft::internal::Stepping::Corrected}) {
    EXPECT_EQ(entry([&](Context& ctx) { return soft::internal::modelDiv(a, y, stepping, ctx); }),
              quotient)
        << "modelDiv, stepping " << static_cast<int>(stepping);
  }

  // The paths of the run, under its control word, whose trap is given the unmasked flags.
  const auto path = [](auto operation) {
    trapped = 0;
    const Ext80 z = operation();
    return Outcome{z, trapped};
  };
  const auto unmasked = [](Outcome o) {
    return Outcome{o.value, static_cast<std::uint8_t>(o.flags & kUnmasked)};
  };
  SoftArithmetic correct({recordTrap});
  FlawedSoftArithmetic flawed({recordTrap});
  EXPECT_EQ(path([&] { return asExt80(correct.load(x)); }), unmasked(loaded)) << "load";
  const auto r = correct.load(x);
  EXPECT_EQ(path([&] { return asExt80(correct.add(r, y)); }),
            unmasked(of(X87Reference::addDouble(a, y, kControl))))
      << "path add";
  EXPECT_EQ(path([&] { return asExt80(correct.sub(r, y)); }),
            unmasked(of(X87Reference::subDouble(a, y, kControl))))
      << "path sub";
  EXPECT_EQ(path([&] { return asExt80(correct.mul(r, y)); }),
            unmasked(of(X87Reference::mulDouble(a, y, kControl))))
      << "path mul";
  EXPECT_EQ(path([&] { return asExt80(correct.div(r, y)); }), unmasked(quotient)) << "path div";
  EXPECT_EQ(path([&] { return asExt80(flawed.div(flawed.load(x), y)); }),
            unmasked({quotient.value, static_cast<std::uint8_t>(loaded.flags | quotient.flags)}))
      << "flawed path, load and div";

  // The test's (x / y) * y, both forms, on both paths.
  const Outcome product = of(X87Reference::mulDouble(quotient.value, y, kControl));
  const auto stored = X87Reference::storeDouble(product.value, kControl);
  const auto expectedBits = std::bit_cast<std::uint64_t>(stored.value);
  const auto expectedTrap = static_cast<std::uint8_t>(
      (loaded.flags | quotient.flags | product.flags | stored.flags) & kUnmasked);
  const auto check = [&](auto& arithmetic, const char* name) {
    trapped = 0;
    const double returned = arithmetic.quotientProduct(x, y);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(returned), expectedBits) << name;
    EXPECT_EQ(trapped, expectedTrap) << name;
    trapped = 0;
    double out = 0;
    arithmetic.quotientProduct(x, y, out);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(out), expectedBits) << name << " into a double";
    EXPECT_EQ(trapped, expectedTrap) << name << " into a double";
  };
  check(correct, "quotientProduct");
  check(flawed, "flawed quotientProduct");
}

INSTANTIATE_TEST_SUITE_P(Cases, SignallingNaNOperand, ::testing::ValuesIn(kCases),
                         support::kCaseName);

// A signalling NaN single as the operand of the single entries.
TEST(SignallingNaNSingle, ReachesEverySingleEntryUnquietened) {
  const testing::X87ControlScope keep;
  constexpr std::uint16_t kControl = kMaskedControlWord;
  float y;
  setBits(y, std::uint32_t{0xFF812345});
  const Ext80 a = X87Reference::loadDouble(1.5, kControl).value;
  const auto entry = [](auto operation) {
    Context ctx{kControl, 0};
    const Ext80 z = operation(ctx);
    return Outcome{z, ctx.flags};
  };
  const Outcome quotient = of(X87Reference::divSingle(a, y, kControl));
  ASSERT_NE(quotient.flags & flag::kInvalid, 0);
  EXPECT_EQ(entry([&](Context& ctx) { return soft::fromSingle(y, ctx); }),
            of(X87Reference::loadSingle(y, kControl)));
  EXPECT_EQ(entry([&](Context& ctx) { return soft::add(a, y, ctx); }),
            of(X87Reference::addSingle(a, y, kControl)));
  EXPECT_EQ(entry([&](Context& ctx) { return soft::sub(a, y, ctx); }),
            of(X87Reference::subSingle(a, y, kControl)));
  EXPECT_EQ(entry([&](Context& ctx) { return soft::mul(a, y, ctx); }),
            of(X87Reference::mulSingle(a, y, kControl)));
  EXPECT_EQ(entry([&](Context& ctx) { return soft::div(a, y, ctx); }), quotient);
  EXPECT_EQ(entry([&](Context& ctx) { return soft::flawedDiv(a, y, ctx); }), quotient);
  SoftArithmetic correct({recordTrap});
  trapped = 0;
  EXPECT_EQ(asExt80(correct.div(correct.load(1.5), y)), quotient.value);
  EXPECT_EQ(trapped, quotient.flags & kUnmasked);
}

}  // namespace
}  // namespace arithmetic

#endif
