/*
 * Checks the exact text of the error object, then sends one error through a writer that records
 * the reply in memory.
 */
#include "kestrand/http/json_reply.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace http {
namespace {

// Keeps what a handler wrote.
struct KeptReply : ResponseWriter {
  void SetHeader(std::string_view name, std::string_view value) override {
    headers[std::string(name)] = std::string(value);
  }
  void WriteHeader(int code) override {
    // The first status wins; 0 means none has been written.
    if (status == 0) status = code;
  }
  void Write(std::string_view bytes) override { body.append(bytes); }

  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

TEST(JsonReply, AnErrorIsAnObjectWithEscapedValidText) {
  EXPECT_EQ(ErrorJson("match \"x\": bad\n"), R"({"error":"match \"x\": bad\n"})");
  // FF cannot occur in UTF-8, so that one byte becomes the three bytes EF BF BD and the text
  // around it is kept.
  EXPECT_EQ(ErrorJson("field \xFF/2"), "{\"error\":\"field \xEF\xBF\xBD/2\"}")
      << "a byte that is not UTF-8 becomes U+FFFD";

  KeptReply reply;
  WriteJsonError(reply, 503, "not ready");
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.headers["Content-Type"], "application/json");
  EXPECT_EQ(reply.body, R"({"error":"not ready"})");
}

}  // namespace
}  // namespace http
