/*
 * Passes bytes from producers to the connection through one buffer under one lock. Push appends
 * and wakes the connection; Take empties the buffer and allows the next wake. Close only marks the
 * stream, and the next Take reports it finished along with the last bytes, while a cut-off drops
 * them at once.
 */
#include "kestrand/http/reply_stream.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace http {

bool ReplyStream::Push(std::string_view bytes) {
  kestrand::MutexLock lock(mutex_);
  if (state_ != State::kOpen || closing_) return false;
  // The buffer never outgrows the cap, so the subtraction cannot wrap, as adding the two sizes
  // could.
  if (bytes.size() > max_buffered_bytes_ - buffer_.size()) {
    CutOffLocked();
    return false;
  }
  buffer_.append(bytes);
  WakeLocked();
  return true;
}

void ReplyStream::RaiseCap(size_t bytes) {
  kestrand::MutexLock lock(mutex_);
  max_buffered_bytes_ += std::min(bytes, SIZE_MAX - max_buffered_bytes_);
}

void ReplyStream::Close() {
  kestrand::MutexLock lock(mutex_);
  if (state_ != State::kOpen || closing_) return;
  closing_ = true;
  WakeLocked();
}

bool ReplyStream::closed() const {
  kestrand::MutexLock lock(mutex_);
  return state_ != State::kOpen || closing_;
}

ReplyStream::Taken ReplyStream::Take() {
  kestrand::MutexLock lock(mutex_);
  wake_pending_ = false;
  Taken taken;
  taken.bytes.swap(buffer_);
  if (state_ == State::kOpen && closing_) state_ = State::kFinished;
  taken.state = state_;
  return taken;
}

void ReplyStream::SetWake(std::function<void()> wake) {
  kestrand::MutexLock lock(mutex_);
  wake_ = std::move(wake);
  // Bytes already buffered do not call the new wake; only a later Push, Close or cut-off does.
  wake_pending_ = false;
}

void ReplyStream::CutOff() {
  kestrand::MutexLock lock(mutex_);
  CutOffLocked();
}

bool ReplyStream::cut_off() const {
  kestrand::MutexLock lock(mutex_);
  return state_ == State::kCutOff;
}

void ReplyStream::CutOffLocked() {
  if (state_ == State::kCutOff) return;
  state_ = State::kCutOff;
  buffer_.clear();
  buffer_.shrink_to_fit();
  wake_pending_ = false;  // a cut off always wakes
  WakeLocked();
}

void ReplyStream::WakeLocked() {
  if (wake_pending_ || !wake_) return;
  wake_pending_ = true;
  wake_();
}

}  // namespace http
