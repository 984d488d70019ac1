// The objects the host works with: Open finds and prepares a field
// controller; a ZarnFieldCtrlNCA owns its device handle; field objects built
// on a controller offer Disable, Enable, Auto, Idle and Shutdown. This is the
// header the Python binding includes: it also brings GetNumFields, the
// ZARN_FIELD_DEV value type and the FIELD_HW_* constants.
//
// Threads: everything here runs on the host thread (with the interpreter
// lock held). A ZarnNetField adds its worker, which writes through the
// controller's DeviceLink; the link's lock lets the controller close the
// handle while a worker runs.
#pragma once

#include <libusb.h>

#include <memory>

#include "fielddrivers/crystal/linux/ZarnNetPosix.h"
#include "fielddrivers/crystal/linux/cp2103_bridge.h"
#include "fielddrivers/crystal/linux/device_link.h"
#include "fielddrivers/crystal/linux/field_hw_constants.h"

// The device handle treated as a value (the binding's handle box).
typedef libusb_device_handle* ZARN_FIELD_DEV;

// Owns one open bridge (configuration 1, interface 0 claimed), or none after
// a failed presence check.
class ZarnFieldCtrlNCA {
 public:
  // Takes `handle` over (null makes a controller without a device).
  explicit ZarnFieldCtrlNCA(libusb_device_handle* handle);
  // A second controller on the handle that `holder` holds. The handle is
  // closed once, when the last controller sharing it is destroyed (or at a
  // failed CheckPresence of any of them).
  static ZarnFieldCtrlNCA* SharingHandleOf(const ZarnFieldCtrlNCA& holder);
  // Releases interface 0 and closes the handle if it still holds one and no
  // other controller shares it.
  ~ZarnFieldCtrlNCA();
  ZarnFieldCtrlNCA(const ZarnFieldCtrlNCA&) = delete;
  ZarnFieldCtrlNCA& operator=(const ZarnFieldCtrlNCA&) = delete;

  // The handle, or null after a failed CheckPresence.
  libusb_device_handle* GetFieldHandle();
  // Whether the bridge answers a port-configuration read. On failure the
  // handle is released and closed (after any worker write in flight), and
  // every later call returns false without USB traffic.
  bool CheckPresence();
  // Per-port switching is not implemented by this controller: prints
  // "SetPortState not implemented" and returns 0.
  int SetPortState(int port, bool state);
  // Prints "Test not implemented".
  void Test(bool on);
  // The two above for a controller that may be null (the module passes None
  // on as one): neither needs anything of the controller.
  static int SetPortStateOf(ZarnFieldCtrlNCA* controller, int port, bool state);
  static void TestOf(ZarnFieldCtrlNCA* controller, bool on);

  // The handle as shared with state drivers built on this controller.
  std::shared_ptr<const DeviceLink> GetFieldLink() const;

 private:
  // Closes the link when the last controller sharing it goes.
  struct HandleOwner {
    explicit HandleOwner(libusb_device_handle* handle)
        : link(std::make_shared<DeviceLink>(handle)) {}
    HandleOwner(const HandleOwner&) = delete;
    HandleOwner& operator=(const HandleOwner&) = delete;
    ~HandleOwner() { link->Close(); }
    const std::shared_ptr<DeviceLink> link;
  };
  explicit ZarnFieldCtrlNCA(std::shared_ptr<HandleOwner> owner);

  std::shared_ptr<HandleOwner> owner_;
};

// Opens the index-th field controller (libusb list order), brings its port
// configuration's mode word to include 0x0F44, and returns a new controller
// owned by the caller; null when there is none at that index or it cannot be
// opened.
ZarnFieldCtrlNCA* Open(int index);

// The five operations every field offers. Fields borrow their controller,
// which must outlive them. The destructor is not virtual: fields are deleted
// through their own class (which is final), never through FieldBase.
class FieldBase {
 public:
  virtual void Disable() = 0;
  virtual void Enable() = 0;
  virtual void Auto() = 0;
  virtual void Idle() = 0;
  virtual void Shutdown() = 0;

 protected:
  ~FieldBase() = default;
};

// A crystal field, switched port by port; this controller cannot switch
// ports, so each operation only reports that seven times.
class CrystalField final : public FieldBase {
 public:
  explicit CrystalField(ZarnFieldCtrlNCA* controller);
  ~CrystalField();

  void Disable() override;
  void Enable() override;
  void Auto() override;
  void Idle() override;
  void Shutdown() override;

 private:
  ZarnFieldCtrlNCA* controller_;  // borrowed; may be null
};

// A radio field, driven by a ZarnNet state driver whose worker starts at once
// in Disabled. State calls block as ZarnNet::SetState does.
class ZarnNetField final : public FieldBase {
 public:
  // A null controller, or one without a device, gives a worker that runs
  // without writing to any device.
  explicit ZarnNetField(ZarnFieldCtrlNCA* controller);
  // Shuts down (again, if the host already did), then frees the driver.
  ~ZarnNetField();
  ZarnNetField(const ZarnNetField&) = delete;
  ZarnNetField& operator=(const ZarnNetField&) = delete;

  void Disable() override;
  void Enable() override;
  void Auto() override;
  void Idle() override;
  void Shutdown() override;

 private:
  ZarnFieldCtrlNCA* controller_;  // borrowed
  std::unique_ptr<ZarnNet> state_driver_;
};
