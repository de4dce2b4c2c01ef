// The software path against a reference, operation by operation, over a million seeded random
// cases each: on x86 the reference is the machine's own x87 unit, elsewhere exact arithmetic.
// Results must agree bit for bit and exception flags exactly.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#include "arithmetic/soft.h"
#include "support/arithmetic/exact_reference.h"
#include "support/arithmetic/random_operands.h"
#include "support/case_names.h"
#if defined(__x86_64__) || defined(__i386__)
#include "support/arithmetic/x87_reference.h"
#endif

namespace arithmetic {
namespace {

using support::PrintTo;

using testing::ExactReference;
using testing::RandomOperands;

// Once this many cases disagree, differ ends the run, so a broken operation prints ten samples and
// not up to a million messages.
constexpr int kReportedFailures = 10;

// Sign and exponent word, then significand, in hex: 1.0 shows as 3FFF:8000000000000000. That is 21
// characters and the terminator. Printing bits keeps NaN payloads and the sign of zero visible.
// differ calls show on both operands and on the results, so a new operand or result type needs an
// overload here.
std::string show(Ext80 a) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X:%016llX", a.signExponent,
                static_cast<unsigned long long>(a.significand));
  return text;
}
// The letter d tells a double's bits from a single's: 1.0 is d3FF0000000000000 here and s3F800000
// below.
std::string show(double a) {
  char text[24];
  std::snprintf(text, sizeof text, "d%016llX",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(a)));
  return text;
}
std::string show(float a) {
  char text[16];
  std::snprintf(text, sizeof text, "s%08X", std::bit_cast<std::uint32_t>(a));
  return text;
}
// Also prints the unused right operand of the one-operand operations, which is 0.
std::string show(int a) { return std::to_string(a); }
std::string show(std::int16_t a) { return std::to_string(a); }
std::string show(Rounding mode) { return "mode " + std::to_string(static_cast<int>(mode)); }

bool same(Ext80 a, Ext80 b) { return a == b; }
// Compared as bits because == would reject two identical NaNs and accept +0 for -0.
bool same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool same(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
// A std::int16_t result reaches this overload by integer promotion.
bool same(int a, int b) { return a == b; }

// The operands of one case and the control word it runs under.
template <typename A, typename B = int>
struct Case {
  A a{};
  // Stays 0 for operations with one operand; RoundToWhole puts its rounding mode here.
  B b{};
  std::uint16_t control = kMaskedControlWord;
};

// Runs `cases` cases made by `make` through `soft` and `ref`, reporting the first disagreements in
// result bits or flags.
template <typename Make, typename Soft, typename Ref>
void differ(std::uint64_t seed, int cases, Make make, Soft soft, Ref ref) {
  // One generator serves the whole run, so case i depends on the draws of all the cases before it
  // and cannot be made alone from the seed.
  RandomOperands random(seed);
  int failures = 0;
  for (int i = 0; i < cases && failures < kReportedFailures; ++i) {
    const auto c = make(random);
    // A fresh context for each case: flags start at 0, so what is compared afterwards was raised
    // by this operation alone.
    Context ctx{c.control, 0};
    const auto mine = soft(c, ctx);
    const auto theirs = ref(c);
    // Flags count even when the values agree, so a missing or an extra exception is a failure by
    // itself.
    if (!same(mine, theirs.value) || ctx.flags != theirs.flags) {
      ++failures;
      // ADD_FAILURE does not end the test, so the loop goes on to the next case. The case number
      // is decimal; control word and flags follow std::hex.
      ADD_FAILURE() << "case " << i << ": a " << show(c.a) << " b " << show(c.b) << " control "
                    << std::hex << c.control << ": soft " << show(mine) << " flags "
                    << int{ctx.flags} << ", reference " << show(theirs.value) << " flags "
                    << int{theirs.flags};
    }
  }
}

// A right operand for `a` of an addition (near a's size) or of a multiplication or division.
Ext80 rightExtended(RandomOperands& r, Ext80 a, bool additive) {
  // Draws 3 and 4 share the default, giving it two cases in five. Draw 2 reuses a's magnitude with
  // either sign: for finite nonzero values an addition then doubles or cancels exactly, and a
  // division gives 1 or -1.
  switch (r.below(5)) {
    case 0: return r.extended();
    case 1: return r.extendedScaling(a);
    case 2:
      return Ext80{a.significand,
                   static_cast<std::uint16_t>(a.signExponent ^ (r.chance(50) ? 0x8000 : 0))};
    // Additions need operands of similar size, or the smaller one affects little but the rounding.
    // Products and quotients have no such need, so b is drawn around exponent 16383, the format's
    // bias, whatever a is.
    default: return additive ? r.extendedNear(a) : r.extendedNear(packExt80(false, 16383, 0));
  }
}
// Takes the bias off a's exponent: a stored exponent of 16386 gives 3, the scale of values from 8
// up to 16. Multiplication and division use scale 0.
int scaleFor(Ext80 a, bool additive) { return additive ? exponentOf(a) - 16383 : 0; }

template <bool additive>
Case<Ext80, Ext80> extendedPair(RandomOperands& r) {
  const Ext80 a = r.extended();
  // Braces evaluate left to right, so b is drawn before the control word. With function-call
  // parentheses the order could vary between compilers, and the same seed would give other cases.
  return {a, rightExtended(r, a, additive), r.controlWord()};
}
template <bool additive>
Case<Ext80, double> doublePair(RandomOperands& r) {
  const Ext80 a = r.extended();
  return {a, r.doubleAround(scaleFor(a, additive), a.significand), r.controlWord()};
}
template <bool additive>
Case<Ext80, float> singlePair(RandomOperands& r) {
  const Ext80 a = r.extended();
  return {a, r.singleAround(scaleFor(a, additive), a.significand), r.controlWord()};
}

// The name is both the test's name and the source of its seed: it must be unique and valid in a
// GoogleTest name, and renaming an operation changes its random cases.
struct Operation {
  const char* name;
  // A plain function pointer, so the lambdas in the table must capture nothing.
  void (*run)(std::uint64_t seed, int cases);
};

// Each binary operation with an extended, a double and a single right operand.
#define QUOTRUN_BINARY(NAME, SOFT, ADDITIVE)                                                           \
  {#NAME "Extended",                                                                                   \
   [](std::uint64_t seed, int cases) {                                                                 \
     differ(                                                                                           \
         seed, cases, extendedPair<ADDITIVE>,                                                          \
         [](const auto& c, Context& ctx) { return soft::SOFT(c.a, c.b, ctx); },                        \
         [](const auto& c) { return Reference::SOFT##Extended(c.a, c.b, c.control); });                \
   }},                                                                                                 \
      {#NAME "Double",                                                                                 \
       [](std::uint64_t seed, int cases) {                                                             \
         differ(                                                                                       \
             seed, cases, doublePair<ADDITIVE>,                                                        \
             [](const auto& c, Context& ctx) { return soft::SOFT(c.a, c.b, ctx); },                    \
             [](const auto& c) { return Reference::SOFT##Double(c.a, c.b, c.control); });              \
       }},                                                                                             \
  {                                                                                                    \
#NAME "Single", [](std::uint64_t seed, int cases) {                                                  \
      differ(seed, cases, singlePair<ADDITIVE>,                                                      \
             [](const auto& c, Context& ctx) { return soft::SOFT(c.a, c.b, ctx); },            \
             [](const auto& c) { return Reference::SOFT##Single(c.a, c.b, c.control); });      \
    } \
  }

// One table for each reference, so both suites run the same operations. A reference supplies
// static functions whose results have value and flags. The macro pastes their names together: the
// Add row becomes AddExtended, AddDouble and AddSingle, calling Reference::addExtended and so on.
template <typename Reference>
const Operation kOperations[] = {
    {"LoadSingle",
     [](std::uint64_t seed, int cases) {
       // Every single fits the extended format exactly, so no rounding is involved; NaNs,
       // denormals and their flags are the delicate part.
       differ(
           seed, cases,
           [](RandomOperands& r) {
             return Case<float>{r.singleValue(), 0, r.controlWord()};
           },
           [](const auto& c, Context& ctx) { return soft::fromSingle(c.a, ctx); },
           [](const auto& c) { return Reference::loadSingle(c.a, c.control); });
     }},
    {"LoadDouble",
     [](std::uint64_t seed, int cases) {
       differ(
           seed, cases,
           [](RandomOperands& r) {
             return Case<double>{r.doubleValue(), 0, r.controlWord()};
           },
           [](const auto& c, Context& ctx) { return soft::fromDouble(c.a, ctx); },
           [](const auto& c) { return Reference::loadDouble(c.a, c.control); });
     }},
    {"LoadInt32",
     [](std::uint64_t seed, int cases) {
       // The software call takes no context, so its flags stay 0 and the reference must report
       // none either.
       differ(
           seed, cases,
           [](RandomOperands& r) {
             return Case<int>{r.int32(), 0, r.controlWord()};
           },
           [](const auto& c, Context&) { return soft::fromInt32(c.a); },
           [](const auto& c) { return Reference::loadInt32(c.a, c.control); });
     }},
    QUOTRUN_BINARY(Add, add, true),
    QUOTRUN_BINARY(Sub, sub, true),
    QUOTRUN_BINARY(Mul, mul, false),
    QUOTRUN_BINARY(Div, div, false),
    {"StoreSingle",
     [](std::uint64_t seed, int cases) {
       // Narrowing cuts the 64-bit significand to 24 bits, so the control word's rounding mode
       // matters here, unlike in the loads.
       differ(
           seed, cases,
           [](RandomOperands& r) {
             return Case<Ext80>{r.storable(), 0, r.controlWord()};
           },
           [](const auto& c, Context& ctx) { return soft::toSingle(c.a, ctx); },
           [](const auto& c) { return Reference::storeSingle(c.a, c.control); });
     }},
    {"StoreDouble",
     [](std::uint64_t seed, int cases) {
       // A double keeps 53 of the 64 significand bits, so 11 are rounded away.
       differ(
           seed, cases,
           [](RandomOperands& r) {
             return Case<Ext80>{r.storable(), 0, r.controlWord()};
           },
           [](const auto& c, Context& ctx) { return soft::toDouble(c.a, ctx); },
           [](const auto& c) { return Reference::storeDouble(c.a, c.control); });
     }},
    {"Compare",
     [](std::uint64_t seed, int cases) {
       differ(
           seed, cases,
           [](RandomOperands& r) {
             const Ext80 a = r.extended();
             // Equal values, the same value of the other sign, neighbours and unrelated values.
             Ext80 b = r.extended();
             // b already holds an unrelated value, which the default case keeps.
             switch (r.below(4)) {
               // When a is a NaN, even identical operands must compare as unordered.
               case 0: b = a; break;
               case 1:
                 // For a zero this makes +0 against -0, which must compare equal.
                 b = Ext80{a.significand, static_cast<std::uint16_t>(a.signExponent ^ 0x8000)};
                 break;
               case 2:
                 // Adding ~0 subtracts 1 modulo 2^64, so b is one unit in the last place away. At
                 // the edges it leaves the normal numbers: 8000000000000000 less 1 clears the
                 // integer bit, and all ones plus 1 wraps to 0.
                 b = Ext80{a.significand + (r.chance(50) ? 1 : ~std::uint64_t{0}), a.signExponent};
                 break;
               default: break;
             }
             return Case<Ext80, Ext80>{a, b, r.controlWord()};
           },
           [](const auto& c, Context& ctx) { return soft::compare(c.a, c.b, ctx); },
           [](const auto& c) { return Reference::compare(c.a, c.b, c.control); });
     }},
    {"RoundToInteger",
     [](std::uint64_t seed, int cases) {
       // Here the rounding comes from the case's control word, unlike in RoundToWhole.
       differ(
           seed, cases,
           [](RandomOperands& r) {
             return Case<Ext80>{r.nearInteger(), 0, r.controlWord()};
           },
           [](const auto& c, Context& ctx) { return soft::roundToInteger(c.a, ctx); },
           [](const auto& c) { return Reference::roundToInteger(c.a, c.control); });
     }},
    {"RoundToWhole",
     [](std::uint64_t seed, int cases) {
       differ(
           seed, cases,
           [](RandomOperands& r) {
             // The values 0 to 3 fill the control word's two-bit rounding field.
             const auto mode = static_cast<Rounding>(r.below(4));
             // Mode and control word are drawn independently, so they often differ, and code that
             // used the context's rounding by mistake would show up.
             return Case<Ext80, Rounding>{r.nearInteger(), mode, r.controlWord()};
           },
           // The mode is the operation's; the context's own rounding must not matter.
           [](const auto& c, Context& ctx) { return soft::roundToWhole(c.a, c.b, ctx); },
           [](const auto& c) {
             // The reference takes its mode from the control word, so bits 10 and 11 are replaced
             // and the rest kept: 0x037F with mode 2 becomes 0x0B7F.
             const auto control =
                 static_cast<std::uint16_t>((c.control & ~0x0C00) | (static_cast<int>(c.b) << 10));
             return Reference::roundToWhole(c.a, control);
           });
     }},
};

#undef QUOTRUN_BINARY

// GoogleTest finds this by argument-dependent lookup, so it must stay in Operation's namespace;
// without it, failures would print the struct's raw bytes.
void PrintTo(const Operation& op, std::ostream* out) { *out << op.name; }

// The operation's cases, seeded by its name; `cases` of them.
void runOperation(const Operation& op, int cases) {
  std::uint64_t seed = 0x51F7C0DE;
  for (const char* p = op.name; *p != 0; ++p) seed = seed * 131 + static_cast<unsigned char>(*p);
  op.run(seed, cases);
}

#if defined(__x86_64__) || defined(__i386__)

// The machine's own x87 unit is the reference.
class SoftAgainstX87 : public ::testing::TestWithParam<Operation> {};

TEST_P(SoftAgainstX87, AgreesOnResultsAndFlags) {
  // A named local lives until the test ends; an unnamed temporary would be destroyed before the
  // first case ran.
  const testing::X87ControlScope keep;
  runOperation(GetParam(), 1'000'000);
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, SoftAgainstX87,
                         ::testing::ValuesIn(kOperations<testing::X87Reference>),
                         support::kCaseName);

// Here exact arithmetic is only checked against the software path (and so against the x87), on
// fewer cases: it is the reference of the machines without an x87.
constexpr int kExactCases = 100'000;

#else

// Without an x87 this suite is the only comparison, so it runs the full million.
constexpr int kExactCases = 1'000'000;

#endif

// Exact arithmetic with the x87's rounding rules is the reference.
class SoftAgainstExact : public ::testing::TestWithParam<Operation> {};

// Outside the #if, so this suite is built on every machine, x86 included.
TEST_P(SoftAgainstExact, AgreesOnResultsAndFlags) { runOperation(GetParam(), kExactCases); }

INSTANTIATE_TEST_SUITE_P(EveryOperation, SoftAgainstExact,
                         ::testing::ValuesIn(kOperations<ExactReference>), support::kCaseName);

}  // namespace
}  // namespace arithmetic
