// `content`: the page templates compiled into the program
// (templates/*.tmpl.html). Nothing is read from disk at run time.
#pragma once

#include <span>
#include <string_view>

namespace k4fieldlog {

struct TemplateFile {
  std::string_view name;  // file name, e.g. "index.tmpl.html"
  std::string_view text;
};

inline constexpr std::string_view kFieldStatusTemplate = "fieldstatus.tmpl.html";
inline constexpr std::string_view kIndexTemplate = "index.tmpl.html";
inline constexpr std::string_view kQueryTemplate = "query.tmpl.html";

// The embedded files, sorted by name.
std::span<const TemplateFile> EmbeddedTemplates();

}  // namespace k4fieldlog
