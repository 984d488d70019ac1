#include "kestrand/applog/log_intake.h"

#include "kestrand/applog/message.h"

namespace kestrand {

void LogIntake::Take(std::string bytes) {
  std::unique_lock<std::mutex> one_at_a_time(large_message_, std::defer_lock);
  if (bytes.size() >= kLargeMessageBytes) one_at_a_time.lock();
  LogMessage message = DecodeLogMessage(bytes);
  std::string().swap(bytes);
  queue_.Push(std::move(message));
}

}  // namespace kestrand
