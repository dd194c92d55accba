# Turns files into C++ data: a table of PageFile {name, media type, bytes, size}.
#   cmake -DOUT=<file.cpp> -DTABLE=<symbol> -DDIR=<folder>   every file under the folder
#   cmake -DOUT=<file.cpp> -DTABLE=<symbol> -DFILE=<path> -DNAME=<name>   one file
# The output is rewritten only when its text changes, so an unchanged page relinks nothing.
cmake_minimum_required(VERSION 3.25)

function(media_type name out)
  string(TOLOWER "${name}" lower)
  get_filename_component(ext "${lower}" LAST_EXT)
  # Text types carry their charset; a list cannot hold the ";" of "; charset=utf-8".
  set(text .html text/html .js text/javascript .mjs text/javascript .css text/css
      .json application/json .txt text/plain)
  set(binary .png image/png .jpg image/jpeg .jpeg image/jpeg .gif image/gif .webp image/webp
      .ico image/x-icon .woff font/woff .woff2 font/woff2 .ttf font/ttf .svg image/svg+xml
      .wasm application/wasm)
  set(type "application/octet-stream")
  list(FIND text "${ext}" i)
  if(i GREATER_EQUAL 0)
    math(EXPR i "${i} + 1")
    list(GET text ${i} type)
    string(APPEND type "; charset=utf-8")
  else()
    list(FIND binary "${ext}" i)
    if(i GREATER_EQUAL 0)
      math(EXPR i "${i} + 1")
      list(GET binary ${i} type)
    endif()
  endif()
  set(${out} "${type}" PARENT_SCOPE)
endfunction()

if(DEFINED DIR)
  if(NOT IS_DIRECTORY "${DIR}")
    message(FATAL_ERROR "embed: ${DIR} is not a folder")
  endif()
  file(GLOB_RECURSE names RELATIVE "${DIR}" "${DIR}/*")
  list(SORT names)
  set(paths "")
  foreach(n ${names})
    list(APPEND paths "${DIR}/${n}")
  endforeach()
else()
  set(names "${NAME}")
  set(paths "${FILE}")
endif()
if(NOT names)
  message(FATAL_ERROR "embed: nothing to embed for ${OUT}")
endif()

set(body "")
set(rows "")
set(i 0)
foreach(n ${names})
  list(GET paths ${i} p)
  file(READ "${p}" hex HEX)
  file(SIZE "${p}" size)
  string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
  # A trailing zero (not counted in the size) keeps the data usable as C text.
  string(APPEND body "const unsigned char d${i}[] = {${bytes}0x00};\n")
  media_type("${n}" type)
  string(APPEND rows "    {\"${n}\", \"${type}\", d${i}, ${size}},\n")
  math(EXPR i "${i} + 1")
endforeach()

set(text "// Generated at build time by shell/embed.cmake; do not edit.
#include \"shell/page_files.h\"

namespace shell {
namespace {
${body}}  // namespace

extern const PageFile ${TABLE}[] = {
${rows}};
extern const std::size_t ${TABLE}Count = ${i};

}  // namespace shell
")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
