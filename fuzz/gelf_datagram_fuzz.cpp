// One GELF datagram through a worker's handling: classification, chunk
// reassembly (a one-chunk set completes at once, so nesting is reached),
// inflation with the message cap, and decoding of the message into a
// LogMessage with its console line.
//
// Properties: nothing crashes; each datagram gives at most one message or
// one error, never both, and a compressed one exactly one of them; a message
// never exceeds the cap; a datagram that is neither chunked nor compressed
// reaches the handler byte for byte.
#include <netinet/in.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "kestrand/applog/message.h"
#include "kestrand/gelf/datagram.h"
#include "kestrand/gelf/receiver.h"

namespace {

// Smaller than the server's 8 MiB so bombs stay quick; the cap's logic is
// the same at any size.
constexpr size_t kMaxMessageBytes = 256 * 1024;
constexpr uint16_t kSenderPort = 40000;

sockaddr_storage LoopbackSender() {
  sockaddr_storage sender{};
  auto* in = reinterpret_cast<sockaddr_in*>(&sender);
  in->sin_family = AF_INET;
  in->sin_port = htons(kSenderPort);
  in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sender;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view datagram = fuzzing::AsText(data, size);
  std::vector<std::string> messages;
  std::vector<std::string> errors;

  gelf::ReceiverOptions options;
  options.limits.max_message_bytes = kMaxMessageBytes;
  options.on_message = [&messages](std::string message) { messages.push_back(std::move(message)); };
  options.on_error = [&errors](std::string_view sender, std::string_view error) {
    FUZZ_CHECK(sender == "127.0.0.1:40000", "sender text %.*s", static_cast<int>(sender.size()),
               sender.data());
    FUZZ_CHECK(!error.empty(), "an error without text");
    errors.emplace_back(error);
  };
  gelf::Receiver receiver(std::move(options));
  receiver.HandleDatagram(datagram, LoopbackSender());

  FUZZ_CHECK(messages.size() + errors.size() <= 1, "%zu messages and %zu errors", messages.size(),
             errors.size());
  const gelf::DatagramKind kind = gelf::Classify(datagram);
  if (kind == gelf::DatagramKind::kPlain) {
    FUZZ_CHECK(messages.size() == 1 && messages[0] == datagram,
               "a plain datagram of %zu bytes did not arrive unchanged", size);
  } else if (kind != gelf::DatagramKind::kChunk) {
    FUZZ_CHECK(messages.size() + errors.size() == 1,
               "a compressed datagram of %zu bytes gave neither a message nor an error", size);
  }
  for (const std::string& message : messages) {
    FUZZ_CHECK(message.size() <= kMaxMessageBytes, "message of %zu bytes", message.size());
    const kestrand::LogMessage decoded = kestrand::DecodeLogMessage(message);
    const std::string line = kestrand::ConsoleLine(decoded);
    FUZZ_CHECK(!line.empty() && line.back() == '\n', "console line without its line feed");
  }
  return 0;
}
