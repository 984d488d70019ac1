/*
 * Compares the embedded files with the sources they were built from, read from disk at paths that
 * macros supply, and checks that lookup takes exact paths only.
 */
#include "static/static_content.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  // An EXPECT, since ASSERT cannot be used in a function that returns a value. After a failed open
  // the result is empty, so callers check the size or emptiness themselves.
  EXPECT_TRUE(in) << path;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(StaticContent, HoldsTheRegistryStylesheetByteForByte) {
  const std::string registry = ReadWhole(KESTRAN_BOOTSTRAP_CSS_PATH);
  // Checks the reference file first, so that a wrong one on disk is not mistaken for an embedding
  // error.
  ASSERT_EQ(registry.size(), 163873u);

  const static_content::File* css = static_content::Find("static/bootstrap.min.css");
  ASSERT_NE(css, nullptr);
  EXPECT_EQ(css->data.size(), registry.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print both files; the size check above
  // already gives the numbers.
  EXPECT_TRUE(css->data == registry);
  EXPECT_TRUE(css->data.starts_with("@charset \"UTF-8\";/*!\n * Bootstrap v5.1.3"));
}

TEST(StaticContent, HoldsTheChartLibraryAndThePageFilesByteForByte) {
  const struct {
    const char* path;
    const char* source;
  } cases[] = {
      {"static/uPlot.iife.min.js", KESTRAN_UPLOT_JS_PATH},
      {"static/uPlot.min.css", KESTRAN_UPLOT_CSS_PATH},
      {"static/site.css", KESTRAN_SITE_CSS_PATH},
      {"static/common.js", KESTRAN_COMMON_JS_PATH},
      {"static/timeline.js", KESTRAN_TIMELINE_JS_PATH},
      {"static/timeline.css", KESTRAN_TIMELINE_CSS_PATH},
      {"static/live.js", KESTRAN_LIVE_JS_PATH},
      {"static/live_layout.js", KESTRAN_LIVE_LAYOUT_JS_PATH},
      {"static/live.css", KESTRAN_LIVE_CSS_PATH},
      {"static/logs.js", KESTRAN_LOGS_JS_PATH},
      {"static/logs_histogram.js", KESTRAN_LOGS_HISTOGRAM_JS_PATH},
      {"static/logs.css", KESTRAN_LOGS_CSS_PATH},
      {"static/teams.css", KESTRAN_TEAMS_CSS_PATH},
      {"static/incidents.js", KESTRAN_INCIDENTS_JS_PATH},
      {"static/incidents.css", KESTRAN_INCIDENTS_CSS_PATH},
      {"static/favicon.svg", KESTRAN_FAVICON_PATH},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string source = ReadWhole(c.source);
    // Without this, an empty source would match an empty embedded file and the test would pass.
    ASSERT_FALSE(source.empty());
    const static_content::File* file = static_content::Find(c.path);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->data == source);
  }
}

TEST(StaticContent, FindsOnlyWhatTheTreeHolds) {
  EXPECT_EQ(static_content::Files().size(), 17u);
  // Neither a path without its folder, nor the folder itself, nor a trailing "/" may match.
  EXPECT_EQ(static_content::Find("bootstrap.min.css"), nullptr);
  EXPECT_EQ(static_content::Find("static/"), nullptr);
  EXPECT_EQ(static_content::Find("static/bootstrap.min.css/"), nullptr);
  EXPECT_EQ(static_content::Find("static/uplot.iife.min.js"), nullptr);  // names match exactly
}

}  // namespace
