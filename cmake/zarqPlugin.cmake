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
# The parameter describer: beside this file in the source tree, under the
# package's data folder once installed (it is a source, not a library file).
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/zarqParamDescribe.cpp)
  set(ZARQ_PARAM_DESCRIBE_SOURCE ${CMAKE_CURRENT_LIST_DIR}/zarqParamDescribe.cpp)
else()
  set(ZARQ_PARAM_DESCRIBE_SOURCE ${ZARQ_DATA_DIR}/cmake/zarqParamDescribe.cpp)
endif()

# Plug-in code: no exceptions cross the plug-in boundary; the pool header is
# shared by two record types, so aliasing stays conservative; float formulas
# are evaluated as written (no fused multiply-add) on every target; nothing is
# visible outside the library unless marked ZARQ_PLUGIN_EXPORT. Engine services
# are called through the global offset table, without a jump through the PLT:
# the loader binds every import when the plug-in loads in any case.
function(zarq_plugin_code_options target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-strict-aliasing -ffp-contract=off -fno-plt)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                        POSITION_INDEPENDENT_CODE ON)
endfunction()

# zarq_add_weapon_plugin(<name> SOURCES <files...> [ABI_VERSION <n>] [PARAM_TABLE <header> <macro>])
# A loadable weapon plug-in <name>.so on the framework that exports
# CreateObjClass alone, in the version node ZARQ_ABI_<n> (by default the
# package's ZARQ_ABI_VERSION; another n makes a plug-in that a host must
# refuse, for testing). Engine services stay undefined imports, bound to
# whichever host loads the plug-in, so the engine is never linked in.
# With PARAM_TABLE (the class's table header and its X macro, as in
# wpFlamerParams.h) the build also writes <name>.params.json beside the
# plug-in: what tools show and check of each parameter; install it beside the
# plug-in with install(FILES $<TARGET_FILE_DIR:<name>>/<name>.params.json ...).
function(zarq_add_weapon_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "ABI_VERSION" "SOURCES;PARAM_TABLE")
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
    # It runs once at build time; its table is one long initializer, which the
    # optimiser takes a minute over (clang) for nothing.
    target_compile_options(${name}_describe PRIVATE -O0)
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
  if(NOT ARG_ABI_VERSION)
    get_property(ARG_ABI_VERSION GLOBAL PROPERTY ZARQ_PLUGIN_ABI_VERSION)
  endif()
  zarq_plugin_map(${ARG_ABI_VERSION} map)
  # A factory the version script names but the code does not define (a typo)
  # fails here, not first when a host loads the plug-in.
  target_link_options(${name} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined-version)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  if(ARG_PARAM_TABLE)
    add_custom_command(TARGET ${name} POST_BUILD
                       COMMAND ${name}_describe $<TARGET_FILE_DIR:${name}>/${name}.params.json ${name}
                       COMMENT "Describing the parameters of ${name}")
    add_dependencies(${name} ${name}_describe)
  endif()
endfunction()
