/*
 * Exposes three page templates linked into the program as name and text pairs. Each text is a view
 * over the bytes between a begin and an end symbol, so nothing is copied.
 */
#include "kestrand/k4fieldlog/template_content.h"

#include <array>

extern "C" const char kestran_fieldstatus_tmpl_begin[];
extern "C" const char kestran_fieldstatus_tmpl_end[];
extern "C" const char kestran_index_tmpl_begin[];
extern "C" const char kestran_index_tmpl_end[];
extern "C" const char kestran_query_tmpl_begin[];
extern "C" const char kestran_query_tmpl_end[];

namespace k4fieldlog {
namespace {

// `end` is one past the last byte; the text needs no NUL terminator.
std::string_view Between(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

// Kept in name order, as the header promises.
const std::array<TemplateFile, 3> kFiles = {{
    {kFieldStatusTemplate, Between(kestran_fieldstatus_tmpl_begin, kestran_fieldstatus_tmpl_end)},
    {kIndexTemplate, Between(kestran_index_tmpl_begin, kestran_index_tmpl_end)},
    {kQueryTemplate, Between(kestran_query_tmpl_begin, kestran_query_tmpl_end)},
}};

}  // namespace

std::span<const TemplateFile> EmbeddedTemplates() { return kFiles; }

}  // namespace k4fieldlog
