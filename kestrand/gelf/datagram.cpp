/*
 * Only the first two bytes are looked at, so a match says nothing about whether the rest is sound.
 */
#include "kestrand/gelf/datagram.h"

namespace gelf {
namespace {
constexpr uint8_t kDeflateMethod = 8;
constexpr unsigned kZlibHeaderCheck = 31;
}  // namespace

DatagramKind Classify(std::string_view datagram) {
  // Both bytes are read below, so shorter input has to leave here.
  if (datagram.size() <= 1) return DatagramKind::kPlain;
  const auto b0 = static_cast<uint8_t>(datagram[0]);
  const auto b1 = static_cast<uint8_t>(datagram[1]);
  if (b0 == kChunkMagic0 && b1 == kChunkMagic1) return DatagramKind::kChunk;
  if (b0 == kGzipMagic0 && b1 == kGzipMagic1) return DatagramKind::kGzip;
  // 0x78 0x01 passes, as 0x7801 is 30721, or 31 * 991.
  if ((b0 & 0x0f) == kDeflateMethod && (b0 & 0x80) == 0 &&
      ((static_cast<unsigned>(b0) << 8) | b1) % kZlibHeaderCheck == 0) {
    return DatagramKind::kZlib;
  }
  return DatagramKind::kPlain;
}

}  // namespace gelf
