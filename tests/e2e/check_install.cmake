# Installs the build tree under a fresh prefix and checks what a user gets: the program, runnable from there,
# and its manual page. Run by CTest with -DBUILD_DIR=... -DPREFIX=... .
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(file bin/TavroBatimFilter share/man/man1/TavroBatimFilter.1)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/TavroBatimFilter" --version RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out MATCHES "^TavroBatimFilter \\(Tavro\\) ")
  message(FATAL_ERROR "the installed program does not run: ${status} ${out}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
