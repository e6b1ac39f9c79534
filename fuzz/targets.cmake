# The fuzz targets and the libraries each one needs, shared by the libFuzzer build (fuzz/CMakeLists.txt) and
# the replay tests (tests/fuzz_replay/CMakeLists.txt). Each target is fuzz/<name>.cpp, with its seeds in
# fuzz/corpus/<name>/ and the inputs that once crashed it in fuzz/regressions/<name>/.
set(TAVRO_FUZZ_TARGETS keyword_reader filter_run number_text)
set(TAVRO_FUZZ_DEPS_keyword_reader tavro_enter_data tavro_global_data tavro_platform)
set(TAVRO_FUZZ_DEPS_filter_run tavro_filter tavro_enter_data tavro_global_data tavro_platform)
set(TAVRO_FUZZ_DEPS_number_text tavro_platform)
