// The policies of a Linux machine: one JSON object in a file that only the
// administrator can write (/etc/RavoApprovalTray/policy.json). Each member is
// a policy; numbers and texts are handed over, anything else is reported.
// Implements: PolicySource::read.
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/linux/linux_parts.h"

namespace pemra::linux_backend {
namespace {

// A policy file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxPolicyBytes = 1u << 20;

class FilePolicy : public platform::PolicySource {
 public:
  explicit FilePolicy(std::string path) : path_(std::move(path)) {}

  std::vector<platform::PolicyScope> read() override {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return {};  // no file: no policy
    platform::PolicyScope scope;
    scope.where = path_;
    std::string bytes(kMaxPolicyBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxPolicyBytes) {
      scope.faults.push_back("文件太大");
      return {scope};
    }
    auto j = nlohmann::json::parse(bytes, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      scope.faults.push_back("不是 JSON 对象");
      return {scope};
    }
    for (const auto& [name, v] : j.items()) {
      if (v.is_number_integer()) {
        scope.values.push_back({name, v.get<std::int64_t>()});
      } else if (v.is_boolean()) {
        scope.values.push_back({name, std::int64_t{v.get<bool>() ? 1 : 0}});
      } else if (v.is_string()) {
        scope.values.push_back({name, v.get<std::string>()});
      } else if (!v.is_null()) {
        scope.faults.push_back(name + " 的值既不是整数也不是文本，已跳过");
      }
    }
    return {scope};
  }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<platform::PolicySource> makeFilePolicy(std::string path) {
  return std::make_unique<FilePolicy>(std::move(path));
}

}  // namespace pemra::linux_backend
