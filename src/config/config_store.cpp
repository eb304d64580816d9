#include "config/config_store.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "config/token.h"
#include "util/format.h"
#include "util/paths.h"

namespace pemra {
namespace {

namespace fs = std::filesystem;

// The file's bytes, or nothing when it is missing, unreadable or too large.
std::optional<std::string> readCapped(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  char chunk[64 * 1024];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxConfigBytes) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

std::string configFilePath(const platform::System& sys) {
  return joinPath(configDir(sys), "config.json");
}

LoadedConfig loadConfig(platform::System& sys, platform::Sealer& sealer, const std::string& path) {
  LoadedConfig out;
  Config& c = out.cfg;
  if (auto bytes = readCapped(path)) c = decodeConfig(*bytes);

  if (!c.TokenEnc.empty()) {
    c.Token = openToken(sealer, c.TokenEnc);
  } else if (!c.Token.empty()) {
    c.TokenEnc = sealToken(sealer, c.Token);
    if (!c.TokenEnc.empty()) {
      if (auto written = writeConfig(sys, path, c); !written)
        out.log.push_back(format("保存配置失败: %v", written.error()));
      out.log.push_back("已把明文令牌迁移为 DPAPI 密文");
    }
  }
  applyLowerBounds(c);
  return out;
}

std::expected<void, std::string> writeConfig(platform::System& sys, const std::string& path,
                                             const Config& cfg) {
  std::error_code ec;
  fs::path dir = fsPath(path).parent_path();
  if (!dir.empty() && !fs::exists(dir, ec) && fs::create_directories(dir, ec))
    fs::permissions(dir, fs::perms(0755), ec);

  Config copy = cfg;
  copy.Token.clear();
  std::string tmp = path + ".tmp";
  if (auto written = sys.writeFileDurably(tmp, encodeConfig(copy)); !written)
    return std::unexpected(written.error());
  // A rename that fails (config.json held open elsewhere, or in the way) would
  // otherwise lose this save without a trace; the old file stays in place.
  if (auto moved = sys.replaceFile(tmp, path); !moved) return std::unexpected(moved.error());
  return {};
}

}  // namespace pemra
