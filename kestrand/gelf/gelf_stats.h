// What the GELF intake counts for the metrics page: datagrams read, and
// messages dropped before they reached the queue, by reason. Each drop has
// its "err:" line too, except chunk sets that expire (dropped without a
// report, as senders expect of UDP).
//
// Threads: the reader and the workers count; any thread reads.
#pragma once

#include "kestrand/metrics/counter.h"

namespace gelf {

struct GelfStats {
  metrics::Counter datagrams;  // every datagram read off the socket, chunks included
  metrics::Counter dropped_decompression;  // corrupt or truncated gzip or zlib
  // A chunk that cannot be used: shorter than its header, a sequence number
  // not below its count, a message chunked too many times over.
  metrics::Counter dropped_chunk_error;
  metrics::Counter dropped_chunk_set_expired;  // still incomplete at the expiry
  metrics::Counter dropped_chunk_set_evicted;  // the oldest sets, to make room for newer ones
  // Over a limit: decompressed or joined size, chunks per message, pending
  // sets or bytes.
  metrics::Counter dropped_over_limit;
};

}  // namespace gelf
