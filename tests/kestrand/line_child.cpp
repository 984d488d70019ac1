/*
 * Runs a child program over two pipes, with its standard error in a file. The constructor forks
 * and execs; ReadLine gathers raw bytes in pending_ and hands them out line by line, setting
 * closed_ at end of output. WaitExit or the destructor reaps the child, and a positive pid_ means
 * that is still to be done.
 */
#include "tests/kestrand/line_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/wait.h"

namespace kestrand::e2e {

LineChild::LineChild(std::vector<std::string> args, const std::string& stderr_path) {
  int in[2];
  int out[2];
  // Close-on-exec drops the child's spare pipe ends at execvp, while the dup2 copies stay open; a
  // spare write end left there would keep the child from seeing end of input.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, STDERR_FILENO);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  // A child that ended must not end the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  if (pid_ < 0) closed_ = true;
}

LineChild::~LineChild() {
  if (to_child_ >= 0) close(to_child_);
  if (from_child_ >= 0) close(from_child_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool LineChild::WriteLine(std::string_view line) {
  if (to_child_ < 0) return false;
  std::string text(line);
  text += '\n';
  return write(to_child_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::optional<std::string> LineChild::ReadLine(std::chrono::milliseconds wait) {
  const testlib::Clock::time_point deadline = testlib::Clock::now() + wait;
  for (;;) {
    // Buffered lines go out before closed_ or the deadline is checked: after one read of
    // "a\nb\nc", two calls return "a" and "b" without polling, and "c" waits for its newline.
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (closed_ || from_child_ < 0) return std::nullopt;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - testlib::Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{from_child_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(from_child_, buffer, sizeof buffer);
    if (got <= 0) {
      closed_ = true;
      continue;
    }
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

int LineChild::WaitExit(std::chrono::seconds timeout) {
  if (pid_ <= 0) return -1;
  // End of input lets a child that waits for another line finish by itself; WriteLine returns
  // false from here on.
  if (to_child_ >= 0) {
    close(to_child_);
    to_child_ = -1;
  }
  int status = 0;
  if (!testlib::WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
  }
  // The child is reaped, so the destructor must not signal a pid the system may have reused.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kestrand::e2e
