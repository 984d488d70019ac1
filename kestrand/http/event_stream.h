// Opening a Server-Sent Events reply under the caps on open streams (all of
// them, and those from one client address), the same way for every stream
// the server offers.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "kestrand/http/handler.h"
#include "kestrand/http/reply_stream.h"

namespace http {

// How a refusal is written: plain text or a JSON error object, as the route's
// other errors are.
using ErrorReply = void (*)(ResponseWriter& response, int status, std::string_view message);

// Seconds a client refused for its address is told to wait (Retry-After):
// one of its own streams has to end first, which a reconnect loop cannot
// hurry.
inline constexpr int kStreamRetryAfterSeconds = 10;

// Streams of one kind open now, and the caps on them.
struct StreamCounts {
  size_t open = 0;  // from every address
  size_t max = 0;
  size_t open_from_address = 0;  // from the requesting client's address
  size_t max_per_address = 0;
};

// The counts of `clients` (each with the `address` it came from) against
// the caps, for a client from `address`.
template <typename Clients>
StreamCounts CountStreams(const Clients& clients, std::string_view address, size_t max,
                          size_t max_per_address) {
  size_t from_address = 0;
  for (const auto& client : clients) from_address += client.address == address ? 1 : 0;
  return StreamCounts{clients.size(), max, from_address, max_per_address};
}

// Opens the reply as an event stream (text/event-stream, not cached) and
// returns it, when both caps leave room. Otherwise returns null after
// writing, through `refuse`: 503 "too many <kind> open (at most N); try
// again later" at the global cap, else 429 with Retry-After and "too many
// <kind> open from <address> (at most N per address); try again later".
// Null with a 500 as well when the reply cannot stream (its handler is not
// on the I/O thread).
std::shared_ptr<ReplyStream> OpenEventStream(ResponseWriter& response, const StreamCounts& counts,
                                             std::string_view address, std::string_view kind,
                                             ErrorReply refuse);

}  // namespace http
