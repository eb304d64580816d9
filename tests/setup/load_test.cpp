#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "setup/malformed_requests.h"
#include "setup/server_fixture.h"

namespace pemra::test {
namespace {

using namespace std::chrono_literals;

// The product's connection cap, and a header deadline far beyond the test's
// run, so only the cap decides which slow client goes.
class Load : public SetupServerTest {
 protected:
  void configure() override { t.app.setup.limits.readHeader = 120s; }
  std::size_t cap() const { return t.app.setup.limits.maxConnections; }
  bool alive() {
    auto r = rawExchange(port, bytes("GET", "/__alive"));
    return r && r->status == 200 && r->body == "ok";
  }
};

TEST_F(Load, PageAnswersWhileTwoHundredSlowClientsHoldConnections) {
  ASSERT_EQ(cap(), 64u);
  const std::size_t clients = 200;
  const std::string head = "GET /settings HTTP/1.1\r\nHost: " + hostHeader() + "\r\nX-Slow: ";
  std::vector<std::unique_ptr<RawConn>> slow;
  for (std::size_t i = 0; i < clients; ++i) {
    slow.push_back(std::make_unique<RawConn>(port));
    ASSERT_TRUE(slow.back()->connected()) << i;
  }
  // Each sends its header a byte at a time, taking turns; a client the server
  // already dropped just fails to send.
  for (char c : head)
    for (auto& s : slow) s->send(std::string(1, c));

  auto page = rawExchange(port, bytes("GET", "/"));
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<html"), std::string::npos);

  // Past the cap the oldest still waiting for its request went: the page's
  // connection took one place, the newest others finish their request and
  // get their answer.
  std::vector<bool> answered(clients);
  for (std::size_t i = 0; i < clients; ++i) {
    slow[i]->send("x\r\nConnection: close\r\n\r\n");
    auto r = slow[i]->readReply(10s);
    answered[i] = r && r->status == 200;
  }
  std::size_t kept = cap() - 1;
  for (std::size_t i = 0; i < clients; ++i)
    EXPECT_EQ(answered[i], i >= clients - kept) << "client " << i;
  EXPECT_TRUE(alive());
}

// Under Wine every socket call is a round trip to its server, ten times
// slower: the Windows build takes the first 1,000 of the same sequence.
#ifdef _WIN32
constexpr std::size_t kRequests = 1000;
#else
constexpr std::size_t kRequests = 10000;
#endif

TEST_F(Load, SeededMalformedRequestsAreEachAnsweredOrClosed) {
  constexpr unsigned kClients = 4;
  MalformedRequests gen(20261220, hostHeader());
  std::vector<MalformedRequest> all;
  for (std::size_t i = 0; i < kRequests; ++i) all.push_back(gen.next());

  std::vector<MalformedResult> results(kRequests);
  std::vector<std::thread> clients;
  for (unsigned c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      for (std::size_t i = c; i < kRequests; i += kClients)
        results[i] = sendMalformed(port, all[i].bytes, 30s);
    });
  for (auto& c : clients) c.join();

  std::map<std::string, std::size_t> answeredByKind;
  for (std::size_t i = 0; i < kRequests; ++i) {
    const auto& r = results[i];
    bool fine = r.outcome == Outcome::Closed || (r.outcome == Outcome::Answered && r.status < 500);
    EXPECT_TRUE(fine) << "request " << i << " (" << all[i].kind << "): outcome "
                      << static_cast<int>(r.outcome) << ", status " << r.status;
    if (r.outcome == Outcome::Answered) ++answeredByKind[all[i].kind];
  }
  // Broken request lines and oversized headers always get their 4xx.
  EXPECT_GT(answeredByKind["bad request line"], 0u);
  EXPECT_GT(answeredByKind["oversized header"], 0u);

  EXPECT_TRUE(alive());
  auto settings = call("GET", "/settings");
  EXPECT_EQ(settings.status, 200);
  EXPECT_TRUE(settings.body.starts_with("{")) << settings.body;
  EXPECT_EQ(call("GET", "/").status, 200);
  // Still the full number of connections for real clients.
  std::vector<std::unique_ptr<RawConn>> held;
  for (std::size_t i = 0; i + 1 < cap(); ++i) {
    held.push_back(std::make_unique<RawConn>(port));
    ASSERT_TRUE(held.back()->send("GET /__alive HTTP/1.1\r\nHost: " + hostHeader() + "\r\n\r\n"));
  }
  for (auto& h : held) {
    auto r = h->readReply(10s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, "ok");
  }
}

}  // namespace
}  // namespace pemra::test
