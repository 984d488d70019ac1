/*
 * Runs Classify over a table of short byte prefixes and generated gzip and zlib streams, covering
 * each kind as well as near misses that must stay plain.
 */
#include "kestrand/gelf/datagram.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/gelf_datagrams.h"

namespace gelf {
namespace {

TEST(ClassifyTest, TellsTheFormsApart) {
  // The high-bit case isolates one test: 0x8898 is 34968, or 31 * 1128, and its low nibble is 8,
  // so nothing but the set top bit makes it plain.
  struct Case {
    const char* name;
    std::string datagram;
    DatagramKind kind;
  } cases[] = {
      {"empty", "", DatagramKind::kPlain},
      {"one byte", "\x1e", DatagramKind::kPlain},
      {"one gzip byte", "\x1f", DatagramKind::kPlain},
      {"json", "{\"a\":1}", DatagramKind::kPlain},
      {"chunk magic", "\x1e\x0f", DatagramKind::kChunk},
      {"gzip magic", "\x1f\x8b", DatagramKind::kGzip},
      {"gzip stream", testlib::Gzip("{}"), DatagramKind::kGzip},
      {"zlib stream", testlib::Zlib("{}"), DatagramKind::kZlib},
      {"zlib 0x78 0x01", "\x78\x01", DatagramKind::kZlib},
      {"zlib 0x78 0xda", "\x78\xda", DatagramKind::kZlib},
      {"zlib 0x08 0x1d", std::string("\x08\x1d", 2), DatagramKind::kZlib},
      {"0x78 0x02 fails the check", "\x78\x02", DatagramKind::kPlain},
      {"high bit set", "\x88\x98", DatagramKind::kPlain},
      {"method not 8", "\x79\x01", DatagramKind::kPlain},
  };
  // The name goes into the failure text, as one loop serves every row.
  for (const Case& c : cases) EXPECT_EQ(Classify(c.datagram), c.kind) << c.name;
}

}  // namespace
}  // namespace gelf
