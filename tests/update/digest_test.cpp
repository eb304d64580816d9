#include <gtest/gtest.h>

#include "update/digest.h"
#include "update/update_fixture.h"

namespace pemra::test {
namespace {

TEST(Sha256, KnownDigestsWhateverThePieces) {
  struct Case {
    std::string input;
    std::size_t piece;
    std::string hex;
  } cases[] = {
      {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), 4093,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  auto sha = platform::makeNativeSha256();
  for (const auto& c : cases) {
    auto run = sha->begin();
    ASSERT_TRUE(run);
    std::string_view rest = c.input;
    while (!rest.empty()) {
      (*run)->update(rest.substr(0, c.piece));
      rest.remove_prefix(std::min(c.piece, rest.size()));
    }
    auto d = (*run)->finish();
    ASSERT_TRUE(d);
    EXPECT_EQ(hexDigest(*d), c.hex) << c.input.size();
  }
}

TEST(Sha256, SameDigestIgnoresLetterCaseOnly) {
  std::string hex = sha256Hex("abc");
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(sameDigest(hex, hex));
  EXPECT_TRUE(sameDigest(hex, upper));
  EXPECT_FALSE(sameDigest(hex, ""));
  EXPECT_FALSE(sameDigest("", ""));
  EXPECT_FALSE(sameDigest(hex, hex.substr(1)));
  EXPECT_FALSE(sameDigest(hex, hex + "0"));
  EXPECT_FALSE(sameDigest(hex, sha256Hex("abd")));
}

TEST(FileShaOk, ComparesTheWholeFile) {
  TempDir dir;
  auto sha = platform::makeNativeSha256();
  std::string bytes = installerBytes();
  std::string path = dir.file("setup.exe");
  writeFile(path, bytes);
  std::string hex = sha256Hex(bytes);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string path, expected;
    bool ok;
  } cases[] = {
      {path, hex, true},
      {path, upper, true},
      {path, "", false},
      {path, sha256Hex(bytes.substr(1)), false},
      {dir.file("missing.exe"), hex, false},
      {dir.path(), hex, false},  // a folder is not a readable file
  };
  for (const auto& c : cases) EXPECT_EQ(fileSHAOK(*sha, c.path, c.expected), c.ok) << c.path;
}

}  // namespace
}  // namespace pemra::test
