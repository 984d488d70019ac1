// Opening a field controller, the controller object and the field objects.
#include "fielddrivers/crystal/linux/ZarnFieldCtrlLibUSB.h"

#include <cstdio>

namespace {

// Mode bits the field hardware needs in the port configuration.
constexpr uint16_t kFieldPortMode = 0x0F44;
// CrystalField switches these ports, in this order.
constexpr int kCrystalPorts = 7;

}  // namespace

// Returns null when there are no controllers, when the index is past the last one or when the
// device does not open. A port configuration that cannot be read is only reported, and the
// controller is still returned. The caller owns the result.
ZarnFieldCtrlNCA* Open(int index) {
  init();
  const int count = GetNumFields();
  if (count <= 0) return nullptr;
  if (index >= count) return nullptr;
  libusb_device_handle* handle = cp2103_open(index);
  if (handle == nullptr) {
    std::fprintf(stderr, "Failed to open device.\n");
    return nullptr;
  }
  CP2103_PORT_CONFIG config;
  if (cp2103_get_port_config(handle, &config) != 0) {
    std::fprintf(stderr, "Failed to get config\n");
  } else if (config.Mode() == kFieldPortMode) {
    std::fprintf(stderr, "Config modes match\n");
  } else {
    // A word holding more bits than needed never matches, so it is written
    // back, unchanged, on every open.
    config.SetMode(config.Mode() | kFieldPortMode);
    // The OR keeps bits that were already set: 0x1001 becomes 0x1F45.
    std::fprintf(stderr, "Setting mode 0x%04x\n", config.Mode());
    cp2103_set_port_config(handle, &config);
  }
  return new ZarnFieldCtrlNCA(handle);
}

// Call this once for a handle, since a second call would make a second, unrelated owner. Further
// controllers on the same device come from SharingHandleOf.
ZarnFieldCtrlNCA::ZarnFieldCtrlNCA(libusb_device_handle* handle)
    : owner_(std::make_shared<HandleOwner>(handle)) {}

ZarnFieldCtrlNCA::ZarnFieldCtrlNCA(std::shared_ptr<HandleOwner> owner) : owner_(std::move(owner)) {}

// The new controller holds a share of the same owner, so the owner lives until the last controller
// on it is gone. The caller owns the returned object.
ZarnFieldCtrlNCA* ZarnFieldCtrlNCA::SharingHandleOf(const ZarnFieldCtrlNCA& holder) {
  return new ZarnFieldCtrlNCA(holder.owner_);
}

ZarnFieldCtrlNCA::~ZarnFieldCtrlNCA() = default;

// Asked of the link at each call because CheckPresence, on any controller sharing the owner, can
// close it.
libusb_device_handle* ZarnFieldCtrlNCA::GetFieldHandle() { return owner_->link->Handle(); }

// Probes the device by reading its port configuration and ignoring the values. One failed read is
// final: it closes the link for every controller that shares it.
bool ZarnFieldCtrlNCA::CheckPresence() {
  libusb_device_handle* handle = owner_->link->Handle();
  if (handle == nullptr) return false;
  CP2103_PORT_CONFIG scratch;
  if (cp2103_get_port_config(handle, &scratch) == 0) return true;
  // Workers on this controller keep ticking but write nothing from now on.
  owner_->link->Close();
  return false;
}

int ZarnFieldCtrlNCA::SetPortState(int port, bool state) {
  return SetPortStateOf(this, port, state);
}

void ZarnFieldCtrlNCA::Test(bool on) { TestOf(this, on); }

int ZarnFieldCtrlNCA::SetPortStateOf(ZarnFieldCtrlNCA* /*controller*/, int /*port*/,
                                     bool /*state*/) {
  std::fprintf(stderr, "SetPortState not implemented\n");
  return 0;
}

void ZarnFieldCtrlNCA::TestOf(ZarnFieldCtrlNCA* /*controller*/, bool /*on*/) {
  std::fprintf(stderr, "Test not implemented\n");
}

// A shared pointer, so a worker can keep the link after the controller is deleted.
std::shared_ptr<const DeviceLink> ZarnFieldCtrlNCA::GetFieldLink() const { return owner_->link; }

// The controller is borrowed: the destructor does not delete it.
CrystalField::CrystalField(ZarnFieldCtrlNCA* controller) : controller_(controller) {}

CrystalField::~CrystalField() = default;

void CrystalField::Disable() {
  for (int port = 0; port < kCrystalPorts; port++) {
    ZarnFieldCtrlNCA::SetPortStateOf(controller_, port, false);
  }
}

void CrystalField::Enable() {
  for (int port = 0; port < kCrystalPorts; port++) {
    ZarnFieldCtrlNCA::SetPortStateOf(controller_, port, true);
  }
}

void CrystalField::Auto() { Enable(); }

void CrystalField::Idle() { Disable(); }

void CrystalField::Shutdown() {}

namespace {

// Without a controller this gives a link with no handle, so the driver always receives a link
// object.
std::shared_ptr<const DeviceLink> LinkOf(ZarnFieldCtrlNCA* controller) {
  if (controller == nullptr) return std::make_shared<DeviceLink>(nullptr);
  return controller->GetFieldLink();
}

}  // namespace

ZarnNetField::ZarnNetField(ZarnFieldCtrlNCA* controller)
    : controller_(controller), state_driver_(std::make_unique<ZarnNet>(LinkOf(controller))) {}

ZarnNetField::~ZarnNetField() {
  // Stops the driver before it is destroyed. The qualified name fixes the call to this class's
  // version.
  ZarnNetField::Shutdown();
  state_driver_.reset();
}

void ZarnNetField::Disable() { state_driver_->SetState(ZarnNet::Disabled); }

void ZarnNetField::Enable() { state_driver_->SetState(ZarnNet::EnabledDriver); }

void ZarnNetField::Auto() { state_driver_->SetState(ZarnNet::EnabledAutonomous); }

// A driver state of its own here, whereas CrystalField treats idle as disabled.
void ZarnNetField::Idle() { state_driver_->SetState(ZarnNet::Idle); }

// The destructor calls this too, so after an explicit shutdown Stop runs twice and must allow
// that.
void ZarnNetField::Shutdown() { state_driver_->Stop(); }
