// gzip and zlib decompression with a cap on the output, so a small
// compressed datagram cannot expand into an unbounded message.
#pragma once

#include <string>
#include <string_view>

#include "kestrand/base/status.h"

namespace gelf {

// Decompresses gzip or zlib data (told apart by its header): every member
// of a gzip file, joined, or one zlib stream (bytes after its end are
// ignored). Fails with "<format>: <reason>" for corrupt or truncated input,
// bytes after a gzip member that do not start another, and when the output
// would exceed `max_output` bytes; then `over_limit`, when given, is set
// (and cleared for every other outcome).
kestrand::Result<std::string> Inflate(std::string_view compressed, const char* format,
                                      size_t max_output, bool* over_limit = nullptr);

}  // namespace gelf
