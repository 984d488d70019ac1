// A controller's device handle as shared with the state drivers that write
// through it. The controller may close the handle (after a failed presence
// check, or when it is destroyed) while a worker is about to write or is in
// the middle of a write; the link makes that safe: writes run under a shared
// lock and skip a closed handle, closing takes the lock exclusively and so
// waits for writes in flight. Writes never exclude each other or the host's
// own reads, so transfers on one handle still run concurrently, as libusb
// allows.
//
// Threads: Handle() and Close() on the host thread; WriteThrough() on any
// thread. mutex_ guards handle_.
#pragma once

#include <libusb.h>

#include <memory>

#include "fielddrivers/crystal/linux/annotated_shared_mutex.h"

class DeviceLink {
 public:
  // Borrows `handle` (may be null: a link with no device).
  explicit DeviceLink(libusb_device_handle* handle);
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // The handle, or null once closed.
  libusb_device_handle* Handle() const ZARN_EXCLUDES(mutex_);

  // Runs write(handle) while the handle cannot be closed and returns its
  // result; without a handle returns LIBUSB_ERROR_NO_DEVICE and calls nothing.
  template <typename Write>
  int WriteThrough(Write write) const ZARN_EXCLUDES(mutex_) {
    SharedLock lock(mutex_);
    if (handle_ == nullptr) return LIBUSB_ERROR_NO_DEVICE;
    return write(handle_);
  }

  // Releases interface 0 and closes the handle once no write is in flight;
  // afterwards the link has no device. Does nothing without a handle.
  void Close() ZARN_EXCLUDES(mutex_);

 private:
  mutable AnnotatedSharedMutex mutex_;
  libusb_device_handle* handle_ ZARN_GUARDED_BY(mutex_);
};
