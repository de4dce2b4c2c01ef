#include "platform/processors.h"

#include <sched.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {

std::vector<int> onlineCpus() {
  // A list as "0-3,8,10-11".
  std::ifstream file("/sys/devices/system/cpu/online");
  std::string list;
  std::vector<int> cpus;
  if (!std::getline(file, list)) return cpus;
  std::istringstream ranges(list);
  for (std::string range; std::getline(ranges, range, ',');) {
    int first = 0, last = 0;
    char dash = 0;
    std::istringstream r(range);
    if (!(r >> first)) continue;
    last = first;
    if (r >> dash && dash == '-') r >> last;
    for (int cpu = first; cpu <= last; ++cpu) cpus.push_back(cpu);
  }
  return cpus;
}

std::vector<int> allowedCpus() {
  std::vector<int> cpus;
  // The mask grows until it holds every CPU the kernel knows of.
  for (int size = CPU_SETSIZE; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) return cpus;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    if (sched_getaffinity(0, bytes, set) == 0) {
      for (int cpu = 0; cpu < size; ++cpu)
        if (CPU_ISSET_S(cpu, bytes, set)) cpus.push_back(cpu);
      CPU_FREE(set);
      return cpus;
    }
    CPU_FREE(set);
    if (errno != EINVAL) return cpus;
  }
  return cpus;
}

std::string pinCallingThread(int cpu) {
  const int size = cpu + 1;
  cpu_set_t* set = CPU_ALLOC(size);
  if (set == nullptr) return std::strerror(ENOMEM);
  const std::size_t bytes = CPU_ALLOC_SIZE(size);
  CPU_ZERO_S(bytes, set);
  CPU_SET_S(cpu, bytes, set);
  const int result = sched_setaffinity(0, bytes, set);  // 0: the calling thread
  const int error = errno;
  CPU_FREE(set);
  return result == 0 ? std::string() : std::string(std::strerror(error));
}

int currentCpu() { return sched_getcpu(); }

}  // namespace platform
