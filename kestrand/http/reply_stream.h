// A long-lived streamed reply (an event stream a browser keeps open for
// hours) that holds no thread while it is open.
//
// Use: a handler that runs on the I/O thread (Runs::kOnIoThread in
// route.h) sets the status and headers, calls ResponseWriter::OpenStream
// and keeps the returned stream with its producer, then returns at once.
// The producer calls Push from any thread whenever it has bytes; Push
// appends them to the client's buffer and never waits. The connection's
// coroutine writes what is buffered as chunks and, when the buffer is
// empty, waits asynchronously for the next Push. The stream ends when the
// producer calls Close (the last chunk follows the buffered bytes), when
// the client goes away, when the client reads so slowly that its buffer
// passes its cap (the client is cut off, unread bytes dropped), or when the
// server stops; Push then returns false and the producer forgets the
// stream. The connection closes with the stream.
//
// Threads: Push, Close and closed from any thread; the rest from the
// connection's strand (stream_session.h). `mutex_` guards every member
// below it.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "kestrand/base/mutex.h"

namespace http {

class ReplyStream {
 public:
  // `max_buffered_bytes`: pushed bytes the client has not taken yet beyond
  // which it is cut off (the one write in flight not counted).
  explicit ReplyStream(size_t max_buffered_bytes) : max_buffered_bytes_(max_buffered_bytes) {}
  ReplyStream(const ReplyStream&) = delete;
  ReplyStream& operator=(const ReplyStream&) = delete;

  // Queues `bytes` for the client. False, with nothing queued, once the
  // stream has ended; when `bytes` would take the buffer past its cap the
  // stream ends here.
  bool Push(std::string_view bytes);
  // Raises the cap by `bytes` for the rest of the stream: room for a burst
  // the client is known to get at once (the state of everything when it
  // connects), so that only falling behind after it cuts the client off.
  void RaiseCap(size_t bytes);
  // Ends the reply after the bytes already pushed.
  void Close();
  // True once Push no longer takes bytes.
  bool closed() const;

  // For the connection. How the stream stands when its bytes are taken.
  enum class State { kOpen, kFinished, kCutOff };
  struct Taken {
    std::string bytes;
    State state = State::kOpen;
  };
  // Takes the buffered bytes (none once cut off) and the state.
  Taken Take();
  // `wake` is called (on the pushing thread, under the stream's lock, so it
  // must only post) when there is something new to Take; empty stops it.
  void SetWake(std::function<void()> wake);
  // Ends the stream at once, dropping what is buffered (client gone, buffer
  // over its cap, server stopping), and wakes the connection.
  void CutOff();
  // True when the stream was cut off.
  bool cut_off() const;

 private:
  void CutOffLocked() REQUIRES(mutex_);
  void WakeLocked() REQUIRES(mutex_);

  mutable kestrand::Mutex mutex_;
  size_t max_buffered_bytes_ GUARDED_BY(mutex_);
  std::string buffer_ GUARDED_BY(mutex_);
  State state_ GUARDED_BY(mutex_) = State::kOpen;
  bool closing_ GUARDED_BY(mutex_) = false;       // Close was called
  bool wake_pending_ GUARDED_BY(mutex_) = false;  // woken since the last Take
  std::function<void()> wake_ GUARDED_BY(mutex_);
};

}  // namespace http
