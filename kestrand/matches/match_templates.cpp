/*
 * Lists the page templates linked into the program as name and text pairs.
 */
#include "kestrand/matches/match_templates.h"

#include <array>

// Only the addresses of these symbols are used; each end lies one past its template's last byte.
extern "C" const char kestran_matches_tmpl_begin[];
extern "C" const char kestran_matches_tmpl_end[];
extern "C" const char kestran_timeline_tmpl_begin[];
extern "C" const char kestran_timeline_tmpl_end[];

namespace matches {
namespace {

std::string_view Between(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

// Keep the entries in name order, as the header promises.
const std::array<k4fieldlog::TemplateFile, 2> kFiles = {{
    {kMatchListTemplate, Between(kestran_matches_tmpl_begin, kestran_matches_tmpl_end)},
    {kTimelineTemplate, Between(kestran_timeline_tmpl_begin, kestran_timeline_tmpl_end)},
}};

}  // namespace

std::span<const k4fieldlog::TemplateFile> MatchTemplates() { return kFiles; }

}  // namespace matches
