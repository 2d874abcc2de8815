#pragma once

#include <cstddef>

namespace beatline::tool {

// One file of the editor's page, compiled into the tool from tools/editor/web/.
struct WebFile {
    const char* path;        // "/index.html", "/js/app.js": the URL path that serves it
    const char* contentType; // from the file's extension
    const unsigned char* bytes;
    size_t size;
};

// Every embedded file, ended by an entry whose path is null.
const WebFile* editorWebFiles();

} // namespace beatline::tool
