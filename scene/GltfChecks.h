#pragma once

#include <tiny_gltf.h>

#include <optional>
#include <string>

namespace beatline {

// What a check found wrong with a document, as a phrase for a report line; empty when
// nothing is.
using GltfProblem = std::optional<std::string>;

// Checks of a parsed glTF document made before anything walks or uploads it: tinygltf
// checks the syntax, not that indices are in range or that data fits its buffers.
// Each gives nothing when all is well, otherwise the first problem found.

// Every index that drawing and animation follow is in range (scenes, node children,
// meshes, skins, materials, textures, images, animation targets), and the nodes form
// a forest: no node has two parents and none is its own ancestor, so a walk of the
// tree ends and visits each node once.
GltfProblem checkDocument(const tinygltf::Model& document);

// The buffer view exists and lies inside its buffer.
GltfProblem checkBufferView(const tinygltf::Model& document, int view);

// Accessor `accessor` exists, is not sparse, and its `count` elements of
// `elementSize` bytes each, byteStride apart (packed when 0), lie inside its buffer
// view: what must hold before its data is read on the CPU.
GltfProblem checkAccessorData(const tinygltf::Model& document, int accessor, size_t elementSize);

// The primitive can be uploaded and drawn without any read past a buffer: each
// uploaded attribute is a VEC2, VEC3 or VEC4 whose elements lie inside its buffer view
// (integer attributes with an integer component type), the index accessor likewise
// and every index below the vertex count of each uploaded attribute, and a draw
// without indices draws no more vertices than each attribute holds.
GltfProblem checkPrimitive(const tinygltf::Model& document, const tinygltf::Primitive& primitive);

} // namespace beatline
