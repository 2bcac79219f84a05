# What `cmake --install` puts under the prefix, the CMake package and the pkg-config file
# for hosts, and the Debian packages made from the same files (`cpack -G DEB`), one per
# install component:
#   runtime      libfeeledger-platform2  the versioned platform library and the component
#   development  libfeeledger-dev        headers, the unversioned link, CMake and pkg-config files
#   programs     feeledger               the demo host and the registration tool
#
#   bin/feeledger, bin/feeledger-register      the demo host and the registration tool
#   <libdir>/libfeeledger_platform.so.2        the platform library hosts link
#   <libdir>/feeledger/libfeeledger.so          the component, loaded by its path
#   include/feeledger/                          the headers a host compiles against (com.h for C)
#   <libdir>/cmake/Feeledger/, <libdir>/pkgconfig/feeledger-platform.pc
include(CMakePackageConfigHelpers)

# The programs find the platform library, and the component the platform library, from
# their own places, so that any prefix works, not only a system folder.
file(RELATIVE_PATH libdir_from_bindir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(programs feeledger_register)
if(TARGET feeledger_host)
  list(APPEND programs feeledger_host)
endif()
set_target_properties(${programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${libdir_from_bindir}")
set_target_properties(feeledger PROPERTIES INSTALL_RPATH "$ORIGIN/..")

install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(TARGETS feeledger_platform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
        NAMELINK_COMPONENT development)
install(TARGETS feeledger LIBRARY DESTINATION ${FEELEDGER_COMPONENT_INSTALL_DIR} COMPONENT runtime)

# The headers a host needs: creating objects and their error info, the class registry,
# ado's connection, and the component's identifiers and interface. Each includes only
# headers of this list (tests that by compiling each alone against the installation).
set(header_dir ${CMAKE_INSTALL_INCLUDEDIR}/feeledger)
set(platform_dir ${PROJECT_SOURCE_DIR}/src/platform)
install(FILES
  ${platform_dir}/com/bstr.h ${platform_dir}/com/client.h ${platform_dir}/com/comptr.h
  ${platform_dir}/com/dispatch.h ${platform_dir}/com/errorinfo.h ${platform_dir}/com/guid.h
  ${platform_dir}/com/object.h ${platform_dir}/com/registry.h
  ${platform_dir}/com/unknown.h ${platform_dir}/com/variant.h
  DESTINATION ${header_dir}/com COMPONENT development)
install(FILES ${platform_dir}/ado/column.h ${platform_dir}/ado/connection.h ${platform_dir}/ado/connectionobject.h
        ${platform_dir}/ado/error.h
        ${platform_dir}/ado/query.h ${platform_dir}/ado/target.h
        DESTINATION ${header_dir}/ado COMPONENT development)
install(FILES ${platform_dir}/include/feeledger/com.h ${platform_dir}/include/feeledger/clsdll.h
        ${platform_dir}/include/feeledger/winstyle.h
        ${PROJECT_BINARY_DIR}/src/guids/feeledger_guids.h
        ${PROJECT_SOURCE_DIR}/src/module/clsdll_interface.h
        DESTINATION ${header_dir} COMPONENT development)

# find_package(Feeledger): Feeledger::platform and Feeledger_COMPONENT_LIBRARY, with
# every path relative to the package's own folder.
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Feeledger)
set(FEELEDGER_PLATFORM_LIBRARY ${CMAKE_INSTALL_LIBDIR}/libfeeledger_platform.so.${FEELEDGER_PLATFORM_VERSION}.0)
set(FEELEDGER_INCLUDE_DIR ${header_dir})
set(FEELEDGER_INCLUDE_ROOT ${CMAKE_INSTALL_INCLUDEDIR})
set(FEELEDGER_COMPONENT_LIBRARY ${FEELEDGER_COMPONENT_INSTALL_DIR}/libfeeledger.so)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/FeeledgerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/FeeledgerConfig.cmake INSTALL_DESTINATION ${package_dir}
  PATH_VARS FEELEDGER_PLATFORM_LIBRARY FEELEDGER_INCLUDE_DIR FEELEDGER_INCLUDE_ROOT FEELEDGER_COMPONENT_LIBRARY)
# The package is the platform library's: its version, compatible within one SONAME.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/FeeledgerConfigVersion.cmake
  VERSION ${FEELEDGER_PLATFORM_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/FeeledgerConfig.cmake
              ${PROJECT_BINARY_DIR}/package/FeeledgerConfigVersion.cmake
        DESTINATION ${package_dir} COMPONENT development)

# pkg-config: the prefix is found from the .pc file's own folder.
file(RELATIVE_PATH FEELEDGER_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" FEELEDGER_PC_PREFIX "${FEELEDGER_PC_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/feeledger-platform.pc.in ${PROJECT_BINARY_DIR}/package/feeledger-platform.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/feeledger-platform.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

# The Debian packages: the installed files under /usr, split as Debian splits a library.
# The shared libraries' dependencies are computed; the Qt SQL drivers, Qt's translations
# and a CJK font are loaded at run time, so the runtime names them. The development
# package and the programs depend on exactly this version of the runtime.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME feeledger)
set(CPACK_PACKAGE_CONTACT "Feeledger developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Fee item list component")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development programs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# One version for the packages, the SONAME, the CMake package and pkg-config: the
# platform library's (the component keeps its own in its version record).
set(CPACK_PACKAGE_VERSION ${FEELEDGER_PLATFORM_VERSION})
set(runtime_package libfeeledger-platform${FEELEDGER_PLATFORM_VERSION_MAJOR})
set(exact_runtime "${runtime_package} (= ${CPACK_PACKAGE_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file, so that dpkg-shlibdeps gives a host linked against the library a
# dependency on this package, at this version or later (CMake reads only the global
# setting, for every package; only the runtime has a library with a SONAME).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Fee item list component: the platform library and the component")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, libqt6sql6-psql, libqt6sql6-odbc, qt6-translations-l10n, fonts-wqy-microhei")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libfeeledger-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Fee item list component: headers, CMake and pkg-config files for hosts")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${exact_runtime}, qt6-base-dev")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME feeledger)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "Fee item list component: the demo host and the registration tool")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "${exact_runtime}")
# The programs link the platform library of the runtime package: dpkg-shlibdeps, run in
# each package's staging folder, finds it in the runtime's, beside it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../runtime/usr/${CMAKE_INSTALL_LIBDIR})
include(CPack)
