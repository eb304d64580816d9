// The whole program on a display (scripts/bench gives it a virtual one):
// - app.start_ms: the real pemra of this build, started without a token, from
//   exec until its log says the tray icon was made (the first tray call);
//   the median of three cold starts, each in fresh folders;
// - app.rss_mb.after_start.no_token, app.idle_wakeups_per_min.no_token: that
//   same program afterwards;
// - app.rss_mb.after_start / after_10_checks / after_100_checks and
//   app.idle_wakeups_per_min: this program in its --app role, which is the
//   real program's start sequence over the real Linux back end with one
//   change, the portal base pointed at a portal simulator started here. A
//   thread of its own runs the poller's cycle (pending items, notices, news)
//   100 times back to back once the start-up checks are done, since the real
//   interval cannot go below a few seconds; every reply brings one new item,
//   so each check also pops the panel up and redraws the menu and the badge.
//   Idle is measured afterwards, between two polls.
// - app.floor.*, app.rss_ratio.after_start, app.anon_ratio.after_start: the
//   floor program (bench/floor: a tray icon with a menu and one window with a
//   line of Chinese text, on the same toolkit), started first on the same
//   display, and the --app program after its start-up checks over it;
// - app.threads.no_token, app.threads: the threads of each program.
// Wake-ups are the context switches of every thread of the process over the
// window, read from /proc/<pid>/task/*/status; nothing is subtracted.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "context/app.h"
#include "platform/platform.h"
#include "reminder/notices.h"
#include "reminder/refresh.h"
#include "support/child_process.h"
#include "support/figures.h"
#include "support/portal_simulator.h"
#include "support/proc_stats.h"

extern char** environ;

namespace pemra {
namespace {

namespace fs = std::filesystem;
using bench::readAll;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr int kChecks = 100;
constexpr int kStarts = 3;
constexpr auto kIdleWindow = 20s;
constexpr auto kSettle = 2s;
// Far longer than the bench, so the idle window lies between two polls.
constexpr int kPollSeconds = 3600;
constexpr const char* kTrayMarker = "托盘图标";
constexpr const char* kNoDisplay = "没有桌面显示";
constexpr const char* kNoWindows = "没有可用的 X 显示";

// A failed run: thrown, so that the programs started here are ended on the way out.
struct RunFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void failRun(const std::string& why) { throw RunFailed(why); }

void writeAll(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// ---- the --app role: the program itself, plus a thread that runs checks

void report(const std::string& path, const std::string& line) {
  std::ofstream(path, std::ios::app) << line << "\n";
}

double selfRssMb() { return bench::rssMb(getpid()); }

void driveChecks(App& app, std::string reportPath) {
  // The start-up check has finished when the last-check line has left its first text.
  bool started = false;
  for (int i = 0; i < 600 && !started; ++i) {
    {
      std::lock_guard lk(app.stateMu);
      started = !app.engine.refreshing && app.engine.lastCheck != "还没检查";
    }
    if (!started) std::this_thread::sleep_for(50ms);
  }
  if (!started) {
    report(reportPath, "error the start-up check did not finish within 30 s");
    return;
  }
  std::this_thread::sleep_for(kSettle);  // the notice and news start-up checks
  report(reportPath, "after_start " + std::to_string(selfRssMb()));
  report(reportPath, "after_start_anon " + std::to_string(bench::anonMb(getpid())));
  for (int i = 1; i <= kChecks; ++i) {
    refresh(app, false);
    refreshNotices(app, false);
    refreshNews(app);
    if (i == 10) report(reportPath, "after_10 " + std::to_string(selfRssMb()));
  }
  report(reportPath, "after_100 " + std::to_string(selfRssMb()));
  report(reportPath, "after_100_anon " + std::to_string(bench::anonMb(getpid())));
  report(reportPath, "after_100_pss " + std::to_string(bench::pssMb(getpid())));
  std::size_t items;
  std::string last;
  {
    std::lock_guard lk(app.stateMu);
    items = app.engine.pendingList.size();
    last = app.engine.lastCheck;
  }
  report(reportPath, items ? "done" : "error no items after the checks (" + last + ")");
}

int runApp() {
  auto os = platform::makeNativePlatform();
  {
    App app(*os);
    const char* base = std::getenv("PEMRA_BENCH_PORTAL");
    const char* reportPath = std::getenv("PEMRA_BENCH_REPORT");
    if (!base || !reportPath) return 2;
    app.links.portalBase = base;
    std::thread(driveChecks, std::ref(app), std::string(reportPath)).detach();
    runMain(app, os->system->commandLine());
  }
  os->system->exitNow(0);
  return 0;
}

// ---- the driver

// Our environment without what locates a user's files or session, plus the
// given folders: the program under test sees only its own.
std::vector<std::string> childEnv(const fs::path& dir, const std::vector<std::string>& extra) {
  const std::vector<std::string> dropped = {
      "APPDATA=", "LOCALAPPDATA=", "HOME=", "XDG_", "DBUS_SESSION_BUS_ADDRESS=",
      "PATH=",    "PEMRA_BENCH_"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (std::none_of(dropped.begin(), dropped.end(),
                     [&](const std::string& d) { return v.rfind(d, 0) == 0; }))
      env.push_back(v);
  }
  const char* path = std::getenv("PATH");
  // Without a token the program opens the settings page; the stand-in opener
  // keeps a browser out of the measurement.
  env.push_back("PATH=" + (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
  env.push_back("APPDATA=" + (dir / "appdata").string());
  env.push_back("LOCALAPPDATA=" + (dir / "localappdata").string());
  env.push_back("HOME=" + (dir / "home").string());
  env.push_back("XDG_CONFIG_HOME=" + (dir / "home/.config").string());
  env.push_back("XDG_DATA_HOME=" + (dir / "home/.local/share").string());
  env.push_back("XDG_CACHE_HOME=" + (dir / "home/.cache").string());
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

void prepareFolders(const fs::path& dir, const std::string& config) {
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "bin");
  writeAll(dir / "bin/xdg-open", "#!/bin/sh\nexit 0\n");
  fs::permissions(dir / "bin/xdg-open", fs::perms::owner_all);
  if (!config.empty()) writeAll(dir / "appdata/RavoApprovalTray/config.json", config);
}

fs::path logOf(const fs::path& dir) { return dir / "appdata/RavoApprovalTray/app.log"; }

// The last lines of the program's log, for a failure's message.
std::string logTail(const fs::path& dir) {
  std::string log = readAll(logOf(dir));
  std::size_t at = log.size();
  for (int lines = 0; lines < 15 && at > 0; ++lines) at = log.rfind('\n', at - 1);
  return "the log ends:\n" + log.substr(at == std::string::npos ? 0 : at);
}

// Milliseconds from the start until the log holds the marker.
double waitForTray(bench::ChildProcess& p, const fs::path& dir, Steady::time_point t0) {
  while (Steady::now() - t0 < 30s) {
    std::string log = readAll(logOf(dir));
    if (log.find(kTrayMarker) != std::string::npos) {
      if (log.find(kNoDisplay) != std::string::npos)
        failRun("the program found no display (run it through scripts/bench)");
      return std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
    }
    if (!p.running()) failRun("the program ended before its tray was up; " + logTail(dir));
    std::this_thread::sleep_for(1ms);
  }
  failRun("no tray within 30 s; " + logTail(dir));
}

// Context switches of all threads over the window, per minute; the threads
// that switched are listed on stderr.
double idleWakeupsPerMin(pid_t pid, const std::string& what) {
  auto before = bench::threadSwitches(pid);
  std::this_thread::sleep_for(kIdleWindow);
  auto after = bench::threadSwitches(pid);
  long total = 0;
  for (const auto& [tid, t] : after) {
    auto it = before.find(tid);
    long d = t.switches - (it == before.end() ? 0 : it->second.switches);
    total += d;
    if (d > 0)
      std::fprintf(stderr, "%s: thread %d (%s) woke %ld times\n", what.c_str(), tid, t.name.c_str(),
                   d);
  }
  for (const auto& [tid, t] : before)
    if (!after.count(tid))
      std::fprintf(stderr, "%s: thread %d (%s) ended in the window\n", what.c_str(), tid,
                   t.name.c_str());
  const double seconds = std::chrono::duration<double>(kIdleWindow).count();
  return total * 60.0 / seconds;
}

// Every reply one item newer than the one before: each check finds one new
// item and loses the oldest, as a busy day would.
nlohmann::json pendingScript() {
  nlohmann::json replies = nlohmann::json::array();
  for (int k = 0; k < kChecks + 20; ++k) {
    nlohmann::json items = nlohmann::json::array();
    for (int i = k; i < k + 8; ++i)
      items.push_back({{"sn", "SN" + std::to_string(500000 + i)},
                       {"source", i % 2 ? "oa" : ""},
                       {"sourceName", i % 2 ? "协同办公" : "网上办事大厅"},
                       {"title", "关于第" + std::to_string(i) + "批科研经费报销的审批"},
                       {"flowName", "科研经费报销流程"},
                       {"nodeName", "部门负责人审核"},
                       {"applicant", "王晓明"},
                       {"deptName", "计算机科学与技术学院"},
                       {"createdAt", "2026-12-20 08:30:00"},
                       {"url", "/portal/flow/view?id=" + std::to_string(i)}});
    replies.push_back({{"json", {{"ok", true}, {"items", items}}}});
  }
  return {{"routes", {{"GET /portal/api/app/pending_all", replies}}}};
}

std::string configJson(bool withToken) {
  nlohmann::json c = {{"interval_seconds", kPollSeconds}, {"show_news", true}};
  if (withToken) c["token"] = "bench-token";
  return c.dump();
}

struct Figures {
  double startMs = 0, rssStartNoToken = 0, idleNoToken = 0;
  double rssStart = 0, anonStart = 0, rss10 = 0, rss100 = 0, anon100 = 0, pss100 = 0, idle = 0;
  double threadsNoToken = 0, threads = 0;
  double floorRss = 0, floorAnon = 0, floorThreads = 0;
};

// The floor program on the same display: a tray icon with a menu and one
// window with a line of Chinese text, measured once it has drawn.
void measureFloor(const fs::path& root, Figures& f) {
  fs::path dir = root / "floor";
  prepareFolders(dir, "");
  const fs::path out = dir / "output.txt";
  bench::ChildProcess p({PEMRA_FLOOR_PROGRAM}, childEnv(dir, {}), dir.string(), out.string());
  auto t0 = Steady::now();
  while (readAll(out).find("ready") == std::string::npos) {
    if (!p.running()) failRun("the floor program ended: " + readAll(out));
    if (Steady::now() - t0 > 30s) failRun("the floor program did not draw within 30 s");
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(kSettle);
  f.floorRss = bench::rssMb(p.pid());
  f.floorAnon = bench::anonMb(p.pid());
  f.floorThreads = static_cast<double>(bench::threadSwitches(p.pid()).size());
}

// How many threads, told on stderr by name (the toolkit's threads have names
// of their own; the program's are named after the program).
double countThreads(pid_t pid, const std::string& what) {
  std::map<std::string, int> byName;
  const auto threads = bench::threadSwitches(pid);
  for (const auto& [tid, t] : threads) ++byName[t.name];
  std::string names;
  for (const auto& [name, n] : byName) names += " " + name + " x" + std::to_string(n);
  std::fprintf(stderr, "%s: %zu threads:%s\n", what.c_str(), threads.size(), names.c_str());
  return static_cast<double>(threads.size());
}

void measureRealProgram(const fs::path& root, Figures& f) {
  std::vector<double> starts;
  for (int run = 0; run < kStarts; ++run) {
    fs::path dir = root / ("start-" + std::to_string(run));
    prepareFolders(dir, configJson(false));
    auto env = childEnv(dir, {});
    auto t0 = Steady::now();
    bench::ChildProcess p({PEMRA_PROGRAM}, env, dir.string(), (dir / "output.txt").string());
    starts.push_back(waitForTray(p, dir, t0));
    if (run + 1 < kStarts) continue;
    std::this_thread::sleep_for(kSettle);
    f.rssStartNoToken = bench::rssMb(p.pid());
    f.threadsNoToken = countThreads(p.pid(), "pemra without a token");
    f.idleNoToken = idleWakeupsPerMin(p.pid(), "pemra without a token");
  }
  std::sort(starts.begin(), starts.end());
  f.startMs = starts[starts.size() / 2];
}

// One run of the program in its --app role; the text says what went wrong, if anything.
std::string measureChecks(const fs::path& root, const std::string& name, Figures& f) {
  bench::PortalSimulator sim(root / ("portal_sim-" + name), failRun);
  const std::string ns = "t-bench" + std::to_string(getpid());
  writeAll(sim.dir() / "ns" / ns / "script.json.tmp", pendingScript().dump());
  fs::rename(sim.dir() / "ns" / ns / "script.json.tmp", sim.dir() / "ns" / ns / "script.json");

  fs::path dir = root / name;
  prepareFolders(dir, configJson(true));
  const fs::path reportPath = dir / "report.txt";
  auto env = childEnv(
      dir, {"PEMRA_BENCH_PORTAL=https://localhost:" + std::to_string(sim.port()) + "/" + ns,
            "PEMRA_BENCH_REPORT=" + reportPath.string()});
  bench::ChildProcess p({fs::read_symlink("/proc/self/exe").string(), "--app"}, env, dir.string(),
                        (dir / "output.txt").string());
  auto t0 = Steady::now();
  std::string text;
  while (Steady::now() - t0 < 180s) {
    text = readAll(reportPath);
    if (text.find("done") != std::string::npos || text.find("error") != std::string::npos) break;
    if (!p.running()) return "the program ended during the checks; " + logTail(dir);
    std::this_thread::sleep_for(50ms);
  }
  if (text.find("done") == std::string::npos)
    return "the checks did not finish: " + text + "; " + logTail(dir);
  // Without its windows the program would be measured without most of itself.
  const std::string log = readAll(logOf(dir));
  if (log.find(kTrayMarker) == std::string::npos || log.find(kNoDisplay) != std::string::npos ||
      log.find(kNoWindows) != std::string::npos)
    return "the program lost its display; " + logTail(dir);
  std::istringstream in(text);
  std::string key;
  double value;
  while (in >> key >> value) {
    if (key == "after_start") f.rssStart = value;
    if (key == "after_start_anon") f.anonStart = value;
    if (key == "after_10") f.rss10 = value;
    if (key == "after_100") f.rss100 = value;
    if (key == "after_100_anon") f.anon100 = value;
    if (key == "after_100_pss") f.pss100 = value;
  }
  auto mappings = bench::residentByMapping(p.pid());
  for (std::size_t i = 0; i < mappings.size() && i < 15; ++i)
    std::fprintf(stderr, "resident after the checks: %6ld kB (%ld kB anonymous) in %d maps of %s\n",
                 mappings[i].residentKb, mappings[i].anonymousKb, mappings[i].mappings,
                 mappings[i].name.c_str());
  std::this_thread::sleep_for(kSettle);
  f.threads = countThreads(p.pid(), "pemra after the checks");
  f.idle = idleWakeupsPerMin(p.pid(), "pemra after the checks");
  return "";
}

int runDriver() {
  char pattern[] = "/tmp/pemra-app-bench-XXXXXX";
  if (!mkdtemp(pattern)) bench::fail("no temporary folder");
  const fs::path root = pattern;
  Figures f;
  try {
    measureFloor(root, f);
    measureRealProgram(root, f);
    // A virtual display shared with a busy machine has been seen to stop
    // answering a new client; one more run, in fresh folders, is allowed then.
    std::string failed = measureChecks(root, "checks", f);
    if (!failed.empty()) {
      std::fprintf(stderr, "first run of the checks failed, running again: %s\n", failed.c_str());
      failed = measureChecks(root, "checks-again", f);
      if (!failed.empty()) failRun(failed);
    }
  } catch (const RunFailed& e) {
    failRun(std::string(e.what()) + "\n(the run's files are kept in " + root.string() + ")");
  }
  std::error_code ec;
  fs::remove_all(root, ec);

  using bench::printFigure;
  using bench::Target;
  printFigure("app.start_ms", f.startMs, "ms", Target::none("exec to the first tray call"));
  printFigure("app.rss_mb.after_start.no_token", f.rssStartNoToken, "MB");
  printFigure("app.rss_mb.after_start", f.rssStart, "MB");
  printFigure("app.rss_mb.after_10_checks", f.rss10, "MB");
  printFigure("app.rss_mb.after_100_checks", f.rss100, "MB", Target::below(20));
  // What the resident figure is made of: the program's own memory, and its
  // share of the pages (libraries, fonts) that it maps together with others.
  printFigure("app.rss_mb.after_100_checks.anon", f.anon100, "MB",
              Target::none("the part of the resident figure that belongs to no file"));
  printFigure("app.pss_mb.after_100_checks", f.pss100, "MB",
              Target::none("shared pages counted by their share"));
  // Page-sized noise aside, checks 11 to 100 must not add memory.
  printFigure("app.rss_mb.growth_10_to_100", f.rss100 - f.rss10, "MB", Target::atMost(0.5));
  // Beside the floor of the same visible work on the same toolkit, measured
  // in this run: the program after its start-up checks.
  printFigure("app.floor.rss_mb", f.floorRss, "MB",
              Target::none("a tray icon with a menu and one window with a line of Chinese text"));
  printFigure("app.floor.anon_mb", f.floorAnon, "MB");
  printFigure("app.rss_ratio.after_start", f.rssStart / f.floorRss, "x",
              Target::none("goal 1.5: resident over the floor's"));
  printFigure("app.anon_ratio.after_start", f.anonStart / f.floorAnon, "x",
              Target::none("goal 2: private anonymous over the floor's"));
  printFigure("app.threads.no_token", f.threadsNoToken, "");
  printFigure("app.threads", f.threads, "", Target::none("after the checks"));
  printFigure("app.floor.threads", f.floorThreads, "");
  printFigure("app.idle_wakeups_per_min.no_token", f.idleNoToken, "/min", Target::atMost(0));
  printFigure("app.idle_wakeups_per_min", f.idle, "/min", Target::atMost(0));
  return bench::exitStatus();
}

}  // namespace
}  // namespace pemra

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--app") return pemra::runApp();
  try {
    return pemra::runDriver();
  } catch (const std::exception& e) {
    pemra::bench::fail(e.what());
  }
}
