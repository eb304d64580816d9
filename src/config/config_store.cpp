#include "config/config_store.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "app/log.h"
#include "config/token.h"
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

void loadConfig(App& app) {
  std::string dir = configDir(*app.os.system);
  app.configPath = joinPath(dir, "config.json");
  app.cfg = Config{};
  if (auto bytes = readCapped(app.configPath)) app.cfg = decodeConfig(*bytes);

  Config& c = app.cfg;
  if (!c.TokenEnc.empty()) {
    c.Token = openToken(*app.os.sealer, c.TokenEnc);
  } else if (!c.Token.empty()) {
    c.TokenEnc = sealToken(*app.os.sealer, c.Token);
    if (!c.TokenEnc.empty()) {
      saveConfig(app);
      logf("已把明文令牌迁移为 DPAPI 密文");
    }
  }
  applyLowerBounds(c);
}

void saveConfig(App& app) {
  std::error_code ec;
  fs::path dir = fsPath(app.configPath).parent_path();
  if (!dir.empty() && !fs::exists(dir, ec) && fs::create_directories(dir, ec))
    fs::permissions(dir, fs::perms(0755), ec);

  Config copy = app.cfg;
  copy.Token.clear();
  std::string tmp = app.configPath + ".tmp";
  platform::System& sys = *app.os.system;
  if (auto written = sys.writeFileDurably(tmp, encodeConfig(copy)); !written) {
    logf("保存配置失败: %v", written.error());
    return;
  }
  // A rename that fails (config.json held open elsewhere, or in the way) would
  // otherwise lose this save without a trace; the old file stays in place.
  if (auto moved = sys.replaceFile(tmp, app.configPath); !moved)
    logf("保存配置失败: %v", moved.error());
}

}  // namespace pemra
