// The process's peak resident memory, reset before each side a benchmark measures (Linux 4.0 on).
#pragma once
#include <fstream>
#include <string>

namespace bench_rss {

// Sets the peak back to the memory resident now.
inline void reset_peak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

// The peak since the last reset, in MiB.
inline double peak_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

}  // namespace bench_rss
