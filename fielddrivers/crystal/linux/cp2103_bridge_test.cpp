// USB bridge access against the simulated bus: counting, opening by index,
// every open failure, the port-configuration requests and the line writes.
#include "fielddrivers/crystal/linux/cp2103_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/usbsim/sim_fixture.h"

namespace fieldtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Stands for a device that is not a field controller: the pair differs from the 0x10C4/0xEA60 that
// counting and opening look for.
constexpr uint16_t kOtherVendor = 0x046D;
constexpr uint16_t kOtherProduct = 0xC52B;

class BridgeTest : public SimBusTest {
 protected:
  // init() initialises libusb only once per process, so the tests after the first reuse the same
  // default context.
  void SetUp() override {
    SimBusTest::SetUp();
    init();
  }

  int AddOther() { return usbsim::AddOtherDevice(kOtherVendor, kOtherProduct); }
  int AddBridge() { return usbsim::AddBridge(ConfigWithMode(0x0F44)); }

  // Undoes what a successful cp2103_open leaves behind. The interface is released first because
  // libusb needs a live handle for that.
  static void Close(libusb_device_handle* handle) {
    libusb_release_interface(handle, 0);
    libusb_close(handle);
  }

  // Opens the only bridge and clears the log.
  libusb_device_handle* OpenSoleBridge() {
    // Clearing after the open drops whatever opening logged, so Transfers() and Messages() then
    // show only the requests the test makes itself.
    libusb_device_handle* handle = cp2103_open(0);
    usbsim::ClearEvents();
    return handle;
  }
};

// One control transfer as logged, in libusb's set-up order plus the timeout. The defaulted
// comparison lets ElementsAre check a whole transfer at once.
struct Transfer {
  uint8_t request_type;
  uint8_t request;
  uint16_t value;
  uint16_t index;
  uint16_t length;
  unsigned timeout_ms;
  bool operator==(const Transfer&) const = default;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// Transfer. The longest text, with a ten-digit timeout, is 47 characters and fits the buffer.
void PrintTo(const Transfer& t, std::ostream* out) {
  char text[96];
  std::snprintf(text, sizeof text, "{0x%02X, 0x%02X, 0x%04X, 0x%04X, %u, %u}", t.request_type,
                t.request, t.value, t.index, t.length, t.timeout_ms);
  *out << text;
}

// Filters the event log down to transfers and keeps their order, so a test can check the exact
// sequence of requests.
std::vector<Transfer> Transfers() {
  std::vector<Transfer> transfers;
  for (const usbsim::Event& e : usbsim::Events()) {
    if (e.kind == usbsim::Event::Kind::kTransfer) {
      transfers.push_back({e.request_type, e.request, e.value, e.index, e.length, e.timeout_ms});
    }
  }
  return transfers;
}

TEST_F(BridgeTest, CountsOnlyBridgesAndFreesEveryList) {
  EXPECT_EQ(GetNumFields(), 0) << "empty bus";
  AddOther();
  EXPECT_EQ(GetNumFields(), 0) << "other devices only";
  AddBridge();
  AddOther();
  AddOther();
  AddBridge();
  const int unreadable = AddBridge();
  EXPECT_EQ(GetNumFields(), 3) << "bridges among other devices";
  // The fault is aimed at one device, so the other two bridges still read normally: 3 - 1 = 2, and
  // the call as a whole does not fail.
  usbsim::InjectFault({usbsim::Step::kDescriptor, LIBUSB_ERROR_IO, unreadable});
  EXPECT_EQ(GetNumFields(), 2) << "a bridge whose descriptor cannot be read is not counted";
  // One list for each of the four GetNumFields calls above.
  EXPECT_EQ(usbsim::GetCounters().lists_requested, 4);
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(BridgeTest, UnreadableDeviceListCountsAsMinusOne) {
  AddBridge();
  usbsim::InjectFault({usbsim::Step::kDeviceList, LIBUSB_ERROR_NO_MEM});
  EXPECT_EQ(GetNumFields(), -1);
  // The whole captured text is compared, including the newline. Counting starts its message with a
  // capital letter, while cp2103_open uses a lower-case "error", so the two texts are not
  // interchangeable.
  EXPECT_EQ(usbsim::CapturedText(), "Error reading USB device list: -11\n");
}

// The bus order is other, bridge, other, other, bridge, other, so indexes 0 and 1 must reach the
// second and fifth devices. An index into the raw device list would pick the wrong ones.
TEST_F(BridgeTest, OpensByIndexInListOrderSkippingOtherDevices) {
  AddOther();
  const int first = AddBridge();
  AddOther();
  AddOther();
  const int second = AddBridge();
  AddOther();

  for (const auto& [index, device] : {std::pair{0, first}, std::pair{1, second}}) {
    SCOPED_TRACE(index);
    libusb_device_handle* handle = cp2103_open(index);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(usbsim::DeviceOf(handle), device);
    EXPECT_TRUE(usbsim::IsClaimed(handle));
    Close(handle);
  }
  // One past the last bridge and a negative index both give null without opening anything. Each
  // still reads the device list, hence four lists but only two opens below.
  EXPECT_EQ(cp2103_open(2), nullptr);
  EXPECT_EQ(cp2103_open(-1), nullptr);
  const usbsim::Counters counters = usbsim::GetCounters();
  EXPECT_EQ(counters.opens, 2);
  EXPECT_EQ(counters.detaches, 2);
  EXPECT_EQ(counters.set_configurations, 2);
  EXPECT_EQ(counters.claims, 2);
  EXPECT_EQ(counters.lists_requested, 4);
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(BridgeTest, OpenWithNoBridgeGivesNullSilently) {
  AddOther();
  EXPECT_EQ(cp2103_open(0), nullptr);
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(BridgeTest, EachOpenFailureIsReportedAndLeavesNoHandleOpen) {
  struct Case {
    usbsim::Step step;
    int result;
    const char* message;
  };
  const Case cases[] = {
      {usbsim::Step::kDeviceList, LIBUSB_ERROR_NO_MEM, "error reading USB device list: -11"},
      {usbsim::Step::kOpen, LIBUSB_ERROR_ACCESS, "open failed: -3"},
      {usbsim::Step::kSetConfiguration, LIBUSB_ERROR_BUSY, "set configuration failed: -6"},
      {usbsim::Step::kClaim, LIBUSB_ERROR_BUSY, "claim failed: -6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Starts each case from an empty bus with fresh counters, so the zero checks below concern
    // this case alone.
    usbsim::Reset();
    AddBridge();
    usbsim::InjectFault({c.step, c.result, usbsim::kAnyDevice, 1});
    EXPECT_EQ(cp2103_open(0), nullptr);
    EXPECT_THAT(Messages(), ElementsAre(c.message));
    const usbsim::Counters counters = usbsim::GetCounters();
    // The last two cases fail after the device has been opened, so zero here proves that
    // cp2103_open closes the handle itself. The list and the device references must be given back
    // on each failure path too.
    EXPECT_EQ(counters.open_handles, 0);
    EXPECT_EQ(counters.lists_outstanding, 0);
    EXPECT_EQ(counters.device_refs_outstanding, 0);
  }
}

TEST_F(BridgeTest, ReadsPortConfigurationOfExactlyThirteenBytes) {
  const int bridge = AddBridge();
  // The two mode bytes differ, so a swapped byte order would show: stored as 0x34, 0x12, they
  // would read back as 0x3412.
  const usbsim::PortConfig stored = ConfigWithMode(0x1234);
  usbsim::SetPortConfigOf(bridge, stored);
  libusb_device_handle* handle = OpenSoleBridge();

  CP2103_PORT_CONFIG config{};
  EXPECT_EQ(cp2103_get_port_config(handle, &config), 0);
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), config.bytes));
  EXPECT_EQ(config.Mode(), 0x1234);
  // Request type 0xC0 is the 0x40 of the write below with the USB direction bit (0x80) set,
  // meaning device to host. The other fields are the same for both.
  EXPECT_THAT(Transfers(), ElementsAre(Transfer{0xC0, 0xFF, 0x370C, 0, 13, 5000}));
  EXPECT_THAT(Messages(), IsEmpty());
  Close(handle);
}

// A short read counts as a failure just like a libusb error: 5 and 0 are not negative, yet both
// give -1 and are printed as they came. One handle serves all the cases, since a failed read does
// not close it.
TEST_F(BridgeTest, FailedPortConfigurationReadIsReported) {
  struct Case {
    int result;
    const char* message;
  };
  const Case cases[] = {
      {5, "Unable to get port config: 5"},
      {0, "Unable to get port config: 0"},
      {LIBUSB_ERROR_TIMEOUT, "Unable to get port config: -7"},
      {LIBUSB_ERROR_NO_DEVICE, "Unable to get port config: -4"},
  };
  AddBridge();
  libusb_device_handle* handle = OpenSoleBridge();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Removes the previous case's message, as ElementsAre expects exactly one.
    usbsim::ClearEvents();
    usbsim::InjectFault({usbsim::Step::kPortConfigRead, c.result, usbsim::kAnyDevice, 1});
    CP2103_PORT_CONFIG config{};
    EXPECT_EQ(cp2103_get_port_config(handle, &config), -1);
    EXPECT_THAT(Messages(), ElementsAre(c.message));
  }
  Close(handle);
}

TEST_F(BridgeTest, WritesPortConfigurationAndJudgesTheByteCountSilently) {
  const int bridge = AddBridge();
  libusb_device_handle* handle = OpenSoleBridge();
  const usbsim::PortConfig wanted = ConfigWithMode(0x0F44);
  CP2103_PORT_CONFIG config;
  std::copy(wanted.begin(), wanted.end(), config.bytes);

  EXPECT_EQ(cp2103_set_port_config(handle, &config), 0);
  EXPECT_EQ(usbsim::PortConfigOf(bridge), wanted);
  EXPECT_THAT(Transfers(), ElementsAre(Transfer{0x40, 0xFF, 0x370C, 0, 13, 5000}));

  // 12 is one byte short of the block, and a negative result is a libusb error. Both become -1,
  // and unlike the read, the write prints nothing.
  for (int result : {12, static_cast<int>(LIBUSB_ERROR_PIPE)}) {
    usbsim::InjectFault({usbsim::Step::kPortConfigWrite, result, usbsim::kAnyDevice, 1});
    EXPECT_EQ(cp2103_set_port_config(handle, &config), -1) << result;
  }
  EXPECT_THAT(Messages(), IsEmpty());
  Close(handle);
}

TEST_F(BridgeTest, LatchWriteChangesOnlyMaskedPins) {
  const int bridge = usbsim::AddBridge(ConfigWithMode(0x0F44), {0x0F, false, false});
  libusb_device_handle* handle = OpenSoleBridge();

  // The latch starts at 0x0F. Mask 0x09 selects pins 0 and 3, which are low in 0x06, so they drop,
  // while pins 1 and 2 keep their level: 0x0F becomes 0x06.
  EXPECT_EQ(cp2103_writelatch(handle, 0x09, 0x06), 0);
  EXPECT_EQ(usbsim::LinesOf(bridge).latch, 0x06) << "GPIO_0 and GPIO_3 low, 1 and 2 untouched";
  EXPECT_EQ(cp2103_writelatch(handle, 0x0F, 0x0B), 0);
  EXPECT_EQ(usbsim::LinesOf(bridge).latch, 0x0B);
  // The index word carries the levels in its high byte and the mask in its low byte: levels 0x06
  // with mask 0x09 give 0x0609.
  EXPECT_THAT(Transfers(), ElementsAre(Transfer{0x40, 0xFF, 0x37E1, 0x0609, 0, 5000},
                                       Transfer{0x40, 0xFF, 0x37E1, 0x0B0F, 0, 5000}));
  Close(handle);
}

TEST_F(BridgeTest, ModemWriteChangesOnlyMaskedLines) {
  // DTR starts low and RTS high, so each write below has a line to change and another to leave
  // alone.
  const int bridge = usbsim::AddBridge(ConfigWithMode(0x0F44), {0x0F, false, true});
  libusb_device_handle* handle = OpenSoleBridge();

  EXPECT_EQ(cp2103_writectrl(handle, 0x01, 0x01), 0);
  EXPECT_EQ(usbsim::LinesOf(bridge), (usbsim::Lines{0x0F, true, true})) << "DTR up, RTS alone";
  // Only RTS is selected and its state bit is 0, so it drops. The set DTR bit lies outside the
  // mask and has no effect.
  EXPECT_EQ(cp2103_writectrl(handle, 0x02, 0x01), 0);
  EXPECT_EQ(usbsim::LinesOf(bridge), (usbsim::Lines{0x0F, true, false})) << "RTS down, DTR alone";
  // Here the mask is in the high byte of the value word and the state in the low byte, the reverse
  // of the latch write: mask 0x02 with state 0x01 gives 0x0201.
  EXPECT_THAT(Transfers(), ElementsAre(Transfer{0x41, 0x07, 0x0101, 0, 0, 5000},
                                       Transfer{0x41, 0x07, 0x0201, 0, 0, 5000}));
  Close(handle);
}

// The line writes pass libusb's own code through, where the port-configuration requests fold
// failures into -1. A caller can therefore tell a timeout from a device that is gone.
TEST_F(BridgeTest, LineWritesReturnTheLibusbResultSilently) {
  const int bridge = AddBridge();
  libusb_device_handle* handle = OpenSoleBridge();
  usbsim::InjectFault({usbsim::Step::kLatchWrite, LIBUSB_ERROR_TIMEOUT});
  EXPECT_EQ(cp2103_writelatch(handle, 0x0F, 0x00), LIBUSB_ERROR_TIMEOUT);
  usbsim::Unplug(bridge);
  EXPECT_EQ(cp2103_writectrl(handle, 0x03, 0x03), LIBUSB_ERROR_NO_DEVICE);
  EXPECT_THAT(Messages(), IsEmpty());
  // The handle still has to be closed after the device is unplugged.
  Close(handle);
}

}  // namespace
}  // namespace fieldtest
