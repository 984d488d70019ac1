/*
 * Runs DetectContentType over a table of bodies, covering tag matching, leading whitespace, UTF-8,
 * control bytes and the sniffing limit.
 */
#include "kestrand/http/content_sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace http {
namespace {

TEST(DetectContentTypeTest, TellsHTMLTextAndBinaryApart) {
  const std::string html = "text/html; charset=utf-8";
  const std::string text = "text/plain; charset=utf-8";
  // The body with a zero byte needs its explicit length, or the string would end at "a". In the
  // last case the control byte sits at index 600, past the 512 examined.
  const std::pair<std::string, std::string> cases[] = {
      {"<!DOCTYPE html>\n<html lang=\"en\">", html},
      {"  \n<html>", html},
      {"<HTML><body>", html},
      {"<p>x</p>", html},
      {"<!-- c -->", html},
      {"<htmlx>", text},
      {"time,dir,data\n2024-01-01 00:00:00,R,00ff\n", text},
      {"", text},
      {"caf\xC3\xA9", text},
      {std::string("a\0b", 3), "application/octet-stream"},
      {std::string(600, 'a') + '\x01', text},  // beyond the sniffed bytes
  };
  for (const auto& [body, type] : cases) EXPECT_EQ(DetectContentType(body), type) << body;
}

}  // namespace
}  // namespace http
