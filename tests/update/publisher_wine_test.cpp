// Windows: the publisher check through the system's own WinVerifyTrust, with
// programs signed at test time (signed_installers.sh) under a test root.
// Wine's chain engine trusts only the host's own root certificates, and a
// root added to the prefix's stores is not among them, so under Wine every
// signature made here ends at an untrusted root: these cases show that each
// kind of bad file is refused with its own reason and never started. The
// accepting branch (a trusted signer of the expected name) is tested through
// the fake back end in trust_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.h"
#include "support/test_env.h"
#include "update/download.h"
#include "update/install.h"
#include "update/trust.h"
#include "update/update_fixture.h"

namespace pemra::test {
namespace {

namespace fs = std::filesystem;

std::string signedDir() { return platform::joinPath(testPath("PEMRA_BUILD_DIR"), "update_signed"); }

class PublisherWine : public UpdateTest {
 protected:
  PublisherWine() {
    app.update->trust.installerPublisher = "Pemra Test Publisher";
    native = platform::makeNativePlatform();
    t.fake.platform.signatures = std::move(native->signatures);
    t.fake.platform.processes = std::move(native->processes);
  }
  std::string file(const std::string& name) const { return platform::joinPath(signedDir(), name); }
  std::unique_ptr<platform::Platform> native;
};

TEST_F(PublisherWine, WinVerifyTrustRefusesEachKindOfBadFile) {
  platform::Signatures& sig = *app.os.signatures;
  struct Case {
    std::string file, error;
  } cases[] = {
      {"unsigned.exe", "WinVerifyTrust 0x800B0100"},  // TRUST_E_NOSIGNATURE
      {"tampered.exe", "WinVerifyTrust 0x80096010"},  // TRUST_E_BAD_DIGEST
      {"lone.exe", "WinVerifyTrust 0x800B010A"},      // CERT_E_CHAINING
      // Well-formed signatures (the digest held) under a root this system does not trust.
      {"signed.exe", "WinVerifyTrust 0x800B0109"},  // CERT_E_UNTRUSTEDROOT
      {"impostor.exe", "WinVerifyTrust 0x800B0109"},
      {"installer.exe", "WinVerifyTrust 0x800B0109"},  // signed by scripts/build-installer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(fileExists(file(c.file)));
    auto got = sig.trustedSigner(file(c.file));
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error(), c.error);
    auto decided = installerTrusted(app.update->trust, sig, file(c.file));
    ASSERT_FALSE(decided);
    EXPECT_EQ(decided.error(), "安装包的发布者签名不对（" + c.error + "），已拒绝");
  }
}

// Download and start through the real back end: a refused installer is
// deleted and never runs, and the update entry's start refuses it too.
TEST_F(PublisherWine, ARefusedInstallerIsDeletedAndNeverStarted) {
  std::string bytes = readFile(file("tampered.exe"));
  UpdateManifest m = manifest("2.0.17", serve("setup.exe", bytes), sha256Hex(bytes),
                              static_cast<std::int64_t>(bytes.size()));
  auto got = downloadUpdate(app, m);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "安装包的发布者签名不对（WinVerifyTrust 0x80096010），已拒绝");
  EXPECT_FALSE(fs::exists(fsPath(installerPath())));
  EXPECT_FALSE(fs::exists(fsPath(installerPath() + ".part")));

  // Put in place by other means: the last check before the start refuses it.
  fs::create_directories(fsPath(updatesDir()));
  fs::copy_file(fsPath(file("signed.exe")), fsPath(installerPath()));
  std::string same = readFile(installerPath());
  {
    std::lock_guard lk(app.stateMu);
    app.update->pendingUpdate = manifest("2.0.17", m.URL, sha256Hex(same), 0);
  }
  runInstaller(app, installerPath());
  EXPECT_FALSE(fs::exists(fsPath(installerPath())));
  EXPECT_FALSE(fs::exists(fsPath(platform::joinPath(updatesDir(), "started.txt"))));
  EXPECT_EQ(t.fake.tray->quitRequests.load(), 0);
  ASSERT_FALSE(t.fake.dialogs->shown().empty());
  EXPECT_EQ(t.fake.dialogs->shown().back().text,
            "安装包校验失败，已阻止执行。请重新点「检查更新」。");
}

}  // namespace
}  // namespace pemra::test
