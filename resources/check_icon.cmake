# check_icon.cmake: the host-side checks of the icon, run by CTest through pellarune_add_icon_checks().
# MODE=up_to_date: the committed pellarune.ico must be byte for byte what make_icon makes from the art.
# MODE=tool_cases: make_icon lays a tiny image out exactly, and refuses bad art without writing a file.

cmake_minimum_required(VERSION 3.16)  # empty list fields stay fields (CMP0007)
file(MAKE_DIRECTORY ${WORK_DIR})

if(MODE STREQUAL "up_to_date")
  string(REPLACE "|" ";" inputs "${INPUTS}")
  set(fresh ${WORK_DIR}/fresh.ico)
  execute_process(COMMAND ${MAKE_ICON} ${fresh} ${inputs} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "make_icon failed on the committed art (exit ${status})")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${fresh} ${ICON} RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${ICON} is stale: rebuild it with the regenerate_icon target and commit it")
  endif()
  return()
endif()

if(NOT MODE STREQUAL "tool_cases")
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()

# A 2 x 2, 4-bit image, index 1 at top right and 2 at bottom left, so that a flipped row order, a
# swapped nibble order and both at once each give other bytes. The colour rows start after the
# 6-byte header, one 16-byte entry, the 40-byte header and 16 palette entries: offset 126.
# Bottom row first, left pixel in the high nibble, each row padded to 4 bytes; then the mask.
set(good "size 2 2\nbits 4\ncolour . 0 0 0\ncolour A 255 128 0\ncolour B 63 50 38\npixels\n.A\nB.\n")
file(WRITE ${WORK_DIR}/good.txt "${good}")
file(REMOVE ${WORK_DIR}/good.ico)
execute_process(COMMAND ${MAKE_ICON} ${WORK_DIR}/good.ico ${WORK_DIR}/good.txt RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_icon refused a valid 2 x 2 image (exit ${status})")
endif()
file(SIZE ${WORK_DIR}/good.ico size)
file(READ ${WORK_DIR}/good.ico entry OFFSET 6 LIMIT 16 HEX)
file(READ ${WORK_DIR}/good.ico amber OFFSET 66 LIMIT 4 HEX)
file(READ ${WORK_DIR}/good.ico pixels OFFSET 126 LIMIT 16 HEX)
set(failures "")
if(NOT size EQUAL 142)
  string(APPEND failures "\n  size ${size}, want 142")
endif()
# width 2, height 2, 16 colours, planes 1, 4 bits, 120 bytes at offset 22
if(NOT entry STREQUAL "02021000010004007800000016000000")
  string(APPEND failures "\n  directory entry ${entry}")
endif()
if(NOT amber STREQUAL "0080ff00")
  string(APPEND failures "\n  palette entry 1 ${amber}, want blue-green-red 0080ff00")
endif()
if(NOT pixels STREQUAL "20000000010000000000000000000000")
  string(APPEND failures "\n  pixel and mask rows ${pixels}")
endif()

# Each bad case: a name, the line that replaces one line of the good image (or is added), and the
# message make_icon must give. The file must not come out at all.
set(cases
  "short_row|.A|A|row has 1 pixels"
  "unknown_pixel|.A|.x|pixel 'x' is not in the legend"
  "missing_row|B.||has 1 pixel rows, want 2"
  "text_after_rows|B.|B.\nsize 2 2|text after the last pixel row"
  "too_many_colours|bits 4|bits 1|3 colours do not fit in 1 bits"
  "odd_bit_count|bits 4|bits 3|bits must be 1, 4 or 8"
  "colour_twice|colour A 255 128 0|colour . 255 128 0|colour '.' given twice"
  "colour_out_of_range|colour A 255 128 0|colour A 256 128 0|bad red '256'"
  "pixels_first|size 2 2||must come before pixels"
  "unknown_line|bits 4|bits 4\ndepth 4|unknown line 'depth'")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 old)
  list(GET fields 2 new)
  list(GET fields 3 want)
  string(REPLACE "\\n" "\n" new "${new}")
  string(REPLACE "${old}\n" "${new}\n" text "${good}")
  string(REPLACE "\n\n" "\n" text "${text}")
  if(text STREQUAL good)
    message(FATAL_ERROR "case ${name}: '${old}' is not a line of the good image")
  endif()
  file(WRITE ${WORK_DIR}/${name}.txt "${text}")
  file(REMOVE ${WORK_DIR}/${name}.ico)
  execute_process(COMMAND ${MAKE_ICON} ${WORK_DIR}/${name}.ico ${WORK_DIR}/${name}.txt
                  RESULT_VARIABLE status ERROR_VARIABLE said)
  if(status EQUAL 0)
    string(APPEND failures "\n  ${name}: accepted")
  elseif(NOT said MATCHES "${name}\\.txt:[0-9]+: error: |${name}\\.txt: error: ")
    string(APPEND failures "\n  ${name}: message names no file and line: ${said}")
  endif()
  string(FIND "${said}" "${want}" found)
  if(found EQUAL -1)
    string(APPEND failures "\n  ${name}: wanted '${want}', got: ${said}")
  endif()
  if(EXISTS ${WORK_DIR}/${name}.ico)
    string(APPEND failures "\n  ${name}: wrote an icon anyway")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "make_icon cases failed:${failures}")
endif()
