/*
 * Hands out the shared handle and closes it once: Close releases the interface, closes, then nulls
 * handle_, so a repeated call does nothing.
 */
#include "fielddrivers/crystal/linux/device_link.h"

namespace {
constexpr int kBridgeInterface = 0;
}  // namespace

DeviceLink::DeviceLink(libusb_device_handle* handle) : handle_(handle) {}

libusb_device_handle* DeviceLink::Handle() const {
  SharedLock lock(mutex_);
  return handle_;
}

void DeviceLink::Close() {
  ExclusiveLock lock(mutex_);
  if (handle_ == nullptr) return;
  libusb_release_interface(handle_, kBridgeInterface);
  libusb_close(handle_);
  handle_ = nullptr;
}
