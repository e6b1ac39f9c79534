# tavro_add_module(<name> SOURCES <files...> DEPS <tavro_x...> [LIBS <system libs...>])
# Builds the static library tavro_<name>. Includes start at base/, so each include names its module.
function(tavro_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  add_library(tavro_${name} STATIC ${ARG_SOURCES})
  target_include_directories(tavro_${name} PUBLIC ${PROJECT_SOURCE_DIR}/base)
  target_compile_options(tavro_${name} PRIVATE ${TAVRO_WARNINGS} ${TAVRO_FP_FLAGS})
  target_link_libraries(tavro_${name} PUBLIC ${ARG_DEPS} ${ARG_LIBS})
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
