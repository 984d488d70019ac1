// The controllers made through this module (by Open or new_ZarnFieldCtrlNCA)
// and not deleted yet. A device handle is open exactly while one of them
// holds it, which lets new_ZarnFieldCtrlNCA refuse a handle that another
// controller would also close, or that is closed already, and lets
// delete_ZarnFieldCtrlNCA skip a controller deleted before.
//
// Threads: host threads holding the interpreter lock, which guards the ledger.
#pragma once

#include <libusb.h>

class ZarnFieldCtrlNCA;

namespace zarnwrap {

void NoteController(ZarnFieldCtrlNCA* controller);

// Removes `controller`; false when it is not (or no longer) in the ledger.
[[nodiscard]] bool ForgetController(ZarnFieldCtrlNCA* controller);

// Whether a controller in the ledger currently holds `handle`.
bool HandleHeld(libusb_device_handle* handle);

}  // namespace zarnwrap
