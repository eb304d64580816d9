#include "update/digest.h"

#include <vector>

#include "platform/file.h"

namespace pemra {
namespace {
constexpr std::size_t kReadPiece = 64 * 1024;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string hexDigest(const platform::Sha256Digest& d) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(d.size() * 2);
  for (unsigned char b : d) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0f];
  }
  return out;
}

bool sameDigest(std::string_view actualHex, std::string_view expected) {
  if (expected.empty() || actualHex.size() != expected.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (lower(actualHex[i]) != lower(expected[i])) return false;
  return true;
}

bool fileSHAOK(platform::Sha256& sha, const std::string& path, std::string_view expected) {
  if (expected.empty()) return false;
  if (platform::fileKind(path) != platform::FileKind::file) return false;
  platform::File in = platform::openFile(path, "rb");
  if (!in) return false;
  auto run = sha.begin();
  if (!run) return false;
  std::vector<char> buf(kReadPiece);
  while (std::size_t got = std::fread(buf.data(), 1, buf.size(), in.get()))
    (*run)->update(std::string_view(buf.data(), got));
  if (std::ferror(in.get())) return false;  // stopped by a read error, not by the end
  auto d = (*run)->finish();
  return d && sameDigest(hexDigest(*d), expected);
}

}  // namespace pemra
