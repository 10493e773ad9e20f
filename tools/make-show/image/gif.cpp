// GIF through giflib: the first frame, on the logical screen it names.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "tools/make-show/image/formats.h"

namespace tundra {

namespace {

struct GifSource {
    const uint8_t* data;
    size_t size, offset;
};

int readBytes(GifFileType* gif, GifByteType* into, int count) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    const size_t n = std::min(size_t(count), source->size - source->offset);
    std::memcpy(into, source->data + source->offset, n);
    source->offset += n;
    return int(n);
}

std::string reason(int code) {
    const char* text = GifErrorString(code);
    return std::string("damaged GIF: ") + (text != nullptr ? text : "unknown error");
}

// Reads the first frame's indices into `frame` (its own rectangle, rows in
// picture order) and the transparent index (-1: none).
bool readFirstFrame(GifFileType* gif, std::vector<uint8_t>* frame, int* transparent, int* code) {
    *transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return *code = gif->Error, false;
        if (record == TERMINATE_RECORD_TYPE) return *code = D_GIF_ERR_NO_IMAG_DSCR, false;
        if (record == EXTENSION_RECORD_TYPE) {
            int function = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &function, &block) == GIF_ERROR) return *code = gif->Error, false;
            if (function == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
                GraphicsControlBlock control;
                DGifExtensionToGCB(block[0], block + 1, &control);
                *transparent = control.TransparentColor;
            }
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return *code = gif->Error, false;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return *code = gif->Error, false;
        const int w = gif->Image.Width, h = gif->Image.Height;
        if (w <= 0 || h <= 0 || int64_t(w) * h > maxImagePixels) return *code = D_GIF_ERR_WRONG_RECORD, false;
        frame->assign(size_t(w) * size_t(h), 0);
        // Interlaced rows come in four passes.
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        const int passes = gif->Image.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass)
            for (int y = passes == 1 ? 0 : start[pass]; y < h; y += passes == 1 ? 1 : step[pass])
                if (DGifGetLine(gif, frame->data() + size_t(y) * size_t(w), w) == GIF_ERROR)
                    return *code = gif->Error, false;
        return true;
    }
}

} // namespace

bool decodeGif(const uint8_t* data, size_t size, DecodedImage* image, std::string* error) {
    GifSource source{data, size, 0};
    int code = 0;
    GifFileType* gif = DGifOpen(&source, readBytes, &code);
    if (gif == nullptr) {
        *error = reason(code);
        return false;
    }
    std::vector<uint8_t> frame;
    int transparent = -1;
    if (!imageSizeAllowed(gif->SWidth, gif->SHeight, error)) {
        DGifCloseFile(gif, &code);
        return false;
    }
    if (!readFirstFrame(gif, &frame, &transparent, &code)) {
        DGifCloseFile(gif, &code);
        *error = reason(code);
        return false;
    }
    const ColorMapObject* colours = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
    const int left = gif->Image.Left, top = gif->Image.Top, frameW = gif->Image.Width,
              frameH = gif->Image.Height;
    image->width = gif->SWidth;
    image->height = gif->SHeight;
    image->paletteSize = colours != nullptr ? std::min(colours->ColorCount, 256) : 0;
    for (int i = 0; i < image->paletteSize; ++i)
        image->palette[size_t(i)] = {colours->Colors[i].Red, colours->Colors[i].Green,
                                     colours->Colors[i].Blue};
    DGifCloseFile(gif, &code);

    // The screen outside the frame and the frame's transparent pixels let
    // the background through.
    const size_t pixels = size_t(image->width) * size_t(image->height);
    image->rgba.assign(pixels * 4, 0);
    image->indices.assign(pixels, 0);
    bool covered = left == 0 && top == 0 && frameW == image->width && frameH == image->height;
    for (int y = 0; y < frameH; ++y)
        for (int x = 0; x < frameW; ++x) {
            const int sx = left + x, sy = top + y;
            if (sx >= image->width || sy >= image->height) continue;
            const uint8_t index = frame[size_t(y) * size_t(frameW) + size_t(x)];
            const size_t at = size_t(sy) * size_t(image->width) + size_t(sx);
            image->indices[at] = index;
            if (index == transparent) {
                covered = false;
                continue;
            }
            const auto& colour = image->palette[index];
            image->rgba[at * 4] = colour[0];
            image->rgba[at * 4 + 1] = colour[1];
            image->rgba[at * 4 + 2] = colour[2];
            image->rgba[at * 4 + 3] = 255;
        }
    image->indexed = covered && image->paletteSize > 0;
    if (!image->indexed) image->indices.clear();
    return true;
}

} // namespace tundra
