# Compiles every file of tools/editor/web/ into the tool as a table of (path, content type,
# bytes), declared in tools/editor/EditorWebFiles.h. Like EmbedAssets.cmake, the same file is the
# conversion script: the build runs it with cmake -P, so adding, removing or editing a file
# of the page regenerates the source.

if(CMAKE_SCRIPT_MODE_FILE)
    # Script mode: -DOUTPUT=<file.cpp> -DROOT=<folder>
    file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/*")
    # package.json only tells Node that the page's files are modules; the page does not use it.
    list(FILTER files EXCLUDE REGEX "(^|/)package\\.json$")
    list(SORT files)
    set(text "// Generated from tools/editor/web by cmake/EmbedWebFiles.cmake; do not edit.\n")
    string(APPEND text "#include \"tools/editor/EditorWebFiles.h\"\n\nnamespace beatline::tool {\n\nnamespace {\n")
    set(entries "")
    set(index 0)
    foreach(name IN LISTS files)
        get_filename_component(extension "${name}" LAST_EXT)
        string(TOLOWER "${extension}" extension)
        set(type "application/octet-stream")
        if(extension STREQUAL ".html")
            set(type "text/html; charset=utf-8")
        elseif(extension STREQUAL ".js" OR extension STREQUAL ".mjs")
            set(type "text/javascript; charset=utf-8")
        elseif(extension STREQUAL ".css")
            set(type "text/css; charset=utf-8")
        elseif(extension STREQUAL ".json")
            set(type "application/json")
        elseif(extension STREQUAL ".svg")
            set(type "image/svg+xml")
        elseif(extension STREQUAL ".png")
            set(type "image/png")
        elseif(extension STREQUAL ".ico")
            set(type "image/x-icon")
        elseif(extension STREQUAL ".woff2")
            set(type "font/woff2")
        elseif(extension STREQUAL ".txt" OR extension STREQUAL ".md")
            set(type "text/plain; charset=utf-8")
        endif()
        file(READ "${ROOT}/${name}" hex HEX)
        string(LENGTH "${hex}" hexLength)
        math(EXPR size "${hexLength} / 2")
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
        string(REPEAT "0x..," 16 line)
        string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
        # The trailing zero keeps an empty file's array legal; it is not counted in the size.
        string(APPEND text "\nconst unsigned char file${index}[] = {\n    ${bytes}0x00};\n")
        string(APPEND entries "    {\"/${name}\", \"${type}\", file${index}, ${size}},\n")
        math(EXPR index "${index} + 1")
    endforeach()
    string(APPEND text "\nconst WebFile files[] = {\n${entries}    {nullptr, nullptr, nullptr, 0}};\n\n")
    string(APPEND text "} // namespace\n\nconst WebFile* editorWebFiles() {\n    return files;\n}\n\n")
    string(APPEND text "} // namespace beatline::tool\n")
    file(WRITE "${OUTPUT}" "${text}")
    return()
endif()

set(BEATLINE_WEB_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tools/editor/web)
set(BEATLINE_WEB_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/EditorWebFiles.cpp)
# CONFIGURE_DEPENDS: a file added to or removed from the folder re-runs the configuration.
file(GLOB_RECURSE BEATLINE_WEB_FILES CONFIGURE_DEPENDS ${BEATLINE_WEB_DIR}/*)
add_custom_command(
    OUTPUT ${BEATLINE_WEB_SOURCE}
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${BEATLINE_WEB_SOURCE}" "-DROOT=${BEATLINE_WEB_DIR}"
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${BEATLINE_WEB_FILES} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Embedding the editor's page"
    VERBATIM)
