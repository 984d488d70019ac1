#include "kestrand/gelf/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace gelf {
namespace {

// windowBits 15 plus 32: accept a gzip or a zlib header.
constexpr int kDetectGzipOrZlib = 15 + 32;
constexpr size_t kOutputStep = 64 * 1024;
constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b};

bool StartsWithGzipMagic(const unsigned char* bytes, size_t size) {
  return size >= sizeof kGzipMagic && bytes[0] == kGzipMagic[0] && bytes[1] == kGzipMagic[1];
}

// What follows the end of a stream. A gzip file is a series of members,
// read one after another as gzip readers do (true: the stream is reset for
// the next one); anything else after a member is an error. A zlib stream
// ends the message, and bytes after it are ignored.
kestrand::Result<bool> NextMember(z_stream& stream, bool gzip) {
  if (!gzip || stream.avail_in == 0) return false;
  if (!StartsWithGzipMagic(stream.next_in, stream.avail_in)) {
    return kestrand::Status::Error(stream.avail_in < sizeof kGzipMagic ? "unexpected EOF"
                                                                       : "incorrect header check");
  }
  inflateReset(&stream);
  return true;
}

std::string ErrorText(const z_stream& stream, int code) {
  if (code == Z_NEED_DICT) return "preset dictionary not supported";
  return stream.msg != nullptr ? stream.msg : "corrupt input";
}

}  // namespace

kestrand::Result<std::string> Inflate(std::string_view compressed, const char* format,
                                      size_t max_output, bool* over_limit) {
  using kestrand::Status;
  if (over_limit != nullptr) *over_limit = false;
  const std::string prefix = std::string(format) + ": ";
  if (compressed.size() > UINT_MAX) return Status::Error(prefix + "input too large");
  z_stream stream{};
  if (inflateInit2(&stream, kDetectGzipOrZlib) != Z_OK) {
    return Status::Error(prefix + "cannot initialise decompression");
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  const bool gzip = StartsWithGzipMagic(stream.next_in, stream.avail_in);
  const auto fail = [&](const std::string& reason) {
    inflateEnd(&stream);
    return Status::Error(prefix + reason);
  };

  std::string output;
  for (;;) {
    int code = Z_OK;
    if (output.size() == max_output) {
      // Full: one more byte of output means the message is too large.
      char probe;
      stream.next_out = reinterpret_cast<Bytef*>(&probe);
      stream.avail_out = 1;
      code = inflate(&stream, Z_NO_FLUSH);
      if (stream.avail_out == 0 || code == Z_OK || code == Z_BUF_ERROR) {
        if (over_limit != nullptr) *over_limit = true;
        return fail("decompressed message exceeds " + std::to_string(max_output) + " bytes");
      }
      if (code != Z_STREAM_END) return fail(ErrorText(stream, code));
    } else {
      const size_t used = output.size();
      const size_t grow = std::min(kOutputStep, max_output - used);
      output.resize(used + grow);
      stream.next_out = reinterpret_cast<Bytef*>(output.data() + used);
      stream.avail_out = static_cast<uInt>(grow);
      code = inflate(&stream, Z_NO_FLUSH);
      output.resize(used + grow - stream.avail_out);
      if (code == Z_BUF_ERROR && stream.avail_in == 0) return fail("unexpected EOF");
      if (code != Z_OK && code != Z_BUF_ERROR && code != Z_STREAM_END) {
        return fail(ErrorText(stream, code));
      }
      if (code == Z_OK && stream.avail_in == 0 && stream.avail_out > 0) {
        return fail("unexpected EOF");
      }
    }
    if (code != Z_STREAM_END) continue;
    kestrand::Result<bool> next = NextMember(stream, gzip);
    if (!next.ok()) return fail(next.error());
    if (!*next) break;
  }
  inflateEnd(&stream);
  return output;
}

}  // namespace gelf
