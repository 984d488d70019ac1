#include "kestrand/applog/log_intake.h"

#include <string>
#include <utility>

#include "kestrand/applog/message.h"

namespace kestrand {

void LogIntake::Take(std::string bytes) {
  if (bytes.size() < kLargeMessageBytes) {
    DecodeAndQueue(std::move(bytes));
    return;
  }
  MutexLock one_at_a_time(large_message_);
  DecodeAndQueue(std::move(bytes));
}

void LogIntake::DecodeAndQueue(std::string bytes) {
  LogMessage message = DecodeLogMessage(bytes);
  std::string().swap(bytes);
  queue_.Push(std::move(message));
}

}  // namespace kestrand
