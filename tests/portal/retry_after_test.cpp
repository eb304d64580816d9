// Retry-After: seconds or an HTTP date, seen from a given moment; and the
// header reaching the caller of a list request beside its status.
#include "portal/retry_after.h"

#include <gtest/gtest.h>

#include "portal/portal_api.h"
#include "portal/portal_fixture.h"

namespace pemra::test {
namespace {

using namespace std::chrono;

// 2026-11-28 01:00:00 UTC, a Saturday.
const platform::SysTime kNow = sys_days(year(2026) / November / 28) + hours(1);

TEST(RetryAfter, SecondsDatesAndWhatIsNeither) {
  struct Case {
    const char* value;
    std::optional<seconds> wait;
  } cases[] = {
      {"120", 120s},
      {" 7\t", 7s},
      {"0", 0s},
      {"99999999999999999999", seconds(10LL * 365 * 24 * 3600)},  // no overflow
      {"Sat, 28 Nov 2026 01:05:00 GMT", 300s},
      {"Saturday, 28-Nov-26 01:00:30 GMT", 30s},  // the obsolete RFC 850 form
      {"Sat Nov 28 02:00:00 2026", 3600s},        // and asctime's
      {"Sun Nov  1 01:00:00 2026", 0s},           // one-digit day, in the past
      {"Sat, 28 Nov 2026 00:59:59 GMT", 0s},      // a second ago
      {"Fri, 01 Jan 1999 00:00:00 GMT", 0s},
      {"", std::nullopt},
      {"soon", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"12abc", std::nullopt},
      {"Sat, 31 Nov 2026 01:05:00 GMT", std::nullopt},  // no such day
      {"Sat, 28 Nov 2026 25:05:00 GMT", std::nullopt},
      {"Sat, 28 Nov 2026 01:05:00 CET", std::nullopt},
      {"Sat, 28 Nvm 2026 01:05:00 GMT", std::nullopt},
      {"28 Nov 2026 01:05:00 GMT", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(retryAfterDelay(c.value, kNow), c.wait) << c.value;
}

TEST(RetryAfter, ADateIsRoundedUpToWholeSeconds) {
  EXPECT_EQ(retryAfterDelay("Sat, 28 Nov 2026 01:00:10 GMT", kNow - milliseconds(200)), 11s);
}

class RetryAfterReply : public PortalTest {};

TEST_F(RetryAfterReply, TheListCallNotesStatusAndHeader) {
  route("GET /portal/api/app/pending_all",
        {{"status", 429}, {"headers", {{"Retry-After", "120"}}}, {"json", {{"ok", false}}}});
  ReplyNote note;
  auto r = fetchPending(client, base, token, &note);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "服务返回 429");  // the text stays the list's own
  EXPECT_TRUE(note.sent);
  EXPECT_TRUE(note.answered);
  EXPECT_EQ(note.status, 429);
  EXPECT_EQ(note.retryAfter, "120");

  // Without a token nothing is sent, and a failed exchange has no reply.
  EXPECT_FALSE(fetchNotices(client, base, "", &note));
  EXPECT_FALSE(note.sent);
  EXPECT_FALSE(fetchNews(client, "https://localhost:1", token, &note));
  EXPECT_TRUE(note.sent);
  EXPECT_FALSE(note.answered);
}

}  // namespace
}  // namespace pemra::test
