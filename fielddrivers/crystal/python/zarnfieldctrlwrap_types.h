// The six native types this module shows to Python, their type records and
// the casts between them. Records are looked up through Type() so that, when
// another SWIG 4 module registered a type first, its shared record is used.
//
// Threads: host threads holding the interpreter lock only.
#pragma once

#include "fielddrivers/crystal/python/zarnfieldctrlwrap_registry.h"

namespace zarnwrap {

// In the registry's order (sorted by mangled name).
enum class TypeId {
  kCrystalField,      // "_p_CrystalField", "CrystalField *"
  kFieldBase,         // "_p_FieldBase", "FieldBase *"; CrystalField and ZarnNetField stand for it
  kZarnFieldDev,      // "_p_ZARN_FIELD_DEV", "ZARN_FIELD_DEV *": the handle box
  kZarnFieldCtrlNCA,  // "_p_ZarnFieldCtrlNCA", "ZarnFieldCtrlNCA *"
  kZarnNetField,      // "_p_ZarnNetField", "ZarnNetField *"
  kChar,              // "_p_char", "char *"
};

// Registers the records in the interpreter's shared registry; once, at
// module initialisation. False with a Python exception set on failure.
[[nodiscard]] bool RegisterModuleTypes();

// The record in use for `id` (valid after RegisterModuleTypes).
TypeRecord* Type(TypeId id);

}  // namespace zarnwrap
