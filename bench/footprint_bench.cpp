// What a check costs beside the floor, the same work done with curl alone,
// measured in one run against a portal simulator started here:
// - footprint.tls_connect.cpu_ratio: the CPU time of a new TLS connection and
//   one request through Pemra's HTTPS client (a fresh client each time, so a
//   fresh connection and no session to resume; the trust store is the
//   process's) over curl doing the same with its own defaults, which load
//   the CA bundle for each connection;
// - footprint.poll_cycle.cpu_ratio: one poll cycle with nothing new (pending
//   items, notices and news: the three requests and their decoding) over one
//   kept-alive curl handle fetching the same three;
// - footprint.exe_stripped_mb: the stripped pemra.exe of the Windows build,
//   when one is at PEMRA_MINGW_BUILD (default build/mingw of the sources),
//   and footprint.exe_floor_kb, the Windows floor program that scripts/bench
//   builds (PEMRA_WIN_FLOOR: a tray icon with a menu and one layered window
//   with a line of Chinese text).
// CPU is the process's own (every thread of it; the simulator is another
// process). The two sides alternate, in rounds; each figure is the median of
// the rounds' ratios.
#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/https.h"
#include "portal/portal_api.h"
#include "portal/portal_client.h"
#include "support/figures.h"
#include "support/portal_simulator.h"

namespace pemra {
namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 5;
constexpr int kConnectsPerRound = 8;
constexpr int kCyclesPerRound = 20;
constexpr const char* kToken = "bench-token";

double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double cpuOf(int times, const std::function<void()>& work) {
  double t0 = cpuMs();
  for (int i = 0; i < times; ++i) work();
  return (cpuMs() - t0) / times;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

// curl's own way: its defaults, the token, the body read and dropped.
void curlGet(CURL* h, const std::string& url) {
  curl_slist* headers =
      curl_slist_append(nullptr, ("Authorization: Bearer " + std::string(kToken)).c_str());
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
  CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  if (code != CURLE_OK || status != 200)
    bench::fail("curl's request to " + url + " failed: " + curl_easy_strerror(code) + " " +
                std::to_string(status));
}

// One poll cycle of the program, nothing new in it.
void pollCycle(PortalClient& client, const std::string& base) {
  auto items = fetchPending(client, base, kToken);
  auto notices = fetchNotices(client, base, kToken);
  auto news = fetchNews(client, base, kToken);
  if (!items || !notices || !news || items->empty())
    bench::fail(
        "the poll cycle failed: " +
        (items ? notices ? news ? "no items" : news.error() : notices.error() : items.error()));
}

struct Figures {
  double connectRatio = 0, connectMs = 0, curlConnectMs = 0;
  double cycleRatio = 0, cycleMs = 0, curlCycleMs = 0;
};

Figures measure(const std::string& base) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string ping = base + "/portal/api/app/ping";
  const std::vector<std::string> lists = {base + "/portal/api/app/pending_all",
                                          base + "/portal/api/app/notices/unread",
                                          base + "/portal/api/app/news"};
  auto newConnection = [&] {
    auto https = platform::makeNativeHttps();
    PortalClient client(https.get(), ProxyEnv{});
    if (!pingToken(client, base, kToken)) bench::fail("Pemra's ping failed");
  };
  auto curlConnection = [&] {
    CURL* h = curl_easy_init();
    curlGet(h, ping);
    curl_easy_cleanup(h);
  };
  auto https = platform::makeNativeHttps();
  PortalClient client(https.get(), ProxyEnv{});
  CURL* kept = curl_easy_init();
  // Warm: the store loaded, the connections up, the code paged in.
  newConnection();
  curlConnection();
  pollCycle(client, base);
  for (const auto& url : lists) curlGet(kept, url);

  std::vector<double> connect, curlConnect, connectRatio, cycle, curlCycle, cycleRatio;
  for (int round = 0; round < kRounds; ++round) {
    double ours = cpuOf(kConnectsPerRound, newConnection);
    double theirs = cpuOf(kConnectsPerRound, curlConnection);
    connect.push_back(ours);
    curlConnect.push_back(theirs);
    connectRatio.push_back(ours / theirs);
    ours = cpuOf(kCyclesPerRound, [&] { pollCycle(client, base); });
    theirs = cpuOf(kCyclesPerRound, [&] {
      for (const auto& url : lists) curlGet(kept, url);
    });
    cycle.push_back(ours);
    curlCycle.push_back(theirs);
    cycleRatio.push_back(ours / theirs);
  }
  curl_easy_cleanup(kept);
  return {median(connectRatio), median(connect), median(curlConnect),
          median(cycleRatio),   median(cycle),   median(curlCycle)};
}

// Bytes, or -1 where there is no such file.
double sizeOf(const fs::path& p) {
  std::error_code ec;
  auto size = fs::file_size(p, ec);
  return ec ? -1 : static_cast<double>(size);
}

double strippedExeBytes() {
  const char* build = std::getenv("PEMRA_MINGW_BUILD");
  return sizeOf(fs::path(build ? build : std::string(PEMRA_SOURCE_DIR) + "/build/mingw") /
                "src/stripped/pemra.exe");
}

}  // namespace
}  // namespace pemra

int main() {
  using pemra::bench::printFigure;
  using pemra::bench::Target;
  char pattern[] = "/tmp/pemra-footprint-bench-XXXXXX";
  if (!mkdtemp(pattern)) pemra::bench::fail("no temporary folder");
  pemra::Figures f;
  {
    pemra::bench::PortalSimulator sim(std::filesystem::path(pattern) / "portal_sim",
                                      pemra::bench::fail);
    const std::string base = "https://localhost:" + std::to_string(sim.port()) + "/t-footprint" +
                             std::to_string(getpid());
    f = pemra::measure(base);
  }
  std::error_code ec;
  std::filesystem::remove_all(pattern, ec);
  printFigure("footprint.tls_connect.cpu_ratio", f.connectRatio, "x", Target::atMost(1.5));
  printFigure("footprint.tls_connect.cpu_ms", f.connectMs, "ms");
  printFigure("footprint.tls_connect.curl_cpu_ms", f.curlConnectMs, "ms",
              Target::none("curl alone, its own defaults"));
  printFigure(
      "footprint.poll_cycle.cpu_ratio", f.cycleRatio, "x",
      Target::none("goal 2: the floor is a kept-alive curl handle making the three requests"));
  printFigure("footprint.poll_cycle.cpu_ms", f.cycleMs, "ms");
  printFigure("footprint.poll_cycle.curl_cpu_ms", f.curlCycleMs, "ms");
  double exe = pemra::strippedExeBytes();
  if (exe >= 0)
    printFigure("footprint.exe_stripped_mb", exe / (1024.0 * 1024.0), "MB",
                Target::none("goal 1.5 MB"));
  else
    std::fprintf(stderr, "footprint: no Windows build found; its program size is left out\n");
  const char* floor = std::getenv("PEMRA_WIN_FLOOR");
  double floorBytes = floor ? pemra::sizeOf(floor) : -1;
  if (floorBytes > 0) {
    printFigure("footprint.exe_floor_kb", floorBytes / 1024.0, "KB",
                Target::none("the Windows floor program, stripped"));
    if (exe >= 0) printFigure("footprint.exe_ratio", exe / floorBytes, "x");
  }
  return pemra::bench::exitStatus();
}
