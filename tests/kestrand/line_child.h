// A child process the test talks to by lines: its standard input and output
// are pipes of the test, its standard error goes to a file. The live wall's
// browser script reports each step it has checked this way and waits for
// the test to go on. Test thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand::e2e {

class LineChild {
 public:
  // Starts `args` (found on PATH) in the test's environment.
  LineChild(std::vector<std::string> args, const std::string& stderr_path);
  ~LineChild();
  LineChild(const LineChild&) = delete;
  LineChild& operator=(const LineChild&) = delete;

  // False when the child no longer reads its input.
  bool WriteLine(std::string_view line);

  // The next whole line of its output, without its "\n"; nothing when none
  // came within `wait` (then closed() says whether it never will).
  std::optional<std::string> ReadLine(std::chrono::milliseconds wait);
  bool closed() const { return closed_; }

  // Its exit status once it ended, or -1 when it did not within `timeout`
  // (then it is killed).
  int WaitExit(std::chrono::seconds timeout);

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;  // output read past the last whole line
  bool closed_ = false;
};

}  // namespace kestrand::e2e
