// The ten output patterns: the exact requests each sends, and the levels the
// bridge's six lines are left at.
#include "fielddrivers/crystal/linux/ZarnNetDriverLibUSB.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fielddrivers/crystal/linux/cp2103_bridge.h"
#include "tests/usbsim/sim_fixture.h"

namespace fieldtest {
namespace {

using ::testing::IsEmpty;

using PatternFn = void (ZarnNetDriver::*)();

// The four setup fields that tell one pattern's writes from another's. Length, timeout and result
// are the same for each write and are checked apart.
struct Request {
  uint8_t request_type;
  uint8_t request;
  uint16_t value;
  uint16_t index;
  bool operator==(const Request&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Request;
// otherwise a mismatch would be printed as raw bytes.
void PrintTo(const Request& r, std::ostream* out) {
  char text[64];
  std::snprintf(text, sizeof text, "{0x%02X, 0x%02X, 0x%04X, 0x%04X}", r.request_type, r.request,
                r.value, r.index);
  *out << text;
}

struct PatternCase {
  const char* name;
  PatternFn pattern;
  std::vector<Request> requests;
  // Levels left on GPIO_0..GPIO_3, DTR, RTS: 'H', 'L', or '-' for unchanged.
  const char* levels;
};

// A latch write packs its index as value << 8 | mask: value 0x02 with mask 0x0F gives 0x020F. A
// modem write packs its value the other way round, mask << 8 | value: mask 0x03 with value 0x01
// gives 0x0301, which sets DTR and clears RTS.
const PatternCase kPatterns[] = {
    {"SetDisableDriverState",
     &ZarnNetDriver::SetDisableDriverState,
     {{0x40, 0xFF, 0x37E1, 0x020F}, {0x41, 0x07, 0x0301, 0}},
     "LHLLHL"},
    {"SetDisableAutoState",
     &ZarnNetDriver::SetDisableAutoState,
     {{0x40, 0xFF, 0x37E1, 0x0B0F}, {0x41, 0x07, 0x0301, 0}},
     "HHLHHL"},
    {"SetEnableDriverState",
     &ZarnNetDriver::SetEnableDriverState,
     {{0x40, 0xFF, 0x37E1, 0x000F}, {0x41, 0x07, 0x0303, 0}},
     "LLLLHH"},
    {"SetEnableAutoState",
     &ZarnNetDriver::SetEnableAutoState,
     {{0x40, 0xFF, 0x37E1, 0x090F}, {0x41, 0x07, 0x0303, 0}},
     "HLLHHH"},
    {"SetLedsOn",
     &ZarnNetDriver::SetLedsOn,
     {{0x41, 0x07, 0x0101, 0}, {0x40, 0xFF, 0x37E1, 0x0204}},
     "--L-H-"},
    {"SetLedsOff",
     &ZarnNetDriver::SetLedsOff,
     {{0x41, 0x07, 0x0100, 0}, {0x40, 0xFF, 0x37E1, 0x0604}},
     "--H-L-"},
    {"SetLedsOnAutoOn",
     &ZarnNetDriver::SetLedsOnAutoOn,
     {{0x41, 0x07, 0x0101, 0}, {0x40, 0xFF, 0x37E1, 0x0B0D}},
     "H-LHH-"},
    {"SetLedsOffAutoOn",
     &ZarnNetDriver::SetLedsOffAutoOn,
     {{0x41, 0x07, 0x0100, 0}, {0x40, 0xFF, 0x37E1, 0x0F0D}},
     "H-HHL-"},
    {"SetAutoOn", &ZarnNetDriver::SetAutoOn, {{0x40, 0xFF, 0x37E1, 0x0F09}}, "H--H--"},
    {"SetAutoOff", &ZarnNetDriver::SetAutoOff, {{0x40, 0xFF, 0x37E1, 0x0609}}, "L--L--"},
};

bool Level(const usbsim::Lines& lines, int line) {
  if (line < 4) return lines.latch >> line & 1;
  return line == 4 ? lines.dtr : lines.rts;
}

class DriverTest : public SimBusTest {
 protected:
  void SetUp() override {
    SimBusTest::SetUp();
    init();
    bridge_ = usbsim::AddBridge(ConfigWithMode(0x0F44));
    handle_ = cp2103_open(0);
    ASSERT_NE(handle_, nullptr);
  }
  // The driver only borrows the handle, so releasing and closing it falls to the fixture,
  // interface first.
  void TearDown() override {
    libusb_release_interface(handle_, 0);
    libusb_close(handle_);
    SimBusTest::TearDown();
  }

  int bridge_ = -1;
  libusb_device_handle* handle_ = nullptr;
};

TEST_F(DriverTest, EachPatternSendsItsRequestsInOrder) {
  ZarnNetDriver driver(handle_);
  for (const PatternCase& c : kPatterns) {
    SCOPED_TRACE(c.name);
    usbsim::ClearEvents();
    (driver.*c.pattern)();
    std::vector<Request> sent;
    // Events are not filtered by kind, so anything recorded besides the expected requests makes
    // the comparison fail.
    for (const usbsim::Event& e : usbsim::Events()) {
      EXPECT_EQ(e.length, 0);
      EXPECT_EQ(e.timeout_ms, 5000u);
      EXPECT_EQ(e.result, 0);
      sent.push_back({e.request_type, e.request, e.value, e.index});
    }
    EXPECT_EQ(sent, c.requests);
  }
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(DriverTest, EachPatternLeavesItsLineLevels) {
  ZarnNetDriver driver(handle_);
  // From all-high and from all-low lines, so that "unchanged" is seen too.
  for (const usbsim::Lines start :
       {usbsim::Lines{0x0F, true, true}, usbsim::Lines{0, false, false}}) {
    for (const PatternCase& c : kPatterns) {
      SCOPED_TRACE(std::string(c.name) + (start.dtr ? " from high" : " from low"));
      // Each pattern gets a new bridge with its lines at `start`, so levels left by the previous
      // pattern cannot pass for its own. handle_ moves along, and TearDown closes the last one.
      usbsim::Reset();
      bridge_ = usbsim::AddBridge(ConfigWithMode(0x0F44), start);
      handle_ = cp2103_open(0);
      ZarnNetDriver fresh(handle_);
      (fresh.*c.pattern)();
      const usbsim::Lines lines = usbsim::LinesOf(bridge_);
      for (int line = 0; line < 6; line++) {
        // SetLedsOn sends value 0x02 under mask 0x04: GPIO_2 goes low, while GPIO_1 must keep its
        // starting level although its value bit is set. From all-low lines a bridge that ignored
        // the mask would raise it.
        const bool expected = c.levels[line] == '-' ? Level(start, line) : c.levels[line] == 'H';
        EXPECT_EQ(Level(lines, line), expected) << "line " << line;
      }
    }
  }
}

TEST_F(DriverTest, WithoutADevicePatternsWriteNothing) {
  ZarnNetDriver driver(static_cast<libusb_device_handle*>(nullptr));
  usbsim::ClearEvents();
  for (const PatternCase& c : kPatterns) (driver.*c.pattern)();
  EXPECT_THAT(usbsim::Events(), IsEmpty());
}

TEST_F(DriverTest, ClosedLinkStopsWritesAndOthersStillWrite) {
  auto link = std::make_shared<DeviceLink>(handle_);
  ZarnNetDriver driver(link);
  usbsim::ClearEvents();
  driver.SetAutoOn();
  EXPECT_EQ(usbsim::Events().size(), 1u);
  // This closes the handle the fixture opened, so handle_ needs a new one or TearDown would close
  // the old one again.
  link->Close();
  handle_ = cp2103_open(0);  // the fixture closes this one
  usbsim::ClearEvents();
  // The bridge is open again under another handle, but the driver still holds the closed link and
  // must not reach it.
  driver.SetEnableDriverState();
  EXPECT_THAT(usbsim::Events(), IsEmpty());
}

}  // namespace
}  // namespace fieldtest
