// Cleaning of request paths before the static files and the field pages see
// them.
//
// Properties: nothing crashes; the result begins with "/", holds no empty,
// "." or ".." segment (so it never climbs out of its root), keeps a trailing
// slash exactly when the path had one (the root aside), and cleaning it again
// changes nothing.
#include <string>

#include "fuzz/fuzz_input.h"
#include "kestrand/http/path_clean.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view path = fuzzing::AsText(data, size);
  const std::string clean = http::CleanPath(path);

  FUZZ_CHECK(clean.starts_with('/'), "%s", clean.c_str());
  if (clean != "/") {
    FUZZ_CHECK(clean.ends_with('/') == path.ends_with('/'), "trailing slash of %s", clean.c_str());
    std::string_view inner(clean);
    inner.remove_prefix(1);
    if (inner.ends_with('/')) inner.remove_suffix(1);
    for (size_t start = 0; start <= inner.size();) {
      size_t end = inner.find('/', start);
      if (end == std::string_view::npos) end = inner.size();
      const std::string_view segment = inner.substr(start, end - start);
      FUZZ_CHECK(!segment.empty() && segment != "." && segment != "..", "segment '%.*s' in %s",
                 static_cast<int>(segment.size()), segment.data(), clean.c_str());
      start = end + 1;
    }
  }
  FUZZ_CHECK(http::CleanPath(clean) == clean, "cleaning %s again changed it", clean.c_str());
  return 0;
}
