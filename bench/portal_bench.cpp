// Decoding a pending-items reply of 1 MiB (the most the client reads) with
// Pemra's decoder against a plain nlohmann parse of the same bytes. Prints
// portal.decode_1mib.ratio (decoder time over plain-parse time) and
// portal.decode_1mib.ms.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "portal/portal_api.h"
#include "support/figures.h"

namespace pemra {
namespace {

constexpr std::size_t kReplyBytes = 1u << 20;

// Items as the portal sends them, with Chinese texts and both kinds of link,
// until the next one would pass 1 MiB.
std::string reply(int& items) {
  std::string out = R"({"ok":true,"items":[)";
  items = 0;
  for (;;) {
    nlohmann::json it = {
        {"sn", "SN" + std::to_string(100000 + items)},
        {"taskId", 880000 + items},
        {"source", items % 3 ? "oa" : ""},
        {"sourceName", items % 3 ? "协同办公" : "网上办事大厅"},
        {"subtitle", "第" + std::to_string(items) + "号申请"},
        {"title", "关于2026年度科研经费报销的审批（第" + std::to_string(items) + "批）"},
        {"flowName", "科研经费报销流程"},
        {"nodeName", "部门负责人审核"},
        {"applicant", "王晓明"},
        {"deptName", "计算机科学与技术学院"},
        {"createdAt", "2026-12-20 08:30:00"},
        {"url", items % 2 ? "/portal/flow/view?id=" + std::to_string(items)
                          : "https://approval.localhost/task/" + std::to_string(items)}};
    std::string one = (items ? "," : "") + it.dump();
    if (out.size() + one.size() + 2 > kReplyBytes) break;
    out += one;
    ++items;
  }
  out += "]}";
  return out;
}

const std::string& body() {
  static int items = 0;
  static const std::string text = reply(items);
  return text;
}

void Decode(benchmark::State& state) {
  for (auto _ : state) {
    auto items = decodeItems(body());
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(Decode)->Unit(benchmark::kMillisecond);

void PlainParse(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(body());
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(PlainParse)->Unit(benchmark::kMillisecond);

// The decoder must read every item of the reply, or its time means nothing.
void checkDecode() {
  int items = 0;
  std::string text = reply(items);
  auto got = decodeItems(text);
  if (!got) bench::fail("the 1 MiB reply did not decode: " + got.error());
  if (static_cast<int>(got->size()) != items || text.size() > kReplyBytes)
    bench::fail("the 1 MiB reply decoded to " + std::to_string(got->size()) + " items, not " +
                std::to_string(items));
}

}  // namespace
}  // namespace pemra

int main(int argc, char** argv) {
  pemra::checkDecode();
  auto t = pemra::bench::runAll(argc, argv);
  if (!t.count("Decode") || !t.count("PlainParse") || t["PlainParse"] <= 0)
    pemra::bench::fail("missing run Decode or PlainParse");
  using pemra::bench::Target;
  pemra::bench::printFigure("portal.decode_1mib.ratio", t["Decode"] / t["PlainParse"], "x",
                            Target::none("Pemra's decode time over a plain parse"));
  pemra::bench::printFigure("portal.decode_1mib.ms", t["Decode"] / 1e6, "ms");
  return pemra::bench::exitStatus();
}
