// A fresh folder for one test, removed afterwards. Test thread only.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace testlib {

// Keeps a folder under the system's temporary path for the object's lifetime. Process id and a
// shared counter form its name, so instances in one process, or in two running at once, don't
// collide.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("kestrand_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // A reused process id can yield the name of a folder left by a killed run; its old files must
    // not show up here.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string path() const { return path_.string(); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace testlib
