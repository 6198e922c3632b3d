# zarqInstall.cmake - what `cmake --install` puts under the prefix, in four
# install components, one Debian package each (cmake/zarqPackage.cmake):
# runtime (the shared libraries), dev (headers, the framework, link names,
# CMake and pkg-config files), tools (programs, the flamer, its settings and
# sounds, man pages) and docs (documents and examples). Nothing installed names
# a path of the build or source tree: the package files find their prefix from
# where they lie.
include(CMakePackageConfigHelpers)

# Man pages are installed compressed, as Debian keeps them.
function(zarq_install_man_pages)
  set(pages "")
  foreach(page ${ARGN})
    get_filename_component(name ${page} NAME)
    set(gz ${CMAKE_BINARY_DIR}/man/${name}.gz)
    add_custom_command(OUTPUT ${gz}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                       COMMAND sh -c "gzip -9n -c '${CMAKE_SOURCE_DIR}/${page}' > '${gz}.tmp' && mv '${gz}.tmp' '${gz}'"
                       DEPENDS ${CMAKE_SOURCE_DIR}/${page} VERBATIM)
    list(APPEND pages ${gz})
  endforeach()
  add_custom_target(zarq_man_pages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endfunction()


set(ZARQ_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/zarq)
set(ZARQ_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/zarq)
set(ZARQ_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zarq)
set(ZARQ_PKGCONFIG_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${ZARQ_PUBLIC_HEADERS} ${ZARQ_BUILD_INCLUDEDIR}/zarq/zarQVersion.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zarq COMPONENT dev)
install(FILES ${ZARQ_HOST_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zarq/host COMPONENT dev)
install(FILES ${ZARQ_LOADER_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zarq/host COMPONENT dev)

set_target_properties(zarq_headers PROPERTIES EXPORT_NAME headers)
set_target_properties(zarq_framework PROPERTIES EXPORT_NAME framework)
set_target_properties(zarq_loader PROPERTIES EXPORT_NAME loader)
# Installed as zarq::engine_library; the package's zarq::engine wraps it so that
# the engine stays linked under --as-needed even before the host calls it.
set_target_properties(zarq_engine PROPERTIES EXPORT_NAME engine_library)
# One export set per find_package component, so that find_package loads only what was asked for.
install(TARGETS zarq_headers EXPORT zarqHeadersTargets COMPONENT dev)
install(TARGETS zarq_framework EXPORT zarqFrameworkTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(TARGETS zarq_loader EXPORT zarqLoaderTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(TARGETS zarq_engine EXPORT zarqEngineTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
foreach(component Headers Framework Loader Engine)
  string(TOLOWER ${component} lower)
  install(EXPORT zarq${component}Targets NAMESPACE zarq:: FILE zarq-${lower}-targets.cmake
          DESTINATION ${ZARQ_CMAKE_INSTALL_DIR} COMPONENT dev)
endforeach()

configure_package_config_file(cmake/zarqConfig.cmake.in ${CMAKE_BINARY_DIR}/zarqConfig.cmake
                              INSTALL_DESTINATION ${ZARQ_CMAKE_INSTALL_DIR}
                              PATH_VARS ZARQ_PLUGIN_INSTALL_DIR ZARQ_DATA_INSTALL_DIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zarqConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/zarqConfig.cmake ${CMAKE_BINARY_DIR}/zarqConfigVersion.cmake
        DESTINATION ${ZARQ_CMAKE_INSTALL_DIR} COMPONENT dev)
install(FILES cmake/zarqPlugin.cmake cmake/zarq_plugin.map.in DESTINATION ${ZARQ_CMAKE_INSTALL_DIR} COMPONENT dev)
# The describer is compiled by each plug-in's build, so it is a source and lives
# under share/, not lib/ (zarqPlugin.cmake finds it there).
install(FILES cmake/zarqParamDescribe.cpp DESTINATION ${ZARQ_DATA_INSTALL_DIR}/cmake COMPONENT dev)
# The version script ready made, for plug-ins built without CMake (zarq-plugin.pc's versionscript).
install(FILES ${ZARQ_PLUGIN_MAP} RENAME zarq_plugin.map DESTINATION ${ZARQ_CMAKE_INSTALL_DIR} COMPONENT dev)

# pkg-config: zarq.pc for hosts of the reference engine, zarq-loader.pc for
# hosts of any engine, zarq-plugin.pc for plug-ins. Under /usr their
# prefix is written as it is, so pkg-config sees its own system folders and
# leaves them out; under any other prefix it is found from the folder the .pc
# file lies in, so a moved prefix still works.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(ZARQ_PC_PREFIX /usr)
else()
  file(RELATIVE_PATH ZARQ_PC_TO_PREFIX /${ZARQ_PKGCONFIG_INSTALL_DIR} /)
  string(REGEX REPLACE "/$" "" ZARQ_PC_TO_PREFIX "${ZARQ_PC_TO_PREFIX}")
  set(ZARQ_PC_PREFIX "\${pcfiledir}/${ZARQ_PC_TO_PREFIX}")
endif()
foreach(pc zarq zarq-loader zarq-plugin)
  configure_file(cmake/${pc}.pc.in ${CMAKE_BINARY_DIR}/${pc}.pc @ONLY)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/zarq.pc DESTINATION ${ZARQ_PKGCONFIG_INSTALL_DIR} COMPONENT dev)
install(FILES ${CMAKE_BINARY_DIR}/zarq-loader.pc DESTINATION ${ZARQ_PKGCONFIG_INSTALL_DIR} COMPONENT dev)
install(FILES ${CMAKE_BINARY_DIR}/zarq-plugin.pc DESTINATION ${ZARQ_PKGCONFIG_INSTALL_DIR} COMPONENT dev)

install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT docs)
# The documents of the installed package; the profiles of this tree's benchmarks stay with it.
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT docs PATTERN man EXCLUDE
        PATTERN performance*.md EXCLUDE)
# The examples the documents walk through, built against the installed package.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT docs)
if(ZAR_BUILD_TOOLS)
  set(man_pages docs/man/flamer-demo.1 docs/man/flamer-tune.1 docs/man/zarq-conformance.1)
  if(TARGET flamer_irrlicht)
    list(APPEND man_pages docs/man/flamer-irrlicht.1)
  endif()
  zarq_install_man_pages(${man_pages})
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

include(cmake/zarqPackage.cmake)
