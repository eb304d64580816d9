// What /proc tells about a running process: its resident memory and how often
// each of its threads was switched out (each switch out of a sleeping thread
// is one wake-up later).
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pemra::bench {

// A "Name: value" field of a status file, or -1.
inline long statusField(const std::string& statusPath, const std::string& field) {
  std::ifstream in(statusPath);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

inline double rssMb(pid_t pid) {
  long kb = statusField("/proc/" + std::to_string(pid) + "/status", "VmRSS");
  return kb < 0 ? -1 : kb / 1024.0;
}

// Resident memory that belongs to no file (heap, stacks): the program's own.
inline double anonMb(pid_t pid) {
  long kb = statusField("/proc/" + std::to_string(pid) + "/status", "RssAnon");
  return kb < 0 ? -1 : kb / 1024.0;
}

// Resident memory with each page shared by n processes counted as 1/n.
inline double pssMb(pid_t pid) {
  long kb = statusField("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss");
  return kb < 0 ? -1 : kb / 1024.0;
}

struct ThreadSwitches {
  std::string name;
  long switches = 0;  // voluntary and involuntary
};

// Every thread of the process now, by thread id.
inline std::map<pid_t, ThreadSwitches> threadSwitches(pid_t pid) {
  std::map<pid_t, ThreadSwitches> out;
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(base.c_str());
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = base + "/" + e->d_name;
    long v = statusField(task + "/status", "voluntary_ctxt_switches");
    long n = statusField(task + "/status", "nonvoluntary_ctxt_switches");
    if (v < 0 || n < 0) continue;  // ended while we looked
    std::ifstream comm(task + "/comm");
    std::string name;
    std::getline(comm, name);
    out[static_cast<pid_t>(std::stol(e->d_name))] = {name, v + n};
  }
  closedir(dir);
  return out;
}

}  // namespace pemra::bench

namespace pemra::bench {

struct MappingUse {
  std::string name;
  long residentKb = 0;
  long anonymousKb = 0;  // pages of no file, or copied from the file on a write
  int mappings = 0;
};

// Resident memory by mapped file ("[anon]" for memory of no file), largest first.
inline std::vector<MappingUse> residentByMapping(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, MappingUse> use;
  std::string line, name = "[anon]";
  while (std::getline(in, line)) {
    if (line.rfind("Rss:", 0) == 0) {
      use[name].residentKb += std::stol(line.substr(4));
    } else if (line.rfind("Anonymous:", 0) == 0) {
      use[name].anonymousKb += std::stol(line.substr(10));
    } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
               line.find('-') < line.find(' ')) {
      std::istringstream fields(line);
      std::string range, perms, offset, dev, inode;
      fields >> range >> perms >> offset >> dev >> inode;
      // A mapping of no file has no name; getline at the end leaves the last one.
      name.clear();
      std::getline(fields >> std::ws, name);
      if (name.empty()) name = "[anon]";
      ++use[name].mappings;
    }
  }
  std::vector<MappingUse> out;
  for (auto& [n, u] : use) {
    out.push_back(u);
    out.back().name = n;
  }
  std::sort(out.begin(), out.end(),
            [](const MappingUse& a, const MappingUse& b) { return a.residentKb > b.residentKb; });
  return out;
}

}  // namespace pemra::bench
