#include "support/e2e/processor_wait.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace e2e {

ProcessorWait::ProcessorWait(pid_t program) : program_(program) { sample(); }

void ProcessorWait::read(const char* path, long long key) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return;
  unsigned long long onProcessor = 0, waiting = 0;
  const bool ok = std::fscanf(file, "%llu %llu", &onProcessor, &waiting) == 2;
  std::fclose(file);
  if (!ok) return;
  Waited& w = threads_[key];
  if (w.first < 0) w.first = static_cast<long long>(waiting);
  w.last = static_cast<long long>(waiting);
}

void ProcessorWait::sample() {
  const std::string tasks = "/proc/" + std::to_string(program_) + "/task";
  if (DIR* dir = ::opendir(tasks.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      read((tasks + "/" + entry->d_name + "/schedstat").c_str(), std::atoll(entry->d_name));
    }
    ::closedir(dir);
  }
  read("/proc/thread-self/schedstat", -1);
}

std::chrono::milliseconds ProcessorWait::longest() const {
  long long most = 0;
  for (const auto& [id, w] : threads_) most = std::max(most, w.last - w.first);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(most));
}

std::chrono::milliseconds ownTimeSince(std::chrono::steady_clock::time_point since,
                                       const ProcessorWait& wait) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since) -
         wait.longest();
}

}  // namespace e2e
