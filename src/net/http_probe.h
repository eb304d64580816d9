// The small HTTP client a second instance uses to reach the running one on
// the loopback interface. Each call is one request, bounded as a whole by its
// time limit; the reply's body is read and dropped.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace pemra {

struct ProbeRequest {
  std::string method = "GET";
  std::string path = "/";
  std::string contentType;  // sent only when not empty
  std::string body;
};

// The reply's status code, or the failure's text (refused, timed out, broken reply).
std::expected<int, std::string> probeLoopback(int port, const ProbeRequest& req,
                                              std::chrono::milliseconds limit);

}  // namespace pemra
