// The parsed page templates (`templates`): every "*.tmpl.html" file of the
// content, addressed by file name, rendered with mustache. Every value goes
// through the engine's HTML escaping ({{value}}, never {{{value}}}).
#pragma once

#include <functional>
#include <kainjow/mustache.hpp>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/k4fieldlog/template_content.h"

namespace k4fieldlog {

using kestrand::Result;

// Thread use: built once, then read by any number of request threads at
// once. Nothing is written after Parse, so no lock.
class TemplateSet {
 public:
  // Parses every file of `content` whose name ends in ".tmpl.html"; other
  // files are skipped. On a parse failure, the error names the file.
  static Result<TemplateSet> Parse(std::span<const TemplateFile> content);

  // The template `name` rendered with `values`, or the error: no such
  // template, or the engine's rendering failure.
  Result<std::string> Render(std::string_view name, const kainjow::mustache::data& values) const;

 private:
  std::map<std::string, kainjow::mustache::mustache, std::less<>> templates_;
};

}  // namespace k4fieldlog
