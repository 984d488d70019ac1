// A C interface to the simulated CP2103 bridge's control side (usbsim.h), for
// the Python tests of the module, which reach it through ctypes. Loaded in the
// same process as the module, it shares the simulated libusb-1.0.so.0 the
// module loaded from its folder.
//
// Threads: the Python test's thread (holding the interpreter lock). Event and
// violation snapshots are kept here between calls.
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/usbsim/usbsim.h"

namespace {

std::vector<usbsim::Event> g_events;    // from the last zsim_snapshot_events
std::vector<std::string> g_violations;  // from the last zsim_snapshot_violations
std::thread::id g_host_thread;          // the thread taking the snapshot

usbsim::PortConfig ToConfig(const uint8_t* bytes) {
  usbsim::PortConfig config{};
  std::memcpy(config.data(), bytes, config.size());
  return config;
}

}  // namespace

extern "C" {

// One recorded event as ctypes reads it.
struct ZsimEvent {
  int is_message;  // 1: a stderr line (only while a capture runs), 0: a control transfer
  int device;
  int request_type;
  int request;
  int value;
  int index;
  int length;
  int timeout_ms;
  int result;
  int on_host_thread;  // 1 when made on the thread that took the snapshot
  int64_t time_us;     // steady clock
};

struct ZsimCounters {
  int init_calls;
  int lists_requested;
  int lists_outstanding;
  int device_refs_outstanding;
  int open_handles;
  int opens;
  int closes;
  int releases;
  int set_configurations;
  int claims;
  int detaches;
};

void zsim_reset() { usbsim::Reset(); }

int zsim_add_bridge(const uint8_t* config, int latch, int dtr, int rts) {
  return usbsim::AddBridge(ToConfig(config),
                           usbsim::Lines{static_cast<uint8_t>(latch), dtr != 0, rts != 0});
}

int zsim_add_other_device(int vendor, int product) {
  return usbsim::AddOtherDevice(static_cast<uint16_t>(vendor), static_cast<uint16_t>(product));
}

void zsim_unplug(int device) { usbsim::Unplug(device); }

void zsim_inject_fault(int step, int result, int device, int times) {
  usbsim::InjectFault(usbsim::Fault{static_cast<usbsim::Step>(step), result, device, times});
}

void zsim_lines(int device, int* latch, int* dtr, int* rts) {
  const usbsim::Lines lines = usbsim::LinesOf(device);
  *latch = lines.latch;
  *dtr = lines.dtr;
  *rts = lines.rts;
}

void zsim_port_config(int device, uint8_t* out) {
  const usbsim::PortConfig config = usbsim::PortConfigOf(device);
  std::memcpy(out, config.data(), config.size());
}

int zsim_device_of(void* handle) {
  return usbsim::DeviceOf(static_cast<libusb_device_handle*>(handle));
}

int zsim_is_open(void* handle) {
  return usbsim::IsOpen(static_cast<libusb_device_handle*>(handle));
}

int zsim_snapshot_events() {
  g_events = usbsim::Events();
  g_host_thread = std::this_thread::get_id();
  return static_cast<int>(g_events.size());
}

void zsim_event(int i, ZsimEvent* out) {
  const usbsim::Event& event = g_events.at(static_cast<size_t>(i));
  out->is_message = event.kind == usbsim::Event::Kind::kMessage;
  out->device = event.device;
  out->request_type = event.request_type;
  out->request = event.request;
  out->value = event.value;
  out->index = event.index;
  out->length = event.length;
  out->timeout_ms = static_cast<int>(event.timeout_ms);
  out->result = event.result;
  out->on_host_thread = event.thread == g_host_thread;
  out->time_us =
      std::chrono::duration_cast<std::chrono::microseconds>(event.time.time_since_epoch()).count();
}

void zsim_clear_events() { usbsim::ClearEvents(); }

void zsim_counters(ZsimCounters* out) {
  const usbsim::Counters counters = usbsim::GetCounters();
  *out = ZsimCounters{counters.init_calls,
                      counters.lists_requested,
                      counters.lists_outstanding,
                      counters.device_refs_outstanding,
                      counters.open_handles,
                      counters.opens,
                      counters.closes,
                      counters.releases,
                      counters.set_configurations,
                      counters.claims,
                      counters.detaches};
}

int zsim_snapshot_violations() {
  g_violations = usbsim::Violations();
  return static_cast<int>(g_violations.size());
}

const char* zsim_violation(int i) { return g_violations.at(static_cast<size_t>(i)).c_str(); }

}  // extern "C"
