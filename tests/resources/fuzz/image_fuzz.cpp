// Any bytes through the decoders, then through the resampler and the mip
// reduction the texture loader applies to what they return.
#include <cstdint>
#include <cstdlib>

#include "platform/d3dx_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DecodedImage image;
    if (!image_decode(data, size, &image)) return 0;
    // Keep each run small: only modest pictures go on to the pixel work.
    if ((uint64_t)image.width * image.height <= 256 * 256) {
        uint8_t* stretched = image_resample(image.pixels, image.width, image.height, 37, 23);
        free(stretched);
        uint32_t w = image.width, h = image.height;
        uint8_t* half = (uint8_t*)malloc((size_t)(w > 1 ? w / 2 : 1) * (h > 1 ? h / 2 : 1) * 4);
        if (half) image_half(image.pixels, w, h, half);
        free(half);
    }
    image_free(&image);
    return 0;
}
