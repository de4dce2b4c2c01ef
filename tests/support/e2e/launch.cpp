#include "support/e2e/launch.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace e2e {

std::vector<std::string> programEnvironment(const EnvironmentChanges& changes) {
  std::map<std::string, std::string> variables{
      {"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"},       {"LC_ALL", "C.UTF-8"},
      {"TZ", kTimeZone},          {"PATH", "/usr/bin:/bin"}, {"HOME", "/tmp"},
  };
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) variables[name] = value;
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

Launch::Launch(const std::string& program, const std::vector<std::string>& arguments,
               const EnvironmentChanges& environment) {
  strings_.push_back(program);
  strings_.insert(strings_.end(), arguments.begin(), arguments.end());
  const std::size_t argumentCount = strings_.size();
  for (std::string& entry : programEnvironment(environment)) strings_.push_back(std::move(entry));
  // The strings stay where they are from here on.
  for (std::size_t i = 0; i < strings_.size(); ++i) {
    (i < argumentCount ? argv_ : envp_).push_back(strings_[i].data());
  }
  argv_.push_back(nullptr);
  envp_.push_back(nullptr);
}

void Launch::exec() const {
  execve(argv_[0], argv_.data(), envp_.data());
  _exit(127);
}

void resetSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
  }
}

ExitStatus ExitStatus::ofWaitStatus(int status) {
  return WIFSIGNALED(status) ? killedBy(WTERMSIG(status)) : exited(WEXITSTATUS(status));
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& s) {
  if (s.signalled)
    return out << "killed by signal " << s.value << " (" << strsignal(s.value) << ")";
  return out << "exit status " << s.value;
}

}  // namespace e2e
