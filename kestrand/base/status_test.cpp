// Result is a value or an error in every build type, whatever it is made of.
#include "kestrand/base/status.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kestrand {
namespace {

TEST(ResultTest, IsAValueOrAnErrorWhateverItIsMadeOf) {
  struct Case {
    const char* name;
    std::function<Result<int>()> make;
    bool ok;
    std::string error;
    bool busy;
  };
  const Case cases[] = {
      {"value", [] { return Result<int>(7); }, true, "", false},
      {"busy error", [] { return Result<int>(Status::Error("locked", ErrorKind::kBusy)); }, false,
       "locked", true},
      {"failure", [] { return Result<int>::Error("open x: no such file"); }, false,
       "open x: no such file", false},
      // A caller's slip: an OK status where an error was meant.
      {"ok status", [] { return Result<int>(Status()); }, false, kResultFromOkStatus, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<int> result = c.make();
    EXPECT_EQ(result.ok(), c.ok);
    EXPECT_EQ(result.status().ok(), c.ok) << "a value, or an error: never neither";
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(result.status().busy(), c.busy);
    if (c.ok) {
      EXPECT_EQ(*result, 7);
    }
  }
}

}  // namespace
}  // namespace kestrand
