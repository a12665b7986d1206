# The package XML (NCX, OPF) goes through pugixml.
if(NOT TARGET PkgConfig::PUGIXML)
    pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
endif()
target_link_libraries(paginor_core PUBLIC PkgConfig::PUGIXML)
