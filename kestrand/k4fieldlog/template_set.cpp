#include "kestrand/k4fieldlog/template_set.h"

#include <utility>

namespace k4fieldlog {
namespace {

constexpr std::string_view kTemplateSuffix = ".tmpl.html";
// About a field page with a few dozen tabs; saves regrowing the text.
constexpr size_t kExpectedPageSize = 16 * 1024;

// The engine's HTML escaping, and a NUL written as U+FFFD: HTML text cannot
// carry a NUL (browsers drop it), so a name holding one still shows where.
std::string EscapeHtmlText(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\0') continue;
    escaped += kainjow::mustache::html_escape(text.substr(plain, i - plain));
    escaped += "\xEF\xBF\xBD";
    plain = i + 1;
  }
  if (plain == 0) return kainjow::mustache::html_escape(text);
  escaped += kainjow::mustache::html_escape(text.substr(plain));
  return escaped;
}

}  // namespace

Result<TemplateSet> TemplateSet::Parse(std::span<const TemplateFile> content) {
  TemplateSet set;
  for (const TemplateFile& file : content) {
    if (!file.name.ends_with(kTemplateSuffix)) continue;
    kainjow::mustache::mustache parsed{std::string(file.text)};
    if (!parsed.is_valid()) {
      return Result<TemplateSet>::Error("parse " + std::string(file.name) + ": " +
                                        parsed.error_message());
    }
    parsed.set_custom_escape(EscapeHtmlText);
    set.templates_.insert_or_assign(std::string(file.name), std::move(parsed));
  }
  return Result<TemplateSet>::Ok(std::move(set));
}

Result<std::string> TemplateSet::Render(std::string_view name,
                                        const kainjow::mustache::data& values) const {
  auto it = templates_.find(name);
  if (it == templates_.end()) {
    return Result<std::string>::Error("no template named " + std::string(name));
  }
  // The engine's render is not const (it records errors in the object), so
  // each rendering works on its own copy of the parsed template.
  kainjow::mustache::mustache copy = it->second;
  std::string html;
  html.reserve(kExpectedPageSize);
  copy.render(values, [&html](const std::string& text) { html += text; });
  if (!copy.is_valid()) {
    return Result<std::string>::Error("render " + std::string(name) + ": " + copy.error_message());
  }
  return Result<std::string>::Ok(std::move(html));
}

}  // namespace k4fieldlog
