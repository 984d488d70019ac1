// Builders of GELF datagrams for tests, benchmarks and the load kit: gzip
// and zlib compression, chunks. A plain GELF datagram is its JSON text.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testlib {

// windowBits 15 gives a zlib stream, 15 + 16 a gzip stream.
inline std::string Compress(std::string_view data, int window_bits,
                            int level = Z_BEST_COMPRESSION) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}
inline std::string Gzip(std::string_view data) { return Compress(data, 15 + 16); }
inline std::string Zlib(std::string_view data) { return Compress(data, 15); }

inline std::string Chunk(uint64_t id, int seq, int count, std::string_view payload) {
  std::string chunk = "\x1e\x0f";
  for (int i = 0; i < 8; ++i) chunk += static_cast<char>(id >> (8 * i));
  chunk += static_cast<char>(seq);
  chunk += static_cast<char>(count);
  chunk += payload;
  return chunk;
}

// `message` split into `count` chunks of nearly equal size, in order.
inline std::vector<std::string> SplitIntoChunks(uint64_t id, std::string_view message, int count) {
  std::vector<std::string> chunks;
  const size_t step = (message.size() + count - 1) / count;
  for (int i = 0; i < count; ++i) {
    const size_t start = std::min(message.size(), i * step);
    chunks.push_back(Chunk(id, i, count, message.substr(start, step)));
  }
  return chunks;
}

}  // namespace testlib
