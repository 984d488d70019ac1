// The test-facing control API of the simulated bus (usbsim.h) and the helpers
// the exported libusb functions share.
#include <algorithm>
#include <cstdio>

#include "tests/usbsim/simulator.h"

namespace usbsim {

State& Sim() {
  static State* state = new State;  // never destroyed: worker threads may outlive main's statics
  return *state;
}

// Uses up one matching fault and returns its result, or nothing when the step should go ahead. The
// earliest injected match wins. With `times` 2, two matching calls fail and the third passes; a
// negative `times` never runs out. The caller holds state.mutex, as for the other helpers that
// take a State.
std::optional<int> TakeFault(State& state, Step step, int device) {
  for (Fault& fault : state.faults) {
    if (fault.step != step || fault.times == 0) continue;
    if (fault.device != kAnyDevice && fault.device != device) continue;
    if (fault.times > 0) fault.times--;
    return fault.result;
  }
  return std::nullopt;
}

// Compares addresses without dereferencing `object`, so a pointer the simulator does not know
// simply gives null.
SimDevice* FindDevice(State& state, const libusb_device* object) {
  for (auto& device : state.devices) {
    if (&device->object == object) return device.get();
  }
  return nullptr;
}

// Closed handles are found too, since closing leaves them in the list; callers that need an open
// one must check `open`.
libusb_device_handle* FindHandle(State& state, const libusb_device_handle* handle) {
  for (auto& known : state.handles) {
    if (known.get() == handle) return known.get();
  }
  return nullptr;
}

void NoteViolation(State& state, std::string what) { state.violations.push_back(std::move(what)); }

namespace {

int AddDevice(uint16_t vendor, uint16_t product, bool is_bridge, const PortConfig& config,
              Lines lines) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  auto device = std::make_unique<SimDevice>();
  device->vendor = vendor;
  device->product = product;
  device->is_bridge = is_bridge;
  device->config = config;
  device->lines = lines;
  // Set before the push, so the size is the index the device is about to get. That index is its id
  // and stays valid until Reset, because unplugging does not remove the entry.
  device->object.device = static_cast<int>(state.devices.size());
  state.devices.push_back(std::move(device));
  return static_cast<int>(state.devices.size()) - 1;
}

// A wrong id is a mistake in the test itself, so it ends the process with a message instead of
// returning an error the test might overlook.
SimDevice& DeviceById(State& state, int device) {
  if (device < 0 || device >= static_cast<int>(state.devices.size())) {
    std::fprintf(stderr, "usbsim: no device %d\n", device);
    std::abort();
  }
  return *state.devices[device];
}

}  // namespace

// Destroys the devices and handles, so pointers obtained from libusb calls before it dangle
// afterwards. No transfer may be in progress: libusb_control_transfer goes back to its handle
// after the delay.
void Reset() {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  state.devices.clear();
  state.handles.clear();
  // The map holds plain arrays made by libusb_get_device_list, so clearing it alone would leak the
  // ones the module never freed.
  for (auto& [list, count] : state.lists) delete[] list;
  state.lists.clear();
  state.faults.clear();
  state.transfer_delay = std::chrono::microseconds{0};
  state.events.clear();
  state.counters = Counters{};
  state.violations.clear();
}

int AddBridge(const PortConfig& config, Lines initial) {
  return AddDevice(kBridgeVendor, kBridgeProduct, true, config, initial);
}

int AddOtherDevice(uint16_t vendor, uint16_t product) {
  return AddDevice(vendor, product, false, PortConfig{}, Lines{});
}

// Only clears the flag: open handles and the device's id stay valid, its lines and configuration
// can still be read, and later calls on its handles can report LIBUSB_ERROR_NO_DEVICE.
void Unplug(int device) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  DeviceById(state, device).plugged = false;
}

void InjectFault(const Fault& fault) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  state.faults.push_back(fault);
}

void SetTransferDelay(std::chrono::microseconds delay) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  state.transfer_delay = delay;
}

Lines LinesOf(int device) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  return DeviceById(state, device).lines;
}

PortConfig PortConfigOf(int device) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  return DeviceById(state, device).config;
}

void SetPortConfigOf(int device, const PortConfig& config) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  DeviceById(state, device).config = config;
}

// Answers for a closed handle as well, and gives -1 for one that is unknown.
int DeviceOf(libusb_device_handle* handle) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  libusb_device_handle* known = FindHandle(state, handle);
  return known == nullptr ? -1 : known->device;
}

bool IsOpen(libusb_device_handle* handle) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  libusb_device_handle* known = FindHandle(state, handle);
  return known != nullptr && known->open;
}

bool IsClaimed(libusb_device_handle* handle) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  libusb_device_handle* known = FindHandle(state, handle);
  return known != nullptr && known->claimed;
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// recording.
std::vector<Event> Events() {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  return state.events;
}

// Leaves counters, violations and pending faults alone, unlike Reset.
void ClearEvents() {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  state.events.clear();
}

Counters GetCounters() {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  return state.counters;
}

std::vector<std::string> Violations() {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  return state.violations;
}

// Joins the captured messages in the order recorded, each ended by a newline, and passes over the
// transfers.
std::string CapturedText() {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  std::string text;
  for (const Event& event : state.events) {
    if (event.kind == Event::Kind::kMessage) text += event.text + "\n";
  }
  return text;
}

}  // namespace usbsim
