// The libusb-1.0 functions the field control module calls, answered from the
// simulated bus. Signatures are libusb's own (from its header), so this
// library can stand in for libusb-1.0.so.0. Only the default context exists.
#include <libusb.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/usbsim/simulator.h"

using usbsim::FindDevice;
using usbsim::FindHandle;
using usbsim::NoteViolation;
using usbsim::Sim;
using usbsim::State;
using usbsim::Step;
using usbsim::TakeFault;

namespace {

constexpr uint8_t kDeviceDescriptorLength = 18;
constexpr uint16_t kUsb20 = 0x0200;
constexpr uint16_t kDeviceRelease = 0x0100;
constexpr int kBridgeConfiguration = 1;
constexpr int kBridgeInterface = 0;

// The handle if it is one libusb handed out and has not closed; otherwise
// notes the misuse and returns null.
libusb_device_handle* OpenHandle(State& state, libusb_device_handle* handle, const char* call) {
  libusb_device_handle* known = FindHandle(state, handle);
  if (known == nullptr) {
    NoteViolation(state, std::string(call) + " on a handle libusb never handed out");
    return nullptr;
  }
  // Closed handles stay in state.handles, which is what lets a use after close be told apart from
  // a pointer that was never a handle.
  if (!known->open) {
    NoteViolation(state, std::string(call) + " on a closed handle");
    return nullptr;
  }
  return known;
}

bool Unplugged(State& state, const libusb_device_handle& handle) {
  return !state.devices[handle.device]->plugged;
}

}  // namespace

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** ctx) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  // Counted before anything can fail, so init_calls includes the attempts an injected fault turned
  // down.
  state.counters.init_calls++;
  if (ctx != nullptr) NoteViolation(state, "libusb_init asked for a context of its own");
  // Returns before `inited` is set, so a device list requested after a failed first init is noted
  // as a violation.
  if (auto fault = TakeFault(state, Step::kInit, usbsim::kAnyDevice)) return *fault;
  state.inited = true;
  return LIBUSB_SUCCESS;
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context* ctx, libusb_device*** list) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  if (ctx != nullptr) NoteViolation(state, "libusb_get_device_list with a context of its own");
  if (!state.inited) {
    NoteViolation(state, "device list requested before libusb was initialised");
    return LIBUSB_ERROR_OTHER;
  }
  if (auto fault = TakeFault(state, Step::kDeviceList, usbsim::kAnyDevice)) return *fault;
  std::vector<libusb_device*> attached;
  for (auto& device : state.devices) {
    // Unplugged devices are skipped, so a position in the list need not be the device's id: with
    // ids 0, 1 and 2 and device 1 unplugged, id 2 stands at position 1.
    if (device->plugged) attached.push_back(&device->object);
  }
  // One more slot than devices, for the null that ends the list; the returned count leaves it out.
  auto* result = new libusb_device*[attached.size() + 1];
  std::copy(attached.begin(), attached.end(), result);
  result[attached.size()] = nullptr;
  *list = result;
  // Remembers how many references this list took, because libusb_free_device_list is given only
  // the pointer and must give back the same number.
  state.lists[result] = static_cast<int>(attached.size());
  state.counters.lists_requested++;
  state.counters.lists_outstanding++;
  state.counters.device_refs_outstanding += static_cast<int>(attached.size());
  return static_cast<ssize_t>(attached.size());
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unref_devices) {
  if (list == nullptr) return;
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  // Looking the pointer up first means that a second free, or a foreign pointer, is noted and
  // never reaches delete[].
  auto it = state.lists.find(list);
  if (it == state.lists.end()) {
    NoteViolation(state, "libusb_free_device_list on a list libusb never handed out");
    return;
  }
  // Without `unref_devices` the references stay counted as outstanding, although the list itself
  // is gone.
  if (unref_devices) state.counters.device_refs_outstanding -= it->second;
  state.lists.erase(it);
  state.counters.lists_outstanding--;
  delete[] list;
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev,
                                             struct libusb_device_descriptor* desc) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  usbsim::SimDevice* device = FindDevice(state, dev);
  if (device == nullptr) {
    NoteViolation(state, "libusb_get_device_descriptor on a device libusb never listed");
    return LIBUSB_ERROR_NO_DEVICE;
  }
  // FindDevice has matched `dev` by now, so reading its id is sound. A fault returns before `desc`
  // is written. Whether the device is still plugged in is not checked: one unplugged after listing
  // still gives its descriptor.
  if (auto fault = TakeFault(state, Step::kDescriptor, dev->device)) return *fault;
  std::memset(desc, 0, sizeof *desc);
  desc->bLength = kDeviceDescriptorLength;
  desc->bDescriptorType = LIBUSB_DT_DEVICE;
  desc->bcdUSB = kUsb20;
  desc->idVendor = device->vendor;
  desc->idProduct = device->product;
  desc->bcdDevice = kDeviceRelease;
  desc->bNumConfigurations = 1;
  return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** dev_handle) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  // Counts attempts, while open_handles below counts successes, so the two differ after a failed
  // open.
  state.counters.opens++;
  usbsim::SimDevice* device = FindDevice(state, dev);
  if (device == nullptr) {
    NoteViolation(state, "libusb_open on a device libusb never listed");
    return LIBUSB_ERROR_NO_DEVICE;
  }
  // An injected fault is taken before the plugged check, so it is used up, and its result
  // returned, even when the device is gone.
  if (auto fault = TakeFault(state, Step::kOpen, dev->device)) return *fault;
  if (!device->plugged) return LIBUSB_ERROR_NO_DEVICE;
  // The state owns the handle through a unique_ptr, so the pointer given to the caller stays good
  // when the vector grows.
  state.handles.push_back(std::make_unique<libusb_device_handle>());
  state.handles.back()->device = dev->device;
  state.counters.open_handles++;
  *dev_handle = state.handles.back().get();
  return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* dev_handle) {
  if (dev_handle == nullptr) return;
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  libusb_device_handle* handle = OpenHandle(state, dev_handle, "libusb_close");
  if (handle == nullptr) return;
  // The misuse is noted but the close still goes through, so the counters stay balanced.
  if (handle->transfers_in_flight > 0) {
    NoteViolation(state, "libusb_close while a transfer on the handle was in flight");
  }
  // The object is only marked closed, not destroyed: a transfer still waiting out its delay must
  // be able to lower transfers_in_flight, and later calls on the handle must be recognised as
  // misuse.
  handle->open = false;
  handle->claimed = false;
  state.counters.closes++;
  state.counters.open_handles--;
}

int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle* dev_handle,
                                            int interface_number) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  // Every attempt counts, even one on a bad handle; the configuration, claim and release calls
  // below count in the same way.
  state.counters.detaches++;
  libusb_device_handle* handle = OpenHandle(state, dev_handle, "libusb_detach_kernel_driver");
  if (handle == nullptr) return LIBUSB_ERROR_NO_DEVICE;
  if (Unplugged(state, *handle)) return LIBUSB_ERROR_NO_DEVICE;
  (void)interface_number;
  return LIBUSB_ERROR_NOT_FOUND;  // no kernel driver is bound in the simulation
}

int LIBUSB_CALL libusb_set_configuration(libusb_device_handle* dev_handle, int configuration) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  state.counters.set_configurations++;
  libusb_device_handle* handle = OpenHandle(state, dev_handle, "libusb_set_configuration");
  if (handle == nullptr) return LIBUSB_ERROR_NO_DEVICE;
  if (auto fault = TakeFault(state, Step::kSetConfiguration, handle->device)) return *fault;
  if (Unplugged(state, *handle)) return LIBUSB_ERROR_NO_DEVICE;
  // A configuration cannot change while this handle holds its claim, so the module has to set it
  // before claiming, or release first.
  if (handle->claimed) return LIBUSB_ERROR_BUSY;
  if (configuration != kBridgeConfiguration) return LIBUSB_ERROR_NOT_FOUND;
  handle->configuration = configuration;
  return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  state.counters.claims++;
  libusb_device_handle* handle = OpenHandle(state, dev_handle, "libusb_claim_interface");
  if (handle == nullptr) return LIBUSB_ERROR_NO_DEVICE;
  if (auto fault = TakeFault(state, Step::kClaim, handle->device)) return *fault;
  if (Unplugged(state, *handle)) return LIBUSB_ERROR_NO_DEVICE;
  // The interface exists only under the bridge's one configuration, so both must match before a
  // claim succeeds.
  if (interface_number != kBridgeInterface || handle->configuration != kBridgeConfiguration) {
    return LIBUSB_ERROR_NOT_FOUND;
  }
  handle->claimed = true;
  return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* dev_handle, int interface_number) {
  State& state = Sim();
  std::lock_guard lock(state.mutex);
  state.counters.releases++;
  libusb_device_handle* handle = OpenHandle(state, dev_handle, "libusb_release_interface");
  if (handle == nullptr) return LIBUSB_ERROR_NO_DEVICE;
  if (interface_number != kBridgeInterface || !handle->claimed) return LIBUSB_ERROR_NOT_FOUND;
  // The claim is dropped before the plugged check, so releasing after an unplug reports
  // LIBUSB_ERROR_NO_DEVICE and yet leaves the handle unclaimed.
  handle->claimed = false;
  if (Unplugged(state, *handle)) return LIBUSB_ERROR_NO_DEVICE;
  return LIBUSB_SUCCESS;
}

// Works in three steps: under the lock it checks the handle, settles the result and records the
// event; without the lock it waits out the configured delay; under the lock again it ends the
// transfer. The bridge's state therefore changes before the delay, and a test can see a new latch
// value while the call is still waiting.
int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* dev_handle, uint8_t request_type,
                                        uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                        unsigned char* data, uint16_t wLength,
                                        unsigned int timeout) {
  State& state = Sim();
  std::chrono::microseconds delay;
  int result;
  libusb_device_handle* handle;
  {
    std::lock_guard lock(state.mutex);
    handle = OpenHandle(state, dev_handle, "libusb_control_transfer");
    // Returns before an event is made, so a transfer on a bad handle appears among the violations
    // but not among the events.
    if (handle == nullptr) return LIBUSB_ERROR_NO_DEVICE;
    usbsim::Event event;
    event.kind = usbsim::Event::Kind::kTransfer;
    event.device = handle->device;
    event.request_type = request_type;
    event.request = bRequest;
    event.value = wValue;
    event.index = wIndex;
    event.length = wLength;
    // Only recorded: a transfer delay longer than this does not make the call time out. A timeout
    // has to be injected as a fault.
    event.timeout_ms = timeout;
    event.thread = std::this_thread::get_id();
    // Taken before the delay, so it marks the start of the transfer.
    event.time = std::chrono::steady_clock::now();
    // Unplugged goes before unclaimed, so a transfer after an unplug is an ordinary error and no
    // violation. Neither case reaches AnswerBridgeRequest, so faults waiting for a transfer step
    // are not used up.
    if (Unplugged(state, *handle)) {
      result = LIBUSB_ERROR_NO_DEVICE;
    } else if (!handle->claimed) {
      NoteViolation(state, "control transfer without interface 0 claimed");
      result = LIBUSB_ERROR_IO;
    } else {
      result = usbsim::AnswerBridgeRequest(state, handle->device, request_type, bRequest, wValue,
                                           wIndex, data, wLength);
    }
    event.result = result;
    state.events.push_back(std::move(event));
    // Raised before the lock is let go, so a libusb_close from another thread during the delay
    // finds it above zero and notes the violation.
    handle->transfers_in_flight++;
    delay = state.transfer_delay;
  }
  // The bridge takes its time to answer; the handle must stay open meanwhile.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  // Taken afresh because the sleep ran unlocked; holding the mutex through it would block the
  // other calls and hide the very overlap that libusb_close looks for.
  std::lock_guard lock(state.mutex);
  handle->transfers_in_flight--;
  return result;
}

}  // extern "C"
