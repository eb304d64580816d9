#include "portal/links.h"

namespace pemra {

bool trustedHost(const App&, std::string_view) { return false; }
ResolvedURL resolveURL(const App&, std::string_view link) { return {std::string(link), false}; }
void openURL(App&, std::string_view) {}

}  // namespace pemra
