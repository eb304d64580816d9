// Runs the registered benchmarks quietly and keeps each one's time per
// iteration, so a program can print ratios of two runs as figures:
// "FIGURE VALUE UNIT", one per line.
#pragma once

#include <map>
#include <string>

namespace pemra::bench {

// Runs every registered benchmark; returns the real time per iteration in
// nanoseconds by benchmark name.
std::map<std::string, double> runAll(int argc, char** argv);

void printFigure(const std::string& name, double value, const std::string& unit);

// Ends the program with a message when a fast path and its reference disagree.
[[noreturn]] void fail(const std::string& why);

}  // namespace pemra::bench
