#pragma once

#include "content/SideFiles.h"

#include <tiny_gltf.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace beatline {

enum class GltfFormat { Binary, Text };

// What one parse of a glTF document gives. A failed or refused parse leaves an
// empty document, so nothing half-read is ever uploaded or walked.
struct GltfParse {
    tinygltf::Model document;
    std::string warnings; // tinygltf's warning text, empty when there were none
    std::string errors;   // tinygltf's error text and ours, empty when there were none
    bool ok = false;
    // The encoded bytes of every image named by a URI (a file or a data URI), by image
    // index; empty for images stored in a buffer view. They let a text model become a
    // self-contained binary one without re-encoding its images.
    std::vector<std::vector<uint8_t>> image_files;
    // One line per image that was refused or did not decode ("image[0] \"l.jpg\": the
    // image does not decode (...)"): the image keeps no pixels and whatever uses it is
    // drawn as without a texture, while the rest of the model loads.
    std::vector<std::string> left_out_images;
};

// One model image decoded as the players decode it: through the same decoders as the
// textures, to 8-bit RGBA with straight alpha, its header's size checked first (each side
// 1 to 16384, then the production's pixel budget, which `label` names on refusal).
struct ModelImagePixels {
    int width = 0; // pixels
    int height = 0;
    std::vector<uint8_t> rgba; // width x height x 4 bytes, rows top down
    std::string problem;       // why there are no pixels; empty when decoded
};
ModelImagePixels decodeModelImage(const std::string& label, const uint8_t* bytes, size_t length);

// Parses a glTF document from memory with tinygltf. Images are decoded by
// decodeModelImage; one that cannot be is left out (`left_out_images`), not the model. External files named
// by URIs are read only from inside `baseDir` (empty: the working folder): absolute paths, drive letters,
// other schemes and ".." are refused with an error, never read. With `files`, `baseDir` is a folder of that
// store and the files come from it (a project's side files, on disk or in memory); without, from the disk.
GltfParse parseGltf(const uint8_t* bytes, size_t length, GltfFormat format, const std::string& baseDir,
                    const SideFiles* files = nullptr);

// The format a model's file name gives: the four characters from its last "." are
// ".glb" or ".GLB" for binary glTF, anything else is text. Nothing without a ".".
std::optional<GltfFormat> gltfFormatOfName(const std::string& name);
// True when the five characters from the last "." are ".gltf" or ".GLTF": such a model
// is stored in a package as binary glTF under its name with ".glb" appended.
bool isTextGltfName(const std::string& name);

// A GLB file of `document` that needs no other file: every buffer is merged into the
// binary chunk (each starting 4-byte aligned) and every image named by a URI whose
// bytes are in `imageFiles` is stored there too, with its original encoding.
std::vector<uint8_t> writeSelfContainedGlb(const tinygltf::Model& document,
                                           const std::vector<std::vector<uint8_t>>& imageFiles);

} // namespace beatline
