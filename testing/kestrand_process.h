// The real kestrand binary as a child process for end-to-end and fault
// tests: its standard output and error go to files that the test reads
// while it runs. Test thread only.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/process_environment.h"
#include "testing/wait.h"

namespace testlib {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class KestrandProcess {
 public:
  // Starts `binary` with `args` in `folder` with exactly the environment
  // `env` (usually EndToEndEnvironment()).
  KestrandProcess(const std::string& binary, const std::vector<std::string>& args,
                  const std::string& folder, const Environment& env)
      : stdout_path_(folder + "/stdout.txt"), stderr_path_(folder + "/stderr.txt") {
    std::vector<std::string> argv_text = {binary};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    // Nothing of an earlier run may be mistaken for this one's output.
    std::ofstream(stdout_path_, std::ios::trunc);
    std::ofstream(stderr_path_, std::ios::trunc);
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(127);
      freopen(stdout_path_.c_str(), "w", stdout);
      freopen(stderr_path_.c_str(), "w", stderr);
      std::vector<char*> argv;
      for (std::string& a : argv_text) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (std::string& e : env_text) envp.push_back(e.data());
      envp.push_back(nullptr);
      execve(binary.c_str(), argv.data(), envp.data());
      _exit(127);
    }
  }
  ~KestrandProcess() { Kill(); }

  std::string Stdout() const { return ReadFile(stdout_path_); }
  std::string Stderr() const { return ReadFile(stderr_path_); }

  // Waits until standard error (or output) holds `text`; false on time-out.
  bool WaitForStderr(const std::string& text, std::chrono::seconds timeout = kTimeout) const {
    return WaitUntil([&] { return Stderr().find(text) != std::string::npos; }, timeout).has_value();
  }
  bool WaitForStdout(const std::string& text, std::chrono::seconds timeout = kTimeout) const {
    return WaitUntil([&] { return Stdout().find(text) != std::string::npos; }, timeout).has_value();
  }

  // The exit status once the process ended by itself, or nothing.
  std::optional<int> WaitExit(std::chrono::seconds timeout = kTimeout) {
    int status = 0;
    if (!WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) {
      return std::nullopt;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  bool Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  // The child's process id; -1 once it has been reaped.
  pid_t pid() const { return pid_; }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  static constexpr std::chrono::seconds kTimeout{kWaitBound};

 private:
  std::string stdout_path_;
  std::string stderr_path_;
  pid_t pid_ = -1;
};

}  // namespace testlib
