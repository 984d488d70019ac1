#include "kestrand/gelf/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace gelf {
namespace {

// windowBits 15 plus 32: accept a gzip or a zlib header.
constexpr int kDetectGzipOrZlib = 15 + 32;
constexpr size_t kOutputStep = 64 * 1024;

}  // namespace

kestrand::Result<std::string> Inflate(std::string_view compressed, const char* format,
                                      size_t max_output) {
  using kestrand::Status;
  const std::string prefix = std::string(format) + ": ";
  if (compressed.size() > UINT_MAX) return Status::Error(prefix + "input too large");
  z_stream stream{};
  if (inflateInit2(&stream, kDetectGzipOrZlib) != Z_OK) {
    return Status::Error(prefix + "cannot initialise decompression");
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());

  std::string output;
  int code = Z_OK;
  while (code != Z_STREAM_END) {
    if (output.size() == max_output) {
      // Full: one more byte of output means the message is too large.
      char probe;
      stream.next_out = reinterpret_cast<Bytef*>(&probe);
      stream.avail_out = 1;
      code = inflate(&stream, Z_NO_FLUSH);
      if (code == Z_STREAM_END && stream.avail_out == 1) break;
      inflateEnd(&stream);
      if (code == Z_OK || code == Z_STREAM_END || code == Z_BUF_ERROR) {
        return Status::Error(prefix + "decompressed message exceeds " + std::to_string(max_output) +
                             " bytes");
      }
      return Status::Error(prefix + (stream.msg != nullptr ? stream.msg : "corrupt input"));
    }
    const size_t used = output.size();
    const size_t grow = std::min(kOutputStep, max_output - used);
    output.resize(used + grow);
    stream.next_out = reinterpret_cast<Bytef*>(output.data() + used);
    stream.avail_out = static_cast<uInt>(grow);
    code = inflate(&stream, Z_NO_FLUSH);
    output.resize(used + grow - stream.avail_out);
    if (code == Z_STREAM_END) break;
    if (code == Z_BUF_ERROR && stream.avail_in == 0) {
      inflateEnd(&stream);
      return Status::Error(prefix + "unexpected EOF");
    }
    if (code != Z_OK && code != Z_BUF_ERROR) {
      const std::string reason = code == Z_NEED_DICT
                                     ? "preset dictionary not supported"
                                     : (stream.msg != nullptr ? stream.msg : "corrupt input");
      inflateEnd(&stream);
      return Status::Error(prefix + reason);
    }
    if (code == Z_OK && stream.avail_in == 0 && stream.avail_out > 0) {
      inflateEnd(&stream);
      return Status::Error(prefix + "unexpected EOF");
    }
  }
  inflateEnd(&stream);
  return output;
}

}  // namespace gelf
