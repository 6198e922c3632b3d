# zarqPackage.cmake - the Debian packages, one per install component:
#   libzarq-engine1  runtime  the shared libraries (with shlibs and the ldconfig trigger)
#   libzarq-dev      dev      headers, the framework, link names, CMake and pkg-config files
#   zarq-tools       tools    the programs, the flamer plug-in, its settings and sounds
#   zarq-doc         docs     the documents and the examples
#   libzarq-irrlicht1 irrlicht the engine services on Irrlicht and OpenAL Soft (when built)
# each with a -dbgsym package of its debug information, a copyright file and a
# changelog.Debian.gz made from CHANGELOG.md. Packages come from a build
# configured for /usr (the `package` preset, `make package`), so libraries land
# in the multiarch folder and no program carries a run path.

# The one place the maintainer is named: a role address of the project.
set(ZARQ_MAINTAINER "wp_flamer developers <wp-flamer-devel@lists.wp-flamer.org>")

set(ZARQ_PACKAGE_NAME_runtime libzarq-engine${PROJECT_VERSION_MAJOR})
set(ZARQ_PACKAGE_NAME_dev libzarq-dev)
set(ZARQ_PACKAGE_NAME_tools zarq-tools)
set(ZARQ_PACKAGE_NAME_docs zarq-doc)
set(ZARQ_PACKAGE_NAME_irrlicht libzarq-irrlicht${PROJECT_VERSION_MAJOR})
set(ZARQ_PACKAGE_COMPONENTS runtime dev tools docs)
if(TARGET zarq_irrlicht)
  list(APPEND ZARQ_PACKAGE_COMPONENTS irrlicht)
endif()

# Each package's copyright file and changelog, in its own documentation folder.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
# The licence text as a copyright file's paragraph: every line indented, empty lines as " .".
string(REGEX REPLACE "\n$" "" license "${license}")
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " ZARQ_LICENSE_TEXT " ${license}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
foreach(component ${ZARQ_PACKAGE_COMPONENTS})
  set(package ${ZARQ_PACKAGE_NAME_${component}})
  set(changelog ${CMAKE_BINARY_DIR}/debian/${package}/changelog.Debian.gz)
  add_custom_command(OUTPUT ${changelog}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian/${package}
                     COMMAND ${CMAKE_SOURCE_DIR}/cmake/debian/changelog.sh ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${package}
                             ${ZARQ_MAINTAINER} ${changelog}
                     DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/cmake/debian/changelog.sh VERBATIM)
  list(APPEND changelogs ${changelog})
  install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${changelog}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()
add_custom_target(zarq_debian_changelogs ALL DEPENDS ${changelogs})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarq)
set(CPACK_PACKAGE_VENDOR "wp_flamer developers")
set(CPACK_PACKAGE_CONTACT "${ZARQ_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZARQ_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ZARQ_PACKAGE_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries are found where the build made them; the tools depend on their package by name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The runtime's shlibs file, so that packages built against it depend on it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Stripped binaries, their debug information in -dbgsym packages.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

set(exact "(= ${PROJECT_VERSION}-1)")
foreach(component ${ZARQ_PACKAGE_COMPONENTS})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${ZARQ_PACKAGE_NAME_${component}})
endforeach()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# ldconfig runs through its trigger alone (the scripts CPack writes to call it
# are taken out after the build: cmake/debian/ldconfig_by_trigger.cmake).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian/ldconfig_by_trigger.cmake)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "reference engine and plug-in loader for zarq weapon plug-ins
zarq is a framework for weapon plug-ins of 3-D game engines: a plug-in
exports one factory, CreateObjClass, and binds to the engine services of
the host that loads it.

This package holds the shared libraries: the plug-in loader, which any
engine uses to load and check weapon plug-ins, and the reference engine,
a headless, deterministic implementation of every engine service.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${ZARQ_PACKAGE_NAME_runtime} ${exact}")
set(CPACK_DEBIAN_DEV_DESCRIPTION "development files for zarq weapon plug-ins and their hosts
zarq is a framework for weapon plug-ins of 3-D game engines: a plug-in
exports one factory, CreateObjClass, and binds to the engine services of
the host that loads it.

This package holds what plug-ins and hosts are built with: the headers,
the static framework and weapon base, the CMake package (find_package(zarq))
with zarq_add_weapon_plugin, and the pkg-config files zarq and zarq-plugin.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${ZARQ_PACKAGE_NAME_runtime} ${exact}")
if(TARGET zarq_irrlicht)
  string(APPEND CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ", ${ZARQ_PACKAGE_NAME_irrlicht} ${exact}")
endif()
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "flamethrower weapon plug-in with its demo and tuning tools
zarq is a framework for weapon plug-ins of 3-D game engines. This package
holds the flamer plug-in wp_flamer.so with its tuned settings and sound,
and the programs that show, tune and check weapon plug-ins and engines:
flamer-demo fires one at a row of targets and writes pictures, video and
sound; flamer-tune serves a live tuning page for it on the local machine;
flamer-irrlicht runs it in Irrlicht; zarq-conformance checks that an
engine's services keep the plug-ins' contract.")

set(CPACK_DEBIAN_IRRLICHT_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_IRRLICHT_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_IRRLICHT_DESCRIPTION "engine services of zarq weapon plug-ins on Irrlicht and OpenAL Soft
zarq is a framework for weapon plug-ins of 3-D game engines: a plug-in
exports one factory, CreateObjClass, and binds to the engine services of
the host that loads it.

This package holds libzarq_irrlicht, every engine service a plug-in calls
provided on an Irrlicht device: the world and its segment queries through
Irrlicht's collision manager, sprites in a scene node, Irrlicht lights and
OpenAL Soft sound. flamer-irrlicht runs the flamer on it.")

set(CPACK_DEBIAN_DOCS_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_DOCS_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DOCS_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DOCS_DESCRIPTION "documents and examples of zarq weapon plug-ins
zarq is a framework for weapon plug-ins of 3-D game engines. This package
holds its documents (the SDK guide, installation, parameters, the tools)
and example weapons and hosts built against the installed package.")
unset(exact)

include(CPack)
