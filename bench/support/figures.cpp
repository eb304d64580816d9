#include "support/figures.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace pemra::bench {

bool Target::met(double value) const {
  switch (kind) {
    case Kind::AtLeast:
      return value >= bound;
    case Kind::AtMost:
      return value <= bound;
    case Kind::Below:
      return value < bound;
    default:
      return true;
  }
}

namespace {
bool missed = false;
}  // namespace

void printFigure(const std::string& name, double value, const std::string& unit,
                 const Target& target) {
  std::string bound;
  char num[32];
  std::snprintf(num, sizeof num, "%g", target.bound);
  switch (target.kind) {
    case Target::Kind::AtLeast:
      bound = std::string(">= ") + num;
      break;
    case Target::Kind::AtMost:
      bound = std::string("<= ") + num;
      break;
    case Target::Kind::Below:
      bound = std::string("< ") + num;
      break;
    default:
      break;
  }
  std::string verdict;
  if (target.kind == Target::Kind::None) {
    verdict = target.note.empty() ? "none, reported only" : "none, " + target.note;
  } else {
    const bool ok = target.met(value);
    if (!ok) missed = true;
    verdict = bound + " " + unit + (ok ? ", met" : ", MISSED");
  }
  std::printf("%s %.1f %s [target: %s]\n", name.c_str(), value, unit.c_str(), verdict.c_str());
  std::fflush(stdout);
}

int exitStatus() { return missed ? 1 : 0; }

void fail(const std::string& why) {
  std::fprintf(stderr, "benchmark check failed: %s\n", why.c_str());
  std::exit(1);
}

}  // namespace pemra::bench
