/* The stb_image decoder compiled into the adapter, so the searcher carries
   its own copy and the fuzzers see it instrumented. Without its JPEG decoder:
   JPEGs go to libturbojpeg (the packaged one reads and writes past its
   Huffman tables on crafted files), and stb then cannot be reached with one
   by any first bytes it would still take for a JPEG. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_JPEG
#include <stb_image.h>
