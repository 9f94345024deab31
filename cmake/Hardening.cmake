# Programs people run with rights over their devices, on images from
# anywhere, are hardened as Debian hardens its own packages (dpkg-buildflags
# on amd64), with control-flow and stack-clash protection on top where the
# compiler has them.
include(CheckCXXCompilerFlag)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/HardeningWindows.cmake)
  return()
endif()

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# The checked functions need optimisation to know their buffers' sizes, and
# the sanitizers and the fuzzer put checks of their own in place of them.
if(TARNWICK_SANITIZE STREQUAL "" AND NOT TARNWICK_BUILD_FUZZ)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
foreach(flag -fcf-protection -fstack-clash-protection)
  string(MAKE_C_IDENTIFIER "TARNWICK_HAS${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
  if(${known})
    add_compile_options(${flag})
  endif()
endforeach()
add_link_options(LINKER:-z,relro LINKER:-z,now)
