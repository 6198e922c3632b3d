# The installed documents point only at installed files: every relative link
# and every `examples/...` path resolves in the installed documentation folder,
# every <zarq/...> header in the installed include folder, and no document
# names README.md or a source file of the plug-in, the engine or the tools,
# which are not installed. (The Irrlicht integration and the conformance
# suite's adapters are named where they are: the source distribution's worked
# examples, which their pages say.) The changelog is history and not checked.
# cmake -DDOCS=<prefix>/share/doc/zarq -DINCLUDE=<prefix>/include -P installed_docs_check.cmake
cmake_policy(VERSION 3.25)
file(GLOB pages ${DOCS}/*.md)
list(FILTER pages EXCLUDE REGEX "/CHANGELOG[.]md$")
if(NOT pages)
  message(FATAL_ERROR "${DOCS}: no installed documents")
endif()
set(wrong "")
foreach(page IN LISTS pages)
  get_filename_component(name ${page} NAME)
  file(READ ${page} text)
  # Semicolons and brackets would split or join the matches below as lists;
  # a link's "](" becomes "@(" first.
  string(REPLACE ";" " " text "${text}")
  string(REPLACE "](" "@(" text "${text}")
  string(REPLACE "[" " " text "${text}")
  string(REPLACE "]" " " text "${text}")
  # Relative links, anchors and web addresses aside.
  string(REGEX MATCHALL "@\\([^)#: ]+[)#]" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^@\\(|[)#]$" "" target "${link}")
    if(NOT EXISTS ${DOCS}/${target})
      list(APPEND wrong "${name}: link ${target} is not installed")
    endif()
  endforeach()
  string(REGEX MATCHALL "`examples/[^` ]*`" examples "${text}")
  foreach(path IN LISTS examples)
    string(REGEX REPLACE "^`|`$" "" target "${path}")
    if(NOT EXISTS ${DOCS}/${target})
      list(APPEND wrong "${name}: ${target} is not installed")
    endif()
  endforeach()
  string(REGEX MATCHALL "<zarq/[A-Za-z_/]+\\.h>" headers "${text}")
  foreach(header IN LISTS headers)
    string(REGEX REPLACE "^<|>$" "" target "${header}")
    if(NOT EXISTS ${INCLUDE}/${target})
      list(APPEND wrong "${name}: ${header} is not installed")
    endif()
  endforeach()
  string(REGEX MATCHALL "README[.]md|`(CODE|engine|tools|tests|bench|loader)/[^`]*[.](h|cpp)`"
         sources "${text}")
  foreach(source IN LISTS sources)
    list(APPEND wrong "${name}: names ${source}, which is not installed")
  endforeach()
endforeach()
if(wrong)
  list(JOIN wrong "\n  " lines)
  message(FATAL_ERROR "installed documents point at files that are not installed:\n  ${lines}")
endif()
