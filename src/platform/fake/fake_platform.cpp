#include "platform/fake/fake_platform.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include "util/paths.h"

namespace pemra::fake {

using namespace std::chrono;

// ---- clock

platform::SysTime FakeClock::defaultStart() {
  // 2026-11-28 01:00:00 UTC is 09:00 in UTC+8.
  return sys_days{year{2026} / November / 28} + hours{1};
}

FakeClock::FakeClock(platform::SysTime start) : now_(start) {}

platform::SysTime FakeClock::now() const {
  std::lock_guard lk(mu_);
  return now_;
}

platform::LocalTime FakeClock::local(platform::SysTime t) const {
  auto lt = t + utcOffset;
  auto day = floor<days>(lt);
  year_month_day ymd{day};
  hh_mm_ss hms{floor<seconds>(lt - day)};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(unsigned(ymd.month())),
          static_cast<int>(unsigned(ymd.day())),
          static_cast<int>(hms.hours().count()),
          static_cast<int>(hms.minutes().count()),
          static_cast<int>(hms.seconds().count())};
}

void FakeClock::advance(milliseconds d) {
  std::lock_guard lk(mu_);
  now_ += d;
  steady_ += d;
}

void FakeClock::suspend(milliseconds d) {
  std::lock_guard lk(mu_);
  now_ += d;
}

void FakeClock::set(platform::SysTime t) {
  std::lock_guard lk(mu_);
  now_ = t;
}

milliseconds FakeClock::steadyNow() const {
  std::lock_guard lk(mu_);
  return steady_;
}

int FakeClock::pausing() const {
  std::lock_guard lk(mu_);
  return static_cast<int>(std::distance(ends_.upper_bound(steady_), ends_.end()));
}

std::multiset<milliseconds>::iterator FakeClock::beginPause(milliseconds d) {
  std::lock_guard lk(mu_);
  auto end = ends_.insert(steady_ + d);
  // Counted once the end is fixed: a test that sees the count knows that its
  // next advance counts for this pause.
  ++sleeps;
  return end;
}

void FakeClock::endPause(std::multiset<milliseconds>::iterator at) {
  std::lock_guard lk(mu_);
  ends_.erase(at);
}

void FakeClock::sleepFor(milliseconds d) {
  if (autoAdvance) {
    ++sleeps;
    advance(d);
    std::this_thread::yield();
    return;
  }
  auto end = beginPause(d);
  while (steadyNow() < *end) std::this_thread::sleep_for(milliseconds(1));
  endPause(end);
}

bool FakeClock::waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
                        milliseconds d, const std::function<bool()>& pred) {
  if (pred()) return true;
  if (autoAdvance) {
    ++sleeps;
    advance(d);
    return pred();
  }
  auto end = beginPause(d);
  // Polls steady time; real waits are short so tests stay quick.
  while (!pred() && steadyNow() < *end) cv.wait_for(lk, milliseconds(1));
  endPause(end);
  return pred();
}

bool FakeClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
                          platform::SysTime deadline, const std::function<bool()>& pred) {
  // Polls fake time; real waits are short so tests stay quick.
  while (!pred()) {
    if (now() >= deadline) return pred();
    cv.wait_for(lk, milliseconds(1));
  }
  return true;
}

// ---- system

std::string FakeSystem::env(std::string_view name) const {
  std::lock_guard lk(mu);
  auto it = envVars.find(std::string(name));
  return it == envVars.end() ? std::string() : it->second;
}

void FakeSystem::setEnv(const std::string& name, const std::string& value) {
  std::lock_guard lk(mu);
  envVars[name] = value;
}

std::expected<void, std::string> FakeSystem::writeFileDurably(const std::string& path,
                                                              std::string_view bytes) {
  {
    std::lock_guard lk(mu);
    if (failWrites) return std::unexpected(*failWrites);
  }
  std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected("open " + path + ": cannot create");
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return std::unexpected("write " + path + ": failed");
  ++durableWrites;
  return {};
}

std::expected<void, std::string> FakeSystem::replaceFile(const std::string& from,
                                                         const std::string& to) {
  std::error_code ec;
  std::filesystem::rename(fsPath(from), fsPath(to), ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

void FakeSystem::exitNow(int code) {
  if (onExit) onExit();
  std::lock_guard lk(mu);
  exitCodes.push_back(code);
}

// ---- instance lock

namespace {
std::mutex& lockNamesMu() {
  static std::mutex m;
  return m;
}
std::set<std::string>& lockNames() {
  static std::set<std::string> s;
  return s;
}
}  // namespace

platform::LockTry FakeInstanceLock::tryCreate(std::string_view name) {
  ++attempts;
  if (failNext) {
    failNext = false;
    return platform::LockTry::Failed;
  }
  std::lock_guard lk(lockNamesMu());
  if (!lockNames().insert(std::string(name)).second) return platform::LockTry::AlreadyExists;
  held_ = name;
  return platform::LockTry::Created;
}

void FakeInstanceLock::release() {
  std::lock_guard lk(lockNamesMu());
  if (!held_.empty()) lockNames().erase(held_);
  held_.clear();
}

// ---- peer check

platform::PeerVerdict FakePeerCheck::owner(const platform::LoopbackPeer& peer) {
  std::function<platform::PeerVerdict(const platform::LoopbackPeer&)> answer;
  {
    std::lock_guard lk(mu_);
    asked_.push_back(peer);
    answer = answer_;
  }
  return answer ? answer(peer) : platform::PeerVerdict{platform::PeerOwner::ThisUser, {}};
}

std::vector<platform::LoopbackPeer> FakePeerCheck::asked() const {
  std::lock_guard lk(mu_);
  return asked_;
}

void FakePeerCheck::answerWith(
    std::function<platform::PeerVerdict(const platform::LoopbackPeer&)> f) {
  std::lock_guard lk(mu_);
  answer_ = std::move(f);
}

void FakePeerCheck::answerAlways(platform::PeerOwner owner, std::string detail) {
  answerWith([owner, detail](const platform::LoopbackPeer&) {
    return platform::PeerVerdict{owner, detail};
  });
}

// ---- sealer

std::expected<std::string, std::string> FakeSealer::call(platform::SealOp op,
                                                         std::string_view input) {
  ++calls;
  if (failWith) return std::unexpected(*failWith);
  std::string tag = "sealed-for:" + account + ":";
  if (op == platform::SealOp::Protect) return tag + std::string(input);
  if (!input.starts_with(tag)) return std::unexpected("The parameter is incorrect.");
  return std::string(input.substr(tag.size()));
}

// ---- dialogs

void FakeDialogs::info(const std::optional<std::string>& caption,
                       const std::optional<std::string>& text) {
  std::lock_guard lk(mu_);
  shown_.push_back({caption, text, 0x40});
}

bool FakeDialogs::askYesNo(const std::string& caption, const std::string& text, unsigned style) {
  std::lock_guard lk(mu_);
  shown_.push_back({caption, text, style});
  if (answers.empty()) return false;
  bool a = answers.front();
  answers.erase(answers.begin());
  return a;
}

std::vector<FakeDialogs::Shown> FakeDialogs::shown() const {
  std::lock_guard lk(mu_);
  return shown_;
}

// ---- processes

std::expected<std::unique_ptr<platform::Process>, std::string> FakeProcesses::start(
    const platform::ProcessSpec& spec) {
  std::lock_guard lk(mu_);
  started_.push_back(spec);
  if (failWith) return std::unexpected(*failWith);
  return std::make_unique<FakeProcess>();
}

std::vector<platform::ProcessSpec> FakeProcesses::started() const {
  std::lock_guard lk(mu_);
  return started_;
}

// ---- wake watch

std::vector<platform::Unwatched> FakeWakeWatch::start(
    std::function<void(platform::WakeEvent)> onEvent) {
  ++starts;
  std::lock_guard lk(mu_);
  sink_ = std::move(onEvent);
  return unwatched;
}

void FakeWakeWatch::stop() {
  std::lock_guard lk(mu_);
  sink_ = nullptr;
}

bool FakeWakeWatch::fire(platform::WakeEvent e) {
  // Under the lock, as a back end keeps its calls inside start and stop.
  std::lock_guard lk(mu_);
  if (!sink_) return false;
  sink_(e);
  return true;
}

// ---- bundle

FakePlatform::FakePlatform() {
  auto s = std::make_unique<FakeSystem>();
  auto c = std::make_unique<FakeClock>();
  auto l = std::make_unique<FakeInstanceLock>();
  auto se = std::make_unique<FakeSealer>();
  auto d = std::make_unique<FakeDialogs>();
  auto p = std::make_unique<FakeProcesses>();
  auto t = std::make_unique<FakeTray>();
  system = s.get(), clock = c.get(), lock = l.get(), sealer = se.get(), dialogs = d.get(),
  processes = p.get(), tray = t.get();
  platform.system = std::move(s);
  platform.clock = std::move(c);
  platform.instanceLock = std::move(l);
  auto pc = std::make_unique<FakePeerCheck>();
  peers = pc.get();
  platform.peerCheck = std::move(pc);
  platform.sealer = std::move(se);
  platform.dialogs = std::move(d);
  platform.processes = std::move(p);
  auto shl = std::make_unique<FakeShell>();
  shell = shl.get();
  platform.shell = std::move(shl);
  platform.tray = std::move(t);
  auto sh = std::make_unique<FakeSha256>();
  auto as = std::make_unique<FakeAutostart>();
  sha256 = sh.get(), autostart = as.get();
  platform.sha256 = std::move(sh);
  auto sg = std::make_unique<FakeSignatures>();
  signatures = sg.get();
  platform.signatures = std::move(sg);
  platform.autostart = std::move(as);
  auto po = std::make_unique<FakePolicy>();
  policy = po.get();
  platform.policy = std::move(po);
  auto wi = std::make_unique<FakeWindows>();
  auto sc = std::make_unique<FakeScreen>();
  auto tx = std::make_unique<FakeText>();
  windows = wi.get(), screen = sc.get(), text = tx.get();
  platform.windows = std::move(wi);
  platform.screen = std::move(sc);
  platform.text = std::move(tx);
  auto wk = std::make_unique<FakeWakeWatch>();
  wake = wk.get();
  platform.wake = std::move(wk);
  // Tests talk real HTTPS to the portal simulator.
  platform.https = platform::makeNativeHttps();
  auto at = std::make_unique<FakeAttention>();
  attention = at.get();
  platform.attention = std::move(at);
}

// ---- attention

platform::AttentionAnswer FakeAttention::userAttention(point panelAt) {
  std::lock_guard lk(mu_);
  asked_.push_back(panelAt);
  return answer_;
}

void FakeAttention::set(platform::Availability state, std::string detail) {
  std::lock_guard lk(mu_);
  answer_ = {state, std::move(detail)};
}

std::vector<point> FakeAttention::asked() const {
  std::lock_guard lk(mu_);
  return asked_;
}

}  // namespace pemra::fake
