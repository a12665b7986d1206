# Image preparation decodes and encodes images with libgd.
pkg_check_modules(GD REQUIRED IMPORTED_TARGET gdlib)
target_link_libraries(paginor_core PUBLIC PkgConfig::GD)
