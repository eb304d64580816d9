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
