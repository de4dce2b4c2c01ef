// The software path against a reference, operation by operation, over a million seeded random
// cases each: on x86 the reference is the machine's own x87 unit, elsewhere exact arithmetic.
// Results must agree bit for bit and exception flags exactly.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#include "console/fp/random_operands.h"
#include "console/fp/soft.h"

#if defined(__x86_64__) || defined(__i386__)
#include "console/fp/x87_reference.h"
namespace reference = console::fp::x87_reference;
#else
#include "console/fp/exact_reference.h"
namespace reference = console::fp::exact_reference;
#endif

namespace console::fp {
namespace {

using testing::RandomOperands;

// With the failure limit below, this bounds one operation's run: a passing one goes through all
// the cases, a badly broken one stops after a few.
constexpr int kCasesPerOperation = 1'000'000;
constexpr int kReportedFailures = 10;

// Prints raw encodings, not decimal values, so that a wrong last bit, a zero's sign or a NaN's
// payload shows in the report. The text takes 4 + 1 + 16 characters and the terminator, 22 of the
// 32 bytes.
std::string show(Ext80 a) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X:%016llX", a.signExponent,
                static_cast<unsigned long long>(a.significand));
  return text;
}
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
std::string show(int a) { return std::to_string(a); }
std::string show(std::int16_t a) { return std::to_string(a); }
std::string show(Rounding mode) { return "mode " + std::to_string(static_cast<int>(mode)); }

bool same(Ext80 a, Ext80 b) { return a == b; }
// Compares the bits because == would accept +0 for -0 and would reject a NaN that matches exactly.
bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
bool same(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
// Also takes the 16-bit result of roundToInteger, which promotes to int; there is no overload of
// its own for it.
bool same(int a, int b) { return a == b; }

// The operands of one case and the control word it runs under.
template <typename A, typename B = int>
struct Case {
  A a{};
  // The operations with one operand leave this at 0; it exists for them so that differ can print
  // c.b for every kind of case.
  B b{};
  // The generators below all replace this default with r.controlWord(), so rounding and the other
  // control fields vary from case to case.
  std::uint16_t control = kMaskedControlWord;
};

// Runs kCasesPerOperation cases made by `make` through `soft` and `ref`, reporting the first
// disagreements in result bits or flags.
template <typename Make, typename Soft, typename Ref>
void differ(std::uint64_t seed, Make make, Soft soft, Ref ref) {
  // One generator serves the whole run, so case i depends on the draws of all the cases before it.
  // Reproducing a reported case means running from the same seed up to it.
  RandomOperands random(seed);
  int failures = 0;
  for (int i = 0; i < kCasesPerOperation && failures < kReportedFailures; ++i) {
    const auto c = make(random);
    // A fresh context for each case: operations only add to the flags, so flags left from an
    // earlier case would show up as a false disagreement.
    Context ctx{c.control, 0};
    const auto mine = soft(c, ctx);
    const auto theirs = ref(c);
    if (!same(mine, theirs.value) || ctx.flags != theirs.flags) {
      ++failures;
      // std::hex stays in force for the rest of the message, so the control word and both flag
      // values are in hexadecimal while the case number before it is decimal. The int{}
      // conversions keep the flags from being printed as characters.
      ADD_FAILURE() << "case " << i << ": a " << show(c.a) << " b " << show(c.b) << " control "
                    << std::hex << c.control << ": soft " << show(mine) << " flags "
                    << int{ctx.flags} << ", reference " << show(theirs.value) << " flags "
                    << int{theirs.flags};
    }
  }
}

// A right operand for `a` of an addition (near a's size) or of a multiplication or division.
Ext80 rightExtended(RandomOperands& r, Ext80 a, bool additive) {
  // Case 2 reuses a's magnitude with the sign kept or flipped: for finite non-zero values a sum
  // can then cancel exactly, where the zero's sign depends on the rounding mode, and a quotient is
  // exactly 1 or -1. Without `additive`, the default case passes the exponent 16383, that of
  // values from 1 up to 2, in place of a's own.
  switch (r.below(5)) {
    case 0: return r.extended();
    case 1: return r.extendedScaling(a);
    case 2: return Ext80{a.significand, static_cast<std::uint16_t>(a.signExponent ^ (r.chance(50) ? 0x8000 : 0))};
    default: return additive ? r.extendedNear(a) : r.extendedNear(packExt80(false, 16383, 0));
  }
}
// The power of two of a, from its biased exponent: 8.0 has exponent 16386 and gives 3.
// Multiplication and division use 0, as their operands need not be close in size to interact.
int scaleFor(Ext80 a, bool additive) { return additive ? exponentOf(a) - 16383 : 0; }

template <bool additive>
Case<Ext80, Ext80> extendedPair(RandomOperands& r) {
  // a is drawn first because the right operand is built from it. The draws inside the braces below
  // run left to right by the language's rules, so a seed gives the same pairs with every compiler.
  const Ext80 a = r.extended();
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

// The name is also the test's name and the source of its seed, so it must be unique, made of
// letters, digits or underscores, and renaming an entry changes its random cases. `run` can be a
// plain function pointer because the lambdas in the table capture nothing.
struct Operation {
  const char* name;
  void (*run)(std::uint64_t seed);
};

// Each binary operation with an extended, a double and a single right operand.
#define QUOTRUN_BINARY(NAME, SOFT, ADDITIVE)                                                   \
  {#NAME "Extended",                                                                          \
   [](std::uint64_t seed) {                                                                   \
     differ(seed, extendedPair<ADDITIVE>,                                                     \
            [](const auto& c, Context& ctx) { return soft::SOFT(c.a, c.b, ctx); },             \
            [](const auto& c) { return reference::SOFT##Extended(c.a, c.b, c.control); });     \
   }},                                                                                        \
      {#NAME "Double",                                                                        \
       [](std::uint64_t seed) {                                                               \
         differ(seed, doublePair<ADDITIVE>,                                                   \
                [](const auto& c, Context& ctx) { return soft::SOFT(c.a, c.b, ctx); },         \
                [](const auto& c) { return reference::SOFT##Double(c.a, c.b, c.control); });   \
       }},                                                                                    \
  {                                                                                           \
    #NAME "Single", [](std::uint64_t seed) {                                                  \
      differ(seed, singlePair<ADDITIVE>,                                                      \
             [](const auto& c, Context& ctx) { return soft::SOFT(c.a, c.b, ctx); },            \
             [](const auto& c) { return reference::SOFT##Single(c.a, c.b, c.control); });      \
    }                                                                                         \
  }

const Operation kOperations[] = {
    {"LoadSingle",
     [](std::uint64_t seed) {
       differ(
           seed, [](RandomOperands& r) { return Case<float>{r.singleValue(), 0, r.controlWord()}; },
           [](const auto& c, Context& ctx) { return soft::fromSingle(c.a, ctx); },
           [](const auto& c) { return reference::loadSingle(c.a, c.control); });
     }},
    {"LoadDouble",
     [](std::uint64_t seed) {
       differ(
           seed, [](RandomOperands& r) { return Case<double>{r.doubleValue(), 0, r.controlWord()}; },
           [](const auto& c, Context& ctx) { return soft::fromDouble(c.a, ctx); },
           [](const auto& c) { return reference::loadDouble(c.a, c.control); });
     }},
    {"LoadInt32",
     [](std::uint64_t seed) {
       // fromInt32 takes no context, so the flags stay 0 and the reference must report none
       // either: every 32-bit integer fits the 64-bit significand exactly.
       differ(
           seed, [](RandomOperands& r) { return Case<int>{r.int32(), 0, r.controlWord()}; },
           [](const auto& c, Context&) { return soft::fromInt32(c.a); },
           [](const auto& c) { return reference::loadInt32(c.a, c.control); });
     }},
    QUOTRUN_BINARY(Add, add, true),
    QUOTRUN_BINARY(Sub, sub, true),
    QUOTRUN_BINARY(Mul, mul, false),
    QUOTRUN_BINARY(Div, div, false),
    {"StoreSingle",
     [](std::uint64_t seed) {
       // The varying control word matters here: toSingle has a short path for rounding to nearest
       // only, and the other modes go through the general store.
       differ(
           seed, [](RandomOperands& r) { return Case<Ext80>{r.storable(), 0, r.controlWord()}; },
           [](const auto& c, Context& ctx) { return soft::toSingle(c.a, ctx); },
           [](const auto& c) { return reference::storeSingle(c.a, c.control); });
     }},
    {"StoreDouble",
     [](std::uint64_t seed) {
       differ(
           seed, [](RandomOperands& r) { return Case<Ext80>{r.storable(), 0, r.controlWord()}; },
           [](const auto& c, Context& ctx) { return soft::toDouble(c.a, ctx); },
           [](const auto& c) { return reference::storeDouble(c.a, c.control); });
     }},
    {"Compare",
     [](std::uint64_t seed) {
       differ(
           seed,
           [](RandomOperands& r) {
             const Ext80 a = r.extended();
             // Equal values, the same value of the other sign, neighbours and unrelated values.
             Ext80 b = r.extended();
             switch (r.below(4)) {
               case 0: b = a; break;
               case 1: b = Ext80{a.significand, static_cast<std::uint16_t>(a.signExponent ^ 0x8000)}; break;
               // Adding ~0 wraps around to subtract 1. The exponent is not adjusted, so stepping
               // down from 0x8000000000000000 clears the integer bit and leaves an encoding that
               // is not a normal value.
               case 2: b = Ext80{a.significand + (r.chance(50) ? 1 : ~std::uint64_t{0}), a.signExponent}; break;
               default: break;
             }
             return Case<Ext80, Ext80>{a, b, r.controlWord()};
           },
           [](const auto& c, Context& ctx) { return soft::compare(c.a, c.b, ctx); },
           [](const auto& c) { return reference::compare(c.a, c.b, c.control); });
     }},
    {"RoundToInteger",
     [](std::uint64_t seed) {
       // The edges of the 16-bit range differ by sign. To nearest, 32767.5 ties up to the even
       // 32768, which does not fit, and gives -32768 with the invalid flag alone; -32768.5 ties to
       // the even -32768, which fits, and is merely inexact.
       differ(
           seed, [](RandomOperands& r) { return Case<Ext80>{r.nearInteger(), 0, r.controlWord()}; },
           [](const auto& c, Context& ctx) { return soft::roundToInteger(c.a, ctx); },
           [](const auto& c) { return reference::roundToInteger(c.a, c.control); });
     }},
    {"RoundToWhole",
     [](std::uint64_t seed) {
       differ(
           seed,
           [](RandomOperands& r) {
             // The cast relies on the Rounding values 0 to 3 being the x87's own codes for the
             // rounding field, which the shift by 10 below relies on too.
             const auto mode = static_cast<Rounding>(r.below(4));
             return Case<Ext80, Rounding>{r.nearInteger(), mode, r.controlWord()};
           },
           // The mode is the operation's; the context's own rounding must not matter.
           [](const auto& c, Context& ctx) { return soft::roundToWhole(c.a, c.b, ctx); },
           [](const auto& c) {
             // The reference takes its rounding from the control word, so the mode replaces bits
             // 10 and 11 there: 0x037F with mode 3 becomes 0x0F7F. The software side still runs
             // under the unchanged c.control.
             const auto control = static_cast<std::uint16_t>((c.control & ~0x0C00) | (static_cast<int>(c.b) << 10));
             return reference::roundToWhole(c.a, control);
           });
     }},
};

#undef QUOTRUN_BINARY

class SoftAgainstReference : public ::testing::TestWithParam<Operation> {};

TEST_P(SoftAgainstReference, AgreesOnResultsAndFlags) {
  const Operation& op = GetParam();
  std::uint64_t seed = 0x51F7C0DE;
  // Mixes the name into the seed so that each operation gets its own sequence, independent of its
  // place in the table: adding or reordering entries leaves the others' cases alone. The unsigned
  // product simply wraps.
  for (const char* p = op.name; *p != 0; ++p) seed = seed * 131 + static_cast<unsigned char>(*p);
  op.run(seed);
}

// Makes one test of each table entry, named after it, so that a single operation can be picked
// with a test filter such as *AddDouble.
INSTANTIATE_TEST_SUITE_P(EveryOperation, SoftAgainstReference, ::testing::ValuesIn(kOperations),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace console::fp
