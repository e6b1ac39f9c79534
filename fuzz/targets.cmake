# The fuzz targets and the libraries each one needs, shared by the libFuzzer build (fuzz/CMakeLists.txt) and
# the replay tests (tests/fuzz_replay/CMakeLists.txt). Each target is fuzz/<name>.cpp, with its seeds in
# fuzz/corpus/<name>/ and the inputs that once crashed it in fuzz/regressions/<name>/. Every target also links
# what the shared plumbing (fuzz_support.cpp) uses.
set(TAVRO_FUZZ_TARGETS keyword_reader filter_run number_text convert_netcdf convert_into bathy_report
                       grid_to_hdf5 grid_edit)
set(TAVRO_FUZZ_SUPPORT_DEPS tavro_enter_data tavro_global_data tavro_platform)
set(TAVRO_FUZZ_DEPS_keyword_reader tavro_enter_data tavro_global_data tavro_platform)
set(TAVRO_FUZZ_DEPS_filter_run tavro_filter tavro_enter_data tavro_global_data tavro_platform)
set(TAVRO_FUZZ_DEPS_number_text tavro_platform)
set(TAVRO_FUZZ_DEPS_convert_netcdf tavro_grid_convert tavro_netcdf_grid netCDF::netcdf)
set(TAVRO_FUZZ_DEPS_convert_into tavro_grid_convert tavro_netcdf_grid netCDF::netcdf)
set(TAVRO_FUZZ_DEPS_bathy_report tavro_bathy_report)
set(TAVRO_FUZZ_DEPS_grid_to_hdf5 tavro_grid_to_hdf5 tavro_hdf5_layer)
set(TAVRO_FUZZ_DEPS_grid_edit tavro_grid_edit)
# The converter's targets look at a netCDF input's header themselves (to skip grids too large to fuzz).
find_package(netCDF CONFIG REQUIRED)
