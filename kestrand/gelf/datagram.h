// The forms of a GELF datagram, told apart by their first bytes.
#pragma once

#include <cstdint>
#include <string_view>

namespace gelf {

enum class DatagramKind { kPlain, kGzip, kZlib, kChunk };

inline constexpr uint8_t kChunkMagic0 = 0x1e;
inline constexpr uint8_t kChunkMagic1 = 0x0f;
inline constexpr uint8_t kGzipMagic0 = 0x1f;
inline constexpr uint8_t kGzipMagic1 = 0x8b;

// Chunk header: magic (2), message id (8), sequence number (1), count (1).
inline constexpr size_t kChunkHeaderBytes = 12;
inline constexpr size_t kChunkIdOffset = 2;
inline constexpr size_t kChunkSeqOffset = 10;
inline constexpr size_t kChunkCountOffset = 11;

// A datagram of one byte or less, or of no other form, is plain. zlib: low
// nibble of the first byte 8 (deflate), high bit clear, and the first two
// bytes as a big-endian number divisible by 31.
DatagramKind Classify(std::string_view datagram);

}  // namespace gelf
