/*
 * Gives access to files linked into the program as raw bytes. Each file is bounded by a begin and
 * an end symbol, which Between turns into a view for the kFiles table; Files hands out the table
 * and Find searches it. The bytes are not copied, so the views hold for the whole run.
 */
#include "static/static_content.h"

#include <algorithm>
#include <array>

// Declared as arrays so that the name itself is the address; declared as pointers, the file's
// first bytes would be read as one.
extern "C" const char kestran_bootstrap_css_begin[];
extern "C" const char kestran_bootstrap_css_end[];
extern "C" const char kestran_common_js_begin[];
extern "C" const char kestran_common_js_end[];
extern "C" const char kestran_live_css_begin[];
extern "C" const char kestran_live_css_end[];
extern "C" const char kestran_live_js_begin[];
extern "C" const char kestran_live_js_end[];
extern "C" const char kestran_logs_css_begin[];
extern "C" const char kestran_logs_css_end[];
extern "C" const char kestran_logs_js_begin[];
extern "C" const char kestran_logs_js_end[];
extern "C" const char kestran_timeline_js_begin[];
extern "C" const char kestran_timeline_js_end[];
extern "C" const char kestran_uplot_css_begin[];
extern "C" const char kestran_uplot_css_end[];
extern "C" const char kestran_uplot_js_begin[];
extern "C" const char kestran_uplot_js_end[];

namespace static_content {
namespace {

// The end symbol stands one past the last byte, so the difference is the size and no terminating
// NUL is needed.
std::string_view Between(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

// Sorted by path.
const std::array<File, 9> kFiles = {{
    {"static/bootstrap.min.css", Between(kestran_bootstrap_css_begin, kestran_bootstrap_css_end)},
    {"static/common.js", Between(kestran_common_js_begin, kestran_common_js_end)},
    {"static/live.css", Between(kestran_live_css_begin, kestran_live_css_end)},
    {"static/live.js", Between(kestran_live_js_begin, kestran_live_js_end)},
    {"static/logs.css", Between(kestran_logs_css_begin, kestran_logs_css_end)},
    {"static/logs.js", Between(kestran_logs_js_begin, kestran_logs_js_end)},
    {"static/timeline.js", Between(kestran_timeline_js_begin, kestran_timeline_js_end)},
    {"static/uPlot.iife.min.js", Between(kestran_uplot_js_begin, kestran_uplot_js_end)},
    {"static/uPlot.min.css", Between(kestran_uplot_css_begin, kestran_uplot_css_end)},
}};

}  // namespace

std::span<const File> Files() { return kFiles; }

// Compares whole paths, case included. The result points into kFiles, so callers must not free it.
const File* Find(std::string_view path) {
  auto it = std::find_if(kFiles.begin(), kFiles.end(), [&](const File& f) { return f.path == path; });
  return it == kFiles.end() ? nullptr : &*it;
}

}  // namespace static_content
