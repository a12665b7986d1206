# The package XML (NCX, OPF) goes through pugixml.
if(NOT TARGET PkgConfig::PUGIXML)
    pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
endif()
target_link_libraries(paginor_core PUBLIC PkgConfig::PUGIXML)
# A drawn cover: text shaped with HarfBuzz and set with FreeType into a
# libgd picture; the installed fonts through fontconfig (on Linux).
pkg_check_modules(EPUB_TEXT REQUIRED IMPORTED_TARGET harfbuzz freetype2)
target_link_libraries(paginor_core PUBLIC PkgConfig::EPUB_TEXT)
if(NOT WIN32)
    pkg_check_modules(EPUB_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
    target_link_libraries(paginor_core PUBLIC PkgConfig::EPUB_FONTCONFIG)
endif()
# The drawn cover's PNG is deflated with zlib.
pkg_check_modules(EPUB_ZLIB REQUIRED IMPORTED_TARGET zlib)
target_link_libraries(paginor_core PUBLIC PkgConfig::EPUB_ZLIB)
