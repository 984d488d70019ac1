// Control side of the simulated CP2103 bridge.
//
// The same shared library (built as libusb-1.0.so.0) exports the libusb-1.0
// functions the field control module calls, so the module runs unchanged
// against any number of emulated bridges placed among other USB devices.
// Each bridge keeps its 13-byte port configuration, its GPIO latch and its
// DTR/RTS lines, and checks each request the way the chip does (request type,
// request, value, an open handle with interface 0 claimed). Every control
// transfer is recorded with its thread and time; so is every line the process
// writes to stderr while a StderrCapture is alive, in one ordered event log.
// Any step can be told to fail. Anything the module does that a real bridge
// or libusb would reject (or that would leak) is noted as a violation.
//
// Thread-safety: every function may be called from any thread; one mutex
// inside the library guards all simulated state.
#pragma once

#include <libusb.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace usbsim {

inline constexpr uint16_t kBridgeVendor = 0x10C4;
inline constexpr uint16_t kBridgeProduct = 0xEA60;
inline constexpr size_t kPortConfigSize = 13;
using PortConfig = std::array<uint8_t, kPortConfigSize>;

// The steps a test can make fail.
enum class Step {
  kInit,              // libusb_init
  kDeviceList,        // libusb_get_device_list: result is the (negative) count
  kDescriptor,        // libusb_get_device_descriptor
  kOpen,              // libusb_open
  kSetConfiguration,  // libusb_set_configuration
  kClaim,             // libusb_claim_interface
  kPortConfigRead,    // vendor request: result may also be a short byte count
  kPortConfigWrite,   // vendor request: result may also be a short byte count
  kLatchWrite,        // vendor request
  kModemWrite,        // SET_MHS request
};

inline constexpr int kAnyDevice = -1;
inline constexpr int kForever = -1;

struct Fault {
  Step step;
  int result;               // returned in place of the real outcome
  int device = kAnyDevice;  // a device id from AddBridge/AddOtherDevice
  int times = kForever;     // how many calls fail before the step works again
};

// Output lines of one bridge. Bit n of `latch` is GPIO_n (1 = high).
struct Lines {
  uint8_t latch = 0;
  bool dtr = false;
  bool rts = false;
  bool operator==(const Lines&) const = default;
};

struct Event {
  enum class Kind { kTransfer, kMessage };
  Kind kind = Kind::kTransfer;
  // Transfers: what arrived and what was answered.
  int device = -1;
  uint8_t request_type = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;
  unsigned timeout_ms = 0;
  int result = 0;
  // Messages: one stderr line without its line feed.
  std::string text;
  std::thread::id thread;
  std::chrono::steady_clock::time_point time;
};

struct Counters {
  int init_calls = 0;
  int lists_requested = 0;  // successful libusb_get_device_list calls
  int lists_outstanding = 0;
  int device_refs_outstanding = 0;  // references from lists not released with unref
  int open_handles = 0;
  int opens = 0;
  int closes = 0;
  int releases = 0;
  int set_configurations = 0;
  int claims = 0;
  int detaches = 0;
};

// Forgets devices, handles, faults, events, counters and violations; the
// library's initialised state survives, as libusb's default context does.
void Reset();

// Attach a device at the end of libusb's device list; returns its id.
int AddBridge(const PortConfig& config, Lines initial = {0x0F, false, false});
int AddOtherDevice(uint16_t vendor, uint16_t product);

// The device leaves the list; its open handles answer LIBUSB_ERROR_NO_DEVICE.
void Unplug(int device);

void InjectFault(const Fault& fault);

// Every transfer waits this long (outside the library's lock) before it is
// answered, like a slow or stalled bridge.
void SetTransferDelay(std::chrono::microseconds delay);

Lines LinesOf(int device);
PortConfig PortConfigOf(int device);
void SetPortConfigOf(int device, const PortConfig& config);

// Device id behind a handle, or -1 for a pointer libusb never handed out.
int DeviceOf(libusb_device_handle* handle);
bool IsOpen(libusb_device_handle* handle);
bool IsClaimed(libusb_device_handle* handle);

std::vector<Event> Events();
void ClearEvents();
Counters GetCounters();
// Misuse noticed so far, one sentence each (empty when all was in order).
std::vector<std::string> Violations();

// While alive, `stderr` is a stream whose lines become message events;
// the previous stream is restored on destruction. Create and destroy it only
// while no other thread writes to stderr.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

 private:
  FILE* previous_;
  FILE* capture_;
};

// All captured messages so far, each followed by a line feed.
std::string CapturedText();

}  // namespace usbsim
