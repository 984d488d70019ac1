/*
 * Builds each message as one complete line in memory, prefix first, and then hands it to standard
 * error. The printf-style functions expand their arguments and pass the text on to the plain one,
 * so the time stamp and the closing line feed are added in one place.
 */
#include "kestrand/base/diag_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace diag {
namespace {

std::string VFormat(const char* format, va_list args) {
  // The measuring pass uses up the list it reads, so it gets a copy and `args` is still unread for
  // the pass that writes.
  va_list copy;
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size <= 0) return "";
  std::vector<char> text(static_cast<size_t>(size) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  return std::string(text.data(), static_cast<size_t>(size));
}

}  // namespace

void Log(std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char prefix[32];
  std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = prefix;
  line += text;
  if (line.back() != '\n') line += '\n';
  // One fwrite per line: stdio locks the stream, so lines from several
  // threads never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void Logf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = VFormat(format, args);
  va_end(args);
  Log(text);
}

void Fatalf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = VFormat(format, args);
  va_end(args);
  Log(text);
  std::exit(1);
}

}  // namespace diag
