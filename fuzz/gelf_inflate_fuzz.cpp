// gzip and zlib inflation with its output cap, checked against a one-shot
// inflation of the same stream into a buffer one byte larger than the cap.
//
// Input: 2 bytes little-endian cap (bytes), 1 byte whose low bit picks the
// label ("gzip" or "zlib"; the stream's own header decides the format), then
// the compressed stream.
//
// Properties: a stream (or every member of a gzip file) that ends within
// the cap inflates to exactly the reference's bytes; a stream that goes past
// the cap, is corrupt or is cut short fails with a "<label>: " error; output
// never exceeds the cap.
#include <zlib.h>

#include <string>

#include "fuzz/fuzz_input.h"
#include "kestrand/gelf/inflate.h"

namespace {

constexpr int kDetectGzipOrZlib = 15 + 32;

struct Reference {
  bool complete = false;  // the stream ended, within the buffer
  std::string output;     // at most cap + 1 bytes
};

// Inflates into one buffer of cap + 1 bytes, feeding all the input at once.
Reference InflateOnce(std::string_view compressed, size_t cap) {
  Reference ref;
  ref.output.resize(cap + 1);
  z_stream stream{};
  if (inflateInit2(&stream, kDetectGzipOrZlib) != Z_OK) std::abort();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(ref.output.data());
  stream.avail_out = static_cast<uInt>(ref.output.size());
  const bool gzip = compressed.size() >= 2 && static_cast<uint8_t>(compressed[0]) == 0x1f &&
                    static_cast<uint8_t>(compressed[1]) == 0x8b;
  int code = Z_OK;
  for (;;) {
    while (code == Z_OK) code = inflate(&stream, Z_NO_FLUSH);
    // A gzip file goes on with its next member; nothing else may follow one.
    if (code != Z_STREAM_END || !gzip || stream.avail_in == 0) break;
    if (stream.avail_in < 2 || stream.next_in[0] != 0x1f || stream.next_in[1] != 0x8b) {
      code = Z_DATA_ERROR;
      break;
    }
    inflateReset(&stream);  // also zeroes total_out
    code = Z_OK;
  }
  ref.complete = code == Z_STREAM_END;
  ref.output.resize(ref.output.size() - stream.avail_out);
  inflateEnd(&stream);
  return ref;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Pieces input(data, size);
  size_t cap = input.Byte();
  cap |= static_cast<size_t>(input.Byte()) << 8;
  const char* label = (input.Byte() & 1) != 0 ? "zlib" : "gzip";
  const size_t header = size < 3 ? size : 3;
  const std::string_view compressed = fuzzing::AsText(data + header, size - header);

  const kestrand::Result<std::string> inflated = gelf::Inflate(compressed, label, cap);
  const Reference ref = InflateOnce(compressed, cap);

  if (ref.complete && ref.output.size() <= cap) {
    FUZZ_CHECK(inflated.ok(), "a stream of %zu bytes within the cap %zu failed: %s",
               ref.output.size(), cap, inflated.error().c_str());
    FUZZ_CHECK(*inflated == ref.output, "inflated %zu bytes, the reference %zu", inflated->size(),
               ref.output.size());
  } else {
    FUZZ_CHECK(!inflated.ok(), "a stream the reference rejects (%zu bytes out, %s) inflated to %zu",
               ref.output.size(), ref.complete ? "ended" : "unfinished", inflated->size());
    FUZZ_CHECK(inflated.error().starts_with(std::string(label) + ": "), "error text %s",
               inflated.error().c_str());
  }
  return 0;
}
