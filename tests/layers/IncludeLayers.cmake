# Reads the #include lines of each folder of the tree under ROOT and fails
# on an include of a folder above it: dependencies point down, from the
# front ends to the engine and the pipeline, to html/ and epub/, to base/.
# cmake -DROOT=<tree> -P IncludeLayers.cmake

if(NOT ROOT)
    message(FATAL_ERROR "ROOT is not set")
endif()

# Each folder and the folders it may include, itself first. A longer
# folder is listed before the one it lies in, so that the first that
# matches a path is its own.
set(folders app/logic app/win32 app cli bench pipeline engine epub html tools base)
set(reach_base base)
set(reach_html html base)
set(reach_epub epub html base)
set(reach_engine engine base)
set(reach_pipeline pipeline engine epub html base)
set(reach_app/logic app/logic pipeline engine epub html base)
set(reach_app/win32 app/win32 app/logic pipeline engine epub html base)
set(reach_app app app/logic pipeline engine epub html base)
set(reach_cli cli pipeline engine epub html base)
set(reach_bench bench pipeline engine epub html base)
set(reach_tools tools base)

# The folder of the list that holds the path, or empty.
function(folder_of path result)
    foreach(folder ${folders})
        string(LENGTH "${folder}/" length)
        string(SUBSTRING "${path}" 0 ${length} start)
        if(start STREQUAL "${folder}/")
            set(${result} ${folder} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${result} "" PARENT_SCOPE)
endfunction()

set(faults)
set(checked 0)
foreach(folder ${folders})
    file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.c)
    foreach(source ${sources})
        folder_of(${source} owner)
        if(NOT owner STREQUAL folder)
            continue()     # a folder of its own further down the list
        endif()
        math(EXPR checked "${checked} + 1")
        file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line ${includes})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
            if(NOT included MATCHES "/")
                continue()     # beside the file, or a library's own header
            endif()
            if(included MATCHES "^\\.\\./")
                list(APPEND faults "${source}: \"${included}\" goes up by a relative path")
                continue()
            endif()
            folder_of(${included} target)
            if(target STREQUAL "")
                continue()     # not a folder of ours ("mupdf/fitz.h")
            endif()
            list(FIND reach_${folder} ${target} allowed)
            if(allowed LESS 0)
                list(APPEND faults "${source}: includes \"${included}\", a folder above ${folder}/")
            endif()
        endforeach()
    endforeach()
endforeach()

if(checked EQUAL 0)
    message(FATAL_ERROR "no source files under ${ROOT}")
endif()
if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "${text}")
endif()
message(STATUS "${checked} files, every include points down")
