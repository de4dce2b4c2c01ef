#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/io_thread.h"
#include "support/terminal/emulated_terminal.h"
#include "support/terminal/next_key.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

bool sameModes(const termios& a, const termios& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A pseudo-terminal whose far end the test reads and types into, as a terminal window would.
class Pty {
 public:
  Pty(int rows, int columns) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    tcgetattr(slave_, &found_);
  }
  ~Pty() {
    stopReading();
    if (master_ >= 0) close(master_);
    close(slave_);
  }

  int slave() const { return slave_; }
  const termios& found() const { return found_; }
  termios modes() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }
  // The window as display, and as keyboard too when `keyboard`.
  TerminalSetup setup(std::string term = "xterm-256color", bool keyboard = true) const {
    TerminalSetup s;
    s.displayFd = slave_;
    s.inputFd = keyboard ? slave_ : -1;
    s.term = std::move(term);
    return s;
  }

  // Starts taking everything the program writes, in the background (a real window reads it as it
  // comes, so that writes never block).
  void startReading() {
    if (pipe(stop_) != 0) ADD_FAILURE();
    reader_ = std::thread([this] {
      char bytes[4096];
      pollfd fds[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      while (poll(fds, 2, -1) >= 0 && fds[1].revents == 0) {
        const ssize_t n = read(master_, bytes, sizeof bytes);
        if (n <= 0) return;
        std::lock_guard lock(mutex_);
        output_.append(bytes, static_cast<std::size_t>(n));
        arrived_.notify_all();
      }
    });
  }
  void stopReading() {
    if (!reader_.joinable()) return;
    [[maybe_unused]] const ssize_t n = write(stop_[1], "x", 1);
    reader_.join();
    close(stop_[0]);
    close(stop_[1]);
  }
  // Everything written since the last take, after waiting until it contains `wanted` (or for
  // a short while when `wanted` is empty).
  std::string take(std::string_view wanted = {}) {
    std::unique_lock lock(mutex_);
    if (wanted.empty()) arrived_.wait_for(lock, 50ms, [] { return false; });
    else arrived_.wait_for(lock, 5s, [&] { return output_.find(wanted) != std::string::npos; });
    return std::exchange(output_, {});
  }
  int master() const { return master_; }
  void type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void resize(int rows, int columns) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
  }
  void hangUp() {
    stopReading();
    close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  termios found_{};
  int stop_[2] = {-1, -1};
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string output_;
};

// Feeds what the program writes to `window` until `done()` holds; false if it never does. A frame
// can reach the pty in several pieces, so a test waits for the part it looks at.
// Everything fed is added to `fed` when given.
template <class Done>
bool feedUntil(Pty& pty, terminal::EmulatedTerminal& window, Done done,
               std::string* fed = nullptr) {
  for (auto until = std::chrono::steady_clock::now() + 5s;
       std::chrono::steady_clock::now() < until;) {
    const std::string bytes = pty.take();
    window.feed(bytes);
    if (fed) *fed += bytes;
    if (done()) return true;
  }
  return false;
}

// Yellow on blue with a line of text, the way the program's screens look.
void drawPanel(terminal::DisplayMemory& display) {
  display.setBackdrop(0x1E);
  display.fill(0, display.height(), 0, display.width(), terminal::Cell{' ', 0x1E});
  for (int c = 0; c < 5; ++c)
    display.put(1, 10 + c, terminal::Cell{static_cast<std::uint8_t>("PANEL"[c]), 0x1E});
  display.setCursor(14, 0);
  display.publish();
}

// What most tests start from: a window whose output is read as it comes, display memory, a
// keyboard buffer, and the terminal opened on the window, with the I/O thread once started. The
// I/O thread takes SIGWINCH, which every thread of the test blocks.
struct Rig {
  explicit Rig(int rows = 25, int columns = 80, std::string term = "xterm-256color",
               bool keyboard = true)
      : pty(rows, columns) {
    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    pthread_sigmask(SIG_BLOCK, &winch, nullptr);
    pty.startReading();
    terminal = Terminal::open(display, pty.setup(std::move(term), keyboard));
  }
  ~Rig() { io.reset(); }
  void start() {
    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    io = std::make_unique<IoThread>(terminal.get(), display, winch, true, &Rig::onEvent, this);
  }
  // The keys for the buffer, as the console takes them.
  static void onEvent(const Event& event, void* context) {
    Rig& rig = *static_cast<Rig*>(context);
    if (event.kind == Event::Kind::Key) rig.buffer.push(event.key.word);
    if (event.kind == Event::Kind::TerminalReply) ++rig.replies;
  }

  Pty pty;
  terminal::DisplayMemory display;
  terminal::KeyboardBuffer buffer;
  std::atomic<int> replies{0};
  std::unique_ptr<Terminal> terminal;
  std::unique_ptr<IoThread> io;
};

TEST(Terminal, TakesTheGeometryOfTheWindow) {
  struct Case {
    int rows, columns;  // the window
    int height, width;  // the display's text mode
  };
  for (const Case c : {Case{25, 80, 25, 80}, Case{24, 80, 25, 80}, Case{43, 132, 43, 80},
                       Case{50, 40, 50, 40}, Case{30, 40, 25, 40}, Case{49, 81, 25, 80}}) {
    Pty pty(c.rows, c.columns);
    terminal::DisplayMemory display;
    display.setGeometry(0, 0);
    const auto terminal = Terminal::open(display, pty.setup());
    EXPECT_TRUE(terminal->hasDisplay());
    EXPECT_EQ(display.height(), c.height) << c.rows << "x" << c.columns;
    EXPECT_EQ(display.width(), c.width) << c.rows << "x" << c.columns;
    EXPECT_TRUE(sameModes(pty.modes(), pty.found())) << "opening changes nothing";
  }
}

TEST(Terminal, ATerminalThatCannotPlaceTheCursorIsNoDisplay) {
  for (const char* term : {"", "dumb", "no-such-terminal-anywhere"}) {
    Pty pty(50, 40);
    terminal::DisplayMemory display;
    const auto terminal = Terminal::open(display, pty.setup(term));
    EXPECT_FALSE(terminal->hasDisplay()) << term;
    EXPECT_EQ(display.width(), 80);
    EXPECT_EQ(display.height(), 25);
  }
  terminal::DisplayMemory display;
  EXPECT_FALSE(Terminal::open(display, TerminalSetup{})->hasDisplay());
}

TEST(Terminal, ShowsTheScreenOnTerminalsOfFewerColoursWithoutTheirPaddingMarks) {
  struct Case {
    const char* term;
    int foreground;  // of yellow, as the window shows it
    bool bold;
  };
  for (const Case c : {Case{"xterm-256color", 11, false}, Case{"xterm", 3, true},
                       Case{"vt100", terminal::kDefaultColour, false}}) {
    SCOPED_TRACE(c.term);
    Rig rig(25, 80, c.term, false);
    ASSERT_TRUE(rig.terminal->hasDisplay());
    rig.start();
    drawPanel(rig.display);
    rig.io->stop();
    terminal::EmulatedTerminal window(25, 80);
    std::string all;
    EXPECT_TRUE(feedUntil(
        rig.pty, window, [&] { return window.cursorRow() == 14; }, &all));
    EXPECT_EQ(all.find("$<"), std::string::npos);
    EXPECT_EQ(window.at(1, 12).character(), U'N');
    EXPECT_EQ(window.at(1, 12).foreground, c.foreground);
    EXPECT_EQ(window.at(1, 12).bold, c.bold);
    EXPECT_EQ(window.cursorRow(), 14);
  }
}

TEST(IoThread, DrawsNothingUntilDisplayMemoryChangesThenKeepsInStep) {
  Rig rig(25, 80, "xterm-256color", false);
  rig.start();
  kill(getpid(), SIGWINCH);  // a repaint of nothing
  EXPECT_EQ(rig.pty.take(), "");

  terminal::EmulatedTerminal window(25, 80);
  drawPanel(rig.display);
  EXPECT_TRUE(feedUntil(rig.pty, window, [&] { return window.at(24, 79).background == 4; }));
  EXPECT_EQ(window.at(1, 10).character(), U'P');
  EXPECT_EQ(window.at(24, 79).background, 4);
  EXPECT_EQ(window.at(24, 79).foreground, 11);
  EXPECT_FALSE(window.cursorVisible());

  rig.display.put(1, 10, terminal::Cell{'Q', 0x1E});
  rig.display.publish();
  rig.io->flush();
  window.feed(rig.pty.take("Q"));
  EXPECT_EQ(window.at(1, 10).character(), U'Q');
}

// While the screen keeps changing, frames come one a frame interval apart; the flush shows the
// screen as it stands.
TEST(IoThread, DrawsAtTheFramePaceWhileTheScreenKeepsChanging) {
  Rig rig(25, 80, "xterm-256color", false);
  rig.start();
  drawPanel(rig.display);
  rig.io->flush();
  rig.pty.take();
  terminal::EmulatedTerminal window(25, 80);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (std::uint8_t letter = 'A'; !done.load(); letter = letter == 'Z' ? 'A' : letter + 1) {
      rig.display.beginUpdate();
      rig.display.fill(0, 25, 0, 80, terminal::Cell{letter, 0x1E});
      rig.display.endUpdate();
    }
  });
  const auto start = std::chrono::steady_clock::now();
  int frames = 0;
  while (std::chrono::steady_clock::now() - start < 1s) {
    const std::string bytes = rig.pty.take();
    if (bytes.empty()) continue;
    window.feed(bytes);
    ++frames;
  }
  done.store(true);
  writer.join();
  EXPECT_LE(frames, 1 + 1000 / IoThread::kFrameInterval.count() + 2)
      << "chunks of output in a second";
  rig.io->flush();
  const auto uniform = [&] {
    const char32_t first = window.at(0, 0).character();
    for (int row = 0; row < 25; ++row)
      for (int column = 0; column < 80; ++column)
        if (window.at(row, column).character() != first) return false;
    return first != U' ';
  };
  EXPECT_TRUE(feedUntil(rig.pty, window, uniform)) << "the flush shows the last screen whole";
}

TEST(IoThread, RepaintsAtTheWindowsNewSize) {
  Rig rig(25, 80, "xterm-256color", false);
  rig.start();
  drawPanel(rig.display);
  rig.io->flush();
  rig.pty.take();

  rig.pty.resize(30, 100);
  kill(getpid(), SIGWINCH);
  terminal::EmulatedTerminal window(30, 100);
  EXPECT_TRUE(feedUntil(rig.pty, window, [&] { return window.at(29, 99).background == 4; }));
  EXPECT_EQ(window.at(1, 10).character(), U'P');
  EXPECT_EQ(window.at(29, 99).background, 4) << "the backdrop fills the larger window";
  EXPECT_EQ(window.at(0, 85).background, 4);
}

TEST(IoThread, KeysArriveInRawModeAndTheModesComeBackExactly) {
  Rig rig;
  rig.start();
  EXPECT_NE(rig.pty.take("\x1b[c").find("\x1b[?u\x1b[?7$p\x1b[?25$p\x1b[c"), std::string::npos)
      << "asks for the kitty protocol and the modes of line wrapping and the cursor";

  const termios raw = rig.pty.modes();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(raw.c_oflag, rig.pty.found().c_oflag) << "output processing stays as found";
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);

  rig.pty.type(
      "\x03\x13\r\x1b[A"
      "a");  // Ctrl+C, Ctrl+S, Enter, Up, a
  for (const terminal::KeyWord expected :
       {terminal::KeyWord{3, 0}, terminal::KeyWord{19, 0}, terminal::KeyWord{13, 0},
        terminal::KeyWord{0, 72}, terminal::KeyWord{'a', 0}}) {
    const std::optional<terminal::KeyWord> key = terminal::nextKey(rig.buffer);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->character, expected.character);
    if (expected.character == 0) {
      EXPECT_EQ(key->scan, expected.scan);
    }
  }

  drawPanel(rig.display);
  rig.io->stop();
  EXPECT_TRUE(sameModes(rig.pty.modes(), rig.pty.found()));
  rig.io->stop();
  EXPECT_TRUE(sameModes(rig.pty.modes(), rig.pty.found()));
}

// A lone ESC is the ESC key once no byte follows it; a sequence that comes in two reads, well
// within the wait, is one key.
TEST(IoThread, ALoneEscapeComesOnceNoMoreBytesCome) {
  Rig rig;
  rig.start();
  rig.pty.type("\x1b");
  std::optional<terminal::KeyWord> key = terminal::nextKey(rig.buffer);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->character, 27);
  rig.pty.type("\x1b[");
  std::this_thread::sleep_for(5ms);
  rig.pty.type("B");
  key = terminal::nextKey(rig.buffer);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->scan, 80);
  std::this_thread::sleep_for(terminal::KeyDecoder::kSequenceTimeout);
  EXPECT_TRUE(rig.buffer.empty());
}

TEST(IoThread, StopShowsTheLastScreenAndTheCursorAndTurnsAutoWrapOn) {
  Rig rig(25, 80, "xterm-256color", false);
  rig.start();
  drawPanel(rig.display);
  rig.display.put(2, 0, terminal::Cell{'L', 0x1E});  // the last change, just before the end
  rig.display.publish();
  rig.io->stop();

  const std::string all = rig.pty.take("\x1b[?25h");
  terminal::EmulatedTerminal window(25, 80);
  window.feed(all);
  EXPECT_EQ(window.at(2, 0).character(), U'L');
  EXPECT_TRUE(window.cursorVisible());
  EXPECT_EQ(window.cursorRow(), 14);
  EXPECT_EQ(window.cursorColumn(), 0);
  EXPECT_GT(all.rfind("\x1b[?7h"), all.rfind("\x1b[?7l"));
  EXPECT_EQ(all.find("\x1b[?1049h"), std::string::npos) << "no alternate screen";

  rig.io->stop();
  EXPECT_EQ(rig.pty.take(), "") << "the second stop writes nothing";
}

// The kitty reply before the device reply means that the terminal speaks the protocol: its
// disambiguation is pushed, and popped at the end. The replies are no keys.
TEST(IoThread, KittyModeIsPushedOnlyWhenTheTerminalSpeaksIt) {
  struct Case {
    std::string_view replies;
    bool speaks;
  };
  for (const Case c : {Case{"\x1b[?0u\x1b[?62;22c", true}, Case{"\x1b[?62;c", false},
                       Case{"\x1b[?62;c\x1b[?1u\x1b[?62;c", false},
                       Case{"\x1b[?0u\x1b[?62;c\x1b[?0u\x1b[?62;c", true}}) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.replies)));
    Rig rig;
    rig.start();
    rig.pty.take("\x1b[c");
    rig.pty.type(c.replies);
    rig.pty.type("z");  // read after the replies: once it is in, the replies have been seen
    const std::optional<terminal::KeyWord> key = terminal::nextKey(rig.buffer);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->character, 'z');
    EXPECT_TRUE(rig.buffer.empty()) << "the replies are not keys";
    const std::string during = rig.pty.take(c.speaks ? "\x1b[>1u" : "");
    EXPECT_EQ(during.find("\x1b[>1u") != std::string::npos, c.speaks);
    rig.io->stop();
    EXPECT_EQ(rig.pty.take(c.speaks ? "\x1b[<u" : "").find("\x1b[<u") != std::string::npos,
              c.speaks);
    EXPECT_TRUE(sameModes(rig.pty.modes(), rig.pty.found()));
  }
}

// Bytes the terminal holds for its next reader, read without waiting.
std::string unread(int fd) {
  std::string bytes;
  pollfd p{fd, POLLIN, 0};
  char chunk[64];
  while (poll(&p, 1, 0) == 1) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Stopped before the terminal has answered the start's questions, the thread asks for the
// terminal's status and reads the answers still on their way up to the status answer, which a
// terminal sends after the others, so that they do not reach the shell; what comes after it, or
// after a wait for it that never ends, is left to the next reader.
TEST(IoThread, StopReadsTheRepliesStillOnTheirWay) {
  struct Case {
    const char* name;
    std::string_view replies;  // sent once the status request has gone out
  };
  for (const Case c : {Case{"every reply", "\x1b[?0u\x1b[?62;22c\x1b[0n"},
                       Case{"the status reply alone: a reader took the others", "\x1b[0n"},
                       Case{"in two pieces", "\x1b[?62;22c\x1b["}, Case{"no reply at all", ""}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.start();
    auto stopped = std::async(std::launch::async, [&] { rig.io->stop(); });
    EXPECT_NE(rig.pty.take("\x1b[5n").find("\x1b[5n"), std::string::npos);
    if (!c.replies.empty()) rig.pty.type(c.replies);
    if (c.replies.ends_with("\x1b[")) {
      std::this_thread::sleep_for(20ms);
      rig.pty.type("0n");
    }
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(sameModes(rig.pty.modes(), rig.pty.found()));
    rig.pty.type("q\n");
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(unread(rig.pty.slave()), "q\n");
    EXPECT_TRUE(rig.buffer.empty()) << "the replies are not keys";
  }
}

// A terminal that hangs up ends the run as SIGHUP does, here where nothing else ends it: the
// modes come back, and the process dies by SIGHUP.
TEST(IoThreadDeathTest, AHangUpEndsTheRunAsSighupDoes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto hangUp = [] {
    Rig rig;
    rig.start();
    drawPanel(rig.display);
    rig.pty.hangUp();
    std::this_thread::sleep_for(5s);
    std::_Exit(0);
  };
  EXPECT_EXIT(hangUp(), testing::KilledBySignal(SIGHUP), "");
}

// The crash handler of a program that took the terminal: the modes come back and the cursor is
// shown, with only what a signal handler may call.
void onAbort(int) { Terminal::restoreFromSignal(); }

TEST(Terminal, ACrashSignalGivesTheModesBack) {
  Pty pty(10, 40);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    terminal::DisplayMemory display;
    auto terminal = Terminal::open(display, pty.setup());
    sigset_t none;
    sigemptyset(&none);
    IoThread io(
        terminal.get(), display, none, true, [](const Event&, void*) {}, nullptr);
    drawPanel(display);
    io.flush();
    struct sigaction action {};
    action.sa_handler = onAbort;
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGABRT, &action, nullptr);
    abort();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
  EXPECT_TRUE(sameModes(pty.modes(), pty.found()));
  pty.startReading();
  const std::string all = pty.take("\x1b[?25h");
  EXPECT_GT(all.rfind("\x1b[?25h"), all.rfind("\x1b[?25l"));
  EXPECT_GT(all.rfind("\x1b[?7h"), all.rfind("\x1b[?7l"));
}

}  // namespace
}  // namespace platform
