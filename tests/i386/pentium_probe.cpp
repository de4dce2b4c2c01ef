// A freestanding program for 32-bit x86, built without the C library (which Debian builds for the
// P6): the x87 path's operations and the test's pass kernels, each result checked, so that it
// can run on qemu-user's model of the original Pentium. It writes one line for each check that
// fails and a last line with the counts, and exits with the number of failures.
//
// With the argument "p6" it runs one compare of the P6's form instead, which the original Pentium
// does not have: on its model that ends the probe with SIGILL.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "arithmetic/x87_arithmetic.h"
#include "divtest/pass_kernel_frame.h"

namespace {

using arithmetic::P6Compares;
using arithmetic::PentiumCompares;
using arithmetic::Rounding;
using arithmetic::X87Arithmetic;
using arithmetic::X87ArithmeticWith;

static_assert(std::is_same_v<X87Arithmetic, X87ArithmeticWith<PentiumCompares>>,
              "32-bit x86 code uses the original Pentium's compares");

// Linux's system calls through int $0x80, the 32-bit entry every processor has.
long systemCall(long number, long a, long b, long c) {
  long result;
  asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c) : "memory");
  return result;
}
constexpr long kExit = 1;
constexpr long kWrite = 4;

void write(const char* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  systemCall(kWrite, 1, reinterpret_cast<long>(text), static_cast<long>(length));
}
void writeNumber(unsigned value) {
  char digits[12];
  int at = 11;
  digits[at] = 0;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  write(digits + at);
}

unsigned checks = 0;
unsigned failures = 0;

void check(bool good, const char* what) {
  ++checks;
  if (good) return;
  ++failures;
  write("FAIL: ");
  write(what);
  write("\n");
}

template <typename T>
bool sameBits(T a, T b) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
  return __builtin_bit_cast(Bits, a) == __builtin_bit_cast(Bits, b);
}

void loadControlWord(std::uint16_t control) { asm volatile("fnclex\n\tfldcw %0" : : "m"(control)); }
std::uint16_t statusWord() {
  std::uint16_t status;
  asm volatile("fnstsw %0" : "=m"(status));
  return status;
}

// Values kept from the compiler's folding: each read from memory where it is used.
template <typename T>
T opaque(T v) {
  asm volatile("" : "+m"(v));
  return v;
}

// The operations under the run's control word, as the program uses them.
void probeOperations() {
  X87Arithmetic p;
  const std::uint16_t found = X87Arithmetic::start();
  const double x = opaque(4195835.0);
  const double y = opaque(3145727.0);

  check(p.quotientProduct(x, y) == 4195835.0, "quotientProduct gives the dividend back");
  double product = 0;
  p.quotientProduct(x, y, product);
  check(product == 4195835.0, "quotientProduct stores the dividend");
  // The quotient itself, rounded to 64 bits: 1.333820449136241002526838...
  const long double quotient = p.div(p.load(x), y);
  check(p.storeDouble(quotient) == 1.3338204491362410, "the quotient to double");
  check(p.compare(p.mul(quotient, y), p.load(x)) == 0, "the product at 64 bits is the dividend");

  check(p.storeSingle(p.div(p.load(opaque(std::int32_t{12582912})), opaque(16777216.0f))) == 0.75f,
        "a 24-bit integer over 2^24");
  check(p.storeDouble(p.sub(p.mul(p.load(opaque(0.5f)), opaque(17.0f)), opaque(1.0f))) == 7.5,
        "single operands");
  check(p.storeDouble(p.add(p.load(opaque(0x1p53)), opaque(1.0))) == 0x1p53,
        "2^53 + 1 stores as 2^53");
  check(p.storeDouble(p.add(p.load(opaque(0.5)), opaque(0x1p-60))) == 0.5,
        "a sum rounded on its store");

  // compare: -1, 0, 1, exactly.
  check(p.compare(p.load(opaque(4195835.0)), p.load(opaque(4195835.000000001))) == -1,
        "compare less");
  check(p.compare(p.load(opaque(25000.0f)), p.load(opaque(24999.998f))) == 1, "compare greater");
  check(p.compare(p.load(opaque(-0.0)), p.load(opaque(0.0))) == 0, "compare -0 with 0");
  check(p.compare(p.load(opaque(1.0)), p.load(opaque(1.0))) == 0, "compare equal");

  // storeAndReload: the stored value, whether the store kept it or rounded it.
  double to = -1;
  check(p.compare(p.storeAndReload(p.load(opaque(1.5)), to), p.load(opaque(1.5))) == 0 && to == 1.5,
        "storeAndReload of a value the store keeps");
  const long double third = p.div(p.load(opaque(1.0)), opaque(3.0));
  const long double reloaded = p.storeAndReload(third, to);
  check(sameBits(to, 1.0 / 3.0) && p.compare(reloaded, p.load(to)) == 0 &&
            p.compare(reloaded, third) != 0,
        "storeAndReload of a value the store rounds");
  float single = -1;
  const long double reloadedSingle =
      p.storeAndReload(p.add(p.load(opaque(0x1p24f)), opaque(1.0f)), single);
  check(single == 0x1p24f && p.compare(reloadedSingle, p.load(opaque(0x1p24f))) == 0,
        "storeAndReload to single");

  // roundToInteger to nearest, ties to even; roundToWhole with its own mode, the run's after it.
  check(p.roundToInteger(p.load(opaque(2.5))) == 2 && p.roundToInteger(p.load(opaque(3.5))) == 4 &&
            p.roundToInteger(p.load(opaque(-2.5))) == -2 &&
            p.roundToInteger(p.load(opaque(32767.4))) == 32767,
        "roundToInteger");
  check(p.storeDouble(p.roundToWhole(p.load(opaque(11.994)), Rounding::Down)) == 11.0 &&
            p.storeDouble(p.roundToWhole(p.load(opaque(-0.5)), Rounding::Down)) == -1.0,
        "roundToWhole down");
  check(p.roundToInteger(p.load(opaque(2.5))) == 2, "the rounding of the run after roundToWhole");
  check((statusWord() & 0x3F & ~0x20) == 0,
        "no exception but inexact under the run's control word");

  // A NaN, with every exception masked: the invalid operation, then unordered.
  loadControlWord(0x137F);
  const long double nan = p.div(p.load(opaque(0.0)), opaque(0.0));
  check((statusWord() & 1) != 0, "0 / 0 is an invalid operation");
  loadControlWord(0x137F);
  check(p.compare(nan, p.load(opaque(1.0))) == arithmetic::kUnordered && (statusWord() & 1) != 0,
        "compare with a NaN: invalid, then unordered");
  loadControlWord(0x137F);
  check(p.compare(p.load(opaque(1.0)), nan) == arithmetic::kUnordered,
        "compare with a NaN on the right");
  loadControlWord(0x137F);
  double nanStored = 0;
  const long double nanBack = p.storeAndReload(nan, nanStored);
  check((statusWord() & 1) == 0 && nanStored != nanStored &&
            p.storeDouble(nanBack) != p.storeDouble(nanBack),
        "storeAndReload of a quiet NaN, quietly");
  X87Arithmetic::stop(found);
}

// The kernels' frame, laid out as pass_kernel_frame.h says.
struct Frame {
  const double* operands;
  std::uint64_t* counters;
  const std::uint8_t* breakRequest;
  const void* keysFirst;
  const void* keysSecond;
  std::uintptr_t stretchEnd;
  std::uintptr_t inputBase;
  std::uintptr_t refreshBase;
  float refreshStep;
  float redrawThreshold;
};
static_assert(offsetof(Frame, operands) == FRAME_OPERANDS &&
              offsetof(Frame, counters) == FRAME_COUNTERS &&
              offsetof(Frame, breakRequest) == FRAME_BREAK_REQUEST &&
              offsetof(Frame, keysFirst) == FRAME_KEYS_FIRST &&
              offsetof(Frame, keysSecond) == FRAME_KEYS_SECOND &&
              offsetof(Frame, stretchEnd) == FRAME_STRETCH_END &&
              offsetof(Frame, inputBase) == FRAME_INPUT_BASE &&
              offsetof(Frame, refreshBase) == FRAME_REFRESH_BASE &&
              offsetof(Frame, refreshStep) == FRAME_REFRESH_STEP &&
              offsetof(Frame, redrawThreshold) == FRAME_REDRAW_THRESHOLD);

// The record's fields that the kernels use, in the record's order.
struct Record {
  double dividend = 4195835;
  double divisor = 3145727;
  std::uint64_t iterationCount = 0;
  double product = 0;
  float refreshCounter = 0;
};
static_assert(offsetof(Record, divisor) - offsetof(Record, dividend) == OPERAND_DIVISOR &&
              offsetof(Record, product) - offsetof(Record, iterationCount) == COUNTER_PRODUCT &&
              offsetof(Record, refreshCounter) - offsetof(Record, iterationCount) ==
                  COUNTER_REFRESH_COUNTER);

}  // namespace

extern "C" {
int passKernelExactKeys(const Frame* frame);
int passKernelExactInput(const Frame* frame);
int passKernelReloadKeys(const Frame* frame);
int passKernelReloadInput(const Frame* frame);
}

namespace {

using Kernel = int (*)(const Frame*);

// One kernel's run from `record` over redirected input `bytes`, with the break request flag.
struct Run {
  Record record;
  int exit = 0;
  std::size_t consumed = 0;
};
// The frame's bounds as the driver sets them for a stretch from `record`: its end the redraw's
// pass (the record's refresh counter a whole number below 25000), the key stop the pass that
// reads the first ESC of the input or finds it ended.
Frame frameOf(Record& record, const std::uint8_t* request, const void* first, const void* second,
              const std::uint8_t* next = nullptr, std::size_t length = 0) {
  const auto count = static_cast<std::uintptr_t>(record.iterationCount);
  const auto refresh = static_cast<std::uintptr_t>(static_cast<int>(record.refreshCounter));
  std::size_t polls = 1;
  while (polls <= length && next[polls - 1] != 27) ++polls;
  const std::uintptr_t redraw = count + 25000 - refresh;
  const std::uintptr_t end = next != nullptr && count + polls < redraw ? count + polls : redraw;
  return {&record.dividend,
          &record.iterationCount,
          request,
          first,
          second,
          end,
          reinterpret_cast<std::uintptr_t>(next) - count,
          refresh - count,
          1.0f,
          25000.0f};
}

Run runOnInput(Kernel kernel, Record record, const std::uint8_t* bytes, std::size_t length,
               std::uint8_t breakRequest = 0) {
  const std::uint8_t* next = bytes;
  const std::uint8_t* end = bytes + length;
  const std::uint8_t request = breakRequest;
  const Frame frame = frameOf(record, &request, &next, &end, bytes, length);
  const int exit = kernel(&frame);
  return {record, exit, static_cast<std::size_t>(next - bytes)};
}

// The test's pass, on every kernel: passes until ESC, the redraw, a break request, a key in the
// buffer, and a product unequal to the dividend.
void probePasses() {
  const std::uint16_t found = X87Arithmetic::start();
  static std::uint8_t input[1001];
  input[1000] = 27;

  const Kernel inputKernels[] = {passKernelExactInput, passKernelReloadInput};
  for (Kernel kernel : inputKernels) {
    const Run cancelled = runOnInput(kernel, Record{}, input, sizeof input);
    check(cancelled.exit == 6 && cancelled.consumed == 1000,
          "the pass that reads ESC, 1001, leaves its poll to the C++ loop");
    check(cancelled.record.iterationCount == 1001 && cancelled.record.refreshCounter == 1001.0f &&
              cancelled.record.product == 4195835.0,
          "1001 passes counted, each product the dividend");

    Record nearRedraw;
    nearRedraw.iterationCount = 24990;
    nearRedraw.refreshCounter = 24990;
    const Run redraw = runOnInput(kernel, nearRedraw, input, 1000);
    check(redraw.exit == KERNEL_EXIT_REDRAW && redraw.record.refreshCounter == 25000.0f &&
              redraw.record.iterationCount == 25000 && redraw.consumed == 9,
          "the redraw is due on the pass that reaches 25000");

    const Run atEnd = runOnInput(kernel, Record{}, input, 3);
    check(atEnd.exit == 6 && atEnd.record.iterationCount == 4 && atEnd.consumed == 3,
          "the end of the input: the pass that finds no byte leaves its poll to the C++ loop");

    const Run stopped = runOnInput(kernel, Record{}, input, 1000, 1);
    check(stopped.exit == 1 && stopped.record.iterationCount == 0,
          "a break request at the first check");

    // Rounding down, 1 / 3 * 3 falls short of 1: a product unequal to the dividend.
    loadControlWord(0x177F);
    Record third;
    third.dividend = 1;
    third.divisor = 3;
    const Run mismatch = runOnInput(kernel, third, input, 1000);
    check(mismatch.exit == KERNEL_EXIT_MISMATCH && mismatch.record.iterationCount == 1 &&
              mismatch.record.product == 1 - 0x1p-53,
          "a product below the dividend ends the first pass");
    // A NaN product is unordered, and unequal too.
    loadControlWord(0x137F);
    Record nan;
    nan.dividend = __builtin_nan("");
    const Run unordered = runOnInput(kernel, nan, input, 1000);
    check(unordered.exit == KERNEL_EXIT_MISMATCH && unordered.record.iterationCount == 1,
          "a NaN product ends the first pass");
    X87Arithmetic::start();
  }

  const Kernel keyKernels[] = {passKernelExactKeys, passKernelReloadKeys};
  for (Kernel kernel : keyKernels) {
    // The keyboard buffer's write and read positions: a key waits when they differ.
    int write = 5;
    int read = 5;
    const std::uint8_t request = 0;
    Record record;
    record.refreshCounter = 24000;
    const Frame frame = frameOf(record, &request, &write, &read);
    check(kernel(&frame) == KERNEL_EXIT_REDRAW && record.iterationCount == 1000 &&
              record.refreshCounter == 25000.0f,
          "an empty keyboard buffer: passes up to the redraw");
    write = 6;
    record.refreshCounter = 0;
    const Frame next = frameOf(record, &request, &write, &read);
    check(kernel(&next) == KERNEL_EXIT_POLL && record.iterationCount == 1001 &&
              record.refreshCounter == 1.0f,
          "a key waits: the poll");
  }
  X87Arithmetic::stop(found);
}

}  // namespace

// What the compiler may call for a copy or a fill, without a C library to give them.
extern "C" {
void* memcpy(void* to, const void* from, std::size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  const auto* f = static_cast<const unsigned char*>(from);
  for (std::size_t i = 0; i < n; ++i) t[i] = f[i];
  return to;
}
void* memmove(void* to, const void* from, std::size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  const auto* f = static_cast<const unsigned char*>(from);
  if (t < f) {
    for (std::size_t i = 0; i < n; ++i) t[i] = f[i];
  } else {
    for (std::size_t i = n; i > 0; --i) t[i - 1] = f[i - 1];
  }
  return to;
}
void* memset(void* to, int byte, std::size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<unsigned char>(byte);
  return to;
}
}

extern "C" [[noreturn]] void probeMain(int argc, char** argv) {
  if (argc > 1 && argv[1][0] == 'p' && argv[1][1] == '6' && argv[1][2] == 0) {
    X87ArithmeticWith<P6Compares> p6;
    write("a compare of the P6: ");
    writeNumber(static_cast<unsigned>(p6.compare(p6.load(opaque(1.0)), p6.load(opaque(2.0))) + 1));
    write("\n");
    systemCall(kExit, 0, 0, 0);
  }
  probeOperations();
  probePasses();
  writeNumber(checks - failures);
  write(" passed, ");
  writeNumber(failures);
  write(" failed\n");
  systemCall(kExit, static_cast<long>(failures), 0, 0);
  __builtin_unreachable();
}

// The entry point: argc and argv from the stack as the kernel leaves them, the stack aligned.
asm(".text\n"
    ".globl _start\n"
    "_start:\n"
    "\txorl %ebp, %ebp\n"
    "\tmovl (%esp), %eax\n"
    "\tleal 4(%esp), %edx\n"
    "\tandl $-16, %esp\n"
    "\tsubl $8, %esp\n"
    "\tpushl %edx\n"
    "\tpushl %eax\n"
    "\tcall probeMain\n"
    "\thlt\n");
