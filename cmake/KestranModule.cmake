# Decides what of the field hardware module is built.
#
# The native core (fielddrivers/crystal/linux) needs libusb-1.0's headers
# only for its binding and tests; it is built wherever pkg-config finds
# libusb-1.0 (KESTRAN_LIBUSB_FOUND). The Python 2.7 binding follows
# KESTRAN_MODULE:
#   AUTO  when libusb and a Python 2.7 (cmake/KestranPython27.cmake) are
#         found; otherwise one status line says why it is left out
#   ON    required: configuring fails without them
#   OFF   never
# Defines KESTRAN_BUILD_MODULE. kestrand needs neither.

find_package(PkgConfig QUIET)
set(KESTRAN_LIBUSB_FOUND FALSE)
if(PkgConfig_FOUND)
  # PkgConfig::LIBUSB is the real library, for the extension's link (GLOBAL
  # so that the binding's folder sees it).
  pkg_check_modules(LIBUSB QUIET IMPORTED_TARGET GLOBAL libusb-1.0)
  set(KESTRAN_LIBUSB_FOUND ${LIBUSB_FOUND})
endif()

set(KESTRAN_BUILD_MODULE FALSE)
if(KESTRAN_MODULE STREQUAL "OFF")
  message(STATUS "KESTRAN_MODULE is OFF: building kestrand without the _zarnfieldctrl module")
  return()
endif()
if(NOT KESTRAN_LIBUSB_FOUND)
  set(kestran_module_missing "libusb-1.0 not found (pkg-config libusb-1.0)")
  if(KESTRAN_MODULE STREQUAL "ON")
    message(FATAL_ERROR "${kestran_module_missing}: the _zarnfieldctrl module needs it. "
      "Install libusb-1.0-0-dev, or configure with -DKESTRAN_MODULE=OFF.")
  endif()
  message(STATUS "${kestran_module_missing}: building kestrand without the _zarnfieldctrl module")
  return()
endif()

set(KESTRAN_PYTHON27_REQUIRED OFF)
if(KESTRAN_MODULE STREQUAL "ON")
  set(KESTRAN_PYTHON27_REQUIRED ON)
endif()
include(cmake/KestranPython27.cmake)
if(KESTRAN_PYTHON27_FOUND)
  set(KESTRAN_BUILD_MODULE TRUE)
endif()
