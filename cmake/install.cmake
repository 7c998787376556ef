# The pkg-config file, the documentation with the example host, and the
# Debian package. The plug-in, the headers and the simulator install
# themselves from their own folders.

# libautowan.pc names no library to link: a host loads the plug-in with
# dlopen from ${plugindir}. It is written at install time, so that it names
# the prefix the tree is installed under (cmake --install --prefix, CPack).
if(IS_ABSOLUTE "${AUTOWAN_PLUGIN_DIR}")
  set(AUTOWAN_PC_PLUGIN_DIR "${AUTOWAN_PLUGIN_DIR}")
else()
  set(AUTOWAN_PC_PLUGIN_DIR "\${prefix}/${AUTOWAN_PLUGIN_DIR}")
endif()
set(AUTOWAN_PC_FILE ${PROJECT_BINARY_DIR}/pkgconfig/libautowan.pc)
install(CODE "
  set(AUTOWAN_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(AUTOWAN_PC_PLUGIN_DIR [==[${AUTOWAN_PC_PLUGIN_DIR}]==])
  set(CMAKE_INSTALL_INCLUDEDIR [==[${CMAKE_INSTALL_INCLUDEDIR}]==])
  set(PROJECT_VERSION [==[${PROJECT_VERSION}]==])
  configure_file([==[${PROJECT_SOURCE_DIR}/cmake/libautowan.pc.in]==] [==[${AUTOWAN_PC_FILE}]==] @ONLY)
" COMPONENT headers)
install(FILES ${AUTOWAN_PC_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT headers)

# share/doc/libautowan: the licence, the README, the integrator's guide and
# the example hosts (Ethernet, DSL, and the platform code they share) with
# the script that runs them in a private root.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/docs/integration.md ${PROJECT_SOURCE_DIR}/docs/building.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
install(FILES ${PROJECT_SOURCE_DIR}/examples/example_host.c ${PROJECT_SOURCE_DIR}/examples/dsl_host.c
              ${PROJECT_SOURCE_DIR}/examples/example_platform.c ${PROJECT_SOURCE_DIR}/examples/example_platform.h
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT doc)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/dry_run.sh
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT doc)

# cpack -G DEB: one package with the plug-in, the headers, the pkg-config
# file and, when it is built, the simulator.
set(CPACK_PACKAGE_NAME libautowan)
set(CPACK_PACKAGE_VENDOR "libautowan developers")
set(CPACK_PACKAGE_CONTACT "libautowan developers <libautowan@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "WAN auto-detection plug-in of the gateway's host daemon, with its simulator")
set(CPACK_PACKAGE_DESCRIPTION
    "The plug-in (loaded with dlopen by the host daemon), its public C headers and pkg-config file, the integrator's guide with an example host, and gwsim, the gateway simulator that plays scenarios against it. ISC licence (/usr/share/doc/libautowan/LICENSE).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
# The install script writes the pkg-config file for this prefix; gwsim finds
# its parts relative to itself.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Control files 0644 and scripts 0755, whatever the umask (the data part's
# modes come from the install rules: see CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
if(TARGET gwsim)
  # The stand-in libraries travel inside the package; the rest is Debian's.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libyaml-0-2")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()
if(AUTOWAN_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${AUTOWAN_DEB_ARCHITECTURE})
endif()
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
