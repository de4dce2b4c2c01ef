// quotrun_bench: the test loop against the divider's own limit, measured side by side in one
// run. Absolute times on a shared machine are noisy; the ratios of one run are what count, and
// each ratio is taken within one repetition, of figures measured one right after the other.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "child_runs.h"
#include "in_process.h"
#include "measure.h"

namespace {

using bench::Series;

constexpr int kRepetitions = 9;            // of every in-process figure
constexpr int kRedirectedRepetitions = 5;  // of the whole binary on redirected input
constexpr int kStartRepetitions = 10;      // of the start-up on a terminal
constexpr int kTerminalRepetitions = 3;    // of the whole binary's passes on a terminal
constexpr std::chrono::milliseconds kTerminalDuration{1000};
constexpr long kLimitIterations = 20'000'000;            // passes of the limit, and of its old loop
constexpr std::chrono::milliseconds kPassDuration{150};  // millions of passes, 100+ redraws
constexpr long kOperationCalls = 5'000'000;
constexpr long kRedirectedBytes = 100'000'000;
constexpr long kSoftwareRedirectedBytes = 20'000'000;
constexpr long kMemoryRunBytes = 20'000'000;
constexpr int kBoundedRepetitions = 3;   // of the runs bounded by time, on every CPU and quiet
constexpr double kBoundedSeconds = 1.0;  // each

// The processor's name and the number of processors, from /proc/cpuinfo and the scheduler.
std::string machine() {
  // If the file cannot be opened, the loop does not run and the text keeps "unknown processor" and
  // a count of 0.
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  std::string model = "unknown processor";
  std::string cores;
  int processors = 0;
  while (std::getline(cpuinfo, line)) {
    const auto value = [&line] {
      const auto colon = line.find(':');
      // Skips the colon and the space after it: "cpu cores : 8" gives "8". The min keeps substr
      // from throwing when the line ends at the colon.
      return colon == std::string::npos ? std::string()
                                        : line.substr(std::min(colon + 2, line.size()));
    };
    if (line.starts_with("processor")) ++processors;
    // The "processor" line opens each block on x86 Linux, so a count of 1 means the first block,
    // and its model name stands for the machine.
    if (line.starts_with("model name") && processors == 1) model = value();
    if (line.starts_with("cpu cores") && cores.empty()) cores = value();
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  // The set this process may run on can be smaller than the machine; if it cannot be read, the
  // count from cpuinfo is used.
  const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : processors;
  std::string text = model + ", " + std::to_string(processors) + " logical processors";
  if (!cores.empty()) text += " (" + cores + " cores a package)";
  text += ", " + std::to_string(usable) + " usable here";
  return text;
}

// Holds the process on the processor it runs on while the in-process figures are measured, so
// that the scheduler does not move it in the middle of one; the child runs get the whole set back
// (a pipeline needs more than one processor).
class Pinning {
 public:
  // Saves the set the process has at this moment, which release() puts back, so the object must be
  // made before the first pin().
  Pinning() {
    CPU_ZERO(&all_);
    sched_getaffinity(0, sizeof all_, &all_);
  }
  void pin() const {
    cpu_set_t one;
    CPU_ZERO(&one);
    // sched_getcpu returns -1 on failure, which max turns into processor 0. The processor is
    // chosen anew at each call, so repetitions may run on different ones.
    CPU_SET(std::max(sched_getcpu(), 0), &one);
    // Threads and child processes started from here on inherit this set, which is why release()
    // has to come before a child run.
    sched_setaffinity(0, sizeof one, &one);
  }
  void release() const { sched_setaffinity(0, sizeof all_, &all_); }

 private:
  cpu_set_t all_;
};

// The machine's state in words: the load on its processors, which moves every figure.
std::string machineState() {
  std::ifstream loadavg("/proc/loadavg");
  double load = 0;
  loadavg >> load;
  cpu_set_t set;
  CPU_ZERO(&set);
  const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  char text[200];
  const double share = load / usable;
  std::snprintf(text, sizeof text, "load average %.2f over %d processors: %s", load, usable,
                share < 0.1   ? "quiet, the figures hold"
                : share < 0.5 ? "shared, the figures move a little"
                              : "busy, other programs share the processors and the figures move");
  return text;
}

// Prints the smallest and the middle value of the series; an empty series prints as 0.
void printFigure(const char* label, const Series& s, const char* unit) {
  std::printf("  %-54s %10.2f %10.2f  %s\n", label, s.best(), s.median(), unit);
}

// A ratio: of the two figures' best values, and the median of its value in each repetition.
void printRatio(const char* label, double ofBests, const Series& perRepetition, const char* target,
                bool met) {
  std::printf("  %-42s %8.3f %8.3f   %-9s %s\n", label, ofBests, perRepetition.median(), target,
              *target == '\0' ? ""
              : met           ? "met"
                              : "not met");
}

// A target: the ratio, then in words what it compares, and that a shared machine moves it.
void printTarget(const char* label, double ofBests, const Series& perRepetition, const char* target,
                 bool met, const char* words) {
  printRatio(label, ofBests, perRepetition, target, met);
  std::printf("      %s; other programs on the same processors move it\n", words);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == bench::kChildrenPeak)
    bench::reportChildrenPeak(argv[2], argv[3]);
  const std::string binary = argc > 1 ? argv[1] : QUOTRUN_BINARY;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("quotrun benchmark\n");
  std::printf("machine: %s\n", machine().c_str());
  std::printf("binary:  %s\n", binary.c_str());
  std::printf("measuring (%d repetitions in process, %d of the whole binary)...\n\n", kRepetitions,
              kRedirectedRepetitions);

  const Pinning pinning;
  const std::string stateBefore = machineState();
  Series limit, limitLoop, kernelPass, kernelRedirectedPass, hardwarePass, redirectedPass,
      softwarePass;
  Series redirected, redirectedFile, softwareRedirected, terminal, terminalFrames, terminalBytes;
  Series limitOverKernel, limitOverKernelRedirected, limitOverPass, softwareOverLimit,
      limitOverBinary, limitOverBinaryFile, limitOverTerminal, binaryOverKernel, limitOverLoop;
  Series kernelInstructions, hardwareInstructions, softwareInstructions;
  double kernelPasses = 0;
  double softwarePasses = 0;
  double terminalPasses = 0;
  long pipelinePeakKiB = 0;
  for (int r = 0; r < kRepetitions; ++r) {
    pinning.pin();
    const double l = bench::limitNanoseconds(kLimitIterations);
    const double loop = bench::limitLoopNanoseconds(kLimitIterations);
    const bench::PassRun kernel = bench::measurePasses(bench::Path::Kernel, kPassDuration);
    const bench::PassRun kernelRedirected =
        bench::measurePasses(bench::Path::Kernel, kPassDuration, bench::Input::Redirected);
    const bench::PassRun hw = bench::measurePasses(bench::Path::Hardware, kPassDuration);
    const bench::PassRun hwRedirected =
        bench::measurePasses(bench::Path::Hardware, kPassDuration, bench::Input::Redirected);
    const bench::PassRun sw = bench::measurePasses(bench::Path::Software, kPassDuration);
    pinning.release();
    limit.add(l);
    limitLoop.add(loop);
    limitOverLoop.add(l / loop);
    limitOverKernelRedirected.add(l / kernelRedirected.nanosecondsPerPass);
    kernelPass.add(kernel.nanosecondsPerPass);
    kernelRedirectedPass.add(kernelRedirected.nanosecondsPerPass);
    hardwarePass.add(hw.nanosecondsPerPass);
    redirectedPass.add(hwRedirected.nanosecondsPerPass);
    softwarePass.add(sw.nanosecondsPerPass);
    limitOverKernel.add(l / kernel.nanosecondsPerPass);
    limitOverPass.add(l / hw.nanosecondsPerPass);
    softwareOverLimit.add(sw.nanosecondsPerPass / l);
    kernelInstructions.add(kernel.instructionsPerPass);
    hardwareInstructions.add(hw.instructionsPerPass);
    softwareInstructions.add(sw.instructionsPerPass);
    kernelPasses = std::max(kernelPasses, kernel.passes);
    softwarePasses = std::max(softwarePasses, sw.passes);
    if (r < kRedirectedRepetitions) {
      const bench::RedirectedRun run = bench::redirectedRun(binary, kRedirectedBytes, false);
      redirected.add(run.nanosecondsPerPass);
      limitOverBinary.add(l / run.nanosecondsPerPass);
      binaryOverKernel.add(run.nanosecondsPerPass / kernel.nanosecondsPerPass);
      pipelinePeakKiB = std::max(pipelinePeakKiB, run.peakResidentKiB);
      const bench::RedirectedRun fromFile =
          bench::redirectedRun(binary, kRedirectedBytes, false, bench::Redirection::File);
      redirectedFile.add(fromFile.nanosecondsPerPass);
      limitOverBinaryFile.add(l / fromFile.nanosecondsPerPass);
    }
    if (r < kTerminalRepetitions) {
      const bench::TerminalRun run = bench::terminalRun(binary, kTerminalDuration);
      terminal.add(run.nanosecondsPerPass);
      limitOverTerminal.add(l / run.nanosecondsPerPass);
      terminalPasses = std::max(terminalPasses, run.passes);
      terminalFrames.add(run.framesPerSecond);
      terminalBytes.add(run.bytesPerSecond);
    }
  }
  for (int r = 0; r < 3; ++r) {
    softwareRedirected.add(
        bench::redirectedRun(binary, kSoftwareRedirectedBytes, true).nanosecondsPerPass);
  }
  Series operations[static_cast<int>(bench::SoftOperation::Count)];
  pinning.pin();
  for (int r = 0; r < kRepetitions; ++r) {
    for (int op = 0; op < static_cast<int>(bench::SoftOperation::Count); ++op) {
      operations[op].add(
          bench::softOperationNanoseconds(static_cast<bench::SoftOperation>(op), kOperationCalls));
    }
  }
  pinning.release();
  Series firstFrame, panel;
  long terminalPeakKiB = 0;
  int escapeEnds = 0;
  for (int r = 0; r < kStartRepetitions; ++r) {
    const bench::TerminalStart start = bench::terminalStart(binary);
    firstFrame.add(start.firstFrameMs);
    panel.add(start.panelMs);
    terminalPeakKiB = std::max(terminalPeakKiB, start.peakResidentKiB);
    escapeEnds += start.endedByEscape ? 1 : 0;
  }
  // The whole binary bounded by time, its passes from its report: on every CPU against the
  // single run as many times over, and quiet against plain redirected output (to a file).
  Series single, allCpus, quiet, scaling, quietOverPlain;
  int loops = 0;
  for (int r = 0; r < kBoundedRepetitions; ++r) {
    const double one = bench::boundedRun(binary, kBoundedSeconds, "").passesPerSecond;
    const bench::BoundedRun all = bench::boundedRun(binary, kBoundedSeconds, "--cpus=all");
    const double hushed = bench::boundedRun(binary, kBoundedSeconds, "--quiet").passesPerSecond;
    loops = all.loops;
    single.add(one);
    allCpus.add(all.passesPerSecond);
    quiet.add(hushed);
    scaling.add(all.passesPerSecond / (all.loops * one));
    quietOverPlain.add(hushed / one);
  }
  const long hardwarePeakKiB = bench::peakResidentKiB(binary, kMemoryRunBytes, false);
  const long softwarePeakKiB = bench::peakResidentKiB(binary, kMemoryRunBytes, true);

  std::printf("                                                                 best     median\n");
  printFigure("1 limit: fldl; fdivl; fmull; fstpl, 8 passes a loop", limit, "ns/pass");
  printFigure("  (the old limit: the same and a compare, a loop)", limitLoop, "ns/pass");
  printFigure("2 the program's pass, x87 kernel", kernelPass, "ns/pass");
  printFigure("  (the same, key poll on redirected input)", kernelRedirectedPass, "ns/pass");
  printFigure("3 the C++ loop (runPasses), hardware path", hardwarePass, "ns/pass");
  printFigure("  (the same, key poll on redirected input)", redirectedPass, "ns/pass");
  printFigure("4 the program's pass, software path", softwarePass, "ns/pass");
  printFigure("5 whole binary, redirected input from a pipe", redirected, "ns/pass");
  printFigure("  (the same, from a file)", redirectedFile, "ns/pass");
  printFigure("  (the same with NO87 set: software path)", softwareRedirected, "ns/pass");
  printFigure("6 whole binary on an 80x25 terminal", terminal, "ns/pass");
  std::printf(
      "    passes in a run of 2: %.0f, of 4: %.0f (a redraw every 25,000); of 5: %ld + 1; of 6: "
      "%.0f\n",
      kernelPasses, softwarePasses, kRedirectedBytes, terminalPasses);
  printFigure("    6's frames sent to the terminal (best: fewest)", terminalFrames, "frames/s");
  printFigure("    6's bytes sent to the terminal (best: fewest)", terminalBytes, "bytes/s");
  if (kernelInstructions.best() > 0) {
    std::printf("    instructions a pass (redraws included): 2: %.1f, 3: %.1f, 4: %.1f\n",
                kernelInstructions.median(), hardwareInstructions.median(),
                softwareInstructions.median());
  } else {
    std::printf("    instructions a pass: the processor's counter is not available here\n");
  }
  std::printf("  7 software path, one operation (independent calls):\n");
  for (int op = 0; op < static_cast<int>(bench::SoftOperation::Count); ++op) {
    const std::string label =
        std::string("    ") + bench::nameOf(static_cast<bench::SoftOperation>(op));
    printFigure(label.c_str(), operations[op], "ns");
  }
  std::printf("  8 start-up on an 80x25 terminal:\n");
  printFigure("    to the first frame", firstFrame, "ms");
  printFigure("    to the opening panel's title", panel, "ms");
  std::printf("    runs ended by ESC: %d of %d\n", escapeEnds, kStartRepetitions);
  std::printf(
      "    peak resident memory: redirected %ld KiB, NO87 %ld KiB, terminal %ld KiB"
      " (the shell pipeline of 5, with this benchmark's image it starts from: %ld KiB)\n",
      hardwarePeakKiB, softwarePeakKiB, terminalPeakKiB, pipelinePeakKiB);

  std::printf("  9 whole binary bounded by time, passes a second (larger is better):\n");
  std::printf("    single run %.3g, --cpus=all (%d loops) %.3g, --quiet %.3g\n\n", single.largest(),
              loops, allCpus.largest(), quiet.largest());
  std::printf("machine state before: %s\n", stateBefore.c_str());
  std::printf("machine state after:  %s\n\n", machineState().c_str());
  std::printf(
      "  ratios of times               of the best figures, median of the repetitions' ratios\n");
  std::printf("                                                    best   median   target\n");
  printRatio("1/1' limit : the old limit loop", limit.best() / limitLoop.best(), limitOverLoop, "",
             true);
  printTarget("1/2 limit : x87 kernel", limit.best() / kernelPass.best(), limitOverKernel,
              ">= 0.92", limitOverKernel.median() >= 0.92,
              "the divider's limit over the program's pass on the x87 kernel, keys typed");
  printTarget("1/2' limit : x87 kernel, redirected", limit.best() / kernelRedirectedPass.best(),
              limitOverKernelRedirected, ">= 0.90", limitOverKernelRedirected.median() >= 0.90,
              "the same with the key poll on redirected input");
  printRatio("1/3 limit : C++ loop on the x87", limit.best() / hardwarePass.best(), limitOverPass,
             "", true);
  printTarget("4/1 software pass : limit", softwarePass.best() / limit.best(), softwareOverLimit,
              "<= 5", softwareOverLimit.median() <= 5,
              "the program's pass on the software path over the divider's limit");
  printTarget("1/5 limit : whole binary, from a pipe", limit.best() / redirected.best(),
              limitOverBinary, ">= 0.85", limitOverBinary.median() >= 0.85,
              "the divider's limit over the whole binary's pass, its input from head by a pipe");
  printTarget("1/5' limit : whole binary, from a file", limit.best() / redirectedFile.best(),
              limitOverBinaryFile, ">= 0.85", limitOverBinaryFile.median() >= 0.85,
              "the same with its input from a file");
  printTarget("1/6 limit : whole binary, on a terminal", limit.best() / terminal.best(),
              limitOverTerminal, ">= 0.90", limitOverTerminal.median() >= 0.90,
              "the divider's limit over the whole binary's pass on an 80x25 terminal");
  printRatio("5/2 whole binary, redirected : kernel", redirected.best() / kernelPass.best(),
             binaryOverKernel, "", true);
  char everyCpu[64];
  std::snprintf(everyCpu, sizeof everyCpu, "--cpus=all : %d x single run, a CPU", loops);
  printTarget(everyCpu, allCpus.largest() / (loops * single.largest()), scaling, ">= 0.90",
              scaling.median() >= 0.90,
              "the whole binary's passes a second on every CPU over as many single runs, each "
              "bounded by --duration; CPUs that share a core, or that other programs use, hold "
              "it down");
  printRatio("--quiet : plain, redirected to a file", quiet.largest() / single.largest(),
             quietOverPlain, "", true);
  std::printf("      passes a second with no refresh panels written over those of the plain run\n");
  const long peakKiB = std::max({hardwarePeakKiB, softwarePeakKiB, terminalPeakKiB});
  std::printf("  %-42s %8.2f %8.2f   %-9s %s\n", "start-up to the first frame (ms)",
              firstFrame.best(), firstFrame.median(), "< 20 ms",
              firstFrame.median() < 20 ? "met" : "not met");
  std::printf("      from the start to the first frame on a terminal; a busy machine moves it\n");
  std::printf("  %-42s %8.2f %8s   %-9s %s\n", "peak resident memory (MiB)",
              static_cast<double>(peakKiB) / 1024, "", "< 8 MiB",
              peakKiB < 8 * 1024 ? "met" : "not met");
  std::printf("      the largest of the runs' own peak memory\n");
  std::printf(
      "  (a target counts as met by the median; targets are information, not a test: the\n"
      "  benchmark ends with status 0 whatever it finds)\n");
  return 0;
}
