// The native objects made through this module (controllers from Open and
// new_ZarnFieldCtrlNCA, fields from their constructors) that have not been
// deleted yet, by address and class.
//
// The delete functions delete only objects found here, so deleting one object
// twice (through two pointer objects, say a field's own and a FieldBase one)
// deletes it once. And since a device handle is open exactly while a
// controller found here holds it, new_ZarnFieldCtrlNCA can tell a handle that
// another controller holds (the new one shares it), or that is closed already.
//
// Threads: host threads holding the interpreter lock, which guards the ledger.
#pragma once

#include <libusb.h>

#include "fielddrivers/crystal/python/zarnfieldctrlwrap_types.h"

class FieldBase;
class ZarnFieldCtrlNCA;

namespace zarnwrap {

// Notes a new object. False with a MemoryError set when memory runs out.
[[nodiscard]] bool NoteObject(void* object, TypeId type);

// Removes the object; false when it is not in the ledger as a `type`.
[[nodiscard]] bool ForgetObject(void* object, TypeId type);

// A field in the ledger, found by the address of its FieldBase part.
struct LiveField {
  void* object;  // the CrystalField or ZarnNetField itself
  TypeId type;   // kCrystalField or kZarnNetField
};

// Removes and returns the field whose FieldBase part is at `base`, found
// without touching the object (which may be gone); false when none is live.
[[nodiscard]] bool ForgetFieldByBase(const FieldBase* base, LiveField* out);

// A controller in the ledger that currently holds `handle`, or null.
ZarnFieldCtrlNCA* HandleHolder(libusb_device_handle* handle);

}  // namespace zarnwrap
