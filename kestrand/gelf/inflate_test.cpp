/*
 * Exercises Inflate on generated streams, whole, cut or altered, and on a few literal ones. The
 * error texts are compared word for word, so rewording one in Inflate, or a zlib message it passes
 * on, breaks these tests. The cap is tried on a large, highly compressed input and at its exact
 * boundary.
 */
#include "kestrand/gelf/inflate.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/gelf_datagrams.h"

namespace gelf {
namespace {

constexpr size_t kCap = 8 * 1024 * 1024;

TEST(InflateTest, RestoresGzipAndZlib) {
  // At 200020 bytes the message outgrows the 64 KiB output step, so the output buffer has to be
  // extended several times.
  const std::string message = "{\"short_message\":\"" + std::string(200000, 'x') + "\"}";
  for (const std::string& compressed : {testlib::Gzip(message), testlib::Zlib(message)}) {
    kestrand::Result<std::string> out = Inflate(compressed, "test", kCap);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(*out, message);
  }
  // Bytes after the end of a zlib stream are ignored; the members of a gzip
  // file are joined.
  EXPECT_EQ(*Inflate(testlib::Zlib("{}") + "tail", "zlib", kCap), "{}");
  EXPECT_EQ(*Inflate(testlib::Gzip("{\"a\":") + testlib::Gzip("1}"), "gzip", kCap), "{\"a\":1}");
  // The cap counts the joined output: "ab" and the "c" of the second member fill the 3 bytes, and
  // "d" goes over.
  EXPECT_EQ(Inflate(testlib::Gzip("ab") + testlib::Gzip("cd"), "gzip", 3).error(),
            "gzip: decompressed message exceeds 3 bytes");
}

TEST(InflateTest, ReportsBrokenInput) {
  struct Case {
    const char* name;
    std::string input;
    std::string error;
  } cases[] = {
      {"garbage after gzip magic", "\x1f\x8bgarbage", "gzip: unknown compression method"},
      {"truncated", testlib::Gzip("{\"a\":\"hello\"}").substr(0, 12), "gzip: unexpected EOF"},
      {"magic only", "\x1f\x8b", "gzip: unexpected EOF"},
      {"bad zlib body", std::string("\x78\x9c\xff\xff\xff\xff", 6), "gzip: invalid block type"},
      {"junk after a gzip member", testlib::Gzip("{}") + "tail", "gzip: incorrect header check"},
      {"one byte after a gzip member", testlib::Gzip("{}") + "\x1f", "gzip: unexpected EOF"},
      {"cut second member", testlib::Gzip("{}") + testlib::Gzip("{}").substr(0, 12),
       "gzip: unexpected EOF"},
  };
  for (const Case& c : cases) {
    // The format argument is just the label in the error, so the zlib row is reported as "gzip:"
    // too.
    kestrand::Result<std::string> out = Inflate(c.input, "gzip", kCap);
    ASSERT_FALSE(out.ok()) << c.name;
    EXPECT_EQ(out.error(), c.error) << c.name;
  }
  std::string corrupted = testlib::Zlib("{\"a\":\"some text to checksum\"}");
  // The last byte belongs to the checksum that ends a zlib stream, so the data itself still
  // decodes and the comparison at the end fails.
  corrupted[corrupted.size() - 1] ^= 0x55;
  EXPECT_EQ(Inflate(corrupted, "zlib", kCap).error(), "zlib: incorrect data check");
}

TEST(InflateTest, StopsAtTheOutputCap) {
  // 16 MiB of zeros compress to about 16 KiB: one datagram, a bomb for an
  // 8 MiB cap.
  const std::string bomb = testlib::Gzip(std::string(16 * 1024 * 1024, '\0'));
  ASSERT_LT(bomb.size(), 20u * 1024);
  EXPECT_EQ(Inflate(bomb, "gzip", kCap).error(),
            "gzip: decompressed message exceeds 8388608 bytes");
  // Exactly at the cap is fine; one byte more is not.
  const std::string exact(1000, 'a');
  EXPECT_EQ(Inflate(testlib::Zlib(exact), "zlib", 1000)->size(), 1000u);
  // The 1001st byte lands in the one-byte probe Inflate uses once its output is full.
  EXPECT_FALSE(Inflate(testlib::Zlib(exact + "b"), "zlib", 1000).ok());
}

}  // namespace
}  // namespace gelf
