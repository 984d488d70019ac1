// What the fuzz targets share: a check that stops the run with a message
// when a property fails (libFuzzer then keeps the input as a crash), and a
// reader that cuts one input into several pieces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// Aborts with the failed condition and a printf-style explanation.
#define FUZZ_CHECK(condition, ...)                                 \
  do {                                                             \
    if (!(condition)) {                                            \
      std::fprintf(stderr, "fuzz check failed: %s: ", #condition); \
      std::fprintf(stderr, __VA_ARGS__);                           \
      std::fputc('\n', stderr);                                    \
      std::abort();                                                \
    }                                                              \
  } while (0)

namespace fuzzing {

// Reads an input as consecutive pieces, each a 2-byte little-endian header
// and the bytes it announces. The header's low 15 bits are the length; its
// top bit is a mark the target may give a meaning (end of a record). A last
// piece shorter than announced takes what is left. Single bytes can be taken
// between pieces for the target's own choices.
class Pieces {
 public:
  static constexpr size_t kHeaderBytes = 2;
  static constexpr uint16_t kMarkBit = 0x8000;

  Pieces(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return rest_.empty(); }

  // One byte, or 0 when the input is used up.
  uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto value = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }

  // The next piece; `marked` (when given) receives its header's top bit.
  std::string_view Next(bool* marked = nullptr) {
    uint16_t header = Byte();
    header = static_cast<uint16_t>(header | (Byte() << 8));
    if (marked != nullptr) *marked = (header & kMarkBit) != 0;
    const size_t length = std::min<size_t>(header & (kMarkBit - 1), rest_.size());
    const std::string_view piece = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return piece;
  }

 private:
  std::string_view rest_;
};

// Well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF). Written apart from the code under test, to check it.
inline bool IsValidUTF8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 < 0x80) {
      length = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 == 0xE0) {
      length = 3;
      lo = 0xA0;
    } else if (b0 == 0xED) {
      length = 3;
      hi = 0x9F;
    } else if (b0 >= 0xE1 && b0 <= 0xEF) {
      length = 3;
    } else if (b0 == 0xF0) {
      length = 4;
      lo = 0x90;
    } else if (b0 >= 0xF1 && b0 <= 0xF3) {
      length = 4;
    } else if (b0 == 0xF4) {
      length = 4;
      hi = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto b = static_cast<uint8_t>(text[i + k]);
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzzing
