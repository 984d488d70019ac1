// The ledger of live controllers.
#include "fielddrivers/crystal/zarnfieldctrlwrap_ledger.h"

#include <unordered_set>

#include "fielddrivers/crystal/linux/ZarnFieldCtrlLibUSB.h"

namespace zarnwrap {
namespace {

// Tracks live controllers as raw pointers in one process-wide set, which the functions below add
// to, erase from and scan.
std::unordered_set<ZarnFieldCtrlNCA*>& LiveControllers() {
  static auto* live = new std::unordered_set<ZarnFieldCtrlNCA*>();  // never destroyed
  return *live;
}

}  // namespace

void NoteController(ZarnFieldCtrlNCA* controller) { LiveControllers().insert(controller); }

bool ForgetController(ZarnFieldCtrlNCA* controller) {
  return LiveControllers().erase(controller) == 1;
}

bool HandleHeld(libusb_device_handle* handle) {
  // Each entry is dereferenced here, so a controller has to be forgotten before its memory is
  // freed.
  for (ZarnFieldCtrlNCA* controller : LiveControllers()) {
    if (controller->GetFieldHandle() == handle) return true;
  }
  return false;
}

}  // namespace zarnwrap
