# Compiles the files of app/assets/ into beatline-app as byte arrays, declared in
# app/assets/EmbeddedAssets.h. The same file is the conversion script: the build
# runs it with cmake -P, so editing an asset regenerates the source.

if(CMAKE_SCRIPT_MODE_FILE)
    # Script mode: -DOUTPUT=<file.cpp> -DASSETS=<name>=<path>;<name>=<path>...
    set(text "// Generated from app/assets by cmake/EmbedAssets.cmake; do not edit.\n")
    string(APPEND text "#include \"app/assets/EmbeddedAssets.h\"\n\nnamespace beatline::assets {\n")
    foreach(asset IN LISTS ASSETS)
        string(REGEX MATCH "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$" matched "${asset}")
        if(NOT matched)
            message(FATAL_ERROR "EmbedAssets: malformed entry '${asset}'")
        endif()
        set(name "${CMAKE_MATCH_1}")
        file(READ "${CMAKE_MATCH_2}" hex HEX)
        string(LENGTH "${hex}" hexLength)
        math(EXPR size "${hexLength} / 2")
        # Sixteen bytes a line; the trailing zero keeps the array non-empty and is
        # not counted in the size.
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
        string(REPEAT "0x..," 16 line)
        string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
        string(APPEND text "\nconst unsigned char ${name}[] = {\n    ${bytes}0x00};\n")
        string(APPEND text "const size_t ${name}Size = ${size};\n")
    endforeach()
    string(APPEND text "\n} // namespace beatline::assets\n")
    file(WRITE "${OUTPUT}" "${text}")
    return()
endif()

set(BEATLINE_ASSET_DIR ${CMAKE_CURRENT_SOURCE_DIR}/app/assets)
set(BEATLINE_EMBEDDED_ASSETS
    loaderImage=${BEATLINE_ASSET_DIR}/loader.png
    loaderSound=${BEATLINE_ASSET_DIR}/loader.mp3
    loaderFragmentShader=${BEATLINE_ASSET_DIR}/loader.frag)
set(BEATLINE_EMBEDDED_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/EmbeddedAssets.cpp)

add_custom_command(
    OUTPUT ${BEATLINE_EMBEDDED_SOURCE}
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${BEATLINE_EMBEDDED_SOURCE}"
            "-DASSETS=${BEATLINE_EMBEDDED_ASSETS}" -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${BEATLINE_ASSET_DIR}/loader.png ${BEATLINE_ASSET_DIR}/loader.mp3 ${BEATLINE_ASSET_DIR}/loader.frag
            ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Embedding the loading screen's assets"
    VERBATIM)
target_sources(beatline-app PRIVATE ${BEATLINE_EMBEDDED_SOURCE})
