// TavroGridConvert: netCDF bathymetries to grid data files and back.
#include "tools/grid_convert/grid_convert.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The netCDF library brings in p11-kit (through curl and GnuTLS), whose load-time initialisation keeps a
// locale name it never frees when LOCPATH is set (the fast unwinder
// shows only the glibc frame of the allocation); a sanitizer build would report it after every run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libp11-kit.so\nleak:__argz_add_sep\n"; }
// Quietly: the end-to-end tests check that standard error holds only the stop message.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) { return tavro::grid_convert::Run({argv + 1, argv + argc}); }
