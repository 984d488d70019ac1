// libusb initialisation: once per process, retried after a failure, and no
// device list requested from an uninitialised library. Needs a process in
// which nothing has initialised libusb yet, hence an executable of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fielddrivers/crystal/linux/ZarnFieldCtrlLibUSB.h"
#include "tests/usbsim/sim_fixture.h"

namespace fieldtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class InitTest : public SimBusTest {};

TEST_F(InitTest, FailedInitIsAnUnreadableListAndIsRetriedUntilItWorks) {
  usbsim::AddBridge(ConfigWithMode(0x0F44));
  usbsim::InjectFault({usbsim::Step::kInit, LIBUSB_ERROR_NO_MEM, usbsim::kAnyDevice, 1});

  EXPECT_EQ(GetNumFields(), -1);
  EXPECT_THAT(Messages(),
              ElementsAre("Unable to init libusb", "Error reading USB device list: -11"));
  usbsim::ClearEvents();
  EXPECT_EQ(cp2103_open(0), nullptr);
  EXPECT_THAT(Messages(), ElementsAre("error reading USB device list: -11"));
  EXPECT_EQ(usbsim::GetCounters().lists_requested, 0);
  EXPECT_EQ(usbsim::GetCounters().init_calls, 1);

  usbsim::ClearEvents();
  EXPECT_EQ(GetNumFields(), 1);
  EXPECT_EQ(GetNumFields(), 1);
  ZarnFieldCtrlNCA* controller = Open(0);
  EXPECT_NE(controller, nullptr);
  delete controller;
  EXPECT_EQ(usbsim::GetCounters().init_calls, 2) << "initialised once after the retry";
  EXPECT_THAT(Messages(), ElementsAre("Config modes match"));
}

}  // namespace
}  // namespace fieldtest
