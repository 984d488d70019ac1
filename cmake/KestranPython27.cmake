# Finds the Python 2.7 host of the _zarnfieldctrl module. Debian 12 has no
# Python 2, so it comes from pyenv: `pyenv prefix 2.7.18` when pyenv runs,
# else the newest ${PYENV_ROOT:-$HOME/.pyenv}/versions/2.7* folder. CI runs
# with a plain environment, so pyenv's shims on PATH are not relied upon.
# -DKESTRAN_PYTHON27_PREFIX=<folder> overrides the search. When none is
# found, configuring fails if KESTRAN_PYTHON27_REQUIRED is ON; otherwise one
# status line says so and KESTRAN_PYTHON27_FOUND is FALSE.
#
# Defines:
#   KESTRAN_PYTHON27_FOUND        whether one was found
#   KESTRAN_PYTHON27_PREFIX       the installation folder
#   KESTRAN_PYTHON27_EXECUTABLE   its interpreter (bin/python2.7)
#   KESTRAN_PYTHON27_VERSION      e.g. 2.7.18
#   kestran::python27             imported target: headers + libpython2.7.so

set(kestran_python27_wanted 2.7.18)

# Sets ${out} to TRUE when ${prefix} holds headers, the shared runtime and the
# interpreter of a Python 2.7.
function(kestran_python27_usable prefix out)
  if(EXISTS "${prefix}/include/python2.7/Python.h"
     AND EXISTS "${prefix}/lib/libpython2.7.so"
     AND EXISTS "${prefix}/bin/python2.7")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

if(NOT KESTRAN_PYTHON27_PREFIX)
  set(kestran_pyenv_root "$ENV{PYENV_ROOT}")
  if(NOT kestran_pyenv_root)
    set(kestran_pyenv_root "$ENV{HOME}/.pyenv")
  endif()
  set(candidates)

  find_program(KESTRAN_PYENV pyenv HINTS "${kestran_pyenv_root}/bin")
  if(KESTRAN_PYENV)
    execute_process(
      COMMAND "${KESTRAN_PYENV}" prefix ${kestran_python27_wanted}
      OUTPUT_VARIABLE pyenv_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET RESULT_VARIABLE pyenv_result)
    if(pyenv_result EQUAL 0 AND pyenv_prefix)
      list(APPEND candidates "${pyenv_prefix}")
    endif()
  endif()

  file(GLOB versions LIST_DIRECTORIES true "${kestran_pyenv_root}/versions/2.7*")
  list(SORT versions COMPARE NATURAL ORDER DESCENDING)
  list(APPEND candidates ${versions})

  foreach(candidate IN LISTS candidates)
    kestran_python27_usable("${candidate}" usable)
    if(usable)
      set(KESTRAN_PYTHON27_PREFIX "${candidate}" CACHE PATH "Python 2.7 installation folder")
      break()
    endif()
  endforeach()
endif()

if(KESTRAN_PYTHON27_PREFIX)
  kestran_python27_usable("${KESTRAN_PYTHON27_PREFIX}" usable)
endif()
set(KESTRAN_PYTHON27_FOUND FALSE)
if(NOT KESTRAN_PYTHON27_PREFIX OR NOT usable)
  set(kestran_python27_looked
    "`pyenv prefix ${kestran_python27_wanted}` and ${kestran_pyenv_root}/versions/2.7* "
    "(PYENV_ROOT, default ~/.pyenv)")
  if(KESTRAN_PYTHON27_REQUIRED)
    message(FATAL_ERROR
      "Python 2.7 not found: the _zarnfieldctrl module needs Python ${kestran_python27_wanted} "
      "with include/python2.7/Python.h, lib/libpython2.7.so and bin/python2.7. Looked at "
      ${kestran_python27_looked} ". Install it with `pyenv install ${kestran_python27_wanted}` "
      "(configured with --enable-shared) or pass -DKESTRAN_PYTHON27_PREFIX=<folder>.")
  endif()
  message(STATUS "Python 2.7 not found: building kestrand without the _zarnfieldctrl module; "
    "to build it too, install Python ${kestran_python27_wanted} with `pyenv install "
    "${kestran_python27_wanted}` (configured with --enable-shared) or pass "
    "-DKESTRAN_PYTHON27_PREFIX=<folder> (looked at " ${kestran_python27_looked} ")")
  unset(KESTRAN_PYTHON27_PREFIX CACHE)
  return()
endif()
set(KESTRAN_PYTHON27_FOUND TRUE)

file(STRINGS "${KESTRAN_PYTHON27_PREFIX}/include/python2.7/patchlevel.h" version_line
  REGEX "^#define[ \t]+PY_VERSION[ \t]+\"[^\"]*\"")
string(REGEX REPLACE ".*\"([^\"]*)\".*" "\\1" KESTRAN_PYTHON27_VERSION "${version_line}")
if(NOT KESTRAN_PYTHON27_VERSION MATCHES "^2\\.7\\.")
  message(FATAL_ERROR
    "${KESTRAN_PYTHON27_PREFIX} holds Python '${KESTRAN_PYTHON27_VERSION}', not 2.7: "
    "pass -DKESTRAN_PYTHON27_PREFIX=<a Python 2.7 folder>.")
endif()
if(NOT KESTRAN_PYTHON27_VERSION VERSION_EQUAL kestran_python27_wanted)
  message(WARNING "Using Python ${KESTRAN_PYTHON27_VERSION} from ${KESTRAN_PYTHON27_PREFIX}; "
    "the module is made for ${kestran_python27_wanted}.")
endif()

set(KESTRAN_PYTHON27_EXECUTABLE "${KESTRAN_PYTHON27_PREFIX}/bin/python2.7")
message(STATUS "Python ${KESTRAN_PYTHON27_VERSION}: ${KESTRAN_PYTHON27_PREFIX}")

if(NOT TARGET kestran::python27)
  add_library(kestran::python27 SHARED IMPORTED)
  set_target_properties(kestran::python27 PROPERTIES
    IMPORTED_LOCATION "${KESTRAN_PYTHON27_PREFIX}/lib/libpython2.7.so"
    IMPORTED_NO_SONAME FALSE)
  # SYSTEM: the 2.7 headers use `register`, which C++17 removed.
  target_include_directories(kestran::python27 SYSTEM INTERFACE
    "${KESTRAN_PYTHON27_PREFIX}/include/python2.7")
endif()
