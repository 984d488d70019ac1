// The template set: parsing with the shared partials, and rendering.
#include "kestrand/web/template_set.h"

#include <utility>

namespace web {
namespace {

constexpr std::string_view kTemplateSuffix = ".tmpl.html";
constexpr std::string_view kPartialOpen = "{{>";
constexpr std::string_view kTagClose = "}}";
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

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// `text` with each partial tag replaced by the partial's text. A tag alone
// on its line takes its line end with it, as mustache's standalone tags do
// (the engine's own partials leave a blank line there instead). Partials
// are not expanded inside partials.
Result<std::string> ExpandPartials(std::string_view text, std::span<const TemplateFile> partials) {
  std::string expanded;
  expanded.reserve(text.size());
  size_t done = 0;
  for (size_t open = text.find(kPartialOpen); open != std::string_view::npos;
       open = text.find(kPartialOpen, done)) {
    const size_t close = text.find(kTagClose, open);
    if (close == std::string_view::npos) break;  // the engine reports the open tag
    const std::string_view name =
        Trimmed(text.substr(open + kPartialOpen.size(), close - open - kPartialOpen.size()));
    const TemplateFile* partial =
        kestrand::FindEmbeddedFile(partials, std::string(name) + std::string(kTemplateSuffix));
    if (partial == nullptr) {
      return Result<std::string>::Error("no partial named \"" + std::string(name) + "\"");
    }
    size_t end = close + kTagClose.size();
    const bool line_start = open == 0 || text[open - 1] == '\n';
    if (line_start && end < text.size() && text[end] == '\n') ++end;
    expanded.append(text.substr(done, open - done));
    expanded.append(partial->data);
    done = end;
  }
  expanded.append(text.substr(done));
  return Result<std::string>::Ok(std::move(expanded));
}

}  // namespace

Result<TemplateSet> TemplateSet::Parse(std::span<const TemplateFile> content, NavLinks nav,
                                       std::span<const TemplateFile> partials) {
  TemplateSet set;
  set.nav_ = std::move(nav);
  for (const TemplateFile& file : content) {
    if (!file.name.ends_with(kTemplateSuffix)) continue;
    Result<std::string> text = ExpandPartials(file.data, partials);
    if (!text.ok()) {
      return Result<TemplateSet>::Error("parse " + std::string(file.name) + ": " + text.error());
    }
    kainjow::mustache::mustache parsed{std::move(text).value()};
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

}  // namespace web
