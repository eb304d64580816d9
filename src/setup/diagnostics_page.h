// The diagnostics page ("/diagnostics"): why reminders do not come. Built from
// one plain record into three forms that say the same: the page, the plain
// text its button copies for the help desk, and the JSON twin for scripts.
// The record never holds a secret: no token nor any part of one, no proxy
// user or password (every address in it is redacted before it gets here,
// and scrubSecrets clears what a log line or a portal's text might echo).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/policy.h"
#include "context/engine_state.h"
#include "platform/clock.h"
#include "platform/https.h"

namespace pemra {

// The portal's verdict on the held token, where the program keeps one.
struct TokenState {
  enum class Verdict { Accepted, NotValid };
  Verdict verdict = Verdict::Accepted;
  platform::SysTime since{};  // the zero time: not known
};

struct CheckDiagnostics {
  CheckKind kind = CheckKind::Pending;
  CheckRecord record;
  // The portal asked this kind to wait (Retry-After) until then.
  std::optional<platform::SysTime> holdUntil;
};

struct DiagnosticsRecord {
  platform::SysTime now{};
  std::string version, buildDate;
  std::string portalBase;
  std::array<std::string, 2> trustedDomains;
  std::string configPath, logPath;

  bool tokenSet = false;
  std::string tokenIdentity;  // who the portal named at the last save; empty: not asked
  std::optional<TokenState> tokenState;

  std::vector<CheckDiagnostics> checks;  // in CheckKind order

  // How the portal is reached, in words, and through which proxy (redacted;
  // empty for a direct connection).
  std::string proxyChoice, proxyAddress;
  // The proxy variables as the client reads them, addresses redacted.
  std::string httpsProxyVar, httpProxyVar, noProxyVar;

  std::optional<platform::PeerCertificate> portalCertificate;

  std::optional<bool> autostart;  // nothing when it could not be read
  std::string popupOn;
  std::int64_t autoHideSec = 0, intervalSec = 0;
  bool showNews = false;
  double uiScale = 1.0;
  // The policies in force, as the IT department set them.
  std::vector<PolicyInForce> policies;
  std::vector<std::string> logLines;  // oldest first
};

inline constexpr std::size_t kDiagnosticsLogLines = 50;

// Replaces each secret (the token, a proxy's password) wherever it occurs in
// the record's texts. Secrets shorter than kShortestScrubbed are left alone:
// they would wipe ordinary words, and nothing writes them anywhere.
inline constexpr std::size_t kShortestScrubbed = 4;
void scrubSecrets(DiagnosticsRecord& r, const std::vector<std::string>& secrets);

// The three forms; times are local "YYYY-MM-DD HH:MM:SS" through clock.
std::string diagnosticsPage(const DiagnosticsRecord& r, const platform::Clock& clock);
std::string diagnosticsText(const DiagnosticsRecord& r, const platform::Clock& clock);
std::string diagnosticsJson(const DiagnosticsRecord& r, const platform::Clock& clock);

// The page's inline script and style, for the reply's content policy.
std::string_view diagnosticsScript();
std::string_view diagnosticsStyle();

}  // namespace pemra
