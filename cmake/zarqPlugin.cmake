# zarqPlugin.cmake - how weapon plug-ins are built, in this tree and from the
# installed package alike.

set(ZARQ_PLUGIN_MAP ${CMAKE_CURRENT_LIST_DIR}/zarq_plugin.map)

# Plug-in code: no exceptions cross the plug-in boundary; the pool header is
# shared by two record types, so aliasing stays conservative; float formulas
# are evaluated as written (no fused multiply-add) on every target; nothing is
# visible outside the library unless marked ZARQ_PLUGIN_EXPORT.
function(zarq_plugin_code_options target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-strict-aliasing -ffp-contract=off)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                        POSITION_INDEPENDENT_CODE ON)
endfunction()

# zarq_add_weapon_plugin(<name> SOURCES <files...>)
# A loadable weapon plug-in <name>.so on the framework that exports
# CreateObjClass alone. Engine services stay undefined imports, bound to
# whichever host loads the plug-in, so the engine is never linked in.
function(zarq_add_weapon_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES")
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
  target_link_options(${name} PRIVATE -Wl,--version-script=${ZARQ_PLUGIN_MAP})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ZARQ_PLUGIN_MAP})
endfunction()
