# Installation and the Debian package. `cmake --install` lays out:
#   bin/kestrand                         component server (assets embedded)
#   share/man/man1/kestrand.1.gz         component server
#   lib/systemd/system/kestrand.service  component server
#   share/doc/kestrand/                  component server (copyright, changelog)
#   share/kestrand/prometheus/kestrand.rules.yml
#                                        component server (alerting rules)
#   share/kestrand/macos/                component macos  (launchd agent template)
#   lib/kestrand/python/                 component module (_zarnfieldctrl.so and
#                                        zarnfieldctrl.py, when the module is built)
# `cpack -G DEB` in the build folder packages the server component alone,
# under /usr. The version is the project's VERSION.

set(kestran_packaging_dir "${PROJECT_SOURCE_DIR}/packaging")
set(kestran_packaging_out "${PROJECT_BINARY_DIR}/packaging")
set(KESTRAN_PACKAGE_MAINTAINER "Kestran maintainers <maintainers@users.noreply.c-seed-4c987f8b.example>")
# Debian wants manual pages and changelogs compressed reproducibly (no name,
# no time stamp in the gzip header).
set(kestran_gzip_flags -9nf)
set(kestran_launchd_label org.kestran.kestrand)
# The package's revision of the project's VERSION: 1.0.0-1. A package with a
# revision is not a native one, whose changelog Debian names changelog.Debian.
set(KESTRAN_DEBIAN_REVISION 1)

find_program(KESTRAN_GZIP gzip REQUIRED)

# Compresses ${source} into ${kestran_packaging_out}/${name}.gz; the caller
# adds the output to a target.
function(kestran_gzip_file source name)
  set(copy "${kestran_packaging_out}/${name}")
  add_custom_command(
    OUTPUT "${copy}.gz"
    COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${copy}"
    COMMAND "${KESTRAN_GZIP}" ${kestran_gzip_flags} "${copy}"
    DEPENDS "${source}"
    COMMENT "Compressing ${name}"
    VERBATIM)
endfunction()

configure_file("${kestran_packaging_dir}/changelog.Debian.in"
  "${kestran_packaging_out}/changelog.Debian.txt" @ONLY)
kestran_gzip_file("${kestran_packaging_dir}/kestrand.1" kestrand.1)
kestran_gzip_file("${kestran_packaging_out}/changelog.Debian.txt" changelog.Debian)
add_custom_target(kestrand_docs ALL
  DEPENDS "${kestran_packaging_out}/kestrand.1.gz" "${kestran_packaging_out}/changelog.Debian.gz")
# The run command builds the kestrand target alone; building it makes what
# the server component installs beside it, so `cmake --install` works after it.
add_dependencies(kestrand kestrand_docs)

# --- component server ------------------------------------------------------
install(TARGETS kestrand RUNTIME DESTINATION bin COMPONENT server)
install(FILES "${kestran_packaging_out}/kestrand.1.gz"
  DESTINATION share/man/man1 COMPONENT server)
install(FILES "${kestran_packaging_dir}/kestrand.service"
  DESTINATION lib/systemd/system COMPONENT server)
install(FILES "${kestran_packaging_dir}/copyright" "${kestran_packaging_out}/changelog.Debian.gz"
  DESTINATION share/doc/kestrand COMPONENT server)
install(FILES "${kestran_packaging_dir}/prometheus/kestrand.rules.yml"
  DESTINATION share/kestrand/prometheus COMPONENT server)

# --- component macos: the launchd agent, made for the installed binary ----
# The binary's path is only known at install time (--prefix), so the
# template is filled in then; @HOME@ stays for the user's own step.
install(CODE "
  set(KESTRAND_BINARY \"\${CMAKE_INSTALL_PREFIX}/bin/kestrand\")
  set(HOME \"@HOME@\")
  configure_file(\"${kestran_packaging_dir}/macos/${kestran_launchd_label}.plist.in\"
    \"${kestran_packaging_out}/macos/${kestran_launchd_label}.plist.in\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/kestrand/macos\" TYPE FILE
    FILES \"${kestran_packaging_out}/macos/${kestran_launchd_label}.plist.in\")
  " COMPONENT macos)

# --- component module: the Python 2.7 extension and its proxy module -------
if(TARGET zarnfieldctrlwrap)
  # The target's run path ($ORIGIN) is already its installed one.
  # OPTIONAL: a build of the kestrand target alone (the run command) has not
  # built the module, and installs the rest without it.
  install(TARGETS zarnfieldctrlwrap LIBRARY DESTINATION lib/kestrand/python COMPONENT module
    OPTIONAL)
  # The proxy module goes with the extension, or not at all.
  install(CODE "
    if(EXISTS \"$<TARGET_FILE:zarnfieldctrlwrap>\")
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/kestrand/python\" TYPE FILE
        FILES \"${PROJECT_SOURCE_DIR}/fielddrivers/crystal/python/zarnfieldctrl.py\")
    endif()
    " COMPONENT module)
endif()

# --- checks ----------------------------------------------------------------
if(BUILD_TESTING)
add_test(NAME kestrand_version_option
  COMMAND "${CMAKE_COMMAND}" -DKESTRAND=$<TARGET_FILE:kestrand> -DVERSION=${PROJECT_VERSION}
    -P "${kestran_packaging_dir}/check_version.cmake")
find_program(KESTRAN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(KESTRAN_PYTHON3)
  add_test(NAME kestrand_launchd_plist
    COMMAND "${KESTRAN_PYTHON3}" "${kestran_packaging_dir}/macos/plist_test.py"
      "${CMAKE_COMMAND}" "${PROJECT_BINARY_DIR}" "${kestran_launchd_label}")
endif()
endif()

# --- the Debian package ----------------------------------------------------
set(CPACK_PACKAGE_NAME kestrand)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Kestran")
set(CPACK_PACKAGE_CONTACT "${KESTRAN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tournament log and field communication server")
# Lines of at most 80 characters, as Debian wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "kestrand collects application log messages (GELF over UDP) into SQLite,"
  "records the datagrams that field controllers send during a match in a"
  "second SQLite database, and serves a web interface with the field list,"
  "the live status of each field, the match pages, a CSV export of a match"
  "and a log viewer.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KESTRAN_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTRAN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
