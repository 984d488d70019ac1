#include "kestrand/http/event_stream.h"

#include <string>

#include "kestrand/http/status_codes.h"

namespace http {

std::shared_ptr<ReplyStream> OpenEventStream(ResponseWriter& response, size_t open, size_t max,
                                             std::string_view kind, ErrorReply refuse) {
  if (open >= max) {
    refuse(response, kStatusServiceUnavailable,
           "too many " + std::string(kind) + " open (at most " + std::to_string(max) +
               "); try again later");
    return nullptr;
  }
  response.SetHeader("Content-Type", "text/event-stream");
  response.SetHeader("Cache-Control", "no-cache");
  std::shared_ptr<ReplyStream> stream = response.OpenStream();
  // Only a handler placed on the I/O threads can open a stream.
  if (!stream) refuse(response, kStatusInternalServerError, "this reply cannot stream events");
  return stream;
}

}  // namespace http
