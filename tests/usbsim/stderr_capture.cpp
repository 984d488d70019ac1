// Turns the process's stderr lines into message events of the simulated bus,
// so tests see the module's messages and its USB requests in one order.
#include <cstring>
#include <string>
#include <thread>

#include "tests/usbsim/simulator.h"

namespace usbsim {
namespace {

// One per capture; stdio's stream lock serialises the calls.
struct LineCollector {
  std::string partial;
};

ssize_t WriteLines(void* cookie, const char* buffer, size_t size) {
  auto* collector = static_cast<LineCollector*>(cookie);
  collector->partial.append(buffer, size);
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  size_t end;
  while ((end = collector->partial.find('\n')) != std::string::npos) {
    Event event;
    event.kind = Event::Kind::kMessage;
    event.text = collector->partial.substr(0, end);
    event.thread = std::this_thread::get_id();
    event.time = std::chrono::steady_clock::now();
    state.events.push_back(std::move(event));
    collector->partial.erase(0, end + 1);
  }
  return static_cast<ssize_t>(size);
}

int CloseCollector(void* cookie) {
  delete static_cast<LineCollector*>(cookie);
  return 0;
}

}  // namespace

StderrCapture::StderrCapture() : previous_(stderr) {
  cookie_io_functions_t functions{};
  functions.write = WriteLines;
  functions.close = CloseCollector;
  capture_ = fopencookie(new LineCollector, "w", functions);
  // Line buffered: each message reaches the log whole, at the moment it is
  // written, whether or not the writer flushes.
  setvbuf(capture_, nullptr, _IOLBF, 0);
  stderr = capture_;
}

StderrCapture::~StderrCapture() {
  stderr = previous_;
  std::fclose(capture_);
}

}  // namespace usbsim
