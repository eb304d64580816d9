// Signed manifests, their expiry, no rollback, and the installer's publisher
// check. The simulator signs with keys it makes at test time (update.pem,
// whose public key the test trusts, and forger.pem, which nobody trusts), so
// the checks run through this build's real crypto.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/file.h"
#include "support/env.h"
#include "support/test_env.h"
#include "update/check.h"
#include "update/download.h"
#include "update/install.h"
#include "update/trust.h"
#include "update/update_fixture.h"
#include "util/base64.h"

namespace pemra::test {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

std::string simPublicKey() {
  std::string pub = readFile(platform::joinPath(SimNamespace::dir(), "update.pub"));
  while (!pub.empty() && (pub.back() == '\n' || pub.back() == '\r')) pub.pop_back();
  return pub;
}

class Trust : public UpdateTest {
 protected:
  Trust() { app.update->trust.publicKey = simPublicKey(); }

  std::int64_t nowSeconds() const {
    return duration_cast<seconds>(t.fake.clock->now().time_since_epoch()).count();
  }
  nlohmann::json plainManifest(const std::string& latest, const std::string& bytes) {
    std::string url = serve("ravo-approval-tray-setup-" + latest + ".exe", bytes);
    return {{"ok", true},
            {"platform", "tray"},
            {"latest", latest},
            {"url", url},
            {"sha256", sha256Hex(bytes)},
            {"size", static_cast<std::int64_t>(bytes.size())},
            {"notes", "修复了若干问题"},
            {"force", false},
            {"publishedAt", "2026-12-01"}};
  }
  // The version route answers with m signed (extra keys: sign_key, tamper, plain).
  void offerSigned(nlohmann::json m, nlohmann::json extra = nlohmann::json::object()) {
    extra["signed_json"] = std::move(m);
    route("GET /portal/api/app/version", extra);
  }
  Judgement judgeServed() {
    auto served = fetchVersion(*app.portalClient, app.links.portalBase);
    EXPECT_TRUE(served) << served.error();
    return judgeManifest(*served, app.update->trust, *app.os.signatures, nowSeconds(), "2.0.16");
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : t.fake.dialogs->shown()) out.push_back(s.text.value_or(""));
    return out;
  }
  bool has(const std::string& line) const { return t.log().find(line) != std::string::npos; }
};

TEST_F(Trust, ManifestsAreJudgedBySignatureExpiryAndVersion) {
  std::string bytes = installerBytes();
  const std::int64_t later = nowSeconds() + 86400;
  auto with = [&](const std::string& latest, std::int64_t expires) {
    nlohmann::json m = plainManifest(latest, bytes);
    m["expires"] = expires;
    return m;
  };
  struct Case {
    std::string name;
    bool keyed;
    std::function<void()> serveIt;
    Verdict verdict;
    std::string error, latest, urlEnds;
  } cases[] = {
      {"right key", true, [&] { offerSigned(with("2.0.17", later)); }, Verdict::Offer, "", "2.0.17",
       "setup-2.0.17.exe"},
      {"wrong key", true,
       [&] {
         offerSigned(with("2.0.17", later), {{"sign_key", "forger"}});
       },
       Verdict::Unverified, std::string(kErrBadSignature)},
      {"one changed byte", true,
       [&] {
         offerSigned(with("2.0.17", later), {{"tamper", true}});
       },
       Verdict::Unverified, std::string(kErrBadSignature)},
      {"missing", true,
       [&] {
         route("GET /portal/api/app/version", {{"json", plainManifest("2.0.17", bytes)}});
       },
       Verdict::Unverified, std::string(kErrUnsigned)},
      {"expired", true, [&] { offerSigned(with("2.0.17", nowSeconds() - 1)); }, Verdict::Expired,
       std::string(kErrExpired)},
      {"expires this second", true, [&] { offerSigned(with("2.0.17", nowSeconds())); },
       Verdict::Expired, std::string(kErrExpired)},
      {"no expiry", true, [&] { offerSigned(with("2.0.17", 0)); }, Verdict::Expired,
       std::string(kErrNoExpiry)},
      {"older version", true, [&] { offerSigned(with("2.0.9", later)); }, Verdict::NotNewer, "",
       "2.0.9"},
      {"running version", true, [&] { offerSigned(with("2.0.16", later)); }, Verdict::NotNewer, "",
       "2.0.16"},
      // The plain fields are for builds without a key; changing them moves nothing.
      {"plain fields changed", true,
       [&] {
         offerSigned(with("2.0.17", later),
                     {{"plain", {{"latest", "9.0.0"}, {"url", "https://evil.example/x.exe"}}}});
       },
       Verdict::Offer, "", "2.0.17", "setup-2.0.17.exe"},
      // Without a key: today's trust in the plain fields, signed or not.
      {"no key, unsigned", false,
       [&] {
         route("GET /portal/api/app/version", {{"json", plainManifest("2.0.17", bytes)}});
       },
       Verdict::Offer, "", "2.0.17", "setup-2.0.17.exe"},
      {"no key, forged signature", false,
       [&] {
         offerSigned(with("2.0.17", later), {{"sign_key", "forger"}});
       },
       Verdict::Offer, "", "2.0.17", "setup-2.0.17.exe"},
      {"no key, older version", false,
       [&] {
         route("GET /portal/api/app/version", {{"json", plainManifest("2.0.9", bytes)}});
       },
       Verdict::NotNewer, "", "2.0.9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.update->trust.publicKey = c.keyed ? simPublicKey() : "";
    c.serveIt();
    Judgement j = judgeServed();
    EXPECT_EQ(j.verdict, c.verdict);
    EXPECT_EQ(j.error, c.error);
    EXPECT_EQ(j.manifest.Latest, c.latest);
    if (!c.urlEnds.empty()) EXPECT_TRUE(j.manifest.URL.ends_with(c.urlEnds)) << j.manifest.URL;
    if (c.keyed && j.verdict == Verdict::Offer) EXPECT_EQ(j.manifest.Expires, later);
  }
}

TEST_F(Trust, KeysAndSignaturesAreParsedStrictly) {
  EXPECT_TRUE(parsePublicKey(simPublicKey()));
  std::string der = *base64Decode(simPublicKey());
  for (std::string bad :
       {std::string(), std::string("not base64"), base64Encode(der.substr(0, der.size() - 1)),
        base64Encode(der + "x"), base64Encode(std::string(der).replace(26, 1, "\x02"))}) {
    auto k = parsePublicKey(bad);
    ASSERT_FALSE(k) << bad;
    EXPECT_EQ(k.error(), kErrBadKey);
  }
  auto sig = [](std::string r, std::string s) {
    std::string body = std::string("\x02") + char(r.size()) + r + "\x02" + char(s.size()) + s;
    return std::string("\x30") + char(body.size()) + body;
  };
  std::string r32(32, '\x11'), s32(32, '\x22');
  auto rs = parseDerSignature(sig(r32, s32));
  ASSERT_TRUE(rs);
  EXPECT_EQ((*rs)[0], 0x11);
  EXPECT_EQ((*rs)[63], 0x22);
  // Short values are right-aligned; a high first byte takes one zero in front.
  auto small = parseDerSignature(sig("\x05", std::string("\x00\x80", 2) + std::string(31, 'x')));
  ASSERT_TRUE(small);
  EXPECT_EQ((*small)[31], 0x05);
  EXPECT_EQ((*small)[0], 0x00);
  EXPECT_EQ((*small)[32], 0x80);
  struct Bad {
    std::string name, der;
  } bad[] = {
      {"empty", ""},
      {"trailing byte", sig(r32, s32) + "x"},
      {"negative", sig("\x80", s32)},
      {"needless zero", sig(std::string("\x00\x11", 2), s32)},
      {"too wide", sig(std::string(33, '\x11'), s32)},
      {"zero length", sig("", s32)},
      {"not a sequence", "\x31" + sig(r32, s32).substr(1)},
  };
  for (const auto& b : bad) EXPECT_FALSE(parseDerSignature(b.der)) << b.name;
}

TEST_F(Trust, AnUnverifiedManifestDownloadsNothingAndTheMenuSaysSo) {
  std::string bytes = installerBytes();
  nlohmann::json m = plainManifest("2.0.17", bytes);
  m["expires"] = nowSeconds() + 3600;
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "automatic");
    offerSigned(m, {{"sign_key", "forger"}});
    checkUpdate(app, manual);
    EXPECT_EQ(downloads(), 0);
    EXPECT_FALSE(app.update->pendingUpdate.has_value());
    auto e = entry(app.menu.updateItem);
    EXPECT_TRUE(e.visible);
    EXPECT_FALSE(e.enabled);
    EXPECT_EQ(e.title, "⚠ 更新无法验证，未下载");
    EXPECT_EQ(e.tooltip, kErrBadSignature);
    EXPECT_FALSE(entry(app.menu.skipItem).visible);
    EXPECT_TRUE(has(std::string("更新无法验证，不下载: ") + std::string(kErrBadSignature)));
    if (manual) EXPECT_EQ(texts().back(), "更新无法验证：" + std::string(kErrBadSignature));
  }
  EXPECT_EQ(t.fake.dialogs->shown().size(), 1u);
  EXPECT_TRUE(t.fake.processes->started().empty());

  // A correctly signed manifest afterwards offers the update again.
  offerSigned(m);
  checkUpdate(app, false);
  auto e = entry(app.menu.updateItem);
  EXPECT_TRUE(e.enabled);
  EXPECT_EQ(e.title, "⬆ 立即更新到 2.0.17");
  EXPECT_EQ(downloads(), 1);
}

TEST_F(Trust, TheDownloadPageIsOpenedOnlyFromAVerifiedManifest) {
  std::string bytes = installerBytes();
  nlohmann::json m = plainManifest("2.0.17", bytes);
  m["expires"] = nowSeconds() + 3600;
  std::string evil = "https://evil.example/setup.exe";
  // The plain address is changed: the signed one is opened.
  offerSigned(m, {{"plain", {{"url", evil}}}});
  manualDownload(app);
  // A forged manifest opens nothing and says where to get the installer.
  offerSigned(m, {{"sign_key", "forger"}, {"plain", {{"url", evil}}}});
  manualDownload(app);
  auto started = t.fake.processes->started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, "open-link");
  EXPECT_EQ(started[0].args.at(0), m["url"].get<std::string>());
  EXPECT_EQ(texts().back(), "下载地址取不到，请到门户「Pemra」页面下载。");
}

TEST_F(Trust, AnOlderVersionIsNeverDownloadedSignedOrNot) {
  for (std::string key : {simPublicKey(), std::string()}) {
    app.update->trust.publicKey = key;
    for (std::string latest : {"2.0.9", "2.0.16", "1.99.99"}) {
      std::string bytes = installerBytes(latest);
      std::string url = serve("old-" + latest + ".exe", bytes);
      auto got = downloadUpdate(app, manifest(latest, url, sha256Hex(bytes), 0));
      ASSERT_FALSE(got) << latest;
      EXPECT_EQ(got.error(), "版本 " + latest + " 不比当前版本新，不会安装");
    }
  }
  EXPECT_EQ(downloads(), 0);
  EXPECT_FALSE(fs::exists(fsPath(updatesDir())));
}

// The whole pipeline against the simulator through this build's HTTPS, crypto
// and (on Windows, under Wine) process start: the signed manifest's installer
// is downloaded and started; a forged one starts nothing.
TEST_F(Trust, ASignedUpdateIsStartedAndAForgedOneIsNot) {
  std::string helper = platform::joinPath(platform::joinPath(testPath("PEMRA_BUILD_DIR"), "tests"),
                                          windowsBuild() ? "record_start.exe" : "record_start");
  ASSERT_TRUE(fileExists(helper)) << helper;
  std::string bytes = readFile(helper);
  // Linux downloads carry no execute bit; there the fake records the start.
  std::unique_ptr<platform::Platform> native;
  if (windowsBuild()) {
    native = platform::makeNativePlatform();
    t.fake.platform.processes = std::move(native->processes);
  }
  nlohmann::json m = plainManifest("2.0.17", bytes);
  m["expires"] = nowSeconds() + 3600;
  std::string record = platform::joinPath(updatesDir(), "started.txt");

  offerSigned(m, {{"sign_key", "forger"}});
  t.fake.dialogs->answers = {true};
  checkUpdate(app, false);
  EXPECT_EQ(downloads(), 0);
  EXPECT_FALSE(fs::exists(fsPath(installerPath())));
  EXPECT_TRUE(t.fake.dialogs->shown().empty());
  EXPECT_EQ(t.fake.tray->quitRequests.load(), 0);
  if (!windowsBuild()) EXPECT_TRUE(t.fake.processes->started().empty());

  offerSigned(m);
  checkUpdate(app, false);
  EXPECT_EQ(downloads(), 1);
  ASSERT_EQ(t.fake.dialogs->shown().size(), 1u);
  EXPECT_EQ(t.fake.tray->quitRequests.load(), 1) << t.log();
  if (windowsBuild()) {
    for (int i = 0; i < 3000 && !fileExists(record); ++i)
      std::this_thread::sleep_for(milliseconds(10));
    ASSERT_TRUE(fileExists(record)) << t.log();
    EXPECT_NE(readFile(record).find("args: [/S]\n"), std::string::npos);
  } else {
    ASSERT_EQ(t.fake.processes->started().size(), 1u);
    EXPECT_EQ(t.fake.processes->started()[0].program, installerPath());
  }
}

class Publisher : public UpdateTest {
 protected:
  Publisher() { app.update->trust.installerPublisher = "示例大学 Example University"; }
  void signerIs(std::expected<std::string, std::string> answer) {
    t.fake.signatures->answerSigner([answer](const std::string&) { return answer; });
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : t.fake.dialogs->shown()) out.push_back(s.text.value_or(""));
    return out;
  }
};

TEST_F(Publisher, TheDownloadKeepsOnlyAnInstallerOfTheExpectedSigner) {
  std::string bytes = installerBytes();
  struct Case {
    std::string name;
    std::expected<std::string, std::string> signer;
    std::string error;  // empty: kept
  } cases[] = {
      {"expected signer", "示例大学 Example University", ""},
      {"no signature", std::unexpected("WinVerifyTrust 0x800B0100"),
       "安装包的发布者签名不对（WinVerifyTrust 0x800B0100），已拒绝"},
      {"another signer", "Example University Press",
       "安装包的发布者签名不对（签名者是 Example University Press），已拒绝"},
      {"differs in case", "示例大学 example university",
       "安装包的发布者签名不对（签名者是 示例大学 example university），已拒绝"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(fsPath(updatesDir()));
    signerIs(c.signer);
    auto before = t.fake.signatures->signerChecks().size();
    auto got = downloadUpdate(app, manifest("2.0.17", serve("p.exe", bytes), sha256Hex(bytes),
                                            static_cast<std::int64_t>(bytes.size())));
    // Checked once, on the partial file, before it can take the installer's name.
    auto checks = t.fake.signatures->signerChecks();
    ASSERT_EQ(checks.size(), before + 1);
    EXPECT_EQ(checks.back(), installerPath() + ".part");
    EXPECT_FALSE(fs::exists(fsPath(installerPath() + ".part")));
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(readFile(*got), bytes);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
      EXPECT_FALSE(fs::exists(fsPath(installerPath())));
    }
  }
}

TEST_F(Publisher, AnInstallerThatLostItsSignatureIsDeletedBeforeTheStart) {
  std::string bytes = installerBytes();
  std::string url = serve("p.exe", bytes);
  signerIs("示例大学 Example University");
  std::string route = "GET /portal/api/app/version";
  nlohmann::json reply = {{"ok", true},
                          {"latest", "2.0.17"},
                          {"url", url},
                          {"sha256", sha256Hex(bytes)},
                          {"size", static_cast<std::int64_t>(bytes.size())}};
  this->route(route, {{"json", reply}});
  t.fake.dialogs->answers = {false};
  checkUpdate(app, false);
  ASSERT_TRUE(fs::exists(fsPath(installerPath())));
  // Swapped for a file of the same digest whose signature no longer holds
  // (as a replaced certificate would leave it): the last check refuses it.
  signerIs(std::unexpected("WinVerifyTrust 0x80096010"));
  runInstaller(app, installerPath());
  EXPECT_EQ(texts().back(), "安装包校验失败，已阻止执行。请重新点「检查更新」。");
  EXPECT_FALSE(fs::exists(fsPath(installerPath())));
  EXPECT_TRUE(t.fake.processes->started().empty());
  EXPECT_EQ(t.fake.tray->quitRequests.load(), 0);
  EXPECT_TRUE(app.update->pendingInstaller.empty());
  EXPECT_EQ(t.fake.signatures->signerChecks().back(), installerPath());

  // A reused file is checked too: one that fails is fetched afresh.
  writeFile(installerPath(), bytes);
  signerIs(std::unexpected("WinVerifyTrust 0x800B0100"));
  auto again = downloadUpdate(
      app, manifest("2.0.17", url, sha256Hex(bytes), static_cast<std::int64_t>(bytes.size())));
  EXPECT_FALSE(again);
  EXPECT_NE(t.log().find("已有的安装包不可信，重新下载"), std::string::npos);
  EXPECT_FALSE(fs::exists(fsPath(installerPath())));
}

TEST_F(Publisher, WithoutAPublisherNothingIsAsked) {
  app.update->trust.installerPublisher.clear();
  std::string bytes = installerBytes();
  auto got = downloadUpdate(app, manifest("2.0.17", serve("p.exe", bytes), sha256Hex(bytes),
                                          static_cast<std::int64_t>(bytes.size())));
  ASSERT_TRUE(got) << got.error();
  t.fake.dialogs->answers = {};
  {
    std::lock_guard lk(app.stateMu);
    app.update->pendingUpdate = manifest("2.0.17", "", sha256Hex(bytes), 0);
  }
  runInstaller(app, *got);
  EXPECT_EQ(t.fake.processes->started().size(), 1u);
  EXPECT_TRUE(t.fake.signatures->signerChecks().empty());
}

}  // namespace
}  // namespace pemra::test
