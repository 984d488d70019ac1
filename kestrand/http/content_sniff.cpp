/*
 * Chooses a content type from the start of a body in two steps: first an HTML tag after any
 * leading whitespace, then a search for control bytes. The order matters, as a body that opens
 * with a known tag is HTML even if control bytes follow.
 */
#include "kestrand/http/content_sniff.h"

#include <array>

namespace http {
namespace {

// Views of string literals, so the returned type stays valid for the whole run.
constexpr std::string_view kHTML = "text/html; charset=utf-8";
constexpr std::string_view kText = "text/plain; charset=utf-8";
constexpr std::string_view kBinary = "application/octet-stream";

// Tags that mark an HTML document when they open it (case-insensitive),
// followed by a space or '>'.
constexpr std::array<std::string_view, 17> kHTMLStarts = {"<!DOCTYPE HTML",
                                                          "<HTML",
                                                          "<HEAD",
                                                          "<SCRIPT",
                                                          "<IFRAME",
                                                          "<H1",
                                                          "<DIV",
                                                          "<FONT",
                                                          "<TABLE",
                                                          "<A",
                                                          "<STYLE",
                                                          "<TITLE",
                                                          "<B",
                                                          "<BODY",
                                                          "<BR",
                                                          "<P",
                                                          "<!--"};

bool IsWhitespace(char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

// `tag` must be in upper case, since only `data` is folded. "<p>x</p>" matches "<P" because '>'
// follows, while "<htmlx>" fails "<HTML" on the 'x'. The size check leaves room for that following
// byte, so a body of just "<html" does not match.
bool StartsWithTag(std::string_view data, std::string_view tag) {
  if (data.size() < tag.size() + 1) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    char c = data[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != tag[i]) return false;
  }
  const char after = data[tag.size()];
  return after == ' ' || after == '>';
}

// Control bytes that do not occur in text.
bool IsBinaryByte(unsigned char c) {
  // Tab, line feed, form feed, carriage return and escape (0x1B) pass as text, as do bytes from
  // 0x80 up, which keeps UTF-8 out of the binary case.
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string_view DetectContentType(std::string_view body) {
  // substr stops at the end of a shorter body, so no length check is needed.
  std::string_view data = body.substr(0, kSniffBytes);
  size_t first = 0;
  while (first < data.size() && IsWhitespace(data[first])) ++first;
  const std::string_view rest = data.substr(first);
  for (const std::string_view tag : kHTMLStarts) {
    if (StartsWithTag(rest, tag)) return kHTML;
  }
  for (const char c : data) {
    if (IsBinaryByte(static_cast<unsigned char>(c))) return kBinary;
  }
  // An empty body ends here too, as neither loop finds anything.
  return kText;
}

}  // namespace http
