// BMP through SDL2, which the show depends on already. SDL allocates the
// whole surface as soon as it has read the header, so decodeImage checks
// the declared size first.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "tools/make-show/image/formats.h"

namespace tundra {

bool decodeBmp(const uint8_t* data, size_t size, DecodedImage* image, std::string* error) {
    SDL_Surface* surface = SDL_LoadBMP_RW(SDL_RWFromConstMem(data, int(size)), 1);
    if (surface == nullptr) {
        *error = std::string("damaged BMP: ") + SDL_GetError();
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
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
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
