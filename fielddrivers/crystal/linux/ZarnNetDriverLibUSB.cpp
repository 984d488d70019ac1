// Output patterns of a radio field. Masks and values follow the wiring:
// latch bit n is GPIO_n; modem bit 0 is DTR, bit 1 is RTS. The LEDs are lit
// with GPIO_2 low and DTR high. Latch values are sent exactly as listed,
// bits outside the mask included.
#include "fielddrivers/crystal/linux/ZarnNetDriverLibUSB.h"

#include <array>
#include <cstddef>

#include "fielddrivers/crystal/linux/cp2103_bridge.h"

namespace {

using Pattern = ZarnNetDriver::Pattern;

constexpr uint16_t kAllGpio = 0x0F;
constexpr uint16_t kGpio2 = 0x04;            // the LEDs (lit when low)
constexpr uint16_t kAutoGpios = 0x09;        // GPIO_0 and GPIO_3
constexpr uint16_t kAutoGpiosAndLed = 0x0D;  // GPIO_0, GPIO_2 and GPIO_3
constexpr uint16_t kDtrAndRts = 0x03;
constexpr uint16_t kDtr = 0x01;

enum class Line { kLatch, kModem };

struct LineWrite {
  Line line;
  uint16_t mask;
  uint16_t value;
};

// One pattern: its writes in the order they are sent (one or two).
struct PatternWrites {
  Pattern pattern;
  size_t count;
  std::array<LineWrite, 2> writes;
};

constexpr LineWrite Latch(uint16_t mask, uint16_t value) { return {Line::kLatch, mask, value}; }
constexpr LineWrite Modem(uint16_t mask, uint16_t value) { return {Line::kModem, mask, value}; }

// State patterns write the latch, then the modem lines; LED patterns DTR
// first, then the latch.
constexpr PatternWrites kPatterns[] = {
    {Pattern::kDisableDriverState, 2, {Latch(kAllGpio, 0x02), Modem(kDtrAndRts, 0x01)}},
    {Pattern::kDisableAutoState, 2, {Latch(kAllGpio, 0x0B), Modem(kDtrAndRts, 0x01)}},
    {Pattern::kEnableDriverState, 2, {Latch(kAllGpio, 0x00), Modem(kDtrAndRts, 0x03)}},
    {Pattern::kEnableAutoState, 2, {Latch(kAllGpio, 0x09), Modem(kDtrAndRts, 0x03)}},
    {Pattern::kLedsOn, 2, {Modem(kDtr, 0x01), Latch(kGpio2, 0x02)}},
    {Pattern::kLedsOff, 2, {Modem(kDtr, 0x00), Latch(kGpio2, 0x06)}},
    {Pattern::kLedsOnAutoOn, 2, {Modem(kDtr, 0x01), Latch(kAutoGpiosAndLed, 0x0B)}},
    {Pattern::kLedsOffAutoOn, 2, {Modem(kDtr, 0x00), Latch(kAutoGpiosAndLed, 0x0F)}},
    {Pattern::kAutoOn, 1, {Latch(kAutoGpios, 0x0F)}},
    {Pattern::kAutoOff, 1, {Latch(kAutoGpios, 0x06)}},
};

// Play() indexes the table by the pattern's number.
constexpr bool RowsInPatternOrder() {
  for (size_t i = 0; i < std::size(kPatterns); i++) {
    if (static_cast<size_t>(kPatterns[i].pattern) != i) return false;
    if (kPatterns[i].count < 1 || kPatterns[i].count > kPatterns[i].writes.size()) return false;
  }
  return true;
}
static_assert(std::size(kPatterns) == static_cast<size_t>(Pattern::kAutoOff) + 1);
static_assert(RowsInPatternOrder());

}  // namespace

ZarnNetDriver::ZarnNetDriver(libusb_device_handle* handle)
    : link_(std::make_shared<DeviceLink>(handle)) {}

ZarnNetDriver::ZarnNetDriver(std::shared_ptr<const DeviceLink> link) : link_(std::move(link)) {}

ZarnNetDriver::~ZarnNetDriver() = default;

void ZarnNetDriver::Play(Pattern pattern) {
  const PatternWrites& row = kPatterns[static_cast<size_t>(pattern)];
  for (size_t i = 0; i < row.count; i++) {
    const LineWrite write = row.writes[i];
    link_->WriteThrough([&](libusb_device_handle* handle) {
      return write.line == Line::kLatch ? cp2103_writelatch(handle, write.mask, write.value)
                                        : cp2103_writectrl(handle, write.mask, write.value);
    });
  }
}

void ZarnNetDriver::SetDisableDriverState() { Play(Pattern::kDisableDriverState); }
void ZarnNetDriver::SetDisableAutoState() { Play(Pattern::kDisableAutoState); }
void ZarnNetDriver::SetEnableDriverState() { Play(Pattern::kEnableDriverState); }
void ZarnNetDriver::SetEnableAutoState() { Play(Pattern::kEnableAutoState); }
void ZarnNetDriver::SetLedsOn() { Play(Pattern::kLedsOn); }
void ZarnNetDriver::SetLedsOff() { Play(Pattern::kLedsOff); }
void ZarnNetDriver::SetLedsOnAutoOn() { Play(Pattern::kLedsOnAutoOn); }
void ZarnNetDriver::SetLedsOffAutoOn() { Play(Pattern::kLedsOffAutoOn); }
void ZarnNetDriver::SetAutoOn() { Play(Pattern::kAutoOn); }
void ZarnNetDriver::SetAutoOff() { Play(Pattern::kAutoOff); }
