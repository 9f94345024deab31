# What makes a Windows program harder to exploit, for every target built
# with MinGW-w64. scripts/check-pe-flags checks the result in each shipped
# program.

# A canary in every function with an array or an address-taken local. The
# link pulls in libssp (the canary's setup and the handler of a smashed
# stack) from its archive: -static keeps a toolchain that would link
# libssp-0.dll from doing so, so no DLL of the compiler's ships beside us.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong>")
add_link_options(-fstack-protector-strong -static)

# The loader may place the image anywhere (DYNAMIC_BASE, which keeps the
# relocations it needs) and never runs data (NX_COMPAT). Named here rather
# than left to the linker's defaults, which older binutils did not set.
add_link_options(LINKER:--dynamicbase LINKER:--nxcompat)

# A 64-bit program takes addresses from the whole 64-bit space
# (HIGH_ENTROPY_VA); a 32-bit linker knows no such flag.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_link_options(LINKER:--high-entropy-va)
endif()

# A program that declares itself aware of Remote Desktop sessions gets none
# of the compatibility shims Windows applies to older programs there. Only
# an executable carries this mark; Windows ignores it in a DLL.
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:--tsaware>")
