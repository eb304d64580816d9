#include "reminder/gates.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <vector>

#include "app/log.h"
#include "portal/retry_after.h"
#include "reminder/notices.h"
#include "reminder/refresh.h"
#include "reminder/schedule.h"
#include "util/time_text.h"

namespace pemra {
namespace {

using namespace std::chrono;

// Kinds whose failure to reach the portal means the program is offline; news
// and the version check come and go with the next poll of these.
bool pollKind(CheckKind k) {
  return k == CheckKind::Pending || k == CheckKind::Notices || k == CheckKind::Ping;
}

// The version request carries no token: its statuses say nothing about it.
bool carriesToken(CheckKind k) { return k != CheckKind::Version; }

}  // namespace

std::function<double()> EngineState::defaultJitter() {
  struct Source {
    std::mutex mu;
    std::mt19937_64 gen{std::random_device{}()};
    std::uniform_real_distribution<double> dist{0.0, 1.0};
  };
  auto src = std::make_shared<Source>();
  return [src] {
    std::lock_guard lk(src->mu);
    return src->dist(src->gen);
  };
}

const char* checkKindName(CheckKind k) {
  switch (k) {
    case CheckKind::Pending:
      return "待办";
    case CheckKind::Notices:
      return "公告";
    case CheckKind::News:
      return "新闻";
    case CheckKind::Version:
      return "版本";
    case CheckKind::Ping:
      return "令牌";
  }
  return "";
}

milliseconds backoffDelay(seconds interval, int failures, double u) {
  const milliseconds base = std::max<milliseconds>(interval, 1s);
  if (failures <= 1) return base;
  const milliseconds cap = base * kMaxBackoffTimes;
  milliseconds d = base;
  for (int i = 1; i < failures && d < cap; ++i) d *= 2;
  d = std::min(d, cap);
  u = std::clamp(u, 0.0, 1.0);
  return milliseconds(static_cast<milliseconds::rep>(static_cast<double>(d.count()) * (1 - u / 4)));
}

seconds checkInterval(const Config& cfg, CheckKind k) {
  switch (k) {
    case CheckKind::Pending:
    case CheckKind::Notices:
      return seconds(pollSeconds(cfg.IntervalSec));
    case CheckKind::News:
      return std::max(kNewsMinAge, seconds(pollSeconds(cfg.IntervalSec)));
    case CheckKind::Version:
      return duration_cast<seconds>(kUpdateEvery);
    case CheckKind::Ping:
      return duration_cast<seconds>(kPingEvery);
  }
  return seconds(kFallbackPollSec);
}

std::string clockText(App& app, platform::SysTime t) {
  platform::LocalTime lt = app.os.clock->local(t);
  return hourMinuteText(lt.hour, lt.minute);
}

std::string pendingHoldText(App& app) {
  const CheckRecord& rec = app.engine.check(CheckKind::Pending);
  if (rec.holdUntil <= app.os.clock->now()) return "";
  return clockText(app, rec.holdUntil);
}

CheckTicket beginCheck(App& app, CheckKind kind, CheckOptions opt) {
  const platform::SysTime now = app.os.clock->now();
  CheckTicket t;
  t.kind = kind;
  t.ownToken = opt.ownToken;
  std::lock_guard lk(app.stateMu);
  const CheckRecord& rec = app.engine.check(kind);
  t.tokenGen = app.engine.portal.tokenGen;
  platform::SysTime until =
      opt.honourBackoff ? std::max(rec.holdUntil, rec.notBefore) : rec.holdUntil;
  t.go = now >= until;
  if (!t.go) {
    t.heldUntil = until;
    t.backoff = now >= rec.holdUntil;
  }
  return t;
}

void endCheck(App& app, const CheckTicket& t, const ReplyNote& note, const std::string* error) {
  const platform::SysTime now = app.os.clock->now();
  const char* name = checkKindName(t.kind);
  std::vector<std::string> lines;  // logged once the lock is released
  {
    std::lock_guard lk(app.stateMu);
    EngineState& st = app.engine;
    CheckRecord& rec = st.check(t.kind);
    PortalStatus& ps = st.portal;
    // A reply to the old token says nothing about the new one.
    const bool moves = t.ownToken && carriesToken(t.kind) && t.tokenGen == ps.tokenGen;
    rec.lastAttempt = now;
    if (!error) {
      rec.lastSuccess = now;
      rec.failures = 0;
      rec.holdUntil = {};
      rec.notBefore = {};
      if (moves && ps.tokenInvalid) {
        ps.tokenInvalid = false;
        lines.push_back("门户又接受令牌了，恢复检查");
      }
      if (moves && ps.offline) {
        ps.offline = false;
        lines.push_back("门户又连上了");
      }
    } else if (note.sent) {
      rec.lastFailure = now;
      rec.lastError = *error;
      if (note.answered && note.status == 401 && carriesToken(t.kind)) {
        // The portal answers, so it is not offline; the token is what it refuses.
        if (moves) ps.offline = false;
        if (moves && !ps.tokenInvalid) {
          ps.tokenInvalid = true;
          ps.invalidSince = now;
          ps.nextPing = now + kPingEvery;
          lines.push_back(format(
              "令牌无效或已撤销（%s检查答复 401），暂停检查待办和公告，每小时问一次门户", name));
        }
      } else {
        ++rec.failures;
        std::optional<seconds> wait;
        if (note.answered && (note.status == 429 || note.status == 503) && !note.retryAfter.empty())
          wait = retryAfterDelay(note.retryAfter, now);
        if (wait && *wait > 0s) {
          rec.holdUntil = now + std::min<seconds>(*wait, kMaxHold);
          rec.notBefore = rec.holdUntil;
          lines.push_back(format("%s检查暂缓到 %s（门户答复 %d，要求稍后再试）", name,
                                 clockText(app, rec.holdUntil), note.status));
        } else {
          rec.holdUntil = {};
          rec.notBefore = {};
          // Only a portal that cannot be reached or is overloaded is asked less
          // often; a reply it cannot use (a 404, a body that does not decode,
          // its own error text) is asked for again at the plain pace. The
          // hourly ping keeps its hour.
          const bool strained = !note.answered || note.status >= 500 || note.status == 429;
          if (strained && rec.failures >= 2 && t.kind != CheckKind::Ping) {
            rec.notBefore =
                now + backoffDelay(checkInterval(app.cfg, t.kind), rec.failures, st.jitter());
            lines.push_back(format("%s检查连续失败 %d 次，%s 后再试", name, rec.failures,
                                   clockText(app, rec.notBefore)));
          }
        }
        const bool unreachable = !note.answered || note.status >= 500;
        if (moves && unreachable && pollKind(t.kind) && !ps.offline) {
          ps.offline = true;
          ps.offlineSince = now;
          ps.offlineError = *error;
          lines.push_back(format("连不上门户（%s），稍后自动重试", *error));
        }
      }
    } else {
      // Nothing was sent (no token): no reply to learn from.
      rec.lastFailure = now;
      rec.lastError = *error;
    }
  }
  for (const auto& line : lines) logWrite(line);
  pushPortalState(app);
}

void pushPortalState(App& app) {
  // Another task may push a newer state while this one is inside the views:
  // whoever pushed last looks again, so the views end with the state of now.
  std::optional<PortalState> pushed;
  for (int round = 0; round < 8; ++round) {
    PortalState s, before;
    {
      std::lock_guard lk(app.stateMu);
      s = app.engine.portal.state();
      before = pushed ? *pushed : app.engine.portal.shown;
      if (s == before) return;
      app.engine.portal.shown = s;
    }
    app.badge->floatState(s);
    // The panel has a card for the token alone.
    if ((s == PortalState::TokenInvalid) != (before == PortalState::TokenInvalid))
      app.panel->stateCard(s);
    pushMenu(app, MenuMoment::Refreshed);
    pushed = s;
  }
}

void tokenSaved(App& app) {
  bool wasInvalid;
  {
    std::lock_guard lk(app.stateMu);
    PortalStatus& ps = app.engine.portal;
    ++ps.tokenGen;
    wasInvalid = ps.tokenInvalid;
    ps.tokenInvalid = false;
    // The new token's check has just reached the portal.
    ps.offline = false;
    for (std::size_t k = 0; k < kCheckKinds; ++k) {
      CheckRecord& rec = app.engine.checks[k];
      if (!carriesToken(static_cast<CheckKind>(k))) continue;
      rec.failures = 0;
      rec.notBefore = rec.holdUntil;  // the portal's own hold stays
    }
  }
  if (wasInvalid) {
    logf("新令牌已保存，恢复检查");
    app.tasks.safeGo("notice-resume", [&app] { refreshNotices(app, false); });
  }
  pushPortalState(app);
}

}  // namespace pemra
