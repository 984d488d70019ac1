// The match pages' templates compiled into the program
// (templates/*.tmpl.html), parsed once into a TemplateSet.
#pragma once

#include <span>
#include <string_view>

#include "kestrand/k4fieldlog/template_content.h"

namespace matches {

inline constexpr std::string_view kMatchListTemplate = "matches.tmpl.html";
inline constexpr std::string_view kTimelineTemplate = "timeline.tmpl.html";

// The embedded files, sorted by name.
std::span<const k4fieldlog::TemplateFile> MatchTemplates();

}  // namespace matches
