// CP210x wire protocol and libusb glue for the field controller bridge.
#include "fielddrivers/crystal/linux/cp2103_bridge.h"

#include <cstdio>

namespace {

constexpr uint16_t kBridgeVendorId = 0x10C4;
constexpr uint16_t kBridgeProductId = 0xEA60;
constexpr int kBridgeConfiguration = 1;
constexpr int kBridgeInterface = 0;
constexpr unsigned kTransferTimeoutMs = 5000;

// bmRequestType values: direction (bit 7), vendor type (0x40), recipient.
constexpr uint8_t kVendorDeviceIn = 0xC0;
constexpr uint8_t kVendorDeviceOut = 0x40;
constexpr uint8_t kVendorInterfaceOut = 0x41;

// CP210x requests. Configuration registers are selected by wValue under the
// vendor-specific request; the transfer direction chooses read or write, so
// the port configuration is read and written through the same register id.
constexpr uint8_t kCp210xVendorSpecific = 0xFF;
constexpr uint8_t kCp210xSetMhs = 0x07;
constexpr uint16_t kRegPortConfig = 0x370C;
constexpr uint16_t kWriteLatch = 0x37E1;
constexpr int kLevelsShift = 8;  // latch: levels in the high byte; SET_MHS: mask in the high byte

constexpr int kModeWordLowByte = 0;
constexpr int kModeWordHighByte = 1;

bool s_usb_inited = false;
// libusb_init's last failure, reported when a device list cannot be had.
int s_usb_init_result = LIBUSB_ERROR_OTHER;

bool IsFieldController(libusb_device* device) {
  libusb_device_descriptor descriptor;
  if (libusb_get_device_descriptor(device, &descriptor) != 0) return false;
  return descriptor.idVendor == kBridgeVendorId && descriptor.idProduct == kBridgeProductId;
}

// Gets the device list from an initialised libusb. Returns the count, or the
// libusb error (negative); without initialisation, the init failure.
ssize_t GetDeviceList(libusb_device*** list) {
  if (!s_usb_inited) return s_usb_init_result;
  return libusb_get_device_list(nullptr, list);
}

// Selects the configuration and claims the interface of a freshly opened
// bridge. On failure prints why and closes the handle.
libusb_device_handle* PrepareOpened(libusb_device_handle* handle) {
  libusb_detach_kernel_driver(handle, kBridgeInterface);  // often none bound
  int result = libusb_set_configuration(handle, kBridgeConfiguration);
  if (result != 0) {
    std::fprintf(stderr, "set configuration failed: %d\n", result);
    libusb_close(handle);
    return nullptr;
  }
  result = libusb_claim_interface(handle, kBridgeInterface);
  if (result != 0) {
    std::fprintf(stderr, "claim failed: %d\n", result);
    libusb_close(handle);
    return nullptr;
  }
  return handle;
}

}  // namespace

uint16_t CP2103_PORT_CONFIG::Mode() const {
  return static_cast<uint16_t>(bytes[kModeWordLowByte] | bytes[kModeWordHighByte] << 8);
}

void CP2103_PORT_CONFIG::SetMode(uint16_t mode) {
  bytes[kModeWordLowByte] = mode & 0xFF;
  bytes[kModeWordHighByte] = mode >> 8;
}

void init() {
  if (s_usb_inited) return;
  s_usb_init_result = libusb_init(nullptr);
  if (s_usb_init_result == 0) {
    s_usb_inited = true;
  } else {
    std::fprintf(stderr, "Unable to init libusb\n");
  }
}

int GetNumFields() {
  init();
  libusb_device** list = nullptr;
  const ssize_t count = GetDeviceList(&list);
  if (count < 0) {
    std::fprintf(stderr, "Error reading USB device list: %d\n", static_cast<int>(count));
    std::fflush(stderr);
    return -1;
  }
  int controllers = 0;
  for (ssize_t i = 0; i < count; i++) {
    if (IsFieldController(list[i])) controllers++;
  }
  libusb_free_device_list(list, 1);
  return controllers;
}

libusb_device_handle* cp2103_open(int index) {
  libusb_device** list = nullptr;
  const ssize_t count = GetDeviceList(&list);
  if (count < 0) {
    std::fprintf(stderr, "error reading USB device list: %d\n", static_cast<int>(count));
    return nullptr;
  }
  libusb_device* found = nullptr;
  int seen = 0;
  for (ssize_t i = 0; i < count && found == nullptr; i++) {
    if (!IsFieldController(list[i])) continue;
    if (seen == index) found = list[i];
    seen++;
  }
  libusb_device_handle* handle = nullptr;
  if (found != nullptr) {
    // The open handle keeps its own reference, so the list can go first.
    const int result = libusb_open(found, &handle);
    if (result != 0) {
      std::fprintf(stderr, "open failed: %d\n", result);
      handle = nullptr;
    } else {
      handle = PrepareOpened(handle);
    }
  }
  libusb_free_device_list(list, 1);
  return handle;
}

int cp2103_get_port_config(libusb_device_handle* handle, CP2103_PORT_CONFIG* config) {
  const int result =
      libusb_control_transfer(handle, kVendorDeviceIn, kCp210xVendorSpecific, kRegPortConfig, 0,
                              config->bytes, CP2103_PORT_CONFIG::kSize, kTransferTimeoutMs);
  if (result != static_cast<int>(CP2103_PORT_CONFIG::kSize)) {
    std::fprintf(stderr, "Unable to get port config: %d\n", result);
    return -1;
  }
  return 0;
}

int cp2103_set_port_config(libusb_device_handle* handle, const CP2103_PORT_CONFIG* config) {
  // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
  CP2103_PORT_CONFIG sent = *config;
  const int result =
      libusb_control_transfer(handle, kVendorDeviceOut, kCp210xVendorSpecific, kRegPortConfig, 0,
                              sent.bytes, CP2103_PORT_CONFIG::kSize, kTransferTimeoutMs);
  return result == static_cast<int>(CP2103_PORT_CONFIG::kSize) ? 0 : -1;
}

int cp2103_writelatch(libusb_device_handle* handle, uint16_t mask, uint16_t latch) {
  const uint16_t index = static_cast<uint16_t>(latch << kLevelsShift | mask);
  return libusb_control_transfer(handle, kVendorDeviceOut, kCp210xVendorSpecific, kWriteLatch,
                                 index, nullptr, 0, kTransferTimeoutMs);
}

int cp2103_writectrl(libusb_device_handle* handle, uint16_t mask, uint16_t state) {
  const uint16_t value = static_cast<uint16_t>(mask << kLevelsShift | state);
  return libusb_control_transfer(handle, kVendorInterfaceOut, kCp210xSetMhs, value,
                                 kBridgeInterface, nullptr, 0, kTransferTimeoutMs);
}
