// The settings page and the two small fixed pages of the settings server.
// Every text that comes from outside (the token state, a message, the
// identity) is escaped before it reaches the markup.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "context/app.h"

namespace pemra {

// Replaces the five characters of HTML meaning: & ' < > and the double quote.
std::string htmlEscape(std::string_view s);

// The host name of a base address such as "https://host:port/path".
std::string hostOfBase(std::string_view base);

// The whole page; message (shown in the amber block) is empty for none.
// Reads cfg.Token under stateMu.
std::string setupPage(App& app, std::string_view message);

// The page that "/quit" answers before the program goes away.
std::string quitPage();

// The page that a successful "/save" answers with the account's identity.
std::string savedPage(std::string_view identity);

// The inline code of every page above, as a browser digests it for the
// reply's content policy: each <script> and <style> element's text and each
// style attribute's value. Nothing that varies (token, message, identity)
// is ever part of these.
struct PageInlineCode {
  std::vector<std::string_view> scripts, styles, styleAttributes;
};
PageInlineCode pageInlineCode();

}  // namespace pemra
