// GIF through giflib: the first frame, on the logical screen it names.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "tools/make-show/image/formats.h"

namespace tundra {

namespace {

// Decodes a GIF held in memory by handing giflib a read callback over the bytes. decodeGif opens
// the file and checks the screen's size, then readFirstFrame walks the records up to the first
// picture and unpacks its indices. decodeGif copies the colours and the frame's position before
// closing giflib's handle, and only then paints the frame onto a transparent screen. The callback
// and readFirstFrame share one GifSource: its offset tells how many bytes are left to code the
// pixels.
struct GifSource {
    const uint8_t* data;
    size_t size, offset;
};

// Near the end it hands over fewer bytes than asked, and 0 once all are read; giflib takes a short
// count as a failed read. The offset never passes the size, so the subtraction cannot wrap.
int readBytes(GifFileType* gif, GifByteType* into, int count) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    const size_t n = std::min(size_t(count), source->size - source->offset);
    std::memcpy(into, source->data + source->offset, n);
    source->offset += n;
    return int(n);
}

// What a giflib error code means for the person who gave the file.
std::string reason(int code) {
    const char* why = nullptr;
    switch (code) {
    case D_GIF_ERR_READ_FAILED:
    case D_GIF_ERR_EOF_TOO_SOON: why = "the file ends inside the picture"; break;
    case D_GIF_ERR_NOT_GIF_FILE: why = "not a GIF file"; break;
    case D_GIF_ERR_NO_SCRN_DSCR: why = "the file ends inside its header"; break;
    case D_GIF_ERR_NO_IMAG_DSCR: why = "it holds no picture"; break;
    case D_GIF_ERR_NO_COLOR_MAP: why = "its picture has no colour table"; break;
    case D_GIF_ERR_WRONG_RECORD: why = "a block of an unknown kind"; break;
    case D_GIF_ERR_DATA_TOO_BIG: why = "its picture data run past its frame"; break;
    // Returned without the "damaged GIF" prefix, since the file is not at fault.
    case D_GIF_ERR_NOT_ENOUGH_MEM: return "out of memory";
    case D_GIF_ERR_IMAGE_DEFECT: why = "its picture data are damaged"; break;
    // Some of giflib's reads fail without a code; all that can fail there is the data running out.
    case D_GIF_SUCCEEDED: why = "the file ends inside the picture"; break;
    default: why = GifErrorString(code); break;
    }
    // GifErrorString gives null for a code it does not know, so the bare number is shown instead.
    return std::string("damaged GIF: ") + (why != nullptr ? why : "error " + std::to_string(code));
}

// Reads the first frame's indices into `frame` (its own rectangle, rows in
// picture order) and the transparent index (-1: none). False with the
// reason, read from giflib before the file is closed (which resets it).
bool readFirstFrame(GifFileType* gif, const GifSource& source, const DecodeSize& want,
                    std::vector<uint8_t>* frame, int* transparent, std::string* error) {
    *transparent = -1;
    for (;;) {
        GifRecordType record;
        // The comma sets the reason first and then returns false.
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return *error = reason(gif->Error), false;
        if (record == TERMINATE_RECORD_TYPE) return *error = reason(D_GIF_ERR_NO_IMAG_DSCR), false;
        if (record == EXTENSION_RECORD_TYPE) {
            int function = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &function, &block) == GIF_ERROR)
                return *error = reason(gif->Error), false;
            if (function == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
                GraphicsControlBlock control;
                DGifExtensionToGCB(block[0], block + 1, &control);
                *transparent = control.TransparentColor;
            }
            // An extension's sub-blocks are read to their end, where block becomes null; otherwise
            // the next record type would be taken from the middle of its data.
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return *error = reason(gif->Error), false;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return *error = reason(gif->Error), false;
        const int w = gif->Image.Width, h = gif->Image.Height;
        // A frame declares its sides apart from the screen's, so a small screen can still name a
        // huge frame.
        if (!imageSizeAllowed(w, h, want, error)) return *error = "its first frame: " + *error, false;
        const size_t rest = source.size - source.offset;
        if (rest == 0) return *error = reason(D_GIF_ERR_READ_FAILED), false;
        // Tested before the frame is allocated. With 100 bytes left at most 10,923 * 100 =
        // 1,092,300 pixels can follow, so a frame of 1200 x 1000 is refused.
        if (uint64_t(w) * uint64_t(h) > gifMostPixelsPerByte * rest)
            return *error = "damaged GIF: its first frame declares " + std::to_string(w) + " x " +
                            std::to_string(h) + " pixels, more than the rest of the file can hold",
                   false;
        frame->assign(size_t(w) * size_t(h), 0);
        // Interlaced rows come in four passes.
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        const int passes = gif->Image.Interlace ? 4 : 1;
        // Rows arrive in pass order but are written at their own y. For 10 rows the passes give 0
        // 8, then 4, then 2 6, then 1 3 5 7 9.
        for (int pass = 0; pass < passes; ++pass)
            for (int y = passes == 1 ? 0 : start[pass]; y < h; y += passes == 1 ? 1 : step[pass])
                if (DGifGetLine(gif, frame->data() + size_t(y) * size_t(w), w) == GIF_ERROR)
                    return *error = reason(gif->Error), false;
        return true;
    }
}

} // namespace

// Fills `image` only after the last step that can fail. It relies on a freshly reset `image`, as
// decodeImage passes, because palette entries past paletteSize are not written here.
bool decodeGif(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
               std::string* error) {
    GifSource source{data, size, 0};
    int code = 0;
    // giflib keeps the pointer to `source`, which must therefore live until the file is closed.
    GifFileType* gif = DGifOpen(&source, readBytes, &code);
    if (gif == nullptr) {
        *error = reason(code);
        return false;
    }
    std::vector<uint8_t> frame;
    int transparent = -1;
    int closing = 0;
    if (!imageSizeAllowed(gif->SWidth, gif->SHeight, want, error) ||
        !readFirstFrame(gif, source, want, &frame, &transparent, error)) {
        DGifCloseFile(gif, &closing);
        return false;
    }
    // The frame's own colour table wins over the screen's. Both belong to `gif`, so the colours
    // are copied out before it is closed.
    const ColorMapObject* colours = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
    const int left = gif->Image.Left, top = gif->Image.Top, frameW = gif->Image.Width,
              frameH = gif->Image.Height;
    image->width = gif->SWidth;
    image->height = gif->SHeight;
    image->paletteSize = colours != nullptr ? std::min(colours->ColorCount, 256) : 0;
    for (int i = 0; i < image->paletteSize; ++i)
        image->palette[size_t(i)] = {colours->Colors[i].Red, colours->Colors[i].Green,
                                     colours->Colors[i].Blue};
    DGifCloseFile(gif, &closing);

    // The screen outside the frame and the frame's transparent pixels let
    // the background through.
    const size_t pixels = size_t(image->width) * size_t(image->height);
    image->rgba.assign(pixels * 4, 0);
    image->indices.assign(pixels, 0);
    // True only for a frame that matches the screen exactly; one transparent pixel clears it
    // later.
    bool covered = left == 0 && top == 0 && frameW == image->width && frameH == image->height;
    for (int y = 0; y < frameH; ++y)
        for (int x = 0; x < frameW; ++x) {
            const int sx = left + x, sy = top + y;
            // A frame may reach past the screen: at left 90 on a screen 100 wide, a 20-wide frame
            // keeps its columns 0 to 9.
            if (sx >= image->width || sy >= image->height) continue;
            const uint8_t index = frame[size_t(y) * size_t(frameW) + size_t(x)];
            const size_t at = size_t(sy) * size_t(image->width) + size_t(sx);
            image->indices[at] = index;
            // With no transparent colour this is -1, which no byte equals.
            if (index == transparent) {
                covered = false;
                continue;
            }
            // An index past the colour table finds a zeroed entry and is drawn as opaque black.
            const auto& colour = image->palette[index];
            image->rgba[at * 4] = colour[0];
            image->rgba[at * 4 + 1] = colour[1];
            image->rgba[at * 4 + 2] = colour[2];
            image->rgba[at * 4 + 3] = 255;
        }
    image->indexed = covered && image->paletteSize > 0;
    // Indices alone cannot tell uncovered screen from colour 0, so they are dropped and only
    // `rgba` is left.
    if (!image->indexed) image->indices.clear();
    return true;
}

} // namespace tundra
