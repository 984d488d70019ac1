// Picks a Content-Type for a body whose handler set none, from its first
// bytes: HTML documents, plain text, or octet-stream for binary data.
#pragma once

#include <string_view>

namespace http {

inline constexpr size_t kSniffBytes = 512;

// "text/html; charset=utf-8", "text/plain; charset=utf-8" or
// "application/octet-stream"; looks at no more than kSniffBytes.
std::string_view DetectContentType(std::string_view body);

}  // namespace http
