// The C view of the control API (usbsim_c.h): thin wrappers over usbsim.h.
#include <algorithm>
#include <cstring>
#include <functional>

#include "tests/usbsim/usbsim.h"
#include "tests/usbsim/usbsim_c.h"

namespace {

// The C view numbers the steps in declaration order.
static_assert(static_cast<int>(usbsim::Step::kInit) == 0);
// Callers of the C view pass bare step numbers to usbsim_inject_fault, which casts them unchecked,
// so reordering the enum would silently fault another step.
static_assert(static_cast<int>(usbsim::Step::kLatchWrite) == 8);
static_assert(static_cast<int>(usbsim::Step::kModemWrite) == 9);

// Drops the captured messages, so indices in the C view count control transfers only. Events()
// returns a copy, which is why its elements can be moved from without touching the simulator's
// record.
std::vector<usbsim::Event> TransferEvents() {
  std::vector<usbsim::Event> transfers;
  for (usbsim::Event& event : usbsim::Events()) {
    if (event.kind == usbsim::Event::Kind::kTransfer) transfers.push_back(std::move(event));
  }
  return transfers;
}

// Equal thread ids give equal numbers, which is enough to compare a transfer's thread with
// usbsim_current_thread; the value means nothing else.
uint64_t ThreadNumber(std::thread::id thread) { return std::hash<std::thread::id>{}(thread); }

}  // namespace

extern "C" {

void usbsim_reset(void) { usbsim::Reset(); }

int usbsim_add_bridge(const uint8_t* config, uint8_t latch, int dtr, int rts) {
  usbsim::PortConfig block;
  // Reads exactly kPortConfigSize bytes, so `config` must point to at least that many.
  std::copy(config, config + usbsim::kPortConfigSize, block.begin());
  return usbsim::AddBridge(block, {latch, dtr != 0, rts != 0});
}

int usbsim_add_other_device(uint16_t vendor, uint16_t product) {
  return usbsim::AddOtherDevice(vendor, product);
}

void usbsim_unplug(int device) { usbsim::Unplug(device); }

void usbsim_inject_fault(int step, int result, int device, int times) {
  usbsim::InjectFault({static_cast<usbsim::Step>(step), result, device, times});
}

void usbsim_set_transfer_delay_micros(int64_t micros) {
  usbsim::SetTransferDelay(std::chrono::microseconds(micros));
}

void usbsim_lines(int device, uint8_t* latch, int* dtr, int* rts) {
  const usbsim::Lines lines = usbsim::LinesOf(device);
  *latch = lines.latch;
  *dtr = lines.dtr;
  *rts = lines.rts;
}

void usbsim_port_config(int device, uint8_t* out) {
  const usbsim::PortConfig config = usbsim::PortConfigOf(device);
  std::copy(config.begin(), config.end(), out);
}

size_t usbsim_transfer_count(void) { return TransferEvents().size(); }

// Takes a fresh copy of the events on each call, so an index holds only until the events are
// cleared. Out of range gives -1 and leaves `out` untouched.
int usbsim_get_transfer(size_t i, struct usbsim_transfer* out) {
  const std::vector<usbsim::Event> transfers = TransferEvents();
  if (i >= transfers.size()) return -1;
  const usbsim::Event& e = transfers[i];
  out->device = e.device;
  out->request_type = e.request_type;
  out->request = e.request;
  out->value = e.value;
  out->index = e.index;
  out->length = e.length;
  out->timeout_ms = e.timeout_ms;
  out->result = e.result;
  out->thread = ThreadNumber(e.thread);
  out->time_micros =
      std::chrono::duration_cast<std::chrono::microseconds>(e.time.time_since_epoch()).count();
  return 0;
}

void usbsim_clear_events(void) { usbsim::ClearEvents(); }

uint64_t usbsim_current_thread(void) { return ThreadNumber(std::this_thread::get_id()); }

size_t usbsim_violation_count(void) { return usbsim::Violations().size(); }

// Returns the full length of the text even when it was cut, so a result of `size` or more tells
// the caller that the buffer was too small.
int usbsim_get_violation(size_t i, char* out, size_t size) {
  const std::vector<std::string> violations = usbsim::Violations();
  if (i >= violations.size()) return -1;
  const std::string& text = violations[i];
  if (size > 0) {
    // One byte is kept for the terminator: a 16-byte buffer gets at most 15 characters. With a
    // size of 0 nothing is written and `out` may be null.
    const size_t copied = std::min(size - 1, text.size());
    std::memcpy(out, text.data(), copied);
    out[copied] = '\0';
  }
  return static_cast<int>(text.size());
}

int usbsim_open_handles(void) { return usbsim::GetCounters().open_handles; }

int usbsim_lists_outstanding(void) { return usbsim::GetCounters().lists_outstanding; }

}  // extern "C"
