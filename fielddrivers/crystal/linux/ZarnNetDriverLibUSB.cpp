// Output patterns of a radio field. Masks and values follow the wiring:
// latch bit n is GPIO_n; modem bit 0 is DTR, bit 1 is RTS. The LEDs are lit
// with GPIO_2 low and DTR high. Latch values are sent exactly as listed,
// bits outside the mask included.
#include "fielddrivers/crystal/linux/ZarnNetDriverLibUSB.h"

#include "fielddrivers/crystal/linux/cp2103_bridge.h"

namespace {

constexpr uint16_t kAllGpio = 0x0F;
constexpr uint16_t kGpio2 = 0x04;
constexpr uint16_t kAutoGpios = 0x09;        // GPIO_0 and GPIO_3
constexpr uint16_t kAutoGpiosAndLed = 0x0D;  // GPIO_0, GPIO_2 and GPIO_3
constexpr uint16_t kDtrAndRts = 0x03;
constexpr uint16_t kDtr = 0x01;

}  // namespace

ZarnNetDriver::ZarnNetDriver(libusb_device_handle* handle)
    : link_(std::make_shared<DeviceLink>(handle)) {}

ZarnNetDriver::ZarnNetDriver(std::shared_ptr<const DeviceLink> link) : link_(std::move(link)) {}

ZarnNetDriver::~ZarnNetDriver() = default;

void ZarnNetDriver::WriteLatch(uint16_t mask, uint16_t latch) {
  link_->WriteThrough(
      [&](libusb_device_handle* handle) { return cp2103_writelatch(handle, mask, latch); });
}

void ZarnNetDriver::WriteCtrl(uint16_t mask, uint16_t state) {
  link_->WriteThrough(
      [&](libusb_device_handle* handle) { return cp2103_writectrl(handle, mask, state); });
}

void ZarnNetDriver::SetDisableDriverState() {
  WriteLatch(kAllGpio, 0x02);
  WriteCtrl(kDtrAndRts, 0x01);
}

void ZarnNetDriver::SetDisableAutoState() {
  WriteLatch(kAllGpio, 0x0B);
  WriteCtrl(kDtrAndRts, 0x01);
}

void ZarnNetDriver::SetEnableDriverState() {
  WriteLatch(kAllGpio, 0x00);
  WriteCtrl(kDtrAndRts, 0x03);
}

void ZarnNetDriver::SetEnableAutoState() {
  WriteLatch(kAllGpio, 0x09);
  WriteCtrl(kDtrAndRts, 0x03);
}

void ZarnNetDriver::SetLedsOn() {
  WriteCtrl(kDtr, 0x01);
  WriteLatch(kGpio2, 0x02);
}

void ZarnNetDriver::SetLedsOff() {
  WriteCtrl(kDtr, 0x00);
  WriteLatch(kGpio2, 0x06);
}

void ZarnNetDriver::SetLedsOnAutoOn() {
  WriteCtrl(kDtr, 0x01);
  WriteLatch(kAutoGpiosAndLed, 0x0B);
}

void ZarnNetDriver::SetLedsOffAutoOn() {
  WriteCtrl(kDtr, 0x00);
  WriteLatch(kAutoGpiosAndLed, 0x0F);
}

void ZarnNetDriver::SetAutoOn() { WriteLatch(kAutoGpios, 0x0F); }

void ZarnNetDriver::SetAutoOff() { WriteLatch(kAutoGpios, 0x06); }
