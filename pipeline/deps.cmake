# Image preparation decodes and encodes images with libgd. Its shared
# library loads the codecs of every format it knows (HEIF and AVIF with
# their encoders), whose start-up took 10 ms of every run of the program;
# its static library brings only the formats used here.
if(NOT WIN32)
    find_library(GD_STATIC_LIBRARY NAMES libgd.a)
endif()
if(GD_STATIC_LIBRARY)
    pkg_check_modules(GD_FORMATS REQUIRED IMPORTED_TARGET libpng libjpeg libtiff-4 libwebp zlib)
    target_link_libraries(paginor_core PUBLIC ${GD_STATIC_LIBRARY} PkgConfig::GD_FORMATS m)
else()
    pkg_check_modules(GD REQUIRED IMPORTED_TARGET gdlib)
    target_link_libraries(paginor_core PUBLIC PkgConfig::GD)
endif()
# The packed EPUB is read back with libzip before delivery; its package with pugixml.
if(NOT TARGET PkgConfig::PIPELINE_LIBZIP)
    pkg_check_modules(PIPELINE_LIBZIP REQUIRED IMPORTED_TARGET libzip)
endif()
if(NOT TARGET PkgConfig::PUGIXML)
    pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
endif()
target_link_libraries(paginor_core PUBLIC PkgConfig::PIPELINE_LIBZIP PkgConfig::PUGIXML)
