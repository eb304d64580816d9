#include "update/download.h"

#include <cerrno>
#include <system_error>

#include "app/log.h"
#include "context/version.h"
#include "platform/file.h"
#include "portal/portal_client.h"
#include "portal/url.h"
#include "update/digest.h"
#include "update/trust.h"
#include "update/update_state.h"

namespace pemra {
namespace {

bool schemeChar(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::uintmax_t sizeOf(const std::string& path) { return platform::fileSize(path).value_or(0); }

void removeQuietly(const std::string& path) { platform::removeFile(path); }

// The body's journey: into the partial file and the digest at once.
struct PartialFile {
  platform::File out;
  std::unique_ptr<platform::Sha256Run> hash;
  std::string createError;  // set when the file could not be created
  bool created = false;
  bool writeFailed = false;
  std::uint64_t bytes = 0;
};

}  // namespace

bool httpsURL(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!schemeChar(url[i], i == 0)) return false;
    scheme += static_cast<char>(url[i] >= 'A' && url[i] <= 'Z' ? url[i] - 'A' + 'a' : url[i]);
  }
  if (scheme != "https") return false;
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  if (authority.empty()) return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  return true;
}

std::string updateFolder(App& app) {
  std::string folder = platform::joinPath(
      platform::joinPath(app.os.system->userCacheRoot(), "RavoApprovalTray"), "updates");
  if (!platform::makeFolders(folder)) {
    std::string tmp = platform::tempFolder();
    folder = platform::fileKind(tmp) == platform::FileKind::folder ? tmp : std::string(".");
  }
  return platform::absolutePath(folder);
}

std::string installerFileName(std::string_view latest) {
  return "ravo-approval-tray-setup-" + std::string(latest) + ".exe";
}

std::expected<std::string, std::string> downloadUpdate(App& app, const UpdateManifest& m) {
  if (m.URL.empty()) return std::unexpected(std::string(kErrNoURL));
  if (!httpsURL(m.URL)) return std::unexpected(std::string(kErrNotHTTPS));
  // Before any file is touched: the version becomes part of a file name.
  if (!validVersion(m.Latest)) return std::unexpected(format(kErrBadVersion, m.Latest));
  // No rollback, whoever vouches for the manifest.
  if (!versionNewer(m.Latest, appVersion)) return std::unexpected(format(kErrNotNewer, m.Latest));
  const UpdateTrust& trust = app.update->trust;

  std::lock_guard turn(app.update->downloadMu);
  std::string path = platform::joinPath(updateFolder(app), installerFileName(m.Latest));
  std::uintmax_t have = sizeOf(path);
  if (have > 0 && m.Size > 0 && have == static_cast<std::uintmax_t>(m.Size) &&
      fileSHAOK(*app.os.sha256, path, m.SHA256)) {
    auto signedOK = installerTrusted(trust, *app.os.signatures, path);
    if (signedOK) {
      logf("安装包已存在，直接用：%s", path);
      return path;
    }
    logf("已有的安装包不可信，重新下载：%v", signedOK.error());
    removeQuietly(path);
  }

  logf("开始下载 %s → %s", redactURL(m.URL), path);
  std::string part = path + ".part";
  PartialFile pf;
  auto onStatus = [&](int status) {
    if (status != 200) return false;
    auto run = app.os.sha256->begin();
    if (!run) {
      pf.createError = run.error();
      return false;
    }
    pf.hash = std::move(*run);
    errno = 0;
    pf.out = platform::openFile(part, "wb");
    if (!pf.out) {
      int err = errno;
      pf.createError = "open " + part + ": " +
                       (err ? std::generic_category().message(err) : "cannot create file");
      return false;
    }
    pf.created = true;
    return true;
  };
  auto sink = [&](std::string_view piece) {
    if (std::fwrite(piece.data(), 1, piece.size(), pf.out.get()) != piece.size()) {
      pf.writeFailed = true;
      return false;
    }
    pf.hash->update(piece);
    pf.bytes += piece.size();
    return true;
  };
  auto reply = app.portalClient->download(m.URL, {}, onStatus, sink);

  if (!pf.created) {
    if (!reply) return std::unexpected(reply.error());
    if (reply->status != 200) return std::unexpected(format(kErrStatus, reply->status));
    return std::unexpected(pf.createError);
  }
  const bool closed = platform::closeFile(pf.out);
  bool copied = reply && reply->readError.empty() && !pf.writeFailed && closed && pf.bytes > 0;
  if (!copied) {
    removeQuietly(part);
    return std::unexpected(std::string(kErrInterrupted));
  }

  auto digest = pf.hash->finish();
  std::string hex = digest ? hexDigest(*digest) : std::string();
  if (!digest || !sameDigest(hex, m.SHA256)) {
    removeQuietly(part);
    return std::unexpected(std::string(kErrDigest));
  }
  if (auto signedOK = installerTrusted(trust, *app.os.signatures, part); !signedOK) {
    removeQuietly(part);
    return std::unexpected(signedOK.error());
  }
  if (auto moved = app.os.system->replaceFile(part, path); !moved)
    return std::unexpected(moved.error());
  logf("下载完成 %d 字节，sha256=%s", pf.bytes, hex);
  return path;
}

}  // namespace pemra
