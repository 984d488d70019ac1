/*
 * Small messages are decoded at once and kept until Deliver queues them; one of kLargeMessageBytes
 * or more is decoded and queued inside the turn.
 */
#include "kestrand/applog/log_intake.h"

#include <span>
#include <string>
#include <utility>

#include "kestrand/applog/message.h"

namespace kestrand {

std::unique_ptr<gelf::MessageSink> LogIntake::NewSink() const {
  return std::make_unique<LogIntakeSink>(queue_);
}

void LogIntakeSink::Take(std::string bytes, Turn& turn) {
  if (bytes.size() >= kLargeMessageBytes) {
    if (!turn.Wait()) return;
    // What was kept arrived before this message, so it goes on the queue first.
    Deliver();
    DecodeAndQueue(std::move(bytes));
    return;
  }
  if (kept_bytes_ + bytes.size() > kLargeMessageBytes) {
    if (!turn.Wait()) return;
    Deliver();
  }
  kept_.push_back(DecodeLogMessage(bytes));
  kept_bytes_ += bytes.size();
}

void LogIntakeSink::Deliver() {
  if (kept_.empty()) return;
  queue_.PushAll(std::span<LogMessage>(kept_));
  kept_.clear();
  kept_bytes_ = 0;
}

void LogIntakeSink::DecodeAndQueue(std::string bytes) {
  LogMessage message = DecodeLogMessage(bytes);
  // Swapping with an empty string lets go of the buffer, which clear() may keep.
  std::string().swap(bytes);
  queue_.Push(std::move(message));
}

}  // namespace kestrand
