# cmake -DPAGE=velto-render.1 -P ManLineBreaks.cmake
# help2man fills the lines of a program's description into one paragraph;
# velto-render's description is a sentence and then one example per line,
# so each line after the first keeps its own (.br before it).
file(READ ${PAGE} page)
set(heading ".SH DESCRIPTION\n")
string(FIND "${page}" "${heading}" start)
if(start LESS 0)
  return()
endif()
string(LENGTH "${heading}" heading_length)
math(EXPR start "${start} + ${heading_length}")
string(SUBSTRING "${page}" 0 ${start} before)
string(SUBSTRING "${page}" ${start} -1 rest)
# The section runs to the next heading, a line starting with .S.
string(FIND "${rest}" "\n.S" end)
if(end LESS 0)
  return()
endif()
string(SUBSTRING "${rest}" 0 ${end} section)
string(SUBSTRING "${rest}" ${end} -1 after)
string(REGEX REPLACE "\n([^.])" "\n.br\n\\1" section "${section}")
file(WRITE ${PAGE} "${before}${section}${after}")
