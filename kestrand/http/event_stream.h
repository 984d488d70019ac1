// Opening a Server-Sent Events reply under a cap on open streams, the same
// way for every stream the server offers.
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

// With `open` streams of this kind open and at most `max`: opens the reply as
// an event stream (text/event-stream, not cached) and returns it; or writes
// 503 "too many <kind> open (at most N); try again later" through `refuse`
// and returns null. Null with a 500 as well when the reply cannot stream
// (its handler is not on the I/O thread).
std::shared_ptr<ReplyStream> OpenEventStream(ResponseWriter& response, size_t open, size_t max,
                                             std::string_view kind, ErrorReply refuse);

}  // namespace http
