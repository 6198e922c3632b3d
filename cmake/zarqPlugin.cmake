# zarqPlugin.cmake - how weapon plug-ins are built, in this tree and from the
# installed package alike.

set(ZARQ_PLUGIN_MAP ${CMAKE_CURRENT_LIST_DIR}/zarq_plugin.map)
set(ZARQ_PARAM_DESCRIBE_SOURCE ${CMAKE_CURRENT_LIST_DIR}/zarqParamDescribe.cpp)

# Plug-in code: no exceptions cross the plug-in boundary; the pool header is
# shared by two record types, so aliasing stays conservative; float formulas
# are evaluated as written (no fused multiply-add) on every target; nothing is
# visible outside the library unless marked ZARQ_PLUGIN_EXPORT.
function(zarq_plugin_code_options target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-strict-aliasing -ffp-contract=off)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                        POSITION_INDEPENDENT_CODE ON)
endfunction()

# zarq_add_weapon_plugin(<name> SOURCES <files...> [PARAM_TABLE <header> <macro>])
# A loadable weapon plug-in <name>.so on the framework that exports
# CreateObjClass alone. Engine services stay undefined imports, bound to
# whichever host loads the plug-in, so the engine is never linked in.
# With PARAM_TABLE (the class's table header and its X macro, as in
# wpFlamerParams.h) the build also writes <name>.params.json beside the
# plug-in: what tools show and check of each parameter; install it beside the
# plug-in with install(FILES $<TARGET_FILE_DIR:<name>>/<name>.params.json ...).
function(zarq_add_weapon_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;PARAM_TABLE")
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "zarq_add_weapon_plugin(${name}): no SOURCES given")
  endif()
  if(ARG_PARAM_TABLE)
    list(LENGTH ARG_PARAM_TABLE table_words)
    if(NOT table_words EQUAL 2)
      message(FATAL_ERROR "zarq_add_weapon_plugin(${name}): PARAM_TABLE takes a header and its X macro")
    endif()
    list(GET ARG_PARAM_TABLE 0 table_header)
    list(GET ARG_PARAM_TABLE 1 table_macro)
    get_filename_component(table_header ${table_header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(table_folder ${table_header} DIRECTORY)
    get_filename_component(table_name ${table_header} NAME)
    # A host program: it only reads the table's constants.
    add_executable(${name}_describe ${ZARQ_PARAM_DESCRIBE_SOURCE})
    target_include_directories(${name}_describe PRIVATE ${table_folder})
    target_compile_definitions(${name}_describe PRIVATE ZARQ_PARAM_TABLE_HEADER="${table_name}"
                                                        ZARQ_PARAM_TABLE=${table_macro})
    if(TARGET zarq::headers)
      target_link_libraries(${name}_describe PRIVATE zarq::headers)
    else()
      target_link_libraries(${name}_describe PRIVATE zarq_headers)
    endif()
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
  if(ARG_PARAM_TABLE)
    add_custom_command(TARGET ${name} POST_BUILD
                       COMMAND ${name}_describe $<TARGET_FILE_DIR:${name}>/${name}.params.json ${name}
                       COMMENT "Describing the parameters of ${name}")
    add_dependencies(${name} ${name}_describe)
  endif()
endfunction()
