// quotrun_bench: the test loop against the divider's own limit, measured side by side in one
// run. Absolute times on a shared machine are noisy; the ratios of one run are what count.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "child_runs.h"
#include "in_process.h"
#include "measure.h"

namespace {

using bench::Series;

constexpr int kRepetitions = 7;            // of every in-process figure
constexpr int kRedirectedRepetitions = 5;  // of the whole binary on redirected input
constexpr int kStartRepetitions = 10;      // of the start-up on a terminal
constexpr long kLimitIterations = 20'000'000;
constexpr std::chrono::milliseconds kPassDuration{150};  // a few million passes, 100+ redraws
constexpr long kOperationCalls = 5'000'000;
constexpr long kRedirectedBytes = 100'000'000;
constexpr long kSoftwareRedirectedBytes = 20'000'000;
constexpr long kMemoryRunBytes = 20'000'000;

// The processor's name and the number of processors, from /proc/cpuinfo and the scheduler.
std::string machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  std::string model = "unknown processor";
  std::string cores;
  int processors = 0;
  while (std::getline(cpuinfo, line)) {
    const auto value = [&line] {
      const auto colon = line.find(':');
      return colon == std::string::npos ? std::string() : line.substr(std::min(colon + 2, line.size()));
    };
    if (line.starts_with("processor")) ++processors;
    if (line.starts_with("model name") && processors == 1) model = value();
    if (line.starts_with("cpu cores") && cores.empty()) cores = value();
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : processors;
  std::string text = model + ", " + std::to_string(processors) + " logical processors";
  if (!cores.empty()) text += " (" + cores + " cores a package)";
  text += ", " + std::to_string(usable) + " usable here";
  return text;
}

void printFigure(const char* label, const Series& s, const char* unit) {
  std::printf("  %-54s %10.2f %10.2f  %s\n", label, s.best(), s.median(), unit);
}

// A ratio of two figures' times, from their best and their median values.
struct Ratio {
  double best;
  double median;
};
Ratio ratioOf(const Series& numerator, const Series& denominator) {
  return {numerator.best() / denominator.best(), numerator.median() / denominator.median()};
}

void printRatio(const char* label, Ratio r, const char* target, bool met) {
  std::printf("  %-40s %8.3f %8.3f   %-22s %s\n", label, r.best, r.median, target, met ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : QUOTRUN_BINARY;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("quotrun benchmark\n");
  std::printf("machine: %s\n", machine().c_str());
  std::printf("binary:  %s\n", binary.c_str());
  std::printf("measuring (%d repetitions in-process, %d of the whole binary)...\n\n", kRepetitions,
              kRedirectedRepetitions);

  Series limit, hardwarePass, softwarePass, redirected, softwareRedirected;
  double hardwarePasses = 0;
  double softwarePasses = 0;
  long pipelinePeakKiB = 0;
  for (int r = 0; r < kRepetitions; ++r) {
    limit.add(bench::limitNanoseconds(kLimitIterations));
    const bench::PassRun hw = bench::measurePasses(bench::Path::Hardware, kPassDuration);
    hardwarePass.add(hw.nanosecondsPerPass);
    hardwarePasses = std::max(hardwarePasses, hw.passes);
    const bench::PassRun sw = bench::measurePasses(bench::Path::Software, kPassDuration);
    softwarePass.add(sw.nanosecondsPerPass);
    softwarePasses = std::max(softwarePasses, sw.passes);
    if (r < kRedirectedRepetitions) {
      const bench::RedirectedRun run = bench::redirectedRun(binary, kRedirectedBytes, false);
      redirected.add(run.nanosecondsPerPass);
      pipelinePeakKiB = std::max(pipelinePeakKiB, run.peakResidentKiB);
    }
  }
  for (int r = 0; r < 3; ++r) {
    softwareRedirected.add(bench::redirectedRun(binary, kSoftwareRedirectedBytes, true).nanosecondsPerPass);
  }
  Series operations[static_cast<int>(bench::SoftOperation::Count)];
  for (int r = 0; r < kRepetitions; ++r) {
    for (int op = 0; op < static_cast<int>(bench::SoftOperation::Count); ++op) {
      operations[op].add(bench::softOperationNanoseconds(static_cast<bench::SoftOperation>(op), kOperationCalls));
    }
  }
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
  const long hardwarePeakKiB = bench::peakResidentKiB(binary, kMemoryRunBytes, false);
  const long softwarePeakKiB = bench::peakResidentKiB(binary, kMemoryRunBytes, true);

  std::printf("                                                               best     median\n");
  printFigure("1 limit: fldl; fdivl; fmull; fstpl; compare", limit, "ns");
  printFigure("2 the program's pass, hardware path", hardwarePass, "ns/pass");
  printFigure("3 the program's pass, software path", softwarePass, "ns/pass");
  printFigure("4 whole binary, redirected input", redirected, "ns/pass");
  printFigure("  (the same with NO87 set: software path)", softwareRedirected, "ns/pass");
  std::printf("    passes a run of 2: %.0f; of 3: %.0f (a redraw every 25,000); 4: %ld bytes + 1\n",
              hardwarePasses, softwarePasses, kRedirectedBytes);
  std::printf("  5 software path, one operation:\n");
  for (int op = 0; op < static_cast<int>(bench::SoftOperation::Count); ++op) {
    const std::string label = std::string("    ") + bench::nameOf(static_cast<bench::SoftOperation>(op));
    printFigure(label.c_str(), operations[op], "ns");
  }
  std::printf("  6 start-up on an 80x25 terminal:\n");
  printFigure("    to the first frame", firstFrame, "ms");
  printFigure("    to the opening panel's title", panel, "ms");
  std::printf("    runs ended by ESC: %d of %d\n", escapeEnds, kStartRepetitions);
  std::printf("    peak resident memory: redirected %ld KiB, NO87 %ld KiB, terminal %ld KiB"
              " (the shell pipeline of 4: %ld KiB)\n\n",
              hardwarePeakKiB, softwarePeakKiB, terminalPeakKiB, pipelinePeakKiB);

  const Ratio r12 = ratioOf(limit, hardwarePass);
  const Ratio r13 = ratioOf(limit, softwarePass);
  const Ratio r14 = ratioOf(limit, redirected);
  const Ratio r42 = ratioOf(redirected, hardwarePass);
  std::printf("  ratios of times (from the best and from the median)      best   median   target\n");
  printRatio("1/2 limit : hardware pass", r12, ">= 0.5", r12.median >= 0.5);
  printRatio("1/3 limit : software pass", r13, ">= 1/12 = 0.083", r13.median >= 1.0 / 12);
  printRatio("1/4 limit : whole binary, redirected", r14, "", true);
  printRatio("4/2 redirected : hardware pass", r42, "<= 1.10", r42.median <= 1.10);
  std::printf("  %-40s %8.1f %8.1f   limits a software pass\n", "3/1", 1 / r13.best, 1 / r13.median);
  const long peakKiB = std::max({hardwarePeakKiB, softwarePeakKiB, terminalPeakKiB});
  std::printf("  %-40s %8.2f %8.2f   %-22s %s\n", "start-up to the first frame (ms)", firstFrame.best(),
              firstFrame.median(), "< 20 ms", firstFrame.median() < 20 ? "met" : "NOT MET");
  std::printf("  %-40s %8.2f %8s   %-22s %s\n", "peak resident memory (MiB)", static_cast<double>(peakKiB) / 1024,
              "", "< 8 MiB", peakKiB < 8 * 1024 ? "met" : "NOT MET");
  return 0;
}
