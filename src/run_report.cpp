#include "run_report.h"

#include <string.h>

#include <cinttypes>
#include <cstdio>

namespace {

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7F) {  // control and non-ASCII bytes, as code points of Latin-1
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string number(double value, int precision = 17) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", precision, value);
  return text;
}

std::string number(std::uint64_t value) { return std::to_string(value); }

std::string cpuOf(int cpu) { return cpu < 0 ? "null" : std::to_string(cpu); }

std::string signalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation ? std::string("SIG") + abbreviation : std::to_string(signal);
}

}  // namespace

const char* resultName(console::Ending ending) {
  switch (ending) {
    case console::Ending::Correct: return "correct";
    case console::Ending::Wrong: return "wrong";
    case console::Ending::Cancelled: return "cancelled";
    case console::Ending::EndOfInput: return "end-of-input";
    case console::Ending::Break: return "break";
    case console::Ending::Error: return "error";
    case console::Ending::Signal: return "signal";
  }
  return "error";
}

std::string reportJson(const RunReport& r) {
  std::uint64_t passes = 0;
  for (const LoopPasses& loop : r.loops) passes += loop.passes;
  std::string json = "{\"result\":" + jsonString(resultName(r.end.ending));
  json += ",\"passes\":" + number(passes);
  json += ",\"seconds\":" + number(r.seconds, 9);
  // Twelve digits: a rate of every CPU of a large machine (10^10 and more) still without exponent.
  json += ",\"passes_per_second\":" +
          number(r.seconds > 0 ? static_cast<double>(passes) / r.seconds : 0.0, 12);
  json += ",\"arithmetic\":" + jsonString(r.arithmetic);
  json += ",\"processors\":[";
  for (std::size_t i = 0; i < r.loops.size(); ++i) {
    if (i > 0) json += ",";
    json += "{\"cpu\":" + cpuOf(r.loops[i].cpu) + ",\"passes\":" + number(r.loops[i].passes) + "}";
  }
  json += "]";
  if (r.wrong) {
    const WrongProduct& w = *r.wrong;
    char quotient[24];
    std::snprintf(quotient, sizeof quotient, "%04x%016" PRIx64, w.quotient.signExponent,
                  w.quotient.significand);
    json += ",\"wrong\":{\"cpu\":" + cpuOf(w.cpu) + ",\"pass\":" + number(w.pass) +
            ",\"dividend\":" + number(w.dividend) + ",\"divisor\":" + number(w.divisor) +
            ",\"product\":" + number(w.product) + ",\"quotient\":" + jsonString(quotient) + "}";
  }
  if (r.end.ending == console::Ending::Error) {
    json += ",\"error\":{\"code\":" + std::to_string(r.end.errorCode) +
            ",\"message\":" + jsonString(r.end.errorMessage) + "}";
  }
  if (r.end.signal != 0) json += ",\"signal\":" + jsonString(signalName(r.end.signal));
  return json + "}\n";
}
