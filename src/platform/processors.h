// The logical CPUs: which are online, which the process may run on, and pinning a thread to one.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The CPUs that are online (/sys/devices/system/cpu/online), ascending; empty when unknown.
std::vector<int> onlineCpus();
// The CPUs of the process's affinity mask (sched_getaffinity), ascending.
std::vector<int> allowedCpus();
// Pins the calling thread to `cpu` alone; an empty text, or why it could not.
std::string pinCallingThread(int cpu);
// The CPU the calling thread last ran on, or -1.
int currentCpu();

}  // namespace platform
