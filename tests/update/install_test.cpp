#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/file.h"
#include "support/env.h"
#include "support/test_env.h"
#include "update/install.h"
#include "update/update_fixture.h"

namespace pemra::test {
namespace {

using namespace std::chrono;

// A question that stays open until the test answers it, and that can act
// (delete or replace the installer) while it is open.
class GatedDialogs : public platform::Dialogs {
 public:
  void info(const std::optional<std::string>&, const std::optional<std::string>& text) override {
    std::lock_guard lk(mu_);
    infos.push_back(text.value_or(""));
  }
  bool askYesNo(const std::string&, const std::string&, unsigned) override {
    std::unique_lock lk(mu_);
    ++asked;
    cv_.notify_all();
    cv_.wait(lk, [&] { return answer.has_value(); });
    if (whileOpen) whileOpen();
    if (throwInstead) throw std::runtime_error("dialog failed");
    return *answer;
  }
  void waitAsked(int n) {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return asked >= n; });
  }
  void answerWith(bool yes) {
    std::lock_guard lk(mu_);
    answer = yes;
    cv_.notify_all();
  }
  int askedCount() {
    std::lock_guard lk(mu_);
    return asked;
  }
  std::vector<std::string> infos;
  std::function<void()> whileOpen;
  bool throwInstead = false;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int asked = 0;
  std::optional<bool> answer;
};

class Install : public UpdateTest {
 protected:
  // A verified installer at hand for an offered 2.0.17.
  void haveInstaller() {
    std::string bytes = installerBytes();
    std::filesystem::create_directories(fsPath(updatesDir()));
    writeFile(installerPath(), bytes);
    std::lock_guard lk(app.stateMu);
    app.update->pendingUpdate = manifest("2.0.17", serve("setup.exe", bytes), sha256Hex(bytes),
                                         static_cast<std::int64_t>(bytes.size()));
    app.update->pendingInstaller = installerPath();
  }
  GatedDialogs* gate() {
    auto g = std::make_unique<GatedDialogs>();
    GatedDialogs* raw = g.get();
    t.fake.platform.dialogs = std::move(g);
    return raw;
  }
  bool updating() {
    std::lock_guard lk(app.stateMu);
    return app.update->updating;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : t.fake.dialogs->shown()) out.push_back(s.text.value_or(""));
    return out;
  }
};

TEST_F(Install, StartsSilentlyHiddenInItsFolderAndQuitsLater) {
  haveInstaller();
  auto before = t.fake.clock->now();
  runInstaller(app, installerPath());
  auto started = t.fake.processes->started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, installerPath());
  EXPECT_EQ(started[0].args, std::vector<std::string>{"/S"});
  EXPECT_EQ(fsPath(started[0].workDir), fsPath(updatesDir()));
  EXPECT_TRUE(started[0].hidden);
  EXPECT_NE(t.log().find("安装程序已启动：" + installerPath()), std::string::npos);
  EXPECT_GE(t.fake.clock->now() - before, milliseconds(1500));
  EXPECT_EQ(t.fake.tray->quitRequests.load(), 1);
  EXPECT_TRUE(t.fake.dialogs->shown().empty());
}

TEST_F(Install, RefusesWhatCannotBeTrusted) {
  haveInstaller();
  std::string other = t.dir.file("other.exe");
  writeFile(other, "not the installer");
  struct Case {
    std::string path, text;
  } cases[] = {
      {"", "安装包还没下载好，请稍后再试"},
      {t.dir.file("gone.exe"), "安装包不见了，请重新点「检查更新」"},
      {other, "安装包校验失败，已阻止执行。请重新点「检查更新」。"},
  };
  for (const auto& c : cases) {
    runInstaller(app, c.path);
    EXPECT_EQ(texts().back(), c.text);
  }
  // An offered manifest without a digest refuses any file.
  {
    std::lock_guard lk(app.stateMu);
    app.update->pendingUpdate->SHA256.clear();
  }
  runInstaller(app, installerPath());
  EXPECT_EQ(texts().back(), "安装包校验失败，已阻止执行。请重新点「检查更新」。");
  EXPECT_TRUE(t.fake.processes->started().empty());
  EXPECT_EQ(t.fake.tray->quitRequests.load(), 0);
}

TEST_F(Install, WithoutAnOfferTheDownloadedFileStandsAsVerified) {
  haveInstaller();
  {
    std::lock_guard lk(app.stateMu);
    app.update->pendingUpdate.reset();
  }
  runInstaller(app, installerPath());
  EXPECT_EQ(t.fake.processes->started().size(), 1u);
}

TEST_F(Install, AFailedStartIsShownAndTheProgramKeepsRunning) {
  haveInstaller();
  t.fake.processes->failWith = "exec: access denied";
  runInstaller(app, installerPath());
  EXPECT_EQ(texts(), std::vector<std::string>{"启动安装程序失败：exec: access denied"});
  EXPECT_EQ(t.fake.tray->quitRequests.load(), 0);
}

TEST_F(Install, ApplyDoesNothingWithoutAnOffer) {
  applyUpdate(app);
  EXPECT_TRUE(t.fake.dialogs->shown().empty());
  EXPECT_EQ(downloads(), 0);
}

TEST_F(Install, ApplyNoChangesNothing) {
  haveInstaller();
  applyUpdate(app);
  ASSERT_EQ(t.fake.dialogs->shown().size(), 1u);
  EXPECT_EQ(t.fake.dialogs->shown()[0].style, 0x50044u);
  std::lock_guard lk(app.stateMu);
  EXPECT_EQ(app.cfg.SnoozeUntil, 0);
  EXPECT_FALSE(fileExists(t.configFile()));
  EXPECT_FALSE(app.update->updating);
  EXPECT_TRUE(t.fake.processes->started().empty());
}

TEST_F(Install, ApplyDownloadsFirstWhenNothingIsAtHand) {
  std::string bytes = installerBytes();
  {
    std::lock_guard lk(app.stateMu);
    app.update->pendingUpdate = manifest("2.0.17", serve("setup.exe", bytes), sha256Hex(bytes), 0);
  }
  t.fake.dialogs->answers = {true};
  applyUpdate(app);
  EXPECT_EQ(downloads(), 1);
  ASSERT_EQ(t.fake.processes->started().size(), 1u);
  EXPECT_EQ(t.fake.processes->started()[0].program, installerPath());
  std::lock_guard lk(app.stateMu);
  EXPECT_EQ(app.update->pendingInstaller, installerPath());
}

TEST_F(Install, ApplyShowsAFailedDownload) {
  {
    std::lock_guard lk(app.stateMu);
    app.update->pendingUpdate =
        manifest("2.0.17", serve("setup.exe", "x", {{"status", 404}}), sha256Hex("x"), 0);
  }
  applyUpdate(app);
  EXPECT_EQ(texts(), std::vector<std::string>{"下载失败：服务返回 404"});
  EXPECT_FALSE(updating());
}

TEST_F(Install, SecondClickWhileTheQuestionIsOpenDoesNothing) {
  haveInstaller();
  GatedDialogs* g = gate();
  std::thread first([&] { applyUpdate(app); });
  g->waitAsked(1);
  EXPECT_TRUE(updating());
  applyUpdate(app);  // returns at once: the question is already open
  EXPECT_EQ(g->askedCount(), 1);
  g->answerWith(false);
  first.join();
  EXPECT_FALSE(updating());
  EXPECT_TRUE(g->infos.empty());
}

TEST_F(Install, TheGuardIsClearedWhenTheQuestionCrashes) {
  haveInstaller();
  GatedDialogs* g = gate();
  g->throwInstead = true;
  g->answerWith(true);
  EXPECT_THROW(applyUpdate(app), std::runtime_error);
  EXPECT_FALSE(updating());
}

TEST_F(Install, TheFileIsCheckedAgainAfterTheAnswer) {
  struct Case {
    std::function<void(const std::string&)> meddle;
    std::string text;
  } cases[] = {
      {[](const std::string& p) { std::filesystem::remove(fsPath(p)); },
       "安装包不见了，请重新点「检查更新」"},
      {[](const std::string& p) { writeFile(p, "swapped in while the question was open"); },
       "安装包校验失败，已阻止执行。请重新点「检查更新」。"},
  };
  GatedDialogs* g = gate();
  for (const auto& c : cases) {
    haveInstaller();
    g->whileOpen = [&] { c.meddle(installerPath()); };
    g->answerWith(true);
    applyUpdate(app);
    EXPECT_EQ(g->infos.back(), c.text);
  }
  EXPECT_TRUE(t.fake.processes->started().empty());
  EXPECT_EQ(t.fake.tray->quitRequests.load(), 0);
}

// The real process start of this build (CreateProcessW under Wine): the
// installer sees exactly "/S", its own folder and a hidden window.
TEST_F(Install, RealStartPassesSlashSHiddenInTheInstallersFolder) {
  auto native = platform::makeNativePlatform();
  t.fake.platform.processes = std::move(native->processes);
  std::string helper = platform::joinPath(platform::joinPath(testPath("PEMRA_BUILD_DIR"), "tests"),
                                          windowsBuild() ? "record_start.exe" : "record_start");
  ASSERT_TRUE(fileExists(helper)) << helper;
  std::string folder = platform::joinPath(t.dir.path(), "Setup Folder 安装");
  std::filesystem::create_directories(fsPath(folder));
  std::string path = platform::joinPath(folder, "ravo-approval-tray-setup-2.0.17.exe");
  std::filesystem::copy_file(fsPath(helper), fsPath(path));
  std::filesystem::permissions(fsPath(path), std::filesystem::perms::owner_all);

  runInstaller(app, path);
  std::string record = platform::joinPath(folder, "started.txt");
  // Waits for the other process, not for time: it writes its record at once.
  for (int i = 0; i < 3000 && !fileExists(record); ++i)
    std::this_thread::sleep_for(milliseconds(10));
  ASSERT_TRUE(fileExists(record)) << t.log();
  std::string got = readFile(record);
  EXPECT_NE(got.find("args: [/S]\n"), std::string::npos) << got;
  auto cwdAt = got.find("cwd: ") + 5;
  std::string cwd = got.substr(cwdAt, got.find('\n', cwdAt) - cwdAt);
  EXPECT_TRUE(std::filesystem::equivalent(fsPath(cwd), fsPath(folder))) << got;
  if (windowsBuild()) EXPECT_NE(got.find("show: hidden"), std::string::npos) << got;
  EXPECT_EQ(t.fake.tray->quitRequests.load(), 1);
}

}  // namespace
}  // namespace pemra::test
