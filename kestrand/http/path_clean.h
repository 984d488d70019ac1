// Canonical request paths: one slash between segments, no "." or ".."
// segments, a leading slash, and a trailing slash kept when there was one.
#pragma once

#include <string>
#include <string_view>

namespace http {

// "/a//b/./c/../d/" -> "/a/b/d/"; "" -> "/"; ".." above the root is dropped.
std::string CleanPath(std::string_view path);

}  // namespace http
