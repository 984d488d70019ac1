// gzip and zlib decompression with a cap on the output, so a small
// compressed datagram cannot expand into an unbounded message.
#pragma once

#include <string>
#include <string_view>

#include "kestrand/status.h"

namespace gelf {

// Decompresses one gzip or zlib stream (told apart by its header). Fails
// with "<format>: <reason>" for corrupt or truncated input, and when the
// output would exceed `max_output` bytes. Bytes after the stream's end are
// ignored.
kestrand::Result<std::string> Inflate(std::string_view compressed, const char* format,
                                      size_t max_output);

}  // namespace gelf
