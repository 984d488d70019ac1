// Internal state of the simulated USB bus, shared by the exported libusb
// functions (libusb_exports.cpp), the bridge's request handling
// (bridge_requests.cpp) and the control API (control.cpp).
//
// Thread-safety: State::mutex guards every member of State and every device,
// device object and handle it owns. Pointers that the module passes in are
// only ever compared with the ones handed out, never dereferenced, so a stale
// pointer is noticed instead of read.
#pragma once

#include <libusb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/usbsim/usbsim.h"

// libusb declares these as opaque; the simulated library defines them.
struct libusb_device {
  int device;  // index into State::devices
};

struct libusb_device_handle {
  int device;
  bool open = true;
  bool claimed = false;   // interface 0
  int configuration = 1;  // the operating system has configured the device
  int transfers_in_flight = 0;
};

namespace usbsim {

struct SimDevice {
  uint16_t vendor = 0;
  uint16_t product = 0;
  bool is_bridge = false;
  bool plugged = true;
  PortConfig config{};
  Lines lines;
  libusb_device object{};
};

struct State {
  std::mutex mutex;
  bool inited = false;  // survives Reset, like libusb's default context
  std::vector<std::unique_ptr<SimDevice>> devices;
  // Every handle ever opened, closed ones included, so a closed handle used
  // again is recognised instead of being confused with a new one.
  std::vector<std::unique_ptr<libusb_device_handle>> handles;
  std::map<libusb_device**, int> lists;  // list -> number of devices in it
  std::vector<Fault> faults;
  std::chrono::microseconds transfer_delay{0};
  std::vector<Event> events;
  Counters counters;
  std::vector<std::string> violations;
};

// The one simulated bus of the process.
State& Sim();

// All helpers below require State::mutex to be held.

// The result of the first matching fault that still has calls left, if any.
std::optional<int> TakeFault(State& state, Step step, int device);
SimDevice* FindDevice(State& state, const libusb_device* object);
libusb_device_handle* FindHandle(State& state, const libusb_device_handle* handle);
void NoteViolation(State& state, std::string what);

// Answers a control transfer that reached an open bridge with interface 0
// claimed, checking it as the chip does. Returns the libusb result.
int AnswerBridgeRequest(State& state, int device_id, uint8_t request_type, uint8_t request,
                        uint16_t value, uint16_t index, unsigned char* data, uint16_t length);

}  // namespace usbsim
