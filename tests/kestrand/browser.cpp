/*
 * Runs headless Chromium as a child process and turns what it leaves behind into values a test can
 * check. Chromium builds the argument list, RunWithTimeout runs it with both output streams sent
 * to files, and ReadPng and FindColour measure a screenshot from such a run. The search for policy
 * violations depends on the logging switch that Chromium adds, because RunWithTimeout itself just
 * redirects standard error and reads the resulting file.
 */
#include "tests/kestrand/browser.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "testing/wait.h"
#include "tests/kestrand/e2e_paths.h"

namespace kestrand::e2e {
namespace {

constexpr char kLogSuffix[] = ".log";

// The lines of the log at `path` that tell of a Content Security Policy
// (Chromium logs the page's console as "CONSOLE" lines).
std::vector<std::string> PolicyViolations(const std::string& path) {
  std::ifstream log(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) {
    if (line.find("Content Security Policy") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::vector<std::string> ChromiumFlags() {
  std::ifstream file(kChromiumFlagsFile);
  std::vector<std::string> flags;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line[0] != '#') flags.push_back(line);
  }
  return flags;
}

std::vector<std::string> Chromium(const std::string& profile, const std::string& action,
                                  const std::string& url, const BrowserWindow& window) {
  std::vector<std::string> args = {"chromium", "--headless"};
  const std::vector<std::string> shared = ChromiumFlags();
  args.insert(args.end(), shared.begin(), shared.end());
  args.push_back("--hide-scrollbars");
  args.push_back("--window-size=" + std::to_string(window.width) + "," +
                 std::to_string(window.height));
  args.push_back("--user-data-dir=" + profile);
  args.push_back("--enable-logging=stderr");
  args.insert(args.end(), window.flags.begin(), window.flags.end());
  args.push_back(action);
  args.push_back(url);
  return args;
}

int RunWithTimeout(std::vector<std::string> args, const std::string& out_path,
                   std::chrono::seconds timeout) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    const int log = open((out_path + kLogSuffix).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, STDERR_FILENO);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached when execvp fails. _exit ends the child without running the exit handlers or
    // flushing the stdio buffers it inherited from the test process; 127 is the shell's code for a
    // command not found.
    _exit(127);
  }
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, so the poll ends on the first
  // other result.
  if (!testlib::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) != 0; }, timeout)) {
    kill(pid, SIGKILL);
    // SIGKILL cannot be ignored, so this blocking wait ends soon and reaps the child, leaving no
    // zombie.
    waitpid(pid, &status, 0);
    return -1;
  }
  // A browser that died from a signal has no exit status and gives -1, the same as a timeout.
  if (!WIFEXITED(status)) return -1;
  const std::vector<std::string> violations = PolicyViolations(out_path + kLogSuffix);
  for (const std::string& line : violations) std::cerr << "browser: " << line << "\n";
  return violations.empty() ? WEXITSTATUS(status) : kPolicyViolated;
}

Image ReadPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Image image;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  // The format must be set before the size is computed: it makes libpng convert to three 8-bit
  // channels, and PNG_IMAGE_SIZE depends on it. The row stride of 0 below means tightly packed
  // rows, which FindColour's indexing relies on.
  png.format = PNG_FORMAT_RGB;
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) return Image{};
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  return image;
}

Extent FindColour(const Image& image, uint8_t r, uint8_t g, uint8_t b) {
  constexpr int kTolerance = 8;
  // Without a match the bounds stay inverted (min 1 << 30, max -1), so callers should look at
  // `pixels` before trusting them.
  Extent e;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // In an image 1280 wide, pixel (2, 1) starts at byte 3 * (1280 + 2) = 3846.
      const uint8_t* p = &image.rgb[3 * (static_cast<size_t>(y) * image.width + x)];
      if (std::abs(p[0] - r) > kTolerance || std::abs(p[1] - g) > kTolerance ||
          std::abs(p[2] - b) > kTolerance) {
        continue;
      }
      ++e.pixels;
      e.min_x = std::min(e.min_x, x);
      e.max_x = std::max(e.max_x, x);
      e.min_y = std::min(e.min_y, y);
      e.max_y = std::max(e.max_y, y);
    }
  }
  return e;
}

}  // namespace kestrand::e2e
