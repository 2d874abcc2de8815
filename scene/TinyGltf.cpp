// The one translation unit that compiles tinygltf. Its own image reader and writer are
// left out (TINYGLTF_NO_STB_IMAGE and TINYGLTF_NO_STB_IMAGE_WRITE, set for every file
// that includes it): images are decoded by the players' decoders and written as the
// bytes they were read with.
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
