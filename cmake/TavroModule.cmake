# tavro_add_module(<name> SOURCES <files...> [PUBLIC <libs...>] [PRIVATE <libs...>] [PROGRAM <program>])
# Builds the static library tavro_<name>, the one way every library of the tree is made. PUBLIC names what the
# module's public headers include (its clients get it too); PRIVATE what only its sources and internal/
# headers use. A base module is included from base/ ("platform/console.hpp"). With PROGRAM, the library is a
# program's (the filter, a companion command): it is included from the top of the tree
# ("filter/filter_app.hpp", "tools/grid_convert/grid_convert.hpp"), and the folder's main.cpp becomes the
# installed program over it.
function(tavro_add_module name)
  cmake_parse_arguments(ARG "" "PROGRAM" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tavro_add_module(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  add_library(tavro_${name} STATIC ${ARG_SOURCES})
  target_include_directories(tavro_${name} PUBLIC ${PROJECT_SOURCE_DIR}/base)
  target_compile_options(tavro_${name} PRIVATE ${TAVRO_WARNINGS} ${TAVRO_FP_FLAGS})
  target_link_libraries(tavro_${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  if(ARG_PROGRAM)
    target_include_directories(tavro_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    add_executable(${ARG_PROGRAM} main.cpp)
    target_compile_options(${ARG_PROGRAM} PRIVATE ${TAVRO_WARNINGS} ${TAVRO_FP_FLAGS})
    target_link_libraries(${ARG_PROGRAM} PRIVATE tavro_${name})
    install(TARGETS ${ARG_PROGRAM} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# tavro_add_test(<name> SOURCES <files...> DEPS <libs...>)
# A GoogleTest executable whose tests are registered one by one with CTest.
function(tavro_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TAVRO_WARNINGS} ${TAVRO_FP_FLAGS})
  target_compile_definitions(${name} PRIVATE TAVRO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
                                             TAVRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             TAVRO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE tavro_test_main ${ARG_DEPS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# tavro_add_benchmark(<name> SOURCES <files...> DEPS <libs...>)
function(tavro_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TAVRO_WARNINGS} ${TAVRO_FP_FLAGS})
  target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main ${ARG_DEPS})
endfunction()
