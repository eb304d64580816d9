// A scripted Https. Implements: Https::exchange, systemProxy, proxyForUrl,
// answered as the test scripts them, every request and script lookup
// recorded. For tests of the core's client rules (redirect chains across
// hosts that loopback cannot offer, proxy and deadline hand-over, the
// system's proxy settings and its scripts).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/https.h"

namespace pemra::fake {

class FakeHttps : public platform::Https {
 public:
  struct Reply {
    int status = 200;
    platform::HttpHeaders headers;
    std::string body;
    std::optional<platform::HttpsError> fail;              // instead of a reply
    std::optional<platform::HttpsError> failAfterBody;     // after the body was handed over
    std::optional<platform::PeerCertificate> certificate;  // reported with the head
  };

  // Replies to url in order; the last one repeats. Unknown URLs fail to connect.
  void on(const std::string& url, Reply reply);
  std::vector<platform::HttpsRequest> requests() const;
  std::size_t pieceSize = 7;  // the body is handed over in pieces of this size
  // What proxySchemes() answers; the set both native back ends speak unless a test says otherwise.
  std::vector<std::string> offeredProxySchemes{"http"};

  // What systemProxy() answers from now on (none at first).
  void setSystemProxy(const platform::SystemProxySettings& settings);
  // Answers proxyForUrl(url, scriptURL): scriptURL empty is detection.
  // Unset, there is no script to find.
  using ScriptAnswer = std::function<std::expected<platform::ScriptProxy, platform::HttpsError>(
      const std::string& url, const std::string& scriptURL)>;
  void setScriptAnswer(ScriptAnswer answer);
  struct ScriptLookup {
    std::string url, scriptURL;
    bool fresh = false;
  };
  std::vector<ScriptLookup> scriptLookups() const;

  std::expected<void, platform::HttpsError> exchange(
      const platform::HttpsRequest& request, const platform::HttpsHandlers& handlers) override;
  std::vector<std::string> proxySchemes() const override { return offeredProxySchemes; }
  platform::SystemProxySettings systemProxy() const override;
  std::expected<platform::ScriptProxy, platform::HttpsError> proxyForUrl(
      const std::string& url, const std::string& scriptURL, bool fresh,
      std::chrono::steady_clock::time_point deadline) const override;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::vector<Reply>> replies_;
  std::map<std::string, std::size_t> used_;
  std::vector<platform::HttpsRequest> requests_;
  platform::SystemProxySettings system_;
  ScriptAnswer scriptAnswer_;
  mutable std::vector<ScriptLookup> lookups_;
};

}  // namespace pemra::fake
