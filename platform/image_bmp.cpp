// BMP through SDL2, which the show depends on already. SDL allocates the
// whole surface as soon as it has read the header, so the declared size is
// checked here first.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/image_formats.h"

namespace tundra {

namespace {

// Reads from the last byte down, so the first ends up lowest. Four bytes are taken as signed and
// two as unsigned: FF FF FF FF gives -1, but FF FF gives 65535.
int64_t readLittle(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return bytes == 4 ? int64_t(int32_t(value)) : int64_t(value);
}

bool declaredSizeAllowed(const uint8_t* data, size_t size, std::string* error) {
    // The furthest field read below is the 32-bit height at byte 22, which ends at byte 26.
    if (size < 26) {
        *error = "damaged BMP: the file ends inside its header";
        return false;
    }
    const int64_t headerBytes = readLittle(data + 14, 4);
    // The old 12-byte header has 16-bit sides, the others 32-bit ones; a
    // negative height means rows stored top first.
    const bool old = headerBytes == 12;
    const int64_t width = readLittle(data + 18, old ? 2 : 4);
    int64_t height = readLittle(data + (old ? 20 : 22), old ? 2 : 4);
    // The value is 64 bits wide, so even -2^31 can be negated without overflow.
    if (height < 0) height = -height;
    return imageSizeAllowed(width, height, error);
}

} // namespace

bool decodeBmp(const uint8_t* data, size_t size, DecodedImage* image, std::string* error) {
    if (!declaredSizeAllowed(data, size, error)) return false;
    // The final 1 makes SDL close the memory stream itself, also when loading fails.
    SDL_Surface* surface = SDL_LoadBMP_RW(SDL_RWFromConstMem(data, int(size)), 1);
    if (surface == nullptr) {
        *error = std::string("damaged BMP: ") + SDL_GetError();
        return false;
    }
    image->width = surface->w;
    image->height = surface->h;
    const SDL_Palette* palette = surface->format->palette;
    // An 8-bit picture keeps its indices and palette beside the expanded pixels; every other depth
    // is converted to RGBA below.
    if (palette != nullptr && surface->format->BitsPerPixel == 8) {
        image->indexed = true;
        image->paletteSize = std::min(palette->ncolors, 256);
        for (int i = 0; i < image->paletteSize; ++i)
            image->palette[size_t(i)] = {palette->colors[i].r, palette->colors[i].g, palette->colors[i].b};
        image->indices.resize(size_t(surface->w) * size_t(surface->h));
        // Copied row by row because SDL may pad its rows: a row 5 pixels wide can take 8 bytes,
        // while `indices` has no gaps.
        for (int y = 0; y < surface->h; ++y)
            std::memcpy(&image->indices[size_t(y) * size_t(surface->w)],
                        static_cast<const uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch),
                        size_t(surface->w));
        SDL_FreeSurface(surface);
        expandIndexed(image);
        return true;
    }
    // RGBA32 names the byte order in memory, red first, on little- and big-endian machines alike,
    // which matches the layout of `rgba`.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    // The source is no longer needed whether or not the conversion worked, so freeing it here
    // covers both paths.
    SDL_FreeSurface(surface);
    if (rgba == nullptr) {
        *error = std::string("cannot convert the BMP: ") + SDL_GetError();
        return false;
    }
    image->rgba.resize(size_t(rgba->w) * size_t(rgba->h) * 4);
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(&image->rgba[size_t(y) * size_t(rgba->w) * 4],
                    static_cast<const uint8_t*>(rgba->pixels) + size_t(y) * size_t(rgba->pitch),
                    size_t(rgba->w) * 4);
    SDL_FreeSurface(rgba);
    return true;
}

} // namespace tundra
