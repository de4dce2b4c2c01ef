// The measurements of the whole binary, each in a child process of its own: a run on redirected
// input, the start-up on a terminal, and the peak resident memory of a run.
#pragma once

#include <chrono>
#include <string>

namespace bench {

struct RedirectedRun {
  double nanosecondsPerPass = 0;  // the whole run's time over its bytes + 1 passes
  // Of the shell, head and the program, the largest, counting the image the shell was started
  // from (see kChildrenPeak): no less than this benchmark's own.
  long peakResidentKiB = 0;
};

// Where a redirected run's standard input comes from.
enum class Redirection {
  Pipe,  // head -c bytes /dev/zero | binary
  File,  // binary < a file of `bytes` zero bytes
};

// `head -c bytes /dev/zero | binary > /dev/null` (or `binary < file > /dev/null`) through the
// shell, with NO87 set when `software`. Every byte is a key other than ESC; the end of the input
// ends the program at the poll after the last byte.
RedirectedRun redirectedRun(const std::string& binary, long bytes, bool software,
                            Redirection from = Redirection::Pipe);

// The program's own peak resident memory (KiB) in a run on `bytes` bytes of redirected input
// that this process writes into a pipe, the program started by the shell.
long peakResidentKiB(const std::string& binary, long bytes, bool software);

// A child's peak resident memory as wait4 gives it also counts the image it was started from,
// the whole benchmark's, before its exec. So the shell runs the measured command and then execs
// this benchmark with `kChildrenPeak FILE STATUS`, which writes the largest peak of the shell's
// children (started from the shell's small image) to FILE and exits with STATUS. Not in the
// timed runs: the exec would be timed with them.
inline constexpr const char* kChildrenPeak = "--children-peak";
[[noreturn]] void reportChildrenPeak(const char* file, const char* status);

// What a run bounded by time gave, by its report.
struct BoundedRun {
  double passesPerSecond = 0;  // all loops' passes over the run's own time
  int loops = 0;               // the loops the report names
};

// `binary --duration=SECONDS --report=FILE ARGUMENTS < /dev/null > OUTPUT` through the shell
// (OUTPUT a temporary file, so that what the run writes costs what a log file costs), on the
// hardware path; the passes per second and the loops from the report.
BoundedRun boundedRun(const std::string& binary, double seconds, const std::string& arguments);

struct TerminalStart {
  double firstFrameMs = 0;  // from the fork to the first bytes of a frame (the key probe aside)
  double panelMs = 0;       // from the fork to the opening panel's title line
  long peakResidentKiB = 0;
  bool endedByEscape = false;
};

// Starts `binary` in an 80x25 pseudo-terminal, times its first frame and the opening panel, then
// types ESC and waits for the end.
TerminalStart terminalStart(const std::string& binary);

struct TerminalRun {
  double nanosecondsPerPass = 0;  // the whole run's time over the passes the cancel screen shows
  double passes = 0;
  // What the terminal was sent from the opening panel to the ESC: bursts of output with at least
  // 5 ms of silence between them (frames), and bytes.
  double framesPerSecond = 0;
  double bytesPerSecond = 0;
};

// Runs `binary` in an 80x25 pseudo-terminal read by a terminal emulator for about `duration`
// after its opening panel, then types ESC; the passes are read from the cancel screen.
TerminalRun terminalRun(const std::string& binary, std::chrono::milliseconds duration);

}  // namespace bench
