// The GELF receiver's message handler: decodes each complete message into a
// LogMessage and puts it on the application log queue (waiting while the
// queue is full).
//
// A message may be 8 MiB after decompression, and decoding one takes a few
// times its size; the consumer stores them one at a time anyway. So large
// messages are decoded and queued one at a time, and the raw text is let go
// before the wait for room in the queue: a burst of them costs the memory
// of one, not of every decoding worker at once.
//
// Threads: the receiver's worker threads call Take concurrently;
// `large_message_` is held by the one worker decoding and queuing a large
// message.
#pragma once

#include <cstddef>
#include <string>

#include "kestrand/applog/log_store.h"
#include "kestrand/base/mutex.h"

namespace kestrand {

// Messages of this many bytes or more are decoded one at a time.
inline constexpr size_t kLargeMessageBytes = 1024 * 1024;

class LogIntake {
 public:
  explicit LogIntake(LogQueue& queue) : queue_(queue) {}

  // Decodes `bytes` (any bytes: what is not JSON gives the empty message)
  // and queues the message.
  void Take(std::string bytes) EXCLUDES(large_message_);

 private:
  // Decodes, lets go of the text, then waits for room in the queue.
  void DecodeAndQueue(std::string bytes);

  LogQueue& queue_;
  // Guards no member: held around DecodeAndQueue for a large message, so
  // that one worker at a time holds one.
  Mutex large_message_;
};

}  // namespace kestrand
