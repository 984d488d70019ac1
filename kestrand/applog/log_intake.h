// The GELF receiver's message sinks: each decodes its worker's messages into
// LogMessages and puts them on the application log queue (waiting while the
// queue is full) in the run's turn, so the queue gets them in the order
// the receiver took them off its socket while the decoding runs on every
// worker at once.
//
// A sink keeps the decoded messages of its worker's run until the run's
// turn, at most about kLargeMessageBytes of text's worth: past that it waits
// for the turn and queues what it kept (each worker has two sinks). A
// message may be 8 MiB after decompression, and decoding one takes a few
// times its size; the consumer stores them one at a time anyway. So a
// large message is decoded in its run's turn, which one worker holds at a
// time, and the raw text is let go before the wait for room in the queue: a
// burst of them costs the memory of one, not of every decoding worker at
// once. (Decoding it before the turn under a lock of its own could
// deadlock: the lock's holder would wait for its turn while an earlier run
// waited for the lock.)
//
// Threads: the receiver's workers, each with sinks of its own; Deliver may
// run on another worker's thread (see gelf::MessageSink), never at the same
// time as Take. The queue has its own lock.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kestrand/applog/log_store.h"
#include "kestrand/base/turn_gate.h"
#include "kestrand/gelf/receiver.h"

namespace kestrand {

// Messages of this many bytes or more are decoded in their turn.
inline constexpr size_t kLargeMessageBytes = 1024 * 1024;

class LogIntake {
 public:
  explicit LogIntake(LogQueue& queue) : queue_(queue) {}

  // A sink for one receiver worker; it must not outlive this intake's queue.
  std::unique_ptr<gelf::MessageSink> NewSink() const;

 private:
  LogQueue& queue_;
};

// One worker's sink (see above).
class LogIntakeSink : public gelf::MessageSink {
 public:
  explicit LogIntakeSink(LogQueue& queue) : queue_(queue) {}

  // Decodes `bytes` (any bytes: what is not JSON gives the empty message)
  // and keeps the message, or queues it in the turn (see above).
  void Take(std::string bytes, Turn& turn) override;
  void Deliver() override;

 private:
  // Decodes, lets go of the text, then waits for room in the queue.
  void DecodeAndQueue(std::string bytes);

  LogQueue& queue_;
  std::vector<LogMessage> kept_;  // decoded, waiting for the run's turn
  size_t kept_bytes_ = 0;         // the text they were decoded from
};

}  // namespace kestrand
