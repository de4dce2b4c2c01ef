// The first and only program the kernel of the emulated Pentium starts: built for the Pentium
// without the C library (Linux's system calls through int $0x80), so that every instruction of it
// is one the chip has. It mounts /dev and /proc, sets the clock to QUOTRUN_CLOCK (seconds since
// 1970, 64 bits, a fraction or not) and then does what QUOTRUN_CHECK asks, all given on the
// kernel's command line with QUOTRUN_TZ, the time zone for quotrun:
//   runs      the probes (/probe NAME for each name below), /proc/cpuinfo, and quotrun's three
//             redirected runs: 299,999 zero bytes on standard input, the same with NO87 set, and
//             --flawed-divider; each one's output, error output and status reported
//   terminal  quotrun on the first serial port as its terminal (TERM=vt100), its status and the
//             terminal's modes after it reported (the console is then the second port)
//   hang      nothing, and no power-off
// Every report goes to the console between a line "BEGIN NAME" and a line "END NAME STATUS",
// the bytes in between written as hex digits, so that the console's line discipline changes none
// of them. Then it powers the machine off: through the emulator's shutdown port, or by the
// restart that qemu's -no-reboot turns into its end.
#include <cstddef>
#include <cstdint>

namespace {

// Linux's i386 system call numbers.
constexpr long kExit = 1;
constexpr long kFork = 2;
constexpr long kRead = 3;
constexpr long kWrite = 4;
constexpr long kOpen = 5;
constexpr long kClose = 6;
constexpr long kExecve = 11;
constexpr long kMount = 21;
constexpr long kDup2 = 63;
constexpr long kSetsid = 66;
constexpr long kReboot = 88;
constexpr long kIoperm = 101;
constexpr long kIoctl = 54;
constexpr long kMkdir = 39;
constexpr long kWait4 = 114;
constexpr long kClockSettime64 = 404;
constexpr long kNanosleep = 162;

constexpr long kReadOnly = 0;
constexpr long kWriteOnly = 1;
constexpr long kReadWrite = 2;
constexpr long kCreate = 0100;
constexpr long kTruncate = 01000;
constexpr long kNoControllingTerminal = 0400;
constexpr long kSetControllingTerminal = 0x540E;  // TIOCSCTTY
constexpr long kDrain = 0x5409;                   // TCSBRK with 1: wait until the output is sent
constexpr long kGetModes = 0x5401;                // TCGETS
constexpr long kSetModes = 0x5402;                // TCSETS
constexpr std::uint32_t kBaudMask = 010017;       // CBAUD
constexpr std::uint32_t kBaud115200 = 010002;     // B115200
constexpr long kSetWindowSize = 0x5414;           // TIOCSWINSZ

long systemCall(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
  long result;
  asm volatile("int $0x80"
               : "=a"(result)
               : "a"(number), "b"(a), "c"(b), "d"(c), "S"(d), "D"(e)
               : "memory");
  return result;
}
long address(const void* p) { return reinterpret_cast<long>(p); }

std::size_t length(const char* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}
bool same(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

int console = 1;

void writeAll(int fd, const char* bytes, std::size_t n) {
  while (n > 0) {
    const long written = systemCall(kWrite, fd, address(bytes), static_cast<long>(n));
    if (written <= 0) return;
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
}
void say(const char* text) { writeAll(console, text, length(text)); }
void sayNumber(long value) {
  char digits[24];
  int at = 23;
  digits[at] = 0;
  const bool negative = value < 0;
  unsigned long rest =
      negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[--at] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (negative) digits[--at] = '-';
  say(digits + at);
}

// The file's bytes as hex digits, 64 to a line.
void sayFileInHex(const char* path) {
  const long fd = systemCall(kOpen, address(path), kReadOnly);
  if (fd < 0) return;
  static const char digits[] = "0123456789abcdef";
  char buffer[512];
  char line[129];
  int used = 0;
  long got;
  while ((got = systemCall(kRead, fd, address(buffer), sizeof buffer)) > 0) {
    for (long i = 0; i < got; ++i) {
      const auto byte = static_cast<unsigned char>(buffer[i]);
      line[used++] = digits[byte >> 4];
      line[used++] = digits[byte & 15];
      if (used == 128) {
        line[used++] = '\n';
        writeAll(console, line, static_cast<std::size_t>(used));
        used = 0;
      }
    }
  }
  if (used > 0) {
    line[used++] = '\n';
    writeAll(console, line, static_cast<std::size_t>(used));
  }
  systemCall(kClose, fd);
}

void report(const char* name, const char* path, const char* status) {
  say("BEGIN ");
  say(name);
  say("\n");
  if (path != nullptr) sayFileInHex(path);
  say("END ");
  say(name);
  say(" ");
  say(status);
  say("\n");
}

// How a child ended: "exit N" or "signal N".
const char* describe(int status) {
  static char text[24];
  const char* kind = (status & 0x7f) == 0 ? "exit " : "signal ";
  const int number = (status & 0x7f) == 0 ? (status >> 8) & 0xff : status & 0x7f;
  int at = 0;
  while (*kind != 0) text[at++] = *kind++;
  char digits[4];
  int n = 0;
  int rest = number;
  do {
    digits[n++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (n > 0) text[at++] = digits[--n];
  text[at] = 0;
  return text;
}

// The status of the child, as wait gives it.
int waitFor(long pid) {
  int status = 0;
  if (pid < 0 || systemCall(kWait4, pid, address(&status), 0, 0) != pid) return 127 << 8;
  return status;
}

// Runs the program with its standard input, output and error from the files given (nullptr: the
// console), in a session of its own; its status.
int run(char* const* argv, char* const* envp, const char* in, const char* out, const char* err) {
  const long pid = systemCall(kFork);
  if (pid == 0) {
    systemCall(kSetsid);
    const char* paths[3] = {in, out, err};
    for (int fd = 0; fd < 3; ++fd) {
      if (paths[fd] == nullptr) continue;
      const long flags = fd == 0 ? kReadOnly : kWriteOnly | kCreate | kTruncate;
      const long opened =
          systemCall(kOpen, address(paths[fd]), flags | kNoControllingTerminal, 0644);
      systemCall(kDup2, opened, fd);
      systemCall(kClose, opened);
    }
    systemCall(kExecve, address(argv[0]), address(argv), address(envp));
    systemCall(kExit, 127);
  }
  return waitFor(pid);
}

// 299,999 zero bytes, quotrun's input for its 300,000 passes.
void writeZeros(const char* path) {
  const long fd = systemCall(kOpen, address(path), kWriteOnly | kCreate | kTruncate, 0644);
  static char zeros[4096];
  long left = 299999;
  while (left > 0) {
    const long n = left < static_cast<long>(sizeof zeros) ? left : static_cast<long>(sizeof zeros);
    writeAll(static_cast<int>(fd), zeros, static_cast<std::size_t>(n));
    left -= n;
  }
  systemCall(kClose, fd);
}

// The instructions the Pentium lacks, each run by the probe alone, then those it has.
const char* const kProbes[] = {"cmov",    "fcomi",     "fcmov", "long-nop", "hint-nop",
                               "endbr32", "prefetchw", "mmx",   "sse",      "popcnt",
                               "clean",   "cpuid",     "rdtsc", "cmpxchg8b"};

void checkRuns(char* const* envp) {
  for (const char* probe : kProbes) {
    char* argv[] = {const_cast<char*>("/probe"), const_cast<char*>(probe), nullptr};
    const int status = run(argv, envp, nullptr, "/probe.out", "/probe.out");
    char name[32] = "probe ";
    std::size_t at = length(name);
    for (const char* c = probe; *c != 0;) name[at++] = *c++;
    name[at] = 0;
    report(name, nullptr, describe(status));
  }
  report("cpuinfo", "/proc/cpuinfo", "exit 0");

  writeZeros("/zeros");
  char* plain[] = {const_cast<char*>("/quotrun"), nullptr};
  char* flawed[] = {const_cast<char*>("/quotrun"), const_cast<char*>("--flawed-divider"), nullptr};
  char* software[8];
  int n = 0;
  software[n++] = const_cast<char*>("NO87=software");
  for (int i = 0; envp[i] != nullptr && n < 7; ++i) software[n++] = envp[i];
  software[n] = nullptr;

  struct Run {
    const char* name;
    char* const* argv;
    char* const* envp;
  };
  const Run runs[] = {
      {"run", plain, envp}, {"run-software", plain, software}, {"run-flawed", flawed, envp}};
  for (const Run& r : runs) {
    const int status = run(r.argv, r.envp, "/zeros", "/out", "/err");
    char errName[32];
    std::size_t at = 0;
    for (const char* c = r.name; *c != 0;) errName[at++] = *c++;
    for (const char* c = "-stderr"; *c != 0;) errName[at++] = *c++;
    errName[at] = 0;
    report(r.name, "/out", describe(status));
    report(errName, "/err", "exit 0");
  }
}

// The terminal's modes as the kernel keeps them (struct termios of i386).
struct Modes {
  std::uint32_t flags[4];
  unsigned char line;
  unsigned char characters[19];
};
bool sameModes(const Modes& a, const Modes& b) {
  const auto* x = reinterpret_cast<const unsigned char*>(&a);
  const auto* y = reinterpret_cast<const unsigned char*>(&b);
  for (std::size_t i = 0; i < sizeof(Modes); ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

// quotrun on the first serial port as its terminal, 80 by 25, as a shell runs it: the shell (a
// child of init) leads the session, and quotrun is not the session's leader, whose end would hang
// the terminal up before its last output is out. The shell waits for that output, and ends with
// quotrun's status (128 and the signal's number, after a signal); then init reports it and
// whether the terminal's modes are those found before.
void checkTerminal(char* const* envp) {
  const long shell = systemCall(kFork);
  if (shell == 0) {
    systemCall(kSetsid);
    const long tty = systemCall(kOpen, address("/dev/ttyS0"), kReadWrite);
    systemCall(kIoctl, tty, kSetControllingTerminal, 0);
    const std::uint16_t size[4] = {25, 80, 0, 0};
    systemCall(kIoctl, tty, kSetWindowSize, address(size));
    // The line at 115,200 baud, as a serial terminal is set up, rather than the port's 9,600.
    Modes found{};
    systemCall(kIoctl, tty, kGetModes, address(&found));
    found.flags[2] = (found.flags[2] & ~kBaudMask) | kBaud115200;
    systemCall(kIoctl, tty, kSetModes, address(&found));
    systemCall(kIoctl, tty, kGetModes, address(&found));
    const long program = systemCall(kFork);
    if (program == 0) {
      for (int fd = 0; fd < 3; ++fd) systemCall(kDup2, tty, fd);
      if (tty > 2) systemCall(kClose, tty);
      char* argv[] = {const_cast<char*>("/quotrun"), nullptr};
      systemCall(kExecve, address(argv[0]), address(argv), address(envp));
      systemCall(kExit, 127);
    }
    const int status = waitFor(program);
    systemCall(kIoctl, tty, kDrain, 1);
    Modes now{};
    systemCall(kIoctl, tty, kGetModes, address(&now));
    report("terminal-modes", nullptr, sameModes(found, now) ? "same" : "changed");
    systemCall(kExit, (status & 0x7f) == 0 ? (status >> 8) & 0xff : 128 + (status & 0x7f));
  }
  report("terminal", nullptr, describe(waitFor(shell)));
}

const char* environmentValue(char* const* envp, const char* name) {
  const std::size_t n = length(name);
  for (int i = 0; envp[i] != nullptr; ++i) {
    const char* entry = envp[i];
    std::size_t at = 0;
    while (at < n && entry[at] == name[at]) ++at;
    if (at == n && entry[at] == '=') return entry + n + 1;
  }
  return "";
}

// Sets the clock to SECONDS[.FRACTION] since 1970, through the 64-bit call.
void setClock(const char* text) {
  if (*text == 0) return;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  const char* c = text;
  for (; *c >= '0' && *c <= '9'; ++c) seconds = seconds * 10 + (*c - '0');
  if (*c == '.') {
    std::int64_t scale = 100000000;
    for (++c; *c >= '0' && *c <= '9' && scale > 0; ++c, scale /= 10)
      nanoseconds += (*c - '0') * scale;
  }
  const std::int64_t time[2] = {seconds, nanoseconds};
  const long result = systemCall(kClockSettime64, 0, address(time));
  if (result != 0) {
    say("init: the clock was not set: error ");
    sayNumber(-result);
    say("\n");
  }
}

[[noreturn]] void powerOff() {
  systemCall(kIoctl, console, kDrain, 1);
  // The emulator's shutdown port.
  if (systemCall(kIoperm, 0x8900, 1, 1) == 0) {
    for (const char* c = "Shutdown"; *c != 0; ++c) {
      asm volatile("outb %0, %1" : : "a"(*c), "Nd"(static_cast<std::uint16_t>(0x8900)));
    }
  }
  constexpr long kMagic1 = static_cast<long>(0xfee1dead);
  constexpr long kMagic2 = 672274793;
  constexpr long kRestart = 0x01234567;
  systemCall(kReboot, kMagic1, kMagic2, kRestart);
  for (;;) {
    const std::int64_t second[2] = {1, 0};
    systemCall(kNanosleep, address(second), 0);
  }
}

}  // namespace

extern "C" [[noreturn]] void initMain(int argc, char** argv, char** envp) {
  (void)argc;
  (void)argv;
  systemCall(kMkdir, address("/dev"), 0755);
  systemCall(kMkdir, address("/proc"), 0555);
  if (systemCall(kMount, address("devtmpfs"), address("/dev"), address("devtmpfs"), 0, 0) != 0 ||
      systemCall(kMount, address("proc"), address("/proc"), address("proc"), 0, 0) != 0) {
    say("init: /dev or /proc was not mounted\n");
  }
  const long fd = systemCall(kOpen, address("/dev/console"), kReadWrite | kNoControllingTerminal);
  if (fd >= 0) console = static_cast<int>(fd);

  setClock(environmentValue(envp, "QUOTRUN_CLOCK"));
  // What quotrun is given: the terminal's type and QUOTRUN_TZ as its time zone, and nothing of
  // the check's own settings.
  static char term[] = "TERM=vt100";
  static char zone[64] = "TZ=";
  const char* tz = environmentValue(envp, "QUOTRUN_TZ");
  for (std::size_t at = 3; *tz != 0 && at + 1 < sizeof zone; ++at) zone[at] = *tz++;
  char* programEnvironment[] = {term, zone, nullptr};
  const char* check = environmentValue(envp, "QUOTRUN_CHECK");
  say("init: ");
  say(check);
  say("\n");
  if (same(check, "runs")) {
    checkRuns(programEnvironment);
  } else if (same(check, "terminal")) {
    checkTerminal(programEnvironment);
  } else if (same(check, "hang")) {
    // A guest that never powers off, for the check's bound on the emulator's run.
    for (;;) {
      const std::int64_t second[2] = {1, 0};
      systemCall(kNanosleep, address(second), 0);
    }
  } else {
    say("init: QUOTRUN_CHECK is neither runs nor terminal\n");
  }
  say("init: done\n");
  powerOff();
}

// The kernel starts the program here, with the arguments' count, the arguments and the
// environment on the stack.
asm(R"(
    .text
    .globl _start
_start:
    xorl %ebp, %ebp
    movl %esp, %eax
    leal 4(%eax), %ecx
    movl (%eax), %edx
    leal 8(%eax,%edx,4), %ebx
    andl $-16, %esp
    subl $4, %esp
    pushl %ebx
    pushl %ecx
    pushl %edx
    call initMain
    hlt
)");
