# Turns the tuning page into a C++ header holding it as one raw string, so the
# program serves it without any file beside it. The editor's script (EDITOR,
# optional) takes the place of the page's "<!-- editor.js -->" line, the
# sound's (AUDIO, optional) that of "<!-- audio.js -->", the studio's (STUDIO,
# optional) that of "<!-- studio.js -->", the curves' (CURVES, optional) that of "<!-- curves.js -->".
#   cmake -DINPUT=index.html [-DEDITOR=editor.js] [-DAUDIO=audio.js] -DOUTPUT=tune_page_html.h -P embed.cmake
file(READ "${INPUT}" page)
# Puts the script FILE where the page has its "<!-- NAME -->" line.
function(inline_script file name)
  file(READ "${file}" script)
  string(FIND "${script}" "</script" script_end)
  if(NOT script_end EQUAL -1)
    message(FATAL_ERROR "${file}: contains </script, which would end the page's script early")
  endif()
  string(FIND "${page}" "<!-- ${name} -->" marker)
  if(marker EQUAL -1)
    message(FATAL_ERROR "${INPUT}: has no <!-- ${name} --> line for ${file}")
  endif()
  string(REPLACE "<!-- ${name} -->" "<script>\n${script}</script>" page "${page}")
  set(page "${page}" PARENT_SCOPE)
endfunction()
if(DEFINED EDITOR)
  inline_script("${EDITOR}" editor.js)
endif()
if(DEFINED AUDIO)
  inline_script("${AUDIO}" audio.js)
endif()
if(DEFINED STUDIO)
  inline_script("${STUDIO}" studio.js)
endif()
if(DEFINED CURVES)
  inline_script("${CURVES}" curves.js)
endif()
string(FIND "${page}" ")zarqpage" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT}: contains the raw string's closing mark )zarqpage")
endif()
file(WRITE "${OUTPUT}.tmp"
     "// Generated from tools/tune/page/index.html; edit that file instead.\n"
     "static const char kTunePageHtml[] = R\"zarqpage(${page})zarqpage\";\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
