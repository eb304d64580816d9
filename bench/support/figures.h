// Runs the registered benchmarks quietly and keeps each one's time per
// iteration, so a program can print ratios of two runs as figures:
// "FIGURE VALUE UNIT [target: ...]", one per line. A figure with a hard bound
// says whether it was met; a program that missed one ends with exitStatus() 1.
#pragma once

#include <map>
#include <string>

namespace pemra::bench {

// Runs every registered benchmark (support/run_all.cpp, which links the
// benchmark library); returns the real time per iteration in
// nanoseconds by benchmark name.
std::map<std::string, double> runAll(int argc, char** argv);

// The bound a figure is held to. Without a bound the figure is reported only,
// and the text says why (or what it is compared with).
struct Target {
  enum class Kind { None, AtLeast, AtMost, Below };
  Kind kind = Kind::None;
  double bound = 0;
  std::string note;

  static Target none(std::string note = "") { return {Kind::None, 0, std::move(note)}; }
  static Target atLeast(double b) { return {Kind::AtLeast, b, ""}; }
  static Target atMost(double b) { return {Kind::AtMost, b, ""}; }
  static Target below(double b) { return {Kind::Below, b, ""}; }
  bool met(double value) const;
};

void printFigure(const std::string& name, double value, const std::string& unit,
                 const Target& target = Target::none());

// 0 when every hard bound printed so far was met, else 1.
int exitStatus();

// Ends the program with a message when a fast path and its reference disagree.
[[noreturn]] void fail(const std::string& why);

}  // namespace pemra::bench
