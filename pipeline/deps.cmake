# Image preparation decodes and encodes images with libgd.
pkg_check_modules(GD REQUIRED IMPORTED_TARGET gdlib)
target_link_libraries(paginor_core PUBLIC PkgConfig::GD)
# The packed EPUB is read back with libzip before delivery; its package with pugixml.
if(NOT TARGET PkgConfig::PIPELINE_LIBZIP)
    pkg_check_modules(PIPELINE_LIBZIP REQUIRED IMPORTED_TARGET libzip)
endif()
if(NOT TARGET PkgConfig::PUGIXML)
    pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
endif()
target_link_libraries(paginor_core PUBLIC PkgConfig::PIPELINE_LIBZIP PkgConfig::PUGIXML)
