/* C view of the simulated bridge's control API (usbsim.h), for tests that
 * reach the library through a foreign-function interface, such as Python's
 * ctypes on the libusb-1.0.so.0 loaded beside the module. Device ids, steps
 * and results mean what they mean in usbsim.h; steps are numbered in the
 * order of usbsim::Step (0 = init ... 9 = modem write). Safe from any thread. */
#ifndef KESTRAN_TESTS_USBSIM_USBSIM_C_H_
#define KESTRAN_TESTS_USBSIM_USBSIM_C_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct usbsim_transfer {
  int device;
  uint8_t request_type;
  uint8_t request;
  uint16_t value;
  uint16_t index;
  uint16_t length;
  unsigned timeout_ms;
  int result;
  uint64_t thread;     /* compare with usbsim_current_thread() */
  int64_t time_micros; /* steady clock */
};

void usbsim_reset(void);
/* `config` holds 13 bytes; bit n of `latch` is GPIO_n. Returns the device id. */
int usbsim_add_bridge(const uint8_t* config, uint8_t latch, int dtr, int rts);
int usbsim_add_other_device(uint16_t vendor, uint16_t product);
void usbsim_unplug(int device);
/* device -1: any; times -1: every call. */
void usbsim_inject_fault(int step, int result, int device, int times);
void usbsim_set_transfer_delay_micros(int64_t micros);
void usbsim_lines(int device, uint8_t* latch, int* dtr, int* rts);
/* Copies the bridge's 13-byte port configuration into `out`. */
void usbsim_port_config(int device, uint8_t* out);
/* Transfers recorded since the last reset or clear, oldest first. */
size_t usbsim_transfer_count(void);
/* 0 and *out filled, or -1 when there is no transfer `i`. */
int usbsim_get_transfer(size_t i, struct usbsim_transfer* out);
void usbsim_clear_events(void);
uint64_t usbsim_current_thread(void);
size_t usbsim_violation_count(void);
/* Copies violation `i` (truncated to `size` - 1 bytes, terminated); returns
 * its full length, or -1 when there is no violation `i`. */
int usbsim_get_violation(size_t i, char* out, size_t size);
int usbsim_open_handles(void);
int usbsim_lists_outstanding(void);

#ifdef __cplusplus
}
#endif

#endif /* KESTRAN_TESTS_USBSIM_USBSIM_C_H_ */
