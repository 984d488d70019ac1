// The content types the pages set and read, named once.
#pragma once

#include <string_view>

namespace web {

// What the server's content detection would give the pages; set explicitly.
inline constexpr std::string_view kHTMLContentType = "text/html; charset=utf-8";

// The body of a form sent with POST, PUT or PATCH.
inline constexpr std::string_view kURLEncodedType = "application/x-www-form-urlencoded";

}  // namespace web
