/*
 * Checks the choice of cache folder against made-up environments, so the result does not depend on
 * the machine's own variables, and checks folder creation on the real disk below the test's
 * temporary folder. The two layout tests share one table-driven helper.
 */
#include "kestrand/cache_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace kestrand {
namespace {

struct CacheCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::string expected;  // empty: an error
};

// Each case's environment gives its expected folder; no folder means the
// error of a missing home directory.
template <size_t N>
void ExpectCacheDirs(CacheLayout layout, const CacheCase (&cases)[N]) {
  for (const CacheCase& c : cases) {
    // Gives an empty string for a missing variable, as GetEnv does.
    auto env = [&](const char* name) {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    };
    Result<std::string> dir = UserCacheDir(env, layout);
    if (c.expected.empty()) {
      // A failed ASSERT leaves only this helper: the rest of the table is skipped, but the calling
      // test goes on.
      ASSERT_FALSE(dir.ok()) << c.name;
      EXPECT_EQ(dir.error(), "$HOME is not defined");
    } else {
      ASSERT_TRUE(dir.ok()) << c.name;
      EXPECT_EQ(*dir, c.expected) << c.name;
    }
  }
}

TEST(CacheDirTest, NeedsAHomeThenPrefersAbsoluteXdg) {
  const CacheCase cases[] = {
      {"xdg absolute", {{"XDG_CACHE_HOME", "/x/cache"}, {"HOME", "/home/u"}}, "/x/cache"},
      {"xdg relative is ignored",
       {{"XDG_CACHE_HOME", "rel"}, {"HOME", "/home/u"}},
       "/home/u/.cache"},
      {"home only", {{"HOME", "/home/u"}}, "/home/u/.cache"},
      {"xdg without a home", {{"XDG_CACHE_HOME", "/c"}}, ""},
      {"neither", {}, ""},
      {"both empty", {{"XDG_CACHE_HOME", ""}, {"HOME", ""}}, ""},
  };
  ExpectCacheDirs(CacheLayout::kXdg, cases);
  EXPECT_EQ(FieldLogFolder("/c"), "/c/Brackwell/Data");
}

TEST(CacheDirTest, MacOSUsesLibraryCachesInHomeAndIgnoresXdg) {
  const CacheCase cases[] = {
      {"home only", {{"HOME", "/Users/u"}}, "/Users/u/Library/Caches"},
      {"xdg is not a macOS rule",
       {{"XDG_CACHE_HOME", "/x/cache"}, {"HOME", "/Users/u"}},
       "/Users/u/Library/Caches"},
      {"xdg without a home", {{"XDG_CACHE_HOME", "/c"}}, ""},
      {"neither", {}, ""},
  };
  ExpectCacheDirs(CacheLayout::kMacOS, cases);
}

TEST(CacheDirTest, MakeFoldersCreatesParentsAndReportsFailure) {
  // The process id keeps test runs going on at the same time apart, and the removal clears what an
  // earlier run with the same id left behind.
  const std::string root = ::testing::TempDir() + "cache_dir_test_" + std::to_string(::getpid());
  std::filesystem::remove_all(root);
  const std::string folder = FieldLogFolder(root + "/a/b");
  ASSERT_TRUE(MakeFolders(folder).ok());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(MakeFolders(folder).ok()) << "existing folders are fine";

  // A regular file in the way.
  const std::string blocker = root + "/file";
  std::FILE* f = std::fopen(blocker.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // mkdir on the file itself gives EEXIST, which is passed over; the next level, below the file,
  // then fails. The message therefore names a path that begins with `blocker` but is longer, which
  // is why the check looks for a substring.
  Status status = MakeFolders(blocker + "/Brackwell/Data");
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("mkdir " + blocker), std::string::npos) << status.error();
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kestrand
