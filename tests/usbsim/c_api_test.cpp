// The C view reaches the same simulated bus as the C++ API and libusb calls.
#include <gtest/gtest.h>
#include <libusb.h>

#include "tests/usbsim/usbsim.h"
#include "tests/usbsim/usbsim_c.h"

namespace {

TEST(UsbsimCApi, DrivesAndReportsTheSameBus) {
  usbsim_reset();
  const uint8_t config[13] = {0x44, 0x0F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  usbsim_add_other_device(0x046D, 0xC52B);
  // Ids count up from 0 in the order of adding, so the bridge is 1. It can index the device list
  // below because both devices are plugged in.
  const int bridge = usbsim_add_bridge(config, 0x0F, 0, 1);
  ASSERT_EQ(libusb_init(nullptr), 0);

  libusb_device** list = nullptr;
  ASSERT_EQ(libusb_get_device_list(nullptr, &list), 2);
  EXPECT_EQ(usbsim_lists_outstanding(), 1);
  libusb_device_handle* handle = nullptr;
  ASSERT_EQ(libusb_open(list[bridge], &handle), 0);
  libusb_free_device_list(list, 1);
  ASSERT_EQ(libusb_claim_interface(handle, 0), 0);
  EXPECT_EQ(usbsim_open_handles(), 1);

  // The low byte of the index selects pins and the high byte gives their levels: mask 0x09 with
  // levels 0x06 clears bits 0 and 3, taking the latch from 0x0F to 0x06.
  EXPECT_EQ(libusb_control_transfer(handle, 0x40, 0xFF, 0x37E1, 0x0609, nullptr, 0, 5000), 0);
  // Hits one latch write on whichever device comes first.
  usbsim_inject_fault(8 /* latch write */, LIBUSB_ERROR_TIMEOUT, -1, 1);
  EXPECT_EQ(libusb_control_transfer(handle, 0x40, 0xFF, 0x37E1, 0x0F0F, nullptr, 0, 5000),
            LIBUSB_ERROR_TIMEOUT);
  uint8_t latch;
  int dtr, rts;
  usbsim_lines(bridge, &latch, &dtr, &rts);
  // Still 0x06: the faulted write, which would have given 0x0F, never reached the latch.
  EXPECT_EQ(latch, 0x06);
  EXPECT_EQ(dtr, 0);
  EXPECT_EQ(rts, 1);
  uint8_t read_back[13];
  usbsim_port_config(bridge, read_back);
  EXPECT_EQ(read_back[12], 11);

  ASSERT_EQ(usbsim_transfer_count(), 2u);
  usbsim_transfer transfer;
  ASSERT_EQ(usbsim_get_transfer(1, &transfer), 0);
  EXPECT_EQ(transfer.index, 0x0F0F);
  EXPECT_EQ(transfer.result, LIBUSB_ERROR_TIMEOUT);
  EXPECT_EQ(transfer.thread, usbsim_current_thread());
  EXPECT_EQ(usbsim_get_transfer(2, &transfer), -1);

  libusb_close(handle);
  // A closed handle is refused before an event is recorded, so this shows up only as a violation.
  EXPECT_EQ(libusb_control_transfer(handle, 0x40, 0xFF, 0x37E1, 0x0609, nullptr, 0, 5000),
            LIBUSB_ERROR_NO_DEVICE);
  ASSERT_EQ(usbsim_violation_count(), 1u);
  // Room for 15 characters and the terminator, to check that a longer text is cut.
  char text[16];
  EXPECT_GT(usbsim_get_violation(0, text, sizeof text), 15);
  EXPECT_STREQ(text, "libusb_control_");
  usbsim_reset();
  EXPECT_EQ(usbsim_violation_count(), 0u);
}

}  // namespace
