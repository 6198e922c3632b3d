# Turns the tuning page into a C++ header holding it as one raw string, so the
# program serves it without any file beside it. The editor's script (EDITOR,
# optional) takes the place of the page's "<!-- editor.js -->" line.
#   cmake -DINPUT=index.html [-DEDITOR=editor.js] -DOUTPUT=tune_page_html.h -P embed.cmake
file(READ "${INPUT}" page)
if(DEFINED EDITOR)
  file(READ "${EDITOR}" editor)
  string(FIND "${editor}" "</script" script_end)
  if(NOT script_end EQUAL -1)
    message(FATAL_ERROR "${EDITOR}: contains </script, which would end the page's script early")
  endif()
  string(FIND "${page}" "<!-- editor.js -->" marker)
  if(marker EQUAL -1)
    message(FATAL_ERROR "${INPUT}: has no <!-- editor.js --> line for ${EDITOR}")
  endif()
  string(REPLACE "<!-- editor.js -->" "<script>\n${editor}</script>" page "${page}")
endif()
string(FIND "${page}" ")zarqpage" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT}: contains the raw string's closing mark )zarqpage")
endif()
file(WRITE "${OUTPUT}.tmp"
     "// Generated from tools/tune/page/index.html; edit that file instead.\n"
     "static const char kTunePageHtml[] = R\"zarqpage(${page})zarqpage\";\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
