# The same bytes from the same source, wherever it is checked out and built:
# no folder of this machine's in what is built (file names in assertions
# and debug information are kept relative), and on Windows no time of
# linking in the programs' headers. Times in the packages come from
# SOURCE_DATE_EPOCH, which the packaging scripts take from the commit.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/)
if(WIN32)
  add_link_options(LINKER:--no-insert-timestamp)
endif()
