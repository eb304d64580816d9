// Fetching and verifying the installer that a manifest names. The installer
// file only ever appears by renaming a partial file whose digest matched, so
// nothing unverified is left at the installer path, whatever goes wrong.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "context/app.h"
#include "update/manifest.h"

namespace pemra {

inline constexpr std::string_view kErrNoURL = "这个版本没有下载地址";
inline constexpr std::string_view kErrNotHTTPS = "下载地址不是 https，已拒绝";
inline constexpr std::string_view kErrBadVersion = "版本号格式不对：%s";
inline constexpr std::string_view kErrStatus = "服务返回 %d";
inline constexpr std::string_view kErrInterrupted = "下载中断";
inline constexpr std::string_view kErrDigest = "安装包校验失败（文件损坏或被篡改）";
inline constexpr std::string_view kErrNotNewer = "版本 %s 不比当前版本新，不会安装";

// True when the address parses with an absolute https scheme (either case) and a host.
bool httpsURL(std::string_view url);

// RavoApprovalTray/updates under the system's cache root (LOCALAPPDATA on
// Windows), created with its parents; the user's temporary folder when that
// cannot be created.
std::string updateFolder(App& app);

// "ravo-approval-tray-setup-<latest>.exe"; latest must pass validVersion.
std::string installerFileName(std::string_view latest);

// The full path of a verified installer for the manifest, reused when one is
// already there, or the error text. Verified means its digest matches and,
// when the release names a publisher, its publisher signature does too; a
// version not newer than the running one is refused before anything is fetched.
std::expected<std::string, std::string> downloadUpdate(App& app, const UpdateManifest& m);

}  // namespace pemra
