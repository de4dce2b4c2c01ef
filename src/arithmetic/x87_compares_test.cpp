// The two forms of the x87 path's compare, the original Pentium's (fcom and the status word) and
// the P6's (fcomi and the flags), against the machine's own x87 and against each other over
// seeded random operands of every kind: NaNs, infinities, zeros, denormals and the encodings the
// x87 does not support among them, under masked control words of every precision and rounding.
// Results must agree bit for bit and exception flags exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "arithmetic/x87_arithmetic.h"
#include "support/arithmetic/random_operands.h"
#include "support/arithmetic/x87_reference.h"

#if defined(__x86_64__) || defined(__i386__)

namespace arithmetic {
namespace {

using testing::RandomOperands;
using testing::X87ControlScope;
using testing::X87Reference;

constexpr int kCases = 200000;

long double realOf(Ext80 a) {
  long double z = 0;
  std::memcpy(&z, &a, 10);  // the 80-bit register image, as fldt reads it
  return z;
}

std::uint64_t bitsOf(double a) {
  std::uint64_t z;
  std::memcpy(&z, &a, sizeof z);
  return z;
}
std::uint32_t bitsOf(float a) {
  std::uint32_t z;
  std::memcpy(&z, &a, sizeof z);
  return z;
}
Ext80 ext80Of(long double a) {
  Ext80 z;
  std::memcpy(&z.significand, &a, 8);
  std::memcpy(&z.signExponent, reinterpret_cast<const char*>(&a) + 8, 2);
  return z;
}

void beginCase(std::uint16_t control) { asm volatile("fnclex\n\tfldcw %0" : : "m"(control)); }
std::uint8_t flagsRaised() {
  std::uint16_t status;
  asm volatile("fnstsw %0" : "=m"(status));
  return static_cast<std::uint8_t>(status & 0x3F);
}

// compare with each form, and its flags.
template <typename Compares>
int compareOf(Ext80 a, Ext80 b, std::uint16_t control, std::uint8_t& flags) {
  X87ArithmeticWith<Compares> p;
  beginCase(control);
  const int order = p.compare(realOf(a), realOf(b));
  flags = flagsRaised();
  return order;
}

TEST(X87Compares, CompareEqualsTheX87) {
  const X87ControlScope scope;
  RandomOperands r(0xC0417);
  int failures = 0;
  for (int i = 0; i < kCases && failures < 10; ++i) {
    const Ext80 a = r.extended();
    Ext80 b = r.extended();
    switch (r.below(4)) {  // equal values, the other sign, neighbours, unrelated values
      case 0: b = a; break;
      case 1: b = Ext80{a.significand, static_cast<std::uint16_t>(a.signExponent ^ 0x8000)}; break;
      case 2:
        b = Ext80{a.significand + (r.chance(50) ? 1 : ~std::uint64_t{0}), a.signExponent};
        break;
      default: break;
    }
    const std::uint16_t control = r.controlWord();
    const auto reference = X87Reference::compare(a, b, control);
    std::uint8_t pentiumFlags = 0;
    std::uint8_t p6Flags = 0;
    const int pentium = compareOf<PentiumCompares>(a, b, control, pentiumFlags);
    const int p6 = compareOf<P6Compares>(a, b, control, p6Flags);
    if (pentium != reference.value || pentiumFlags != reference.flags || p6 != reference.value ||
        p6Flags != reference.flags) {
      ++failures;
      ADD_FAILURE() << "case " << i << ": " << std::hex << a.signExponent << ":" << a.significand
                    << " against " << b.signExponent << ":" << b.significand << std::dec
                    << ": Pentium " << pentium << " flags " << +pentiumFlags << ", P6 " << p6
                    << " flags " << +p6Flags << ", x87 " << reference.value << " flags "
                    << +reference.flags;
    }
  }
}

// storeAndReload with each form: the stored bits, the bits of the value returned, the flags.
template <typename Compares, typename T>
void storeAndReloadOf(Ext80 a, std::uint16_t control, T& to, Ext80& back, std::uint8_t& flags) {
  X87ArithmeticWith<Compares> p;
  beginCase(control);
  back = ext80Of(p.storeAndReload(realOf(a), to));
  flags = flagsRaised();
}

template <typename T>
void expectStoreAndReloadEqualsTheX87(std::uint64_t seed) {
  const X87ControlScope scope;
  RandomOperands r(seed);
  int failures = 0;
  for (int i = 0; i < kCases && failures < 10; ++i) {
    const Ext80 a = r.storable();
    const std::uint16_t control = r.controlWord();
    const auto stored = sizeof(T) == 8 ? X87Reference::storeDouble(a, control).value : 0.0;
    const auto storedSingle = sizeof(T) == 4 ? X87Reference::storeSingle(a, control).value : 0.0f;
    const std::uint8_t storeFlags = sizeof(T) == 8 ? X87Reference::storeDouble(a, control).flags
                                                   : X87Reference::storeSingle(a, control).flags;
    T pentiumTo{};
    T p6To{};
    Ext80 pentiumBack;
    Ext80 p6Back;
    std::uint8_t pentiumFlags = 0;
    std::uint8_t p6Flags = 0;
    storeAndReloadOf<PentiumCompares>(a, control, pentiumTo, pentiumBack, pentiumFlags);
    storeAndReloadOf<P6Compares>(a, control, p6To, p6Back, p6Flags);
    const auto referenceBits = sizeof(T) == 8 ? bitsOf(stored) : bitsOf(storedSingle);
    // The value returned is the stored one loaded (a itself, when that is equal); its load may add
    // the denormal-operand flag to the store's.
    const Ext80 loaded = sizeof(T) == 8 ? X87Reference::loadDouble(stored, control).value
                                        : X87Reference::loadSingle(storedSingle, control).value;
    const bool flagsAgree = pentiumFlags == p6Flags &&
                            (pentiumFlags | flag::kDenormal) == (storeFlags | flag::kDenormal);
    if (bitsOf(pentiumTo) != referenceBits || bitsOf(p6To) != referenceBits ||
        !(pentiumBack == p6Back) || !(pentiumBack == loaded || pentiumBack == a) || !flagsAgree) {
      ++failures;
      ADD_FAILURE() << "case " << i << ": " << std::hex << a.signExponent << ":" << a.significand
                    << " control " << control << ": stored " << +bitsOf(pentiumTo) << " / "
                    << +bitsOf(p6To) << ", x87 " << +referenceBits << "; back "
                    << pentiumBack.signExponent << ":" << pentiumBack.significand << " / "
                    << p6Back.signExponent << ":" << p6Back.significand << "; flags "
                    << +pentiumFlags << " / " << +p6Flags << ", store's " << +storeFlags;
    }
  }
}

TEST(X87Compares, StoreAndReloadToDoubleEqualsTheX87) {
  expectStoreAndReloadEqualsTheX87<double>(0x5A0D);
}
TEST(X87Compares, StoreAndReloadToSingleEqualsTheX87) {
  expectStoreAndReloadEqualsTheX87<float>(0x5A05);
}

}  // namespace
}  // namespace arithmetic

#endif
