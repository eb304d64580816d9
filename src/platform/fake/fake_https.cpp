#include "platform/fake/fake_https.h"

#include <algorithm>

namespace pemra::fake {

void FakeHttps::on(const std::string& url, Reply reply) {
  std::lock_guard lk(mu_);
  replies_[url].push_back(std::move(reply));
}

std::vector<platform::HttpsRequest> FakeHttps::requests() const {
  std::lock_guard lk(mu_);
  return requests_;
}

void FakeHttps::setSystemProxy(const platform::SystemProxySettings& settings) {
  std::lock_guard lk(mu_);
  system_ = settings;
}

void FakeHttps::setScriptAnswer(ScriptAnswer answer) {
  std::lock_guard lk(mu_);
  scriptAnswer_ = std::move(answer);
}

std::vector<FakeHttps::ScriptLookup> FakeHttps::scriptLookups() const {
  std::lock_guard lk(mu_);
  return lookups_;
}

platform::SystemProxySettings FakeHttps::systemProxy() const {
  std::lock_guard lk(mu_);
  return system_;
}

std::expected<platform::ScriptProxy, platform::HttpsError> FakeHttps::proxyForUrl(
    const std::string& url, const std::string& scriptURL, bool fresh,
    std::chrono::steady_clock::time_point) const {
  ScriptAnswer answer;
  {
    std::lock_guard lk(mu_);
    lookups_.push_back({url, scriptURL, fresh});
    answer = scriptAnswer_;
  }
  if (!answer)
    return std::unexpected(platform::HttpsError{platform::HttpsFailure::Other, "no script"});
  return answer(url, scriptURL);
}

std::expected<void, platform::HttpsError> FakeHttps::exchange(
    const platform::HttpsRequest& request, const platform::HttpsHandlers& handlers) {
  Reply reply;
  {
    std::lock_guard lk(mu_);
    requests_.push_back(request);
    auto it = replies_.find(request.url);
    if (it == replies_.end())
      return std::unexpected(
          platform::HttpsError{platform::HttpsFailure::Connect, "no route to " + request.url});
    std::size_t& n = used_[request.url];
    reply = it->second[std::min(n, it->second.size() - 1)];
    ++n;
  }
  if (reply.fail) return std::unexpected(*reply.fail);
  if (!handlers.onHead({reply.status, reply.headers, reply.certificate})) return {};
  for (std::size_t at = 0; at < reply.body.size(); at += pieceSize)
    if (!handlers.onData(std::string_view(reply.body).substr(at, pieceSize))) return {};
  if (reply.failAfterBody) return std::unexpected(*reply.failAfterBody);
  return {};
}

}  // namespace pemra::fake
