// Open, the controller and the field objects against the simulated bus.
#include "fielddrivers/crystal/linux/ZarnFieldCtrlLibUSB.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "tests/usbsim/sim_fixture.h"

namespace fieldtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// This vendor and product pair must not be taken for a bridge: with only such a device on the bus,
// Open(0) has to return null without opening anything.
constexpr uint16_t kOtherVendor = 0x046D;
constexpr uint16_t kOtherProduct = 0xC52B;

// Keeps only the transfers recorded since the last ClearEvents, in the order sent, so the state
// messages recorded beside them do not disturb a comparison.
std::vector<std::string> TransferTokens() {
  std::vector<std::string> tokens;
  for (const usbsim::Event& e : usbsim::Events()) {
    if (e.kind == usbsim::Event::Kind::kTransfer) tokens.push_back(TransferToken(e));
  }
  return tokens;
}

// The two tokens differ only in the direction bit of the request type: C0 reads from the device,
// 40 writes to it.
const char kConfigRead[] = "request C0 FF 370C 0000 13";
const char kConfigWrite[] = "request 40 FF 370C 0000 13";

class ControllerTest : public SimBusTest {
 protected:
  // With the default mode Open finds its word matching and writes nothing, so tests that are not
  // about configuration start from one read. The result identifies the bridge in later calls such
  // as Unplug and LinesOf.
  int AddBridge(uint16_t mode = 0x0F44) { return usbsim::AddBridge(ConfigWithMode(mode)); }
};

TEST_F(ControllerTest, OpenFindsNothingSilently) {
  EXPECT_EQ(Open(0), nullptr) << "empty bus";
  usbsim::AddOtherDevice(kOtherVendor, kOtherProduct);
  EXPECT_EQ(Open(0), nullptr) << "no bridge";
  AddBridge();
  EXPECT_EQ(Open(1), nullptr) << "index beyond the count";
  EXPECT_THAT(Messages(), IsEmpty());
  EXPECT_EQ(usbsim::GetCounters().opens, 0);
}

TEST_F(ControllerTest, OpenReportsWhatCouldNotBeOpened) {
  AddBridge();
  // A negative index is reported, whereas an index past the last bridge gives null without a
  // message.
  EXPECT_EQ(Open(-1), nullptr);
  EXPECT_THAT(Messages(), ElementsAre("Failed to open device."));

  usbsim::ClearEvents();
  usbsim::InjectFault({usbsim::Step::kClaim, LIBUSB_ERROR_BUSY, usbsim::kAnyDevice, 1});
  EXPECT_EQ(Open(0), nullptr);
  EXPECT_THAT(Messages(), ElementsAre("claim failed: -6", "Failed to open device."));

  usbsim::ClearEvents();
  // Failing to list the devices gives only its own message, without the "Failed to open device."
  // that follows a failed claim.
  usbsim::InjectFault({usbsim::Step::kDeviceList, LIBUSB_ERROR_IO, usbsim::kAnyDevice, 1});
  EXPECT_EQ(Open(0), nullptr);
  EXPECT_THAT(Messages(), ElementsAre("Error reading USB device list: -1"));
}

// The word written is the old one with the bits of 0x0F44 added: 0x1000 becomes 0x1F44. A match
// means equality with 0x0F44, not merely having its bits, so 0x0F45 is written back unchanged at
// each Open. The 0x0000 case has one round because a second would find 0x0F44 and report a match.
TEST_F(ControllerTest, OpenBringsTheModeWordToTheFieldMode) {
  struct Case {
    uint16_t mode;
    const char* message;
    bool writes;
    uint16_t written_mode;
    int rounds;  // a word with more bits than needed is written again every time
  };
  const Case cases[] = {
      {0x0000, "Setting mode 0x0f44", true, 0x0F44, 1},
      {0x0F44, "Config modes match", false, 0, 2},
      {0x0F45, "Setting mode 0x0f45", true, 0x0F45, 2},
      {0x1000, "Setting mode 0x1f44", true, 0x1F44, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    usbsim::Reset();
    const int bridge = AddBridge(c.mode);
    for (int round = 0; round < c.rounds; round++) {
      usbsim::ClearEvents();
      // Destroyed at the end of the round, which releases the interface and closes the handle
      // before the next Open claims it again.
      std::unique_ptr<ZarnFieldCtrlNCA> controller(Open(0));
      ASSERT_NE(controller, nullptr);
      EXPECT_EQ(usbsim::DeviceOf(controller->GetFieldHandle()), bridge);
      EXPECT_TRUE(usbsim::IsClaimed(controller->GetFieldHandle()));
      EXPECT_THAT(Messages(), ElementsAre(c.message));
      if (c.writes) {
        EXPECT_THAT(TransferTokens(), ElementsAre(kConfigRead, kConfigWrite));
        EXPECT_EQ(usbsim::PortConfigOf(bridge), ConfigWithMode(c.written_mode))
            << "the rest of the block is written back as read";
      } else {
        EXPECT_THAT(TransferTokens(), ElementsAre(kConfigRead));
      }
    }
  }
}

TEST_F(ControllerTest, OpenAfterAFixedModeFindsItMatching) {
  const int bridge = AddBridge(0x0000);
  // The written word stays in the bridge after the handle is closed, so the second Open reads
  // 0x0F44.
  delete Open(0);
  usbsim::ClearEvents();
  delete Open(0);
  EXPECT_THAT(Messages(), ElementsAre("Config modes match"));
  EXPECT_EQ(usbsim::PortConfigOf(bridge), ConfigWithMode(0x0F44));
}

TEST_F(ControllerTest, OpenKeepsTheControllerWhenTheConfigurationFails) {
  const int bridge = AddBridge(0x0000);
  // The injected 5 is not a libusb error, which would be negative, but a byte count as a
  // successful transfer returns it. A read that is too short must therefore count as failed too,
  // and nothing may be written from it.
  usbsim::InjectFault({usbsim::Step::kPortConfigRead, 5, usbsim::kAnyDevice, 1});
  std::unique_ptr<ZarnFieldCtrlNCA> controller(Open(0));
  ASSERT_NE(controller, nullptr);
  EXPECT_THAT(Messages(), ElementsAre("Unable to get port config: 5", "Failed to get config"));
  EXPECT_THAT(TransferTokens(), ElementsAre(kConfigRead));
  EXPECT_EQ(usbsim::PortConfigOf(bridge), ConfigWithMode(0x0000));

  usbsim::ClearEvents();
  // The failed read left the mode at 0x0000, so this Open gets as far as writing. Only the
  // "Setting mode" line is expected, since a failed write is not reported. The first controller is
  // still alive and keeps its own handle meanwhile.
  usbsim::InjectFault({usbsim::Step::kPortConfigWrite, LIBUSB_ERROR_PIPE});
  std::unique_ptr<ZarnFieldCtrlNCA> second(Open(0));
  EXPECT_NE(second, nullptr) << "whatever the write gives";
  EXPECT_THAT(Messages(), ElementsAre("Setting mode 0x0f44"));
}

TEST_F(ControllerTest, DestroyingReleasesAndClosesTheHandle) {
  AddBridge();
  ZarnFieldCtrlNCA* controller = Open(0);
  ASSERT_NE(controller, nullptr);
  // Copied out before the delete, because the controller cannot be asked for it afterwards; the
  // pointer then only serves to look up whether the handle is open.
  libusb_device_handle* handle = controller->GetFieldHandle();
  delete controller;
  EXPECT_FALSE(usbsim::IsOpen(handle));
  EXPECT_EQ(usbsim::GetCounters().releases, 1);
  EXPECT_EQ(usbsim::GetCounters().closes, 1);
}

TEST_F(ControllerTest, CheckPresenceAfterUnplugDropsTheDeviceForGood) {
  const int bridge = AddBridge();
  std::unique_ptr<ZarnFieldCtrlNCA> controller(Open(0));
  ASSERT_NE(controller, nullptr);
  libusb_device_handle* handle = controller->GetFieldHandle();
  usbsim::ClearEvents();

  // A successful check costs exactly one configuration read and prints nothing.
  EXPECT_TRUE(controller->CheckPresence());
  EXPECT_THAT(TransferTokens(), ElementsAre(kConfigRead));
  EXPECT_THAT(Messages(), IsEmpty());

  usbsim::Unplug(bridge);
  usbsim::ClearEvents();
  EXPECT_FALSE(controller->CheckPresence());
  EXPECT_THAT(Messages(), ElementsAre("Unable to get port config: -4"));
  EXPECT_EQ(controller->GetFieldHandle(), nullptr);
  EXPECT_FALSE(usbsim::IsOpen(handle));

  usbsim::ClearEvents();
  // Taken after the failed check, which has already given the handle up. Neither the repeated
  // check nor the destructor may change these counts; a higher one would mean a second release or
  // close of the same handle.
  const usbsim::Counters before = usbsim::GetCounters();
  EXPECT_FALSE(controller->CheckPresence());
  controller.reset();
  EXPECT_THAT(usbsim::Events(), IsEmpty());
  const usbsim::Counters after = usbsim::GetCounters();
  EXPECT_EQ(after.releases, before.releases) << "deleting it does no USB call";
  EXPECT_EQ(after.closes, before.closes);
}

TEST_F(ControllerTest, PortSwitchingAndTestOnlySayTheyAreNotImplemented) {
  AddBridge();
  std::unique_ptr<ZarnFieldCtrlNCA> controller(Open(0));
  usbsim::ClearEvents();
  EXPECT_EQ(controller->SetPortState(3, true), 0);
  controller->Test(true);
  EXPECT_THAT(Messages(), ElementsAre("SetPortState not implemented", "Test not implemented"));
  EXPECT_THAT(TransferTokens(), IsEmpty());
}

TEST_F(ControllerTest, CrystalFieldReportsSevenPortsPerOperation) {
  AddBridge();
  std::unique_ptr<ZarnFieldCtrlNCA> controller(Open(0));
  CrystalField field(controller.get());
  FieldBase& base = field;
  const std::vector<std::string> seven(7, "SetPortState not implemented");
  // Calls through pointers to FieldBase members still dispatch virtually, so the overrides in
  // CrystalField are what runs.
  for (auto operation :
       {&FieldBase::Disable, &FieldBase::Enable, &FieldBase::Auto, &FieldBase::Idle}) {
    usbsim::ClearEvents();
    (base.*operation)();
    EXPECT_EQ(Messages(), seven);
    EXPECT_THAT(TransferTokens(), IsEmpty());
  }
  usbsim::ClearEvents();
  // Unlike the four operations above, Shutdown leaves no event at all, not even the message.
  base.Shutdown();
  EXPECT_THAT(usbsim::Events(), IsEmpty());
}

TEST_F(ControllerTest, ZarnNetFieldDrivesTheStatesThroughTheController) {
  const int bridge = AddBridge();
  std::unique_ptr<ZarnFieldCtrlNCA> controller(Open(0));
  usbsim::ClearEvents();
  auto field = std::make_unique<ZarnNetField>(controller.get());
  FieldBase& base = *field;
  // Without this wait the worker's first tick could already find Enabled/Driver requested, and the
  // first Disabled message would never appear.
  ASSERT_TRUE(WaitForMessage("Entering Disabled state"));
  base.Enable();
  ASSERT_TRUE(WaitForMessage("Entering Enabled/Driver state"));
  // The worker prints the message before it sends the pattern, so the lines are polled rather than
  // read once. Latch 0x00 and modem value 0x03 give all GPIOs low with DTR and RTS high.
  EXPECT_TRUE(WaitFor([&] { return usbsim::LinesOf(bridge) == usbsim::Lines{0x00, true, true}; }));
  base.Auto();
  ASSERT_TRUE(WaitForMessage("Entering Enabled/Autonomous state"));
  base.Idle();
  ASSERT_TRUE(WaitForMessage("Entering Idle state"));
  base.Disable();
  // The events have not been cleared since the field was built, so the first Disabled message is
  // still there and the second one has to be awaited.
  ASSERT_TRUE(WaitForMessage("Entering Disabled state", 2));
  // Idle is reached through Enabled/Driver and left through Disabled/Auto; a
  // worker held up through those intermediate states may skip them.
  EXPECT_TRUE(InOrderMaySkip(Messages(), {{"Entering Disabled state"},
                                          {"Entering Enabled/Driver state"},
                                          {"Entering Enabled/Autonomous state"},
                                          {"Entering Enabled/Driver state", true},
                                          {"Entering Idle state"},
                                          {"Entering Disabled/Auto state", true},
                                          {"Entering Disabled state"}}));

  base.Shutdown();
  usbsim::ClearEvents();
  base.Enable();
  base.Idle();
  // Four ticks of 25 ms, time enough for a worker still running to enter a requested state and
  // print it.
  std::this_thread::sleep_for(100ms);
  EXPECT_THAT(usbsim::Events(), IsEmpty()) << "nothing acts after Shutdown";
  field.reset();  // stops again: returns at once
}

// Slow writes keep the worker inside a tick most of the time, so freeing the
// state driver before the worker has ended would be a use after free.
TEST_F(ControllerTest, DeletingAZarnNetFieldStopsItsWorkerFirst) {
  AddBridge();
  std::unique_ptr<ZarnFieldCtrlNCA> controller(Open(0));
  // An Idle tick usually sends SetAutoOn and SetAutoOff, one latch write each, so at 10 ms a
  // transfer the worker is writing for 20 ms of every 25 ms. A tick that changes the LEDs sends
  // three writes and overruns its period.
  usbsim::SetTransferDelay(10ms);
  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE(round);
    usbsim::ClearEvents();
    auto* field = new ZarnNetField(controller.get());
    ASSERT_TRUE(WaitForMessage("Entering Disabled state"));
    field->Idle();  // two writes in every tick
    ASSERT_TRUE(WaitForMessage("Entering Idle state"));
    // Waits of 20, 29, 38 and 47 ms fall at different points of the 25 ms tick, so the delete
    // meets the worker both writing and waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 9 * round));
    delete field;
    usbsim::ClearEvents();
    // In Idle a surviving worker would write at every tick, so 60 ms without events shows that it
    // has ended.
    std::this_thread::sleep_for(60ms);
    EXPECT_THAT(usbsim::Events(), IsEmpty());
  }
}

TEST_F(ControllerTest, ZarnNetFieldWithoutADeviceRunsWithoutWriting) {
  ZarnFieldCtrlNCA no_device(nullptr);
  // The cast gives both list elements the same type, without which the braced list could not be
  // deduced.
  for (ZarnFieldCtrlNCA* controller : {&no_device, static_cast<ZarnFieldCtrlNCA*>(nullptr)}) {
    usbsim::ClearEvents();
    ZarnNetField field(controller);
    ASSERT_TRUE(WaitForMessage("Entering Disabled state"));
    field.Idle();
    ASSERT_TRUE(WaitForMessage("Entering Idle state"));
    field.Shutdown();
    EXPECT_THAT(TransferTokens(), IsEmpty());
  }
  EXPECT_FALSE(no_device.CheckPresence());
}

// The worker keeps running after the controller drops its device, writing
// nothing more and never through the closed handle. Repeated with slow
// transfers so that closing often meets a write in flight.
TEST_F(ControllerTest, FailedCheckPresenceNeverLeavesAWorkerOnTheClosedHandle) {
  const int bridge = AddBridge();
  usbsim::SetTransferDelay(3ms);
  for (int round = 0; round < 8; round++) {
    SCOPED_TRACE(round);
    usbsim::ClearEvents();
    std::unique_ptr<ZarnFieldCtrlNCA> controller(Open(0));
    ASSERT_NE(controller, nullptr);
    ZarnNetField field(controller.get());
    field.Idle();
    ASSERT_TRUE(WaitForMessage("Entering Idle state"));
    // From 5 to 54 ms in steps of 7, so the close falls at a different offset within the 25 ms
    // tick in each round.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
    if (round % 2 == 0) {
      usbsim::Unplug(bridge);
    } else {
      // The bridge stops answering reads while writes still go through.
      usbsim::InjectFault({usbsim::Step::kPortConfigRead, LIBUSB_ERROR_TIMEOUT, bridge, 1});
    }
    EXPECT_FALSE(controller->CheckPresence());
    EXPECT_EQ(controller->GetFieldHandle(), nullptr);
    // Counted once CheckPresence has returned: closing waits for a write in flight, so that write
    // is already included.
    const size_t transfers_at_close = TransferTokens().size();
    // The message awaited next shows that the worker still ticks and changes state; the line
    // writes of those states are dropped by the closed link.
    field.Enable();
    ASSERT_TRUE(WaitForMessage("Entering Enabled/Driver state"));
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(TransferTokens().size(), transfers_at_close) << "no write after the close";
    field.Shutdown();
    // Read after Shutdown, when no worker is left that could still touch the closed handle.
    EXPECT_THAT(usbsim::Violations(), IsEmpty());
    // Only even rounds lose the bridge, so only they rebuild the bus. The new bridge must get the
    // same number because `bridge` is used by later rounds, and the transfer delay has to be set
    // again after Reset.
    if (round % 2 == 0) {
      usbsim::Reset();
      ASSERT_EQ(AddBridge(), bridge);
      usbsim::SetTransferDelay(3ms);
    }
  }
}

}  // namespace
}  // namespace fieldtest
