// The one translation unit that compiles tinygltf and the stb image reader and
// writer it uses; nothing else in the project defines these.
#define TINYGLTF_IMPLEMENTATION
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <tiny_gltf.h>
