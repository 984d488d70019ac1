#include "static/static_content.h"

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(StaticContent, HoldsTheRegistryStylesheetByteForByte) {
  std::ifstream in(KESTRAN_BOOTSTRAP_CSS_PATH, std::ios::binary);
  ASSERT_TRUE(in) << KESTRAN_BOOTSTRAP_CSS_PATH;
  std::string registry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(registry.size(), 163873u);

  const static_content::File* css = static_content::Find("static/bootstrap.min.css");
  ASSERT_NE(css, nullptr);
  EXPECT_EQ(css->data.size(), registry.size());
  EXPECT_TRUE(css->data == registry);
  EXPECT_TRUE(css->data.starts_with("@charset \"UTF-8\";/*!\n * Bootstrap v5.1.3"));
}

TEST(StaticContent, FindsOnlyWhatTheTreeHolds) {
  EXPECT_EQ(static_content::Files().size(), 1u);
  EXPECT_EQ(static_content::Find("bootstrap.min.css"), nullptr);
  EXPECT_EQ(static_content::Find("static/"), nullptr);
  EXPECT_EQ(static_content::Find("static/bootstrap.min.css/"), nullptr);
}

}  // namespace
