#include "static/static_content.h"

#include <algorithm>
#include <array>

extern "C" const char kestran_bootstrap_css_begin[];
extern "C" const char kestran_bootstrap_css_end[];

namespace static_content {
namespace {

const std::array<File, 1> kFiles = {{
    {"static/bootstrap.min.css",
     std::string_view(kestran_bootstrap_css_begin,
                      static_cast<size_t>(kestran_bootstrap_css_end - kestran_bootstrap_css_begin))},
}};

}  // namespace

std::span<const File> Files() { return kFiles; }

const File* Find(std::string_view path) {
  auto it = std::find_if(kFiles.begin(), kFiles.end(), [&](const File& f) { return f.path == path; });
  return it == kFiles.end() ? nullptr : &*it;
}

}  // namespace static_content
