# Turns the tuning page into a C++ header holding it as one raw string, so the
# program serves it without any file beside it.
#   cmake -DINPUT=index.html -DOUTPUT=tune_page_html.h -P embed.cmake
file(READ "${INPUT}" page)
string(FIND "${page}" ")zarqpage" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT}: contains the raw string's closing mark )zarqpage")
endif()
file(WRITE "${OUTPUT}.tmp"
     "// Generated from tools/tune_page/index.html; edit that file instead.\n"
     "static const char kTunePageHtml[] = R\"zarqpage(${page})zarqpage\";\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
