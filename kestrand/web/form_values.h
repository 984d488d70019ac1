// Form and query parameters of a request, as every page and API handler
// reads them. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrand/base/status.h"
#include "kestrand/http/handler.h"

namespace web {

// Name and value pairs in the order they appear.
using FormValues = std::vector<std::pair<std::string, std::string>>;

// Decodes "a=1&b=x+y" text: pairs split at "&", name and value at the first
// "=", percent escapes and "+" for a space decoded. Empty pairs and pairs
// with a bad percent escape are skipped; a pair without "=" has an empty value.
FormValues ParseURLEncoded(std::string_view text);

// The request's form: for POST, PUT and PATCH with a URL-encoded body
// (Content-Type application/x-www-form-urlencoded), the body's pairs and then
// the URL query's; for other requests the URL query's alone.
FormValues ParseRequestForm(const http::Request& request);

// The first value of `name`; empty text when absent.
std::string_view FirstValue(const FormValues& values, std::string_view name);

// Decimal digits only (no sign, no spaces), fitting in 64 bits; leading
// zeros allowed. Nothing for empty text or anything else.
std::optional<uint64_t> ParseUnsignedDecimal(std::string_view text);

// A paged list's "limit": `fallback` when absent, else a whole number from 1
// to `most`, or the error that says so with the value given.
kestrand::Result<size_t> ParsePageLimit(const FormValues& values, size_t fallback, size_t most);

}  // namespace web
