#include "kestrand/k4fieldlog/page_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace k4fieldlog {
namespace {

std::shared_ptr<const std::string> Page(size_t size, char fill = 'p') {
  return std::make_shared<const std::string>(size, fill);
}

TEST(PageCache, AnswersOnlyForTheVersionAPageWasRenderedAt) {
  PageCache cache;
  cache.Store(258, PageVersion{3, 2}, Page(10, 'a'));
  ASSERT_NE(cache.Find(258, PageVersion{3, 2}), nullptr);
  EXPECT_EQ(*cache.Find(258, PageVersion{3, 2}), std::string(10, 'a'));
  EXPECT_EQ(cache.Find(258, PageVersion{4, 2}), nullptr);  // a report since
  EXPECT_EQ(cache.Find(258, PageVersion{3, 3}), nullptr);  // a new field since
  EXPECT_EQ(cache.Find(259, PageVersion{3, 2}), nullptr);

  // A page rendered from an older table never replaces a newer one.
  cache.Store(258, PageVersion{4, 2}, Page(10, 'b'));
  cache.Store(258, PageVersion{3, 2}, Page(10, 'c'));
  EXPECT_EQ(*cache.Find(258, PageVersion{4, 2}), std::string(10, 'b'));
  EXPECT_EQ(cache.Find(258, PageVersion{3, 2}), nullptr);
}

TEST(PageCache, StartsOverWhenThePagesPassTheCap) {
  PageCache cache(100);
  cache.Store(1, PageVersion{1, 3}, Page(40));
  cache.Store(2, PageVersion{1, 3}, Page(40));
  cache.Store(1, PageVersion{2, 3}, Page(50));  // replaces its own 40 bytes: 90 kept
  EXPECT_NE(cache.Find(1, PageVersion{2, 3}), nullptr);
  EXPECT_NE(cache.Find(2, PageVersion{1, 3}), nullptr);
  cache.Store(3, PageVersion{1, 3}, Page(20));  // 110: over the cap
  EXPECT_EQ(cache.Find(1, PageVersion{2, 3}), nullptr);
  EXPECT_EQ(cache.Find(2, PageVersion{1, 3}), nullptr);
  EXPECT_NE(cache.Find(3, PageVersion{1, 3}), nullptr);
  cache.Store(4, PageVersion{1, 3}, Page(101));  // alone beyond the cap
  EXPECT_EQ(cache.Find(4, PageVersion{1, 3}), nullptr);
  EXPECT_NE(cache.Find(3, PageVersion{1, 3}), nullptr);
}

}  // namespace
}  // namespace k4fieldlog
