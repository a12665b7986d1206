# What the Windows programs need beyond the Linux build: a manifest that
# makes UTF-8 the programs' code page (file names in any script through the
# narrow calls) and lets them use long paths, and MuPDF as one DLL.
set(PAGINOR_WINDOWS_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/paginor.rc)
foreach(program paginor-cli mobi2html wkhtmltopdf pdftohtml archiver7z)
    if(TARGET ${program})
        target_sources(${program} PRIVATE ${PAGINOR_WINDOWS_MANIFEST})
    endif()
endforeach()

# The two MuPDF tools share MuPDF, the libraries it links and its fonts in
# core/mupdf.dll (scripts/windows/build-deps.sh); "mupdf" is its import
# library, found first on their link lines. A tool's --wrap of a MuPDF
# function reaches MuPDF's own calls through the DLL's mupdf-hooks.c, which
# calls the tool's __wrap_ function: so wkhtmltopdf exports its wraps, and
# each must be one that the DLL passes on.
get_filename_component(mupdfLibraries ${MUPDF_LIBRARY} DIRECTORY)
if(NOT MUPDF_LIBRARY MATCHES "\\.dll\\.a$" OR NOT EXISTS ${mupdfLibraries}/../bin/mupdf.dll)
    message(FATAL_ERROR "MuPDF must be mupdf.dll and its import library (${MUPDF_LIBRARY}): "
                        "scripts/build-windows.sh builds them")
endif()
configure_file(${mupdfLibraries}/../bin/mupdf.dll ${PAGINOR_CORE_DIR}/mupdf.dll COPYONLY)
file(READ ${CMAKE_CURRENT_LIST_DIR}/mupdf-hooks.c mupdfHooks)
foreach(tool wkhtmltopdf pdftohtml)
    if(NOT TARGET ${tool})
        continue()
    endif()
    # Its own wraps and those of the libraries it links.
    get_target_property(options ${tool} LINK_OPTIONS)
    get_target_property(libraries ${tool} LINK_LIBRARIES)
    foreach(library ${libraries})
        if(TARGET ${library})
            get_target_property(libraryOptions ${library} INTERFACE_LINK_OPTIONS)
            if(libraryOptions)
                list(APPEND options ${libraryOptions})
            endif()
        endif()
    endforeach()
    string(REGEX MATCHALL "--wrap=[A-Za-z0-9_]+" wraps "${options}")
    if(NOT wraps)
        continue()
    endif()
    set(exports "EXPORTS\n")
    foreach(wrap ${wraps})
        string(REPLACE "--wrap=" "" function ${wrap})
        if(NOT mupdfHooks MATCHES "HOOK\\([^,]*, *${function},")
            message(FATAL_ERROR "${tool} wraps ${function}, which mupdf.dll does not pass on to it: "
                                "add a HOOK line to scripts/windows/mupdf-hooks.c")
        endif()
        string(APPEND exports "    __wrap_${function}\n")
    endforeach()
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${tool}-wraps.def "${exports}")
    target_link_options(${tool} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${tool}-wraps.def)
endforeach()
