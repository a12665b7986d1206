# Regular expressions of the HTML restructuring.
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
target_link_libraries(paginor_core PUBLIC PkgConfig::RE2)
