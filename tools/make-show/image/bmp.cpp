// BMP through SDL2, which the show depends on already. SDL allocates the
// whole surface as soon as it has read the header, so decodeImage checks
// the declared size first, against the limit and against the file's size.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "tools/make-show/image/formats.h"

namespace tundra {

bool decodeBmp(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
               std::string* error) {
    SDL_Surface* surface = SDL_LoadBMP_RW(SDL_RWFromConstMem(data, int(size)), 1);
    if (surface == nullptr) {
        *error = std::string("damaged BMP: ") + SDL_GetError();
        return false;
    }
    if (!imageSizeAllowed(surface->w, surface->h, want, error)) {
        SDL_FreeSurface(surface);
        return false;
    }
    image->width = surface->w;
    image->height = surface->h;
    const SDL_Palette* palette = surface->format->palette;
    if (palette != nullptr && surface->format->BitsPerPixel == 8) {
        image->indexed = true;
        image->paletteSize = std::min(palette->ncolors, 256);
        for (int i = 0; i < image->paletteSize; ++i)
            image->palette[size_t(i)] = {palette->colors[i].r, palette->colors[i].g, palette->colors[i].b};
        image->indices.resize(size_t(surface->w) * size_t(surface->h));
        for (int y = 0; y < surface->h; ++y)
            std::memcpy(&image->indices[size_t(y) * size_t(surface->w)],
                        static_cast<const uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch),
                        size_t(surface->w));
        SDL_FreeSurface(surface);
        expandIndexed(image);
        return true;
    }
    // Converted straight into the picture, with no second surface.
    image->rgba.resize(size_t(surface->w) * size_t(surface->h) * 4);
    const int converted =
        SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels, surface->pitch,
                          SDL_PIXELFORMAT_RGBA32, image->rgba.data(), surface->w * 4);
    SDL_FreeSurface(surface);
    if (converted != 0) {
        *error = std::string("cannot convert the BMP: ") + SDL_GetError();
        return false;
    }
    return true;
}

} // namespace tundra
