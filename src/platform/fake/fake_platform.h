// The test back end. Implements: System, Clock, InstanceLock, PeerCheck, Sealer,
// Dialogs, Processes, Shell, Sha256, AutostartStore, WakeWatch, Attention,
// PolicySource, and (fake_tray.h, fake_windows.h, fake_https.h) Tray, Windows,
// Screen, TextRenderer, Https. Each part records what the core asked of it and
// answers as the test scripts it. Files are real (tests use temp folders).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/fake/fake_tray.h"
#include "platform/fake/fake_windows.h"
#include "platform/platform.h"

namespace pemra::fake {

// A clock that moves only when told. sleepFor and waitFor advance it at once
// when autoAdvance is on; otherwise sleepers wait until advance() passes their
// time. Pauses run on the clock's steady time, which advance() moves with the
// wall clock and suspend() leaves where it is, as a machine's sleep does.
class FakeClock : public platform::Clock {
 public:
  explicit FakeClock(platform::SysTime start = defaultStart());
  static platform::SysTime defaultStart();  // 2026-11-28 09:00:00 local

  platform::SysTime now() const override;
  platform::LocalTime local(platform::SysTime t) const override;
  void sleepFor(std::chrono::milliseconds d) override;
  bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
               std::chrono::milliseconds d, const std::function<bool()>& pred) override;
  bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
                 platform::SysTime deadline, const std::function<bool()>& pred) override;

  void advance(std::chrono::milliseconds d);
  // The machine sleeps for d: the wall clock moves on, pauses do not.
  void suspend(std::chrono::milliseconds d);
  void set(platform::SysTime t);  // the wall clock only, as a user's change would
  std::atomic<bool> autoAdvance{true};
  // Local time is UTC plus this offset (China Standard Time by default).
  std::chrono::minutes utcOffset{8 * 60};
  std::atomic<int> sleeps{0};
  // How many threads pause in sleepFor or waitFor with their end still
  // ahead: a test that sees all its loops pausing knows that they have seen
  // the last advance, and that the next one counts for them.
  int pausing() const;

 private:
  std::chrono::milliseconds steadyNow() const;
  // The end of a pause on steady time, held in ends_ while it lasts.
  std::multiset<std::chrono::milliseconds>::iterator beginPause(std::chrono::milliseconds d);
  void endPause(std::multiset<std::chrono::milliseconds>::iterator at);
  mutable std::mutex mu_;
  platform::SysTime now_;
  std::chrono::milliseconds steady_{0};
  std::multiset<std::chrono::milliseconds> ends_;
};

class FakeSystem : public platform::System {
 public:
  std::string env(std::string_view name) const override;
  std::string userConfigRoot() const override { return env("APPDATA"); }
  std::string userCacheRoot() const override { return env("LOCALAPPDATA"); }
  std::string userIdentity() const override {
    std::lock_guard lk(mu);
    return identity;
  }
  std::string selfPath() const override { return selfPathValue; }
  std::vector<std::string> commandLine() const override { return args; }
  std::expected<void, std::string> writeFileDurably(const std::string& path,
                                                    std::string_view bytes) override;
  std::expected<void, std::string> replaceFile(const std::string& from,
                                               const std::string& to) override;
  std::string stackTrace() const override { return "fake-frame-1\nfake-frame-2"; }
  void exitNow(int code) override;

  void setEnv(const std::string& name, const std::string& value);
  std::map<std::string, std::string> envVars;
  std::string identity = "S-1-5-21-7-7-7-1001";  // under mu
  std::string selfPathValue = "C:\\Program Files\\Pemra\\pemra.exe";
  std::vector<std::string> args{"pemra"};
  std::optional<std::string> failWrites;  // the error every write returns
  std::atomic<int> durableWrites{0};
  std::vector<int> exitCodes;
  std::function<void()> onExit;  // set before use: runs inside exitNow, e.g. to make it wait
  mutable std::mutex mu;
};

// Names are shared by every FakeInstanceLock of the process, like a machine.
class FakeInstanceLock : public platform::InstanceLock {
 public:
  ~FakeInstanceLock() override { release(); }
  platform::LockTry tryCreate(std::string_view name) override;
  void release() override;
  bool failNext = false;
  std::atomic<int> attempts{0};

 private:
  std::string held_;
};

// Answers what the test scripts (this user by default) and records every
// connection it was asked about.
class FakePeerCheck : public platform::PeerCheck {
 public:
  platform::PeerVerdict owner(const platform::LoopbackPeer& peer) override;
  std::vector<platform::LoopbackPeer> asked() const;
  void answerWith(std::function<platform::PeerVerdict(const platform::LoopbackPeer&)> f);
  void answerAlways(platform::PeerOwner owner, std::string detail = {});

 private:
  mutable std::mutex mu_;
  std::function<platform::PeerVerdict(const platform::LoopbackPeer&)> answer_;
  std::vector<platform::LoopbackPeer> asked_;
};

// Seals by tagging the bytes with the account name, so that another account
// cannot open them.
class FakeSealer : public platform::Sealer {
 public:
  std::expected<std::string, std::string> call(platform::SealOp op,
                                               std::string_view input) override;
  std::string account = "alice";
  std::optional<std::string> failWith;
  std::atomic<int> calls{0};
};

class FakeDialogs : public platform::Dialogs {
 public:
  struct Shown {
    std::optional<std::string> caption, text;
    unsigned style = 0;
  };
  void info(const std::optional<std::string>& caption,
            const std::optional<std::string>& text) override;
  bool askYesNo(const std::string& caption, const std::string& text, unsigned style) override;
  std::vector<Shown> shown() const;
  std::vector<bool> answers;  // consumed in order; No when empty

 private:
  mutable std::mutex mu_;
  std::vector<Shown> shown_;
};

class FakeProcess : public platform::Process {
 public:
  int wait() override { return 0; }
};

class FakeProcesses : public platform::Processes {
 public:
  std::expected<std::unique_ptr<platform::Process>, std::string> start(
      const platform::ProcessSpec& spec) override;
  std::vector<platform::ProcessSpec> started() const;
  std::optional<std::string> failWith;

 private:
  mutable std::mutex mu_;
  std::vector<platform::ProcessSpec> started_;
};

class FakeShell : public platform::Shell {
 public:
  platform::ProcessSpec linkHandler(const std::string& url) const override {
    return {"open-link", {url}};
  }
  platform::ProcessSpec folderOpener(const std::string& folder) const override {
    return {"open-folder", {folder}};
  }
  bool runsInstallers() const override { return installers; }
  bool installers = true;
};

// Hashes through the native back end (tests compare real digests) and counts
// what passed through it.
class FakeSha256 : public platform::Sha256 {
 public:
  FakeSha256();
  std::expected<std::unique_ptr<platform::Sha256Run>, std::string> begin() override;
  std::atomic<long long> bytesHashed{0};
  std::atomic<int> runs{0};

 private:
  std::unique_ptr<platform::Sha256> real_;
};

// Checks ECDSA signatures through the native back end (tests sign with real
// keys); answers the installer's publisher as the test scripts it, by
// default "not signed", and records each file it was asked about.
class FakeSignatures : public platform::Signatures {
 public:
  using SignerAnswer = std::function<std::expected<std::string, std::string>(const std::string&)>;
  FakeSignatures();
  std::expected<bool, std::string> verifyP256(const platform::P256PublicKey& key,
                                              std::string_view message,
                                              const platform::P256Signature& sig) override;
  std::expected<std::string, std::string> trustedSigner(const std::string& path) override;
  void answerSigner(SignerAnswer answer);
  std::vector<std::string> signerChecks() const;

 private:
  std::unique_ptr<platform::Signatures> real_;
  mutable std::mutex mu_;
  SignerAnswer answer_;
  std::vector<std::string> checks_;
};

// The registration as a flag; each change is recorded as "on:<path>" or "off".
class FakeAutostart : public platform::AutostartStore {
 public:
  bool enabled() override { return on; }
  void set(bool on, const std::string& programPath) override;
  std::vector<std::string> changes() const;
  std::atomic<bool> on{false};

 private:
  mutable std::mutex mu_;
  std::vector<std::string> changes_;
};

// Wake events come when the test fires them, on the test's thread.
class FakeWakeWatch : public platform::WakeWatch {
 public:
  std::vector<platform::Unwatched> start(std::function<void(platform::WakeEvent)> onEvent) override;
  void stop() override;
  // Delivers one event as a back end would; false when nobody watches.
  bool fire(platform::WakeEvent e);
  std::vector<platform::Unwatched> unwatched;  // what start reports
  std::atomic<int> starts{0};

 private:
  std::mutex mu_;
  std::function<void(platform::WakeEvent)> sink_;
};

// Answers as the test sets it and records where each question was asked.
class FakeAttention : public platform::Attention {
 public:
  platform::AttentionAnswer userAttention(point panelAt) override;
  void set(platform::Availability state, std::string detail = "");
  std::vector<point> asked() const;

 private:
  mutable std::mutex mu_;
  platform::AttentionAnswer answer_{platform::Availability::Free, "fake"};
  std::vector<point> asked_;
};

// The scopes a test scripts, handed over at every read.
class FakePolicy : public platform::PolicySource {
 public:
  std::vector<platform::PolicyScope> read() override {
    std::lock_guard lk(mu);
    ++reads;
    return scopes;
  }
  std::vector<platform::PolicyScope> scopes;  // under mu
  int reads = 0;
  std::mutex mu;
};

// A Platform made of fakes, with typed access to each part.
struct FakePlatform {
  FakePlatform();
  platform::Platform platform;
  FakeSystem* system;
  FakeClock* clock;
  FakeInstanceLock* lock;
  FakePeerCheck* peers;
  FakeSealer* sealer;
  FakeDialogs* dialogs;
  FakeProcesses* processes;
  FakeShell* shell;
  FakeTray* tray;
  FakeSha256* sha256;
  FakeSignatures* signatures;
  FakeAutostart* autostart;
  FakePolicy* policy;
  FakeWindows* windows;
  FakeScreen* screen;
  FakeText* text;
  FakeWakeWatch* wake;
  FakeAttention* attention;
};

}  // namespace pemra::fake
