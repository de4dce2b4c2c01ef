// The x87 kernel against runPasses, its reference: both run from the same record over the same
// scenario and must end with the same record, bit for bit, the same outcome, the same number of
// passes (keys used up), the same screen and the requests taken at the same points.
//
// A request "at check K" has to reach both at the same break check, but the kernel's checks are
// single instructions that no test double can hook. So the run is single-stepped (the trap
// flag) up to that check: a SIGTRAP handler counts the kernel's checks as they come up, the test
// console counts the C++ ones, and the request is made when their sum reaches K. The flawed
// quotient is put into the x87 the same way, as a debugger would: into st(0) just before the
// first multiply by a double.
//
// Every kernel call goes through a checked call: after it returns, the registers the calling
// convention has it keep must hold what they held, and the x87 stack must be empty.
#include "divtest/pass_kernel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "arithmetic/arithmetic.h"
#include "console/break_check.h"
#include "console/keyboard.h"
#include "console/program_stop.h"
#include "platform/fpu_trap.h"
#include "platform/system.h"
#include "support/case_names.h"
#include "support/divtest/checked_call.h"
#include "support/divtest/fake_console.h"
#include "terminal/display_memory.h"
#include "terminal/keyboard_buffer.h"

#if defined(__x86_64__) || defined(__i386__)

namespace divtest {
namespace {

using support::PrintTo;

using arithmetic::X87Arithmetic;
using testing::KernelCallRecord;

// Calls a kernel through the checked call, with new values in the kept registers each time; a
// call that breaks the convention fails the test.
struct CheckedKernelCall {
  static int call(PassKernel* kernel, const PassKernelFrame* frame) {
    static std::uint64_t calls = 0;
    KernelCallRecord record = KernelCallRecord::seeded(++calls);
    const int exit = testing::checkedKernelCall(kernel, frame, &record);
    EXPECT_EQ(record.faults(), "") << "kernel call " << calls << ", exit " << exit;
    return exit;
  }
};
using CheckedKernelPasses = KernelPassesThrough<CheckedKernelCall>;

enum class Request { None, Break, Pause, Echo, Escape, FlawedQuotient };

// What a run saw when a request was taken.
struct Taken {
  Request request;
  std::uint64_t iterationCount;
  std::uint64_t product;
  std::uint32_t refreshCounter;
  friend bool operator==(const Taken&, const Taken&) = default;
};

struct Stopped {};  // the break's stop, which ends a run here instead of the program

// The console of a run: the stand-in, whose break checks are counted for the injection.
struct InjectAtCheck {
  void operator()() const;
};
using KernelConsole = testing::FakeConsole<InjectAtCheck>;

// The injection of one request, shared with the SIGTRAP handler (the same thread).
struct Injection {
  Request request = Request::None;
  long atCheck = 0;
  long checks = 0;
  volatile bool flawDone = false;
  KernelConsole* console = nullptr;
};
Injection injection;

// The trap flag, which makes the processor stop after every instruction with SIGTRAP.
constexpr unsigned long kTrapFlag = 0x100;

void startStepping() {
#if defined(__x86_64__)
  // Below the red zone, which the compiler may be using.
  asm volatile(
      "lea -128(%%rsp), %%rsp\n\tpushfq\n\torq $0x100, (%%rsp)\n\tpopfq\n\tlea 128(%%rsp), %%rsp" ::
          : "memory");
#else
  asm volatile("pushfl\n\torl $0x100, (%%esp)\n\tpopfl" ::: "memory");
#endif
}
void stopStepping() {
#if defined(__x86_64__)
  asm volatile(
      "lea -128(%%rsp), %%rsp\n\tpushfq\n\tandq $-257, (%%rsp)\n\tpopfq\n\tlea 128(%%rsp), %%rsp" ::
          : "memory");
#else
  asm volatile("pushfl\n\tandl $-257, (%%esp)\n\tpopfl" ::: "memory");
#endif
}

// The requests a run took, with what the record held as it took each: an echo or a break is
// logged, and the break then stops the run.
struct TakenLog final : console::ConsoleControl {
  explicit TakenLog(const TestState* s) : state(s) {}
  const TestState* state;
  std::vector<Taken> taken;

  void take(Request r) {
    taken.push_back({r, state->iterationCount, std::bit_cast<std::uint64_t>(state->product),
                     std::bit_cast<std::uint32_t>(state->refreshCounter)});
  }
  void switchEcho() override { take(Request::Echo); }
  void pauseChanged(bool) override {}

 private:
  void onStopByBreak() override {
    take(Request::Break);
    throw Stopped{};
  }
  void onStopBySignal(int) override { std::abort(); }
  void onRunTimeError(int, const void*) override { std::abort(); }
  void onEndProgram(int) override { std::abort(); }
};

// Makes the injected request now (also from the signal handler: lock-free atomics only).
void inject(KernelConsole& con) {
  switch (injection.request) {
    case Request::Break: con.breaks.requestBreak(); break;
    case Request::Pause: con.breaks.monitor({{}, terminal::KeyRole::Pause, false}); break;
    case Request::Echo:
      con.breaks.monitor({{0, 114}, terminal::KeyRole::PrintScreen, false});
      break;
    case Request::Escape: con.keys.push({27, 1}); break;
    case Request::None:
    case Request::FlawedQuotient: break;
  }
}

void InjectAtCheck::operator()() const {
  if (++injection.checks == injection.atCheck) {  // the handler runs on this thread only
    stopStepping();
    inject(*injection.console);
  }
}

// The flawed divider's quotient of 4195835 by 3145727, in place of the x87's in `context`.
void putFlawedQuotient(ucontext_t* context) {
  const long double flawed = 1.333739068902037589L;
#if defined(__x86_64__)
  std::memcpy(&context->uc_mcontext.fpregs->_st[0], &flawed, 10);
#else
  // The save area of a 32-bit frame: the x87's own layout, and after it the extended one.
  unsigned char* area = reinterpret_cast<unsigned char*>(context->uc_mcontext.fpregs);
  std::memcpy(&context->uc_mcontext.fpregs->_st[0], &flawed, 10);
  if ((context->uc_mcontext.fpregs->status >> 16) == 0) std::memcpy(area + 144, &flawed, 10);
#endif
}

void onTrap(int, siginfo_t*, void* c) {
  auto* context = static_cast<ucontext_t*>(c);
#if defined(__x86_64__)
  greg_t& ip = context->uc_mcontext.gregs[REG_RIP];
  greg_t& flags = context->uc_mcontext.gregs[REG_EFL];
#else
  greg_t& ip = context->uc_mcontext.gregs[REG_EIP];
  greg_t& flags = context->uc_mcontext.gregs[REG_EFL];
#endif
  const auto* at = reinterpret_cast<const unsigned char*>(ip);
  if (injection.request == Request::FlawedQuotient) {
    const unsigned char* op = (at[0] & 0xF0) == 0x40 && sizeof(void*) == 8 ? at + 1 : at;  // REX
    if (op[0] == 0xDC && ((op[1] >> 3) & 7) == 1) {  // fmul m64, the quotient in st(0)
      putFlawedQuotient(context);
      injection.flawDone = true;
      flags &= ~static_cast<greg_t>(kTrapFlag);
    }
    return;
  }
  // A kernel's break check: cmpb $0, (%rbx) or (%ebx), about to run.
  const bool kernelCheck = at >= reinterpret_cast<const unsigned char*>(passKernelBegin) &&
                           at < reinterpret_cast<const unsigned char*>(passKernelEnd) &&
                           at[0] == 0x80 && at[1] == 0x3B && at[2] == 0x00;
  if (kernelCheck && ++injection.checks == injection.atCheck) {
    inject(*injection.console);
    flags &= ~static_cast<greg_t>(kTrapFlag);
  }
}

// The thread sanitizer's run-time cannot be single-stepped: a trap inside it runs the handler's
// instrumented code while it holds its own locks.
#if defined(__SANITIZE_THREAD__)
constexpr bool kCanStep = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kCanStep = false;
#else
constexpr bool kCanStep = true;
#endif
#else
constexpr bool kCanStep = true;
#endif

struct Scenario {
  const char* name;
  std::uint64_t iterationCount;  // the record at the start
  float refreshCounter;
  bool redirected;   // the keys as redirected input, else typed ahead into the keyboard buffer
  std::string keys;  // every scenario's keys end with ESC, unless a request or the limit ends it
  Request request = Request::None;
  long atCheck = 0;  // the request at this break check of the run, counted from 1
  std::uint64_t passLimit = kNoPassLimit;
};

struct RunEnd {
  Outcome outcome = Outcome::Cancelled;
  bool stopped = false;
  std::uint64_t iterationCount, product;
  std::uint32_t refreshCounter, panelRow;
  std::uint64_t dividend, divisor;
  long keysLeft;
  std::vector<Taken> taken;
  std::vector<terminal::Cell> screen;
  bool operator==(const RunEnd&) const = default;
  friend std::ostream& operator<<(std::ostream& o, const RunEnd& r) {
    return o << (r.stopped                         ? "stopped"
                 : r.outcome == Outcome::Cancelled ? "cancelled"
                 : r.outcome == Outcome::PassLimit ? "at the pass limit"
                                                   : "mismatch")
             << " count " << r.iterationCount << " product " << std::bit_cast<double>(r.product)
             << " refresh " << std::bit_cast<float>(r.refreshCounter) << " keys left " << r.keysLeft
             << " requests taken " << r.taken.size();
  }
};

// A run of `scenario` through `passes` (runPasses or runKernelPasses).
template <class Passes>
RunEnd runScenario(const Scenario& scenario, Passes passes) {
  std::optional<testing::InputBytes> input;
  if (scenario.redirected) input.emplace(scenario.keys);
  X87Arithmetic arith;
  const std::uint16_t saved = X87Arithmetic::start();
  TestState s;
  TakenLog log(&s);
  KernelConsole con(
      {.inputFd = input ? input->fd() : -1, .clock = testing::testDay, .breakControl = &log});
  if (!scenario.redirected) {
    // Code 0 stands for an extended key, the cursor key Up.
    for (const char c : scenario.keys)
      con.keys.push({static_cast<std::uint8_t>(c), c == 0 ? std::uint8_t{72} : std::uint8_t{1}});
  }
  startTest(con, arith, s);
  s.iterationCount = scenario.iterationCount;
  s.refreshCounter = scenario.refreshCounter;

  injection.request = scenario.request;
  injection.atCheck = scenario.atCheck;
  injection.checks = 0;
  injection.flawDone = false;
  injection.console = &con;
  // A pause lasts until a key after it is taken: this thread types one.
  std::atomic<bool> finished{false};
  std::thread typist;
  if (scenario.request == Request::Pause) {
    typist = std::thread([&] {
      while (!con.breaks.pauseTaken() && !finished) std::this_thread::yield();
      if (finished) return;
      log.take(Request::Pause);
      con.breaks.monitor({{' ', 57}, terminal::KeyRole::Ordinary, false});
    });
  }
  struct sigaction action {
  }, previous{};
  action.sa_sigaction = onTrap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  // The reference's checks are the test console's own, counted there: it is stepped only to
  // put the flawed quotient in.
  const bool stepping =
      scenario.request == Request::FlawedQuotient ||
      (scenario.request != Request::None && std::is_same_v<Passes, CheckedKernelPasses>);
  if (stepping) {
    sigaction(SIGTRAP, &action, &previous);
    startStepping();
  }
  RunEnd run;
  try {
    run.outcome = passes(con, arith, s, scenario.passLimit);
  } catch (const Stopped&) {
    run.stopped = true;
  }
  if (stepping) {
    stopStepping();
    sigaction(SIGTRAP, &previous, nullptr);
  }
  finished = true;
  if (typist.joinable()) typist.join();
  X87Arithmetic::stop(saved);
  if (scenario.request == Request::FlawedQuotient) {
    EXPECT_TRUE(injection.flawDone);
  } else if (scenario.request != Request::None) {
    EXPECT_GE(injection.checks, scenario.atCheck) << "the request was never made";
  }

  run.iterationCount = s.iterationCount;
  run.product = std::bit_cast<std::uint64_t>(s.product);
  run.refreshCounter = std::bit_cast<std::uint32_t>(s.refreshCounter);
  run.panelRow = std::bit_cast<std::uint32_t>(s.panelRow);
  run.dividend = std::bit_cast<std::uint64_t>(s.dividend);
  run.divisor = std::bit_cast<std::uint64_t>(s.divisor);
  if (scenario.redirected) {
    const console::Keyboard::Source source = con.keyboard.source();
    run.keysLeft = *source.at.input.end - *source.at.input.next;
  } else {
    run.keysLeft = 0;
    while (con.keys.pop()) ++run.keysLeft;
  }
  run.taken = log.taken;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) run.screen.push_back(con.display.get(r, c));
  return run;
}

std::string zeros(int n) { return std::string(static_cast<std::size_t>(n), '\0'); }
const std::string kEsc = "\x1b";
constexpr int kChunk = static_cast<int>(console::Keyboard::kInputChunk);

// Six break checks a pass, eleven more on a pass that redraws; `pass` counted from 1, `step` 1
// to 6, for a run whose refresh counter starts at `refresh` in an exact stretch.
long checkOf(long pass, int step, long refresh = 0) {
  long checks = 0;
  for (long p = 1; p < pass; ++p) checks += (refresh + p) % 25000 == 0 ? 17 : 6;
  return checks + step + (step == 6 && (refresh + pass) % 25000 == 0 ? 11 : 0);
}

const Scenario kScenarios[] = {
    {"EscOnPassOneTyped", 0, 0, false, kEsc},
    {"EscOnPassOneRedirected", 0, 0, true, kEsc},
    {"EscOnPass40Redirected", 0, 0, true, zeros(39) + kEsc},
    {"OtherKeysThenEscTyped", 0, 0, false, "ab\x03" + kEsc},
    {"AnExtendedKeyDoesNotCancel", 0, 0, false, std::string("\0", 1) + kEsc},
    {"OtherKeysThenEscRedirected", 0, 0, true, "ab\x03" + kEsc},
    {"EscInjectedOnPass5", 0, 0, false, "", Request::Escape, checkOf(5, 5)},
    {"RedrawThenEscAfterIt", 24990, 24990 - 0, true, zeros(12) + kEsc},
    {"EscOnTheRedrawPass", 49997, 24997, true, zeros(2) + kEsc},
    {"TwoRedraws", 50000 - 3, 24997, true, zeros(25010) + kEsc},
    // The input read in chunks: ESC as the last byte of the first, and as the first of the next.
    {"EscEndsTheFirstChunk", 0, 0, true, zeros(kChunk - 1) + kEsc + zeros(5)},
    {"EscStartsTheNextChunk", 0, 0, true, zeros(kChunk) + kEsc + zeros(3)},
    // Around 2^24, where a single stops counting in ones: a refresh counter the program never
    // makes, which never reaches the threshold (a stretch that is not exact).
    {"RefreshCounterPast2To24", 100, 0x1p24f - 2, true, zeros(5) + kEsc},
    {"CountAround2To24", (1u << 24) - 3, 7, true, zeros(6) + kEsc},
    // Around 2^53, where a double's count would stop: the count goes on, exactly.
    {"AStretchThroughARedrawTo2To53", (1ull << 53) - 25001, 24995, true, zeros(30) + kEsc},
    {"CountPast2To53", (1ull << 53) - 2, 3, true, zeros(40) + kEsc},
    {"CountPast2To53Typed", (1ull << 53) - 2, 3, false, std::string(40, 'a') + kEsc},
    // Through the carry out of the count's low word (on 32-bit x86 a pass of the C++ loop).
    {"CountThroughTheLowWordsCarry", 0xFFFFFFFFull - 3, 10, true, zeros(10) + kEsc},
    {"CountThroughTheLowWordsCarryTyped", 0xFFFFFFFFull - 3, 10, false, "abcdefgh" + kEsc},
    // The pass limit: inside a stretch, on the redraw's pass, after ESC, with no byte or key left
    // over, and in a stretch that is not exact.
    {"PassLimitInAStretch", 100, 7, true, zeros(2000), Request::None, 0, 1100},
    {"PassLimitInAStretchTyped", 100, 7, false, "abc", Request::None, 0, 1100},
    {"PassLimitOnTheRedrawPass", 24990, 24990, true, zeros(30), Request::None, 0, 25000},
    {"PassLimitAfterTwoRedraws", 49990, 24990, false, "", Request::None, 0, 75010},
    {"PassLimitOnTheLastByte", 0, 0, true, zeros(20), Request::None, 0, 20},
    {"PassLimitAfterEsc", 0, 0, true, zeros(9) + kEsc + zeros(5), Request::None, 0, 12},
    {"PassLimitOnTheEscPass", 0, 0, true, zeros(9) + kEsc + zeros(5), Request::None, 0, 10},
    {"PassLimitPast2To53", (1ull << 53) - 5, 17, true, zeros(20), Request::None, 0,
     (1ull << 53) + 5},
    {"PassLimitRefreshCounterPast2To24", 100, 0x1p24f - 2, true, zeros(50), Request::None, 0, 120},
    {"PassLimitReachedAlready", 30, 30, true, kEsc, Request::None, 0, 30},
    {"FlawedQuotientMismatchesOnPass1", 0, 0, true, kEsc, Request::FlawedQuotient},
    {"FlawedQuotientOnALaterCount", 41, 17, false, kEsc, Request::FlawedQuotient},
};

class PassKernelTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(PassKernelTest, EndsAsTheReferenceLoopDoes) {
  const Scenario& scenario = GetParam();
  if (scenario.request != Request::None && !kCanStep) GTEST_SKIP() << "no single-stepping here";
  const RunEnd reference = runScenario(scenario, ReferencePasses{});
  const RunEnd kernel = runScenario(scenario, CheckedKernelPasses{});
  EXPECT_EQ(kernel.outcome, reference.outcome);
  EXPECT_EQ(kernel.stopped, reference.stopped);
  EXPECT_EQ(kernel.iterationCount, reference.iterationCount);
  EXPECT_EQ(kernel.product, reference.product);
  EXPECT_EQ(kernel.refreshCounter, reference.refreshCounter);
  EXPECT_EQ(kernel.keysLeft, reference.keysLeft);
  EXPECT_TRUE(kernel.taken == reference.taken);
  EXPECT_EQ(kernel, reference) << "the screen or the rest of the record";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, PassKernelTest, ::testing::ValuesIn(kScenarios),
                         support::kCaseName);

// A request at every step of a pass, of each kind that lets the loop go on or stops it, and on
// the pass that redraws: the kernel leaves at that check and the pass goes on in C++ from there.
class PassKernelRequestTest : public ::testing::TestWithParam<std::tuple<Request, int>> {};

TEST_P(PassKernelRequestTest, TakenAtTheSameCheck) {
  if (!kCanStep) GTEST_SKIP() << "no single-stepping here";
  const auto [request, step] = GetParam();
  for (const float refresh : {0.0f, 24996.0f}) {  // pass 4 an ordinary one, then a redraw pass
    // Step 6 of a redraw pass follows the redraw in C++ on both, and stepping through the redraw
    // takes long.
    if (step == 6 && refresh != 0) continue;
    // Without a limit, and with pass 4 the last that the pass limit allows.
    for (const std::uint64_t limit : {kNoPassLimit, std::uint64_t{25000}}) {
      const Scenario scenario{"",
                              24996,
                              refresh,
                              true,
                              zeros(7) + kEsc,
                              request,
                              checkOf(4, step, static_cast<long>(refresh)),
                              limit};
      const RunEnd reference = runScenario(scenario, ReferencePasses{});
      const RunEnd kernel = runScenario(scenario, CheckedKernelPasses{});
      ASSERT_EQ(reference.taken.size(), 1u) << "refresh " << refresh << " limit " << limit;
      EXPECT_EQ(kernel, reference) << "refresh " << refresh << " limit " << limit;
      EXPECT_TRUE(kernel.taken == reference.taken) << "refresh " << refresh << " limit " << limit;
    }
  }
}

std::string requestAtStep(const std::tuple<Request, int>& param) {
  static const char* const kNames[] = {"None", "Break", "Pause", "Echo"};
  return std::string(kNames[static_cast<int>(std::get<0>(param))]) + "AtStep" +
         std::to_string(std::get<1>(param));
}

INSTANTIATE_TEST_SUITE_P(Steps, PassKernelRequestTest,
                         ::testing::Combine(::testing::Values(Request::Break, Request::Pause,
                                                              Request::Echo),
                                            ::testing::Range(1, 7)),
                         support::caseNamedBy(requestAtStep));

// An unmasked exception of the x87 inside the kernel becomes the run-time error that its status
// word names, at an address inside the kernel, which addr2line turns into a line of its source.
// Without fwait the exception reaches the program at the next x87 instruction, still the kernel's.
// The operands as their bits, so that no copy goes through the x87, which on 32-bit x86 would
// raise the invalid operation of a signalling NaN on the way (or quieten it).
struct FaultCase {
  const char* name;
  std::uint64_t dividend;
  std::uint64_t divisor;
  int error;
};

constexpr std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }

// Writes "in the kernel 0x<offset>" or "outside the kernel 0x<offset>" with the offset of `at` in
// the program's image, as the run-time error report gives it; async-signal-safe.
void writeFaultPlace(std::uintptr_t at) {
  const bool inside = at >= reinterpret_cast<std::uintptr_t>(passKernelBegin) &&
                      at < reinterpret_cast<std::uintptr_t>(passKernelEnd);
  std::uintptr_t offset = platform::imageOffset(reinterpret_cast<const void*>(at));
  char text[64];
  const char* lead = inside ? "in the kernel 0x" : "outside the kernel 0x";
  std::size_t n = std::strlen(lead);
  std::memcpy(text, lead, n);
  char digits[2 * sizeof offset];
  int count = 0;
  do {
    digits[count++] = "0123456789abcdef"[offset % 16];
    offset /= 16;
  } while (offset != 0);
  while (count > 0) text[n++] = digits[--count];
  text[n++] = '\n';
  [[maybe_unused]] const ssize_t written = write(2, text, n);
}

[[noreturn]] void runIntoFault(const FaultCase& c) {
  X87Arithmetic::start();
  platform::installArithmeticTrap(
      [](void*, std::uint8_t exceptions, std::uintptr_t at) {
        writeFaultPlace(at);
        _exit(console::arithmeticError(exceptions));
      },
      nullptr);
  TestState s;
  KernelConsole con({.clock = testing::testDay});
  con.keys.push({27, 1});
  X87Arithmetic arith;
  startTest(con, arith, s);
  // Copied as bytes: on 32-bit x86 an assignment may go through the x87, whose load of a
  // signalling NaN would trap here, outside the kernel.
  std::memcpy(&s.dividend, &c.dividend, sizeof s.dividend);
  std::memcpy(&s.divisor, &c.divisor, sizeof s.divisor);
  runKernelPasses<KernelConsole, X87Arithmetic, CheckedKernelCall>(con, arith, s);
  _exit(0);
}

// The dying run's message names a place in the kernel, and addr2line a line of its source.
class NamesALineOfTheKernel : public ::testing::MatcherInterface<const std::string&> {
 public:
  bool MatchAndExplain(const std::string& message,
                       ::testing::MatchResultListener* listener) const override {
    std::smatch m;
    if (!std::regex_search(message, m, std::regex("in the kernel (0x[0-9a-f]+)\n"))) return false;
    const std::string command =
        "addr2line -e /proc/" + std::to_string(getpid()) + "/exe " + m[1].str();
    std::string line;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, p) != nullptr) line += buffer;
      pclose(p);
    }
    *listener << "addr2line says " << line;
    return std::regex_search(line, std::regex("src/divtest/pass_kernel_[a-z0-9_]+_one\\.S:[0-9]+"));
  }
  void DescribeTo(std::ostream* os) const override { *os << "names a line of the kernel's source"; }
};

TEST(PassKernelFaultTest, AnUnmaskedExceptionIsTheRunTimeErrorOfItsStatusWord) {
  const FaultCase cases[] = {
      {"division by zero", bitsOf(4195835), bitsOf(0), 11},
      {"zero by zero: invalid", bitsOf(0), bitsOf(0), 6},
      // A quiet NaN passes the division silently; the compare finds it unordered, which is an
      // invalid operation, not a mismatch.
      {"a NaN compared", 0x7FF8000000000000, bitsOf(3145727), 6},
      {"a signalling NaN loaded", 0x7FF4000000000000, bitsOf(3145727), 6},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const FaultCase& c : cases) {
    EXPECT_EXIT(runIntoFault(c), ::testing::ExitedWithCode(c.error),
                ::testing::Matcher<const std::string&>(new NamesALineOfTheKernel))
        << c.name;
  }
}

// Stand-ins for a kernel, for the test of the checked call itself. Each returns 10; the first
// changes every register a call may change and leaves the x87 as it found it, the others each
// break the convention once.
extern "C" {
PassKernel kernelStubKeeping;
PassKernel kernelStubChangingFirst;
PassKernel kernelStubChangingLast;
PassKernel kernelStubLeavingX87;
}
#if defined(__x86_64__)
asm(R"(
	.text
	.globl kernelStubKeeping, kernelStubChangingFirst, kernelStubChangingLast, kernelStubLeavingX87
	.hidden kernelStubKeeping, kernelStubChangingFirst, kernelStubChangingLast, kernelStubLeavingX87
kernelStubKeeping:
	movq $-1, %rcx
	movq $-1, %rdx
	movq $-1, %rsi
	movq $-1, %rdi
	movq $-1, %r8
	movq $-1, %r9
	movq $-1, %r10
	movq $-1, %r11
	fld1
	fstp %st(0)
	movl $10, %eax
	ret
kernelStubChangingFirst:
	xorl %ebx, %ebx
	movl $10, %eax
	ret
kernelStubChangingLast:
	xorl %r15d, %r15d
	movl $10, %eax
	ret
kernelStubLeavingX87:
	fld1
	movl $10, %eax
	ret
)");
constexpr const char* kFirstKept = "rbx";
constexpr const char* kLastKept = "r15";
#else
asm(R"(
	.text
	.globl kernelStubKeeping, kernelStubChangingFirst, kernelStubChangingLast, kernelStubLeavingX87
	.hidden kernelStubKeeping, kernelStubChangingFirst, kernelStubChangingLast, kernelStubLeavingX87
kernelStubKeeping:
	movl $-1, %ecx
	movl $-1, %edx
	fld1
	fstp %st(0)
	movl $10, %eax
	ret
kernelStubChangingFirst:
	xorl %ebx, %ebx
	movl $10, %eax
	ret
kernelStubChangingLast:
	xorl %ebp, %ebp
	movl $10, %eax
	ret
kernelStubLeavingX87:
	fld1
	movl $10, %eax
	ret
)");
constexpr const char* kFirstKept = "ebx";
constexpr const char* kLastKept = "ebp";
#endif

TEST(CheckedKernelCallTest, CatchesAKernelThatBreaksTheConvention) {
  struct Case {
    const char* name;
    PassKernel* kernel;
    std::string faults;
  };
  const Case cases[] = {
      {"changes only what a call may change", kernelStubKeeping, ""},
      {"changes the first kept register", kernelStubChangingFirst,
       std::string(kFirstKept) + " changed"},
      {"changes the last kept register", kernelStubChangingLast,
       std::string(kLastKept) + " changed"},
      {"leaves a value on the x87 stack", kernelStubLeavingX87, "1 value left on the x87 stack"},
  };
  for (const Case& c : cases) {
    KernelCallRecord record = KernelCallRecord::seeded(7);
    EXPECT_EQ(testing::checkedKernelCall(c.kernel, nullptr, &record), 10) << c.name;
    if (c.kernel == kernelStubLeavingX87) asm volatile("fstp %%st(0)" ::: "st");
    EXPECT_EQ(record.faults(), c.faults) << c.name;
  }
}

}  // namespace
}  // namespace divtest

#endif
