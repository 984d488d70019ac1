// The ledger of live native objects.
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_ledger.h"

#include <new>
#include <unordered_map>

#include "fielddrivers/crystal/linux/ZarnFieldCtrlLibUSB.h"
#include "fielddrivers/crystal/python/zarnfieldctrlwrap_python.h"

namespace zarnwrap {
namespace {

std::unordered_map<void*, TypeId>& LiveObjects() {
  // Allocated on first use and left in place, so the map can still be used by calls that come
  // during process exit.
  static auto* live = new std::unordered_map<void*, TypeId>();  // never destroyed
  return *live;
}

}  // namespace

bool NoteObject(void* object, TypeId type) {
  try {
    // An address already present gets its type overwritten, so memory reused for a new object
    // takes the new class.
    LiveObjects()[object] = type;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return false;
  }
  return true;
}

bool ForgetObject(void* object, TypeId type) {
  auto found = LiveObjects().find(object);
  // An address noted as kCrystalField but asked for as kZarnNetField stays in the ledger, and the
  // caller must not delete it.
  if (found == LiveObjects().end() || found->second != type) return false;
  LiveObjects().erase(found);
  return true;
}

bool ForgetFieldByBase(const FieldBase* base, LiveField* out) {
  for (const auto& [object, type] : LiveObjects()) {
    const FieldBase* part = nullptr;
    // The void pointer must go back to its exact class before the conversion to FieldBase, which
    // may shift the address.
    if (type == TypeId::kCrystalField) part = static_cast<CrystalField*>(object);
    if (type == TypeId::kZarnNetField) part = static_cast<ZarnNetField*>(object);
    if (part != nullptr && part == base) {
      *out = LiveField{object, type};
      // Erasing ends the entry that object and type refer to, so out is filled first and the loop
      // is left at once.
      LiveObjects().erase(object);
      return true;
    }
  }
  return false;
}

// Handles are read at call time, not stored; when several controllers share one, whichever the map
// yields first is returned.
ZarnFieldCtrlNCA* HandleHolder(libusb_device_handle* handle) {
  for (const auto& [object, type] : LiveObjects()) {
    auto* controller = static_cast<ZarnFieldCtrlNCA*>(object);
    // The type test must come first, as the entry may be a field.
    if (type == TypeId::kZarnFieldCtrlNCA && controller->GetFieldHandle() == handle) {
      return controller;
    }
  }
  return nullptr;
}

}  // namespace zarnwrap
