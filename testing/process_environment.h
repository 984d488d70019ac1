// The environment the end-to-end and fault tests start kestrand with: a
// fixed PATH, UTC so stored times can be predicted, and a home folder of
// the test's own, so nothing of the machine's user leaks into a run. One
// definition, so every test runs the binary alike; a test adds to it or
// empties an entry when that is what it checks.
#pragma once

#include <map>
#include <string>

namespace testlib {

using Environment = std::map<std::string, std::string>;

inline constexpr char kTestPath[] = "/usr/bin:/bin";
inline constexpr char kTestTimeZone[] = "UTC0";

// PATH, TZ and HOME (`home`, which the test creates when it must exist).
inline Environment EndToEndEnvironment(const std::string& home) {
  return {{"PATH", kTestPath}, {"TZ", kTestTimeZone}, {"HOME", home}};
}

}  // namespace testlib
