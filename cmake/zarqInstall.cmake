# zarqInstall.cmake - what `cmake --install` puts under the prefix, in install
# components: headers (what a plug-in includes), framework, loader (the plug-in
# loader of every engine's host, with its headers; runtime beside the engine),
# engine (the reference engine with the host-side headers), tools (programs,
# the flamer, its settings, man pages) and docs. Nothing installed names a path of the
# build or source tree: the package files find their prefix from where they lie.
include(CMakePackageConfigHelpers)

set(ZARQ_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/zarq)
set(ZARQ_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/zarq)
set(ZARQ_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zarq)
set(ZARQ_PKGCONFIG_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${ZARQ_PUBLIC_HEADERS} ${ZARQ_BUILD_INCLUDEDIR}/zarq/zarQVersion.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zarq COMPONENT headers)
install(FILES ${ZARQ_HOST_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zarq/host COMPONENT engine)
install(FILES ${ZARQ_LOADER_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zarq/host COMPONENT loader)

set_target_properties(zarq_headers PROPERTIES EXPORT_NAME headers)
set_target_properties(zarq_framework PROPERTIES EXPORT_NAME framework)
set_target_properties(zarq_loader PROPERTIES EXPORT_NAME loader)
# Installed as zarq::engine_library; the package's zarq::engine wraps it so that
# the engine stays linked under --as-needed even before the host calls it.
set_target_properties(zarq_engine PROPERTIES EXPORT_NAME engine_library)
# One export set per component, so that find_package loads only what was asked for.
install(TARGETS zarq_headers EXPORT zarqHeadersTargets COMPONENT headers)
install(TARGETS zarq_framework EXPORT zarqFrameworkTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT framework)
install(TARGETS zarq_loader EXPORT zarqLoaderTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT loader NAMELINK_COMPONENT loader)
install(TARGETS zarq_engine EXPORT zarqEngineTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT engine NAMELINK_COMPONENT engine)
foreach(component Headers Framework Loader Engine)
  string(TOLOWER ${component} lower)
  install(EXPORT zarq${component}Targets NAMESPACE zarq:: FILE zarq-${lower}-targets.cmake
          DESTINATION ${ZARQ_CMAKE_INSTALL_DIR} COMPONENT ${lower})
endforeach()

configure_package_config_file(cmake/zarqConfig.cmake.in ${CMAKE_BINARY_DIR}/zarqConfig.cmake
                              INSTALL_DESTINATION ${ZARQ_CMAKE_INSTALL_DIR}
                              PATH_VARS ZARQ_PLUGIN_INSTALL_DIR ZARQ_DATA_INSTALL_DIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zarqConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/zarqConfig.cmake ${CMAKE_BINARY_DIR}/zarqConfigVersion.cmake
        DESTINATION ${ZARQ_CMAKE_INSTALL_DIR} COMPONENT headers)
install(FILES cmake/zarqPlugin.cmake cmake/zarq_plugin.map.in cmake/zarqParamDescribe.cpp DESTINATION ${ZARQ_CMAKE_INSTALL_DIR} COMPONENT framework)
# The version script ready made, for plug-ins built without CMake (zarq-plugin.pc's versionscript).
install(FILES ${ZARQ_PLUGIN_MAP} RENAME zarq_plugin.map DESTINATION ${ZARQ_CMAKE_INSTALL_DIR} COMPONENT framework)

# pkg-config: zarq.pc for hosts of the reference engine, zarq-loader.pc for
# hosts of any engine, zarq-plugin.pc for plug-ins. Their prefix is
# found from the folder the .pc file lies in, so a moved prefix still works.
file(RELATIVE_PATH ZARQ_PC_TO_PREFIX /${ZARQ_PKGCONFIG_INSTALL_DIR} /)
string(REGEX REPLACE "/$" "" ZARQ_PC_TO_PREFIX "${ZARQ_PC_TO_PREFIX}")
foreach(pc zarq zarq-loader zarq-plugin)
  configure_file(cmake/${pc}.pc.in ${CMAKE_BINARY_DIR}/${pc}.pc @ONLY)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/zarq.pc DESTINATION ${ZARQ_PKGCONFIG_INSTALL_DIR} COMPONENT engine)
install(FILES ${CMAKE_BINARY_DIR}/zarq-loader.pc DESTINATION ${ZARQ_PKGCONFIG_INSTALL_DIR} COMPONENT loader)
install(FILES ${CMAKE_BINARY_DIR}/zarq-plugin.pc DESTINATION ${ZARQ_PKGCONFIG_INSTALL_DIR} COMPONENT framework)

install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT docs)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT docs PATTERN man EXCLUDE)
if(ZAR_BUILD_TOOLS)
  install(FILES docs/man/flamer-demo.1 docs/man/flamer-tune.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endif()
install(TARGETS wp_flamer LIBRARY DESTINATION ${ZARQ_PLUGIN_INSTALL_DIR} COMPONENT tools)
# What tools show and check of its parameters, beside it.
install(FILES $<TARGET_FILE_DIR:wp_flamer>/wp_flamer.params.json DESTINATION ${ZARQ_PLUGIN_INSTALL_DIR} COMPONENT tools)

# `cmake --build build --target uninstall` removes what the last install wrote
# (install_manifest.txt) and the folders it leaves empty.
add_custom_target(uninstall
                  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
                          -P ${CMAKE_SOURCE_DIR}/cmake/zarqUninstall.cmake
                  COMMENT "Removing the files of the last install")

# A Debian package of the same files under /usr: `cmake --build build --target package`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarq)
set(CPACK_PACKAGE_VENDOR "zarq developers")
set(CPACK_PACKAGE_CONTACT "zarq developers <zarq@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "weapon plug-in framework, reference engine and the flamer plug-in")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
# The package holds every install component; the test prefixes inside the build tree stay out of it.
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
