# zarqPlugin.cmake - how weapon plug-ins are built, in this tree and from the
# installed package alike.

# The binary interface a plug-in is built for: the project sets it in this
# tree, zarqConfig.cmake in the installed package.
if(NOT DEFINED ZARQ_ABI_VERSION)
  message(FATAL_ERROR "zarqPlugin.cmake: ZARQ_ABI_VERSION is not set")
endif()
set_property(GLOBAL PROPERTY ZARQ_PLUGIN_ABI_VERSION ${ZARQ_ABI_VERSION})

# The version script for ABI <abi>: the export in the version node
# ZARQ_ABI_<abi>, which the engine's loader asks for by name; sets <out_var>.
function(zarq_plugin_map abi out_var)
  set(ZARQ_ABI_VERSION ${abi})
  set(map ${CMAKE_BINARY_DIR}/zarq/zarq_plugin_abi${abi}.map)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/zarq_plugin.map.in ${map} @ONLY)
  set(${out_var} ${map} PARENT_SCOPE)
endfunction()
zarq_plugin_map(${ZARQ_ABI_VERSION} ZARQ_PLUGIN_MAP)

# Plug-in code: no exceptions cross the plug-in boundary; the pool header is
# shared by two record types, so aliasing stays conservative; float formulas
# are evaluated as written (no fused multiply-add) on every target; nothing is
# visible outside the library unless marked ZARQ_PLUGIN_EXPORT.
function(zarq_plugin_code_options target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-strict-aliasing -ffp-contract=off)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                        POSITION_INDEPENDENT_CODE ON)
endfunction()

# zarq_add_weapon_plugin(<name> SOURCES <files...> [ABI_VERSION <n>])
# A loadable weapon plug-in <name>.so on the framework that exports
# CreateObjClass alone, in the version node ZARQ_ABI_<n> (by default the
# package's ZARQ_ABI_VERSION; another n makes a plug-in that a host must
# refuse, for testing). Engine services stay undefined imports, bound to
# whichever host loads the plug-in, so the engine is never linked in.
function(zarq_add_weapon_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "ABI_VERSION" "SOURCES")
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "zarq_add_weapon_plugin(${name}): no SOURCES given")
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  if(TARGET zarq::framework)
    target_link_libraries(${name} PRIVATE zarq::framework)
  else()
    target_link_libraries(${name} PRIVATE zarq_framework)
  endif()
  zarq_plugin_code_options(${name})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  if(NOT ARG_ABI_VERSION)
    get_property(ARG_ABI_VERSION GLOBAL PROPERTY ZARQ_PLUGIN_ABI_VERSION)
  endif()
  zarq_plugin_map(${ARG_ABI_VERSION} map)
  target_link_options(${name} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
