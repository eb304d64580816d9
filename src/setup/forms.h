// Reading one field of a submitted HTML form: a url-encoded or multipart
// body, or the query string when the body carries no such field.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/http_types.h"

namespace pemra {

// "a+b%21" -> "a b!"; nullopt for a broken escape.
std::optional<std::string> urlDecode(std::string_view s);

// The first value of name in an "a=1&b=2" text; pairs that do not decode are skipped.
std::optional<std::string> queryField(std::string_view query, std::string_view name);

// The first value of name in a multipart/form-data body (file parts are not values).
std::optional<std::string> multipartField(std::string_view body, std::string_view boundary,
                                          std::string_view name);

// The field from the body when its type is a form type and it has the field,
// else from the query; empty when neither has it.
std::string formValue(const HttpRequest& req, std::string_view name);

}  // namespace pemra
