/* The stb_image decoder compiled into the adapter, so the searcher carries
   its own copy and the fuzzers see it instrumented. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb_image.h>
