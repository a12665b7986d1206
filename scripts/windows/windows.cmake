# What the Windows programs need beyond the Linux build: a manifest that
# makes UTF-8 the programs' code page (file names in any script through the
# narrow calls) and lets them use long paths, and MuPDF's fonts, which
# the Windows build keeps in a library of their own.
set(PAGINOR_WINDOWS_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/paginor.rc)
foreach(program paginor-cli mobi2html wkhtmltopdf pdftohtml archiver7z)
    if(TARGET ${program})
        target_sources(${program} PRIVATE ${PAGINOR_WINDOWS_MANIFEST})
    endif()
endforeach()
find_library(MUPDF_FONTS_LIBRARY NAMES libmupdf-fonts.a REQUIRED)
foreach(tool wkhtmltopdf pdftohtml)
    if(TARGET ${tool})
        target_link_libraries(${tool} PRIVATE ${MUPDF_FONTS_LIBRARY})
    endif()
endforeach()
