// Web addresses as the portal client and the link check read them. Parsing
// keeps the text as written (nothing is decoded or re-encoded) and refuses
// what a browser would not take as one address: control characters, a bad
// scheme, characters that cannot stand in a host name, a port that is not
// digits, a broken percent escape.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemra {

struct ParsedURL {
  std::string scheme;  // lower case; empty for a relative reference
  std::string opaque;  // what follows "scheme:" when no "/" does (mailto:x)
  bool hasAuthority = false;
  bool hasUser = false;
  std::string userinfo;  // without "@"
  std::string host;      // as written, IPv6 brackets kept, without the port
  std::string port;      // digits or empty
  std::string path;
  bool hasQuery = false;
  std::string query;  // without "?"
  bool hasFragment = false;
  std::string fragment;  // without "#"

  // The host without brackets.
  std::string hostname() const;
  // host, with ":port" when a port was given.
  std::string hostPort() const;
  std::string text() const;
};

std::optional<ParsedURL> parseURL(std::string_view text);

// The address as a text may show it (an error, a log line): its user
// information (a name, a password) removed, all else kept as written. Text
// that is not an address loses everything from where its authority would
// start to its last "@", so no part of a password is left in view.
std::string redactURL(std::string_view text);

// ref read relative to base (a redirect's Location, for example).
ParsedURL resolveReference(const ParsedURL& base, const ParsedURL& ref);

// Escapes a query component: letters, digits and "-_.~" stay, a blank
// becomes "+", every other byte %XX.
std::string queryEscape(std::string_view s);

// An IPv4 (dotted decimal) or IPv6 address, IPv4 stored in the mapped form.
struct IPAddress {
  std::array<std::uint8_t, 16> bytes{};
  bool isV4() const;        // also true for IPv4-mapped IPv6 addresses
  bool isLoopback() const;  // 127.0.0.0/8, ::1
  bool isPrivate() const;   // 10/8, 172.16/12, 192.168/16, fc00::/7
  // True when the first bits (of the IPv4 address for a v4 range) equal net's.
  bool inRange(const IPAddress& net, int bits) const;
};
std::optional<IPAddress> parseIP(std::string_view text);

}  // namespace pemra
