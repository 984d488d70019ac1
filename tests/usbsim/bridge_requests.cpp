// The CP2103's side of the four control requests the module sends: the
// port-configuration read and write and the GPIO latch write (CP210x vendor
// requests), and SET_MHS for the modem lines. The constants are written out
// here independently of the module's, so that a wrong value on either side
// shows up as a stalled request.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tests/usbsim/simulator.h"

namespace usbsim {
namespace {

constexpr uint8_t kVendorDeviceIn = 0xC0;
constexpr uint8_t kVendorDeviceOut = 0x40;
constexpr uint8_t kVendorInterfaceOut = 0x41;
constexpr uint8_t kCp210xVendorSpecific = 0xFF;
constexpr uint8_t kCp210xSetMhs = 0x07;
constexpr uint16_t kRegPortConfig = 0x370C;  // read and written with the same register id
constexpr uint16_t kRegWriteLatch = 0x37E1;
constexpr uint8_t kGpioMask = 0x0F;  // GPIO_0 .. GPIO_3
constexpr uint8_t kMhsDtr = 0x01;
constexpr uint8_t kMhsRts = 0x02;

int Stall(State& state, uint8_t request_type, uint8_t request, uint16_t value, uint16_t index,
          uint16_t length) {
  char text[160];
  std::snprintf(text, sizeof text,
                "bridge stalled request type 0x%02x request 0x%02x value 0x%04x index 0x%04x "
                "length %u",
                request_type, request, value, index, length);
  NoteViolation(state, text);
  return LIBUSB_ERROR_PIPE;
}

}  // namespace

int AnswerBridgeRequest(State& state, int device_id, uint8_t request_type, uint8_t request,
                        uint16_t value, uint16_t index, unsigned char* data, uint16_t length) {
  SimDevice& device = *state.devices[device_id];
  if (!device.is_bridge) return Stall(state, request_type, request, value, index, length);

  if (request_type == kVendorDeviceIn && request == kCp210xVendorSpecific &&
      value == kRegPortConfig && index == 0 && data != nullptr) {
    if (auto fault = TakeFault(state, Step::kPortConfigRead, device_id)) {
      if (*fault > 0) std::memcpy(data, device.config.data(), std::min<size_t>(*fault, length));
      return *fault;
    }
    const size_t sent = std::min<size_t>(length, kPortConfigSize);
    std::memcpy(data, device.config.data(), sent);
    return static_cast<int>(sent);
  }
  if (request_type == kVendorDeviceOut && request == kCp210xVendorSpecific &&
      value == kRegPortConfig && index == 0 && length == kPortConfigSize && data != nullptr) {
    if (auto fault = TakeFault(state, Step::kPortConfigWrite, device_id)) return *fault;
    std::memcpy(device.config.data(), data, kPortConfigSize);
    return kPortConfigSize;
  }
  if (request_type == kVendorDeviceOut && request == kCp210xVendorSpecific &&
      value == kRegWriteLatch && length == 0) {
    if (auto fault = TakeFault(state, Step::kLatchWrite, device_id)) return *fault;
    const uint8_t mask = index & kGpioMask;
    const uint8_t levels = index >> 8;
    device.lines.latch = (device.lines.latch & ~mask) | (levels & mask);
    return 0;
  }
  if (request_type == kVendorInterfaceOut && request == kCp210xSetMhs && index == 0 &&
      length == 0) {
    if (auto fault = TakeFault(state, Step::kModemWrite, device_id)) return *fault;
    const uint8_t states = value & 0xFF;
    const uint8_t mask = value >> 8;
    if (mask & kMhsDtr) device.lines.dtr = states & kMhsDtr;
    if (mask & kMhsRts) device.lines.rts = states & kMhsRts;
    return 0;
  }
  return Stall(state, request_type, request, value, index, length);
}

}  // namespace usbsim
