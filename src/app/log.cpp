#include "app/log.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "context/version.h"
#include "platform/file.h"

namespace pemra {
namespace {

struct LogState {
  std::mutex mu;
  platform::File file;
  std::string path;
  const platform::Clock* clock = nullptr;
};

LogState& state() {
  static LogState* s = new LogState;  // never destroyed: tasks may log during exit
  return *s;
}

std::string header(const platform::Clock* clock) {
  if (!clock) return {};
  platform::LocalTime t = clock->local(clock->now());
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

}  // namespace

void initLog(const std::string& folder, const platform::Clock& clock) {
  platform::makeFolders(folder);
  std::string current = platform::joinPath(folder, "app.log");
  std::string older = platform::joinPath(folder, "app.log.1");
  if (auto size = platform::fileSize(current); size && *size > kLogRotateAbove) {
    platform::removeFile(older);
    platform::renameFile(current, older);
  }
  bool existed = platform::fileKind(current) != platform::FileKind::missing;
  platform::File file = platform::openFile(current, "ab");
  // Unbuffered, so each entry reaches the file in one write.
  if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
  if (file && !existed) {
    platform::keepToOwner(current);
  }
  {
    LogState& s = state();
    std::lock_guard lk(s.mu);
    if (file) {
      s.file = std::move(file);
      s.path = current;
    }
    s.clock = &clock;
  }
  logf("==== 启动 v%s (%s) ====", appVersion, buildDate);
}

void logWrite(std::string_view message) {
  LogState& s = state();
  const platform::Clock* clock;
  {
    std::lock_guard lk(s.mu);
    clock = s.clock;
  }
  std::string entry = header(clock);
  entry.append(message);
  if (entry.empty() || entry.back() != '\n') entry += '\n';
  std::lock_guard lk(s.mu);
  if (s.file) {
    std::fwrite(entry.data(), 1, entry.size(), s.file.get());
    std::fflush(s.file.get());
    // A failed write (a full disk) is not reported, but must not stop every
    // later entry once there is room again.
    std::clearerr(s.file.get());
  } else {
    std::fwrite(entry.data(), 1, entry.size(), stderr);
  }
}

std::string logFilePath() {
  std::lock_guard lk(state().mu);
  return state().path;
}

void resetLogForTests() {
  LogState& s = state();
  std::lock_guard lk(s.mu);
  s.file.reset();
  s.path.clear();
  s.clock = nullptr;
}

}  // namespace pemra
