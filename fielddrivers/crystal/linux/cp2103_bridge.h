// USB access to the CP2103 field controller: libusb set-up, counting and
// opening bridges, the port-configuration read and write, and the two line
// writes (GPIO latch, modem control) every output pattern is built from.
// This is the module's only contact with USB. Failures are results, with one
// line on stderr where noted; libusb results are printed as signed decimals.
//
// Threads: init, GetNumFields, cp2103_open and the port-configuration
// requests run on the host thread (the interpreter lock keeps them from
// overlapping, so s_usb_inited needs no lock). The line writes run on state
// driver workers, possibly while the host reads the port configuration on the
// same handle; libusb allows concurrent synchronous transfers on one handle.
#pragma once

#include <libusb.h>

#include <cstddef>
#include <cstdint>

// The bridge's port configuration block exactly as the requests carry it:
// bytes 0-1 the mode word (little-endian), bytes 2-12 the rest, which the
// module never interprets and writes back unchanged.
struct CP2103_PORT_CONFIG {
  static constexpr size_t kSize = 13;
  uint8_t bytes[kSize];

  uint16_t Mode() const;
  void SetMode(uint16_t mode);
};

// Initialises libusb's default context once. On failure prints
// "Unable to init libusb" and leaves the module uninitialised, so the next
// call tries again.
void init();

// Number of attached field controllers (VID 0x10C4, PID 0xEA60), or -1 when
// the device list cannot be read (also when libusb could not be initialised).
int GetNumFields();

// Opens the index-th field controller in libusb's list order, detaches any
// kernel driver, selects configuration 1 and claims interface 0. Returns the
// handle, owned by the caller, or null (with a message for USB failures,
// silently when there is no controller at that index).
libusb_device_handle* cp2103_open(int index);

// Reads the port configuration. 0 on success; -1 otherwise, after printing
// "Unable to get port config: %d" (the block's content is then unusable).
int cp2103_get_port_config(libusb_device_handle* handle, CP2103_PORT_CONFIG* config);

// Writes the port configuration. 0 when all 13 bytes were taken, else -1.
int cp2103_set_port_config(libusb_device_handle* handle, const CP2103_PORT_CONFIG* config);

// Sets the GPIO pins selected by `mask` (bit n = GPIO_n) to the levels in
// `latch`. Returns the libusb result; failures are not reported.
int cp2103_writelatch(libusb_device_handle* handle, uint16_t mask, uint16_t latch);

// Sets the modem lines selected by `mask` (bit 0 = DTR, bit 1 = RTS) to
// `state`. Returns the libusb result; failures are not reported.
int cp2103_writectrl(libusb_device_handle* handle, uint16_t mask, uint16_t state);
