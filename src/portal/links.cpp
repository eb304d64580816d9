#include "portal/links.h"

#include <memory>

#include "app/log.h"
#include "build_settings.h"
#include "portal/url.h"
#include "util/utf.h"

namespace pemra {

LinkRules builtInLinkRules() {
  return {build::kPortalBase, {build::kTrustedDomain1, build::kTrustedDomain2}};
}

bool trustedHost(const LinkRules& rules, std::string_view hostIn) {
  std::string host(hostIn);
  if (host.ends_with('.')) host.pop_back();
  host = toLowerAscii(host);
  if (host == "127.0.0.1" || host == "localhost" || host == "::1") return true;
  for (const std::string& domain : rules.trustedDomains) {
    // An unset domain would otherwise trust every name that ends in a dot.
    if (domain.empty()) continue;
    if (host == domain || host.ends_with("." + domain)) return true;
  }
  auto ip = parseIP(host);
  return ip && (ip->isPrivate() || ip->isLoopback());
}

ResolvedURL resolveURL(const LinkRules& rules, std::string_view link) {
  ResolvedURL r{trimSpace(link), false};
  if (r.text.starts_with('/')) r.text = rules.portalBase + r.text;
  auto u = parseURL(r.text);
  if (!u || u->hostname().empty()) return r;
  if (u->scheme == "https")
    r.ok = true;
  else if (u->scheme == "http")
    r.ok = trustedHost(rules, u->hostname());
  return r;
}

void openURL(const LinkRules& rules, platform::Shell& shell, platform::Processes& processes,
             Tasks& tasks, std::string_view link) {
  ResolvedURL r = resolveURL(rules, link);
  if (!r.ok) {
    logf("拒绝打开链接: %s", redactURL(link));
    return;
  }
  logf("打开链接: %s", redactURL(r.text));
  auto started = processes.start(shell.linkHandler(r.text));
  if (!started) {
    logf("打开链接失败 %s: %v", redactURL(r.text), started.error());
    return;
  }
  // Waiting reaps the handler; its exit status says nothing about the browser.
  std::shared_ptr<platform::Process> handler = std::move(*started);
  tasks.safeGo("wait-url", [handler] { handler->wait(); });
}

}  // namespace pemra
