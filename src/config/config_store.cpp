#include "config/config_store.h"

#include <cerrno>
#include <system_error>

#include "config/token.h"
#include "platform/file.h"
#include "util/format.h"

namespace pemra {
namespace {

// What reading config.json found.
struct FileRead {
  enum State { missing, read, unreadable, tooLarge } state = missing;
  std::string bytes;
  std::string error;  // why it could not be read
};

std::string systemError(int err) {
  return err != 0 ? std::generic_category().message(err) : std::string("打不开");
}

FileRead readConfigFile(const std::string& path) {
  FileRead r;
  if (platform::fileKind(path) == platform::FileKind::missing) return r;
  errno = 0;
  platform::File in = platform::openFile(path, "rb");
  if (!in) {
    r.state = FileRead::unreadable;
    r.error = systemError(errno);
    return r;
  }
  char chunk[64 * 1024];
  while (std::size_t got = std::fread(chunk, 1, sizeof chunk, in.get())) {
    r.bytes.append(chunk, got);
    if (r.bytes.size() > kMaxConfigBytes) {
      r.state = FileRead::tooLarge;
      r.bytes.clear();
      return r;
    }
  }
  if (std::ferror(in.get())) {
    r.state = FileRead::unreadable;
    r.error = systemError(errno);
    r.bytes.clear();
    return r;
  }
  r.state = FileRead::read;
  return r;
}

std::string faultText(const JsonFault& f) {
  const char* what = "JSON 格式错误";
  if (f.kind == JsonFault::truncated) what = "内容不完整";
  if (f.kind == JsonFault::trailingComma) what = "多余的逗号";
  if (f.kind == JsonFault::notObject) what = "不是 JSON 对象";
  if (f.kind == JsonFault::numberTooLarge) what = "数值超出范围";
  return format("%s，在第 %d 行第 %d 列", what, f.line, f.column);
}

// A config.json that exists but cannot be used is moved aside, replacing an
// older one, so that the first save does not destroy what it held. When even
// that fails, the run does not save at all.
void keepBrokenFile(platform::System& sys, const std::string& path, const std::string& reason,
                    LoadedConfig& out) {
  std::string kept = path + ".broken";
  if (auto moved = sys.replaceFile(path, kept); !moved) {
    out.held = true;
    out.log.push_back(
        format("配置文件无法使用（%s），也没能移到 %s: %v；本次不保存设置，以免覆盖它", reason,
               kept, moved.error()));
    return;
  }
  out.log.push_back(format("配置文件无法使用（%s），已移到 %s，本次使用默认设置", reason, kept));
}

}  // namespace

std::string configFilePath(const platform::System& sys) {
  return platform::joinPath(configDir(sys), "config.json");
}

LoadedConfig loadConfig(platform::System& sys, platform::Sealer& sealer, const std::string& path) {
  LoadedConfig out;
  Config& c = out.cfg;
  FileRead file = readConfigFile(path);
  if (file.state == FileRead::missing) {
    // First start: what the installer was told, if anything. The user's own
    // config.json, once written, always wins over it.
    std::string programDir = platform::parentPath(sys.selfPath());
    std::string preseeded = platform::joinPath(programDir, kPreseededFile);
    FileRead seed = programDir.empty() ? FileRead{} : readConfigFile(preseeded);
    if (seed.state == FileRead::read) {
      applyPreseeded(seed.bytes, c, out.log);
      out.log.push_back(format("首次启动，使用预设配置 %s", preseeded));
    }
  } else if (file.state == FileRead::read) {
    if (auto decoded = readConfigBytes(file.bytes)) {
      c = std::move(*decoded);
    } else if (decoded.error().kind == JsonFault::empty) {
      // Nothing to keep; an older config.json.broken stays as it is.
      out.log.push_back("配置文件是空的，本次使用默认设置");
    } else {
      keepBrokenFile(sys, path, faultText(decoded.error()), out);
    }
  } else if (file.state == FileRead::tooLarge) {
    keepBrokenFile(sys, path, format("文件大于 %d 字节", kMaxConfigBytes), out);
  } else if (file.state == FileRead::unreadable) {
    keepBrokenFile(sys, path, "读取失败：" + file.error, out);
  }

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
  if (std::string dir = platform::parentPath(path); !dir.empty()) platform::makeFolders(dir);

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
