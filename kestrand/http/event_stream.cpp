/*
 * Checks the two caps, then sets the stream headers and opens the reply; a null result means the
 * refusal has already been written, so the caller must not write another.
 */
#include "kestrand/http/event_stream.h"

#include <string>

#include "kestrand/http/status_codes.h"

namespace http {

std::shared_ptr<ReplyStream> OpenEventStream(ResponseWriter& response, const StreamCounts& counts,
                                             std::string_view address, std::string_view kind,
                                             ErrorReply refuse) {
  // The counts leave out the stream being asked for, so with a cap of 2 the third is refused. When
  // both caps are reached, this one answers.
  if (counts.open >= counts.max) {
    refuse(response, kStatusServiceUnavailable,
           "too many " + std::string(kind) + " open (at most " + std::to_string(counts.max) +
               "); try again later");
    return nullptr;
  }
  if (counts.open_from_address >= counts.max_per_address) {
    response.SetHeader("Retry-After", std::to_string(kStreamRetryAfterSeconds));
    refuse(response, kStatusTooManyRequests,
           "too many " + std::string(kind) + " open from " + std::string(address) + " (at most " +
               std::to_string(counts.max_per_address) + " per address); try again later");
    return nullptr;
  }
  // Headers come before OpenStream, which sends the reply with those set so far.
  response.SetHeader("Content-Type", "text/event-stream");
  response.SetHeader("Cache-Control", "no-cache");
  std::shared_ptr<ReplyStream> stream = response.OpenStream();
  // Only a handler placed on the I/O threads can open a stream.
  if (!stream) refuse(response, kStatusInternalServerError, "this reply cannot stream events");
  return stream;
}

}  // namespace http
