// The ten output patterns of a radio field: each a fixed sequence of one or
// two line writes (GPIO latch, modem control) on the bridge, kept in one table
// and played by one function. Results of the writes are ignored; a failed
// write is neither reported nor repeated.
//
// Threads: used only by its ZarnNet's worker thread. Holds no lock of its
// own; the DeviceLink keeps the handle open during each write.
#pragma once

#include <libusb.h>

#include <memory>

#include "fielddrivers/crystal/linux/device_link.h"

class ZarnNetDriver {
 public:
  // The patterns, one row each of the table in ZarnNetDriverLibUSB.cpp.
  enum class Pattern {
    kDisableDriverState,
    kDisableAutoState,
    kEnableDriverState,
    kEnableAutoState,
    kLedsOn,
    kLedsOff,
    kLedsOnAutoOn,
    kLedsOffAutoOn,
    kAutoOn,
    kAutoOff,
  };

  // Borrows `handle`: the driver never claims, releases or closes it.
  explicit ZarnNetDriver(libusb_device_handle* handle);
  // Writes through a controller's shared link, so that the controller can
  // close the handle safely; with a closed link the patterns write nothing.
  explicit ZarnNetDriver(std::shared_ptr<const DeviceLink> link);
  ~ZarnNetDriver();

  // State patterns: latch first, then the modem lines.
  void SetDisableDriverState();
  void SetDisableAutoState();
  void SetEnableDriverState();
  void SetEnableAutoState();
  // LED patterns: the DTR line first, then the latch.
  void SetLedsOn();
  void SetLedsOff();
  void SetLedsOnAutoOn();
  void SetLedsOffAutoOn();
  // The GPIO_0/GPIO_3 pulse of Idle.
  void SetAutoOn();
  void SetAutoOff();

  // Sends the writes of `pattern`, in order.
  void Play(Pattern pattern);

 private:
  std::shared_ptr<const DeviceLink> link_;
};
