// Headless Chromium for the end-to-end tests, and reading what it shows:
// the command line, running it with a time bound, and the pixels of its
// screenshots. Test thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrand::e2e {

// How long one browser run may take on a loaded machine.
inline constexpr std::chrono::seconds kBrowserTimeout{120};

struct BrowserWindow {
  int width = 1280;
  int height = 1000;
  std::vector<std::string> flags;  // more switches, e.g. a virtual time budget
};

// The switches every headless Chromium of these tests runs with, from
// chromium-flags.txt, which the browser scripts read too; empty when the
// file cannot be read.
std::vector<std::string> ChromiumFlags();

// Headless Chromium with a fresh profile, no network of its own making,
// doing `action` ("--dump-dom", "--screenshot=<path>") on `url`. Its log,
// the page's console among it, goes to standard error.
std::vector<std::string> Chromium(const std::string& profile, const std::string& action,
                                  const std::string& url, const BrowserWindow& window = {});

// What RunWithTimeout returns when the browser's log tells of a violation of
// a Content-Security-Policy: something the page needs was blocked, which a
// page's test would otherwise see at best as a part missing.
inline constexpr int kPolicyViolated = 200;

// Runs `args` with standard output into `out_path` and standard error into
// `out_path` + ".log"; its exit status, -1 when it did not end within
// `timeout` (then it is killed), or kPolicyViolated when it ended but its
// log mentions a Content Security Policy (those lines are printed).
int RunWithTimeout(std::vector<std::string> args, const std::string& out_path,
                   std::chrono::seconds timeout);

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// The PNG at `path` as RGB; an empty image when it cannot be read.
Image ReadPng(const std::string& path);

// Where pixels of one colour lie in an image.
struct Extent {
  size_t pixels = 0;
  int min_x = 1 << 30, max_x = -1, min_y = 1 << 30, max_y = -1;
};

// The pixels within a small tolerance of (r, g, b): colour management may
// move a channel a little.
Extent FindColour(const Image& image, uint8_t r, uint8_t g, uint8_t b);

}  // namespace kestrand::e2e
