# The warnings every target of this tree is built with: the saver, the platform layers,
# the tools, the tests and the benchmarks, on each compiler the presets use (GCC, Clang,
# MinGW-w64, MSVC). PELLARUNE_WARNINGS_AS_ERRORS (on in CI) makes any of them fail the build.
option(PELLARUNE_WARNINGS_AS_ERRORS "Fail the build on any warning of pellarune_warnings" OFF)

add_library(pellarune_warnings INTERFACE)
# C and C++ only: the resource compiler takes none of these.
set(_gnu_like "$<COMPILE_LANG_AND_ID:CXX,GNU,Clang,AppleClang>,$<COMPILE_LANG_AND_ID:C,GNU,Clang,AppleClang>")
set(_msvc "$<COMPILE_LANG_AND_ID:CXX,MSVC>,$<COMPILE_LANG_AND_ID:C,MSVC>")
target_compile_options(pellarune_warnings INTERFACE
  "$<$<OR:${_gnu_like}>:-Wall;-Wextra>"
  "$<$<OR:${_msvc}>:/W4>")
if(PELLARUNE_WARNINGS_AS_ERRORS)
  target_compile_options(pellarune_warnings INTERFACE
    "$<$<OR:${_gnu_like}>:-Werror>"
    "$<$<OR:${_msvc}>:/WX>")
endif()
unset(_gnu_like)
unset(_msvc)

# Every target made after this, in this directory and below, carries it.
link_libraries(pellarune_warnings)
