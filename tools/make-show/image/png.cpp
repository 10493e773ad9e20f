// PNG through libpng. libpng reports errors by longjmp, so the functions
// that call it keep no object with a destructor in their own frame; the
// vectors they fill belong to their callers.
#include <png.h>

#include <cstdio>
#include <cstring>

#include "tools/make-show/image/formats.h"
#include "tools/make-show/image/metadata.h"

namespace tundra {

namespace {

// Serves as both libpng's error pointer and its I/O pointer, so it must outlive the png structure.
// The message is a plain array, which a longjmp can leave behind without a destructor.
struct PngIo {
    const uint8_t* data = nullptr; // reading: the file
    size_t size = 0, offset = 0;
    std::vector<uint8_t>* out = nullptr; // writing: the file being made
    char error[160] = {};
};

// libpng does not expect this to return: the message is saved first, then the jump lands in the
// setjmp of readPicture or writePicture, which return false.
void onError(png_structp png, png_const_charp message) {
    auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
    std::snprintf(io->error, sizeof io->error, "%s", message);
    png_longjmp(png, 1);
}

// Takes the place of libpng's default handler, which prints warnings to stderr.
void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep into, size_t count) {
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    // The offset never passes the size, so the subtraction cannot wrap. png_error does not return,
    // so the copy below runs only with enough bytes.
    if (count > io->size - io->offset) png_error(png, "the file ends inside the picture");
    std::memcpy(into, io->data + io->offset, count);
    io->offset += count;
}

void writeBytes(png_structp png, png_bytep from, size_t count) {
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    io->out->insert(io->out->end(), from, from + count);
}

void flushNothing(png_structp) {}

// Reads the picture after png_read_info. False on a libpng error, or with
// `sizeError` set when the declared size is refused.
bool readPicture(png_structp png, png_infop info, const DecodeSize& want, DecodedImage* image,
                 std::vector<png_bytep>* rows, std::string* sizeError) {
    // Set before the calls below, so that an error in one of them comes back here while this frame
    // is still active. `rows` and the pixels live with the caller and are freed there.
    if (setjmp(png_jmpbuf(png))) return false;
    // The title is read from the bytes (pngTitle): libpng need not keep, or
    // inflate, any text.
    static const png_byte texts[] = "tEXt\0zTXt\0iTXt";
    // The names lie end to end, five bytes each with their zero; the literal's own last zero
    // closes the third. The 3 counts names, not bytes.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, texts, 3);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    // Comes before the resizes below, so a refused size costs no pixel memory.
    if (!imageSizeAllowed(width, height, want, sizeError)) return false;
    image->width = int(width);
    image->height = int(height);
    const int colourType = png_get_color_type(png, info);
    png_colorp palette = nullptr;
    int paletteSize = 0;
    // A palette picture without transparency keeps its palette and indices.
    if (colourType == PNG_COLOR_TYPE_PALETTE && !png_get_valid(png, info, PNG_INFO_tRNS) &&
        png_get_PLTE(png, info, &palette, &paletteSize) != 0) {
        image->indexed = true;
        image->paletteSize = paletteSize;
        for (int i = 0; i < paletteSize && i < 256; ++i)
            image->palette[size_t(i)] = {palette[i].red, palette[i].green, palette[i].blue};
        // Indices of 1, 2 or 4 bits are spread to one byte each, so a row has `width` bytes.
        png_set_packing(png);
    } else {
        // Together these bring every other kind to four bytes a pixel: palettes and small greys
        // are expanded and tRNS becomes alpha, 16-bit channels keep their high byte, grey becomes
        // RGB, and an opaque alpha is added where there is none.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    // Only after this call does png_get_rowbytes count the transformations asked for above, so the
    // buffer must be sized after it.
    png_read_update_info(png, info);
    std::vector<uint8_t>& pixels = image->indexed ? image->indices : image->rgba;
    const size_t rowBytes = png_get_rowbytes(png, info);
    pixels.resize(rowBytes * height);
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        (*rows)[y] = pixels.data() + rowBytes * y;
    png_read_image(png, rows->data());
    // Reads on to the end of the file, so an error behind the pixels fails the picture too.
    png_read_end(png, info);
    return true;
}

bool writePicture(png_structp png, png_infop info, int width, int height, int colourType, png_colorp palette,
                  int paletteSize, png_textp title, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette != nullptr) png_set_PLTE(png, info, palette, paletteSize);
    // Set before png_write_info, which then writes the title ahead of the pixels.
    if (title != nullptr) png_set_text(png, info, title, 1);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

// Keeps everything that has a destructor in this frame, so that an error inside writePicture jumps
// over none of it.
bool encode(int width, int height, int colourType, png_colorp palette, int paletteSize,
            const std::string& title, const uint8_t* pixels, size_t rowBytes, std::vector<uint8_t>* file,
            std::string* error) {
    PngIo io;
    io.out = file;
    file->clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // One test covers both failures, since `info` is null as well when `png` is; the destroy call
    // accepts a null structure.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        *error = "out of memory";
        return false;
    }
    png_set_write_fn(png, &io, writeBytes, flushNothing);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(pixels + rowBytes * size_t(y));
    // png_text wants a writable, zero-ended string, hence the copy; text_length leaves the zero
    // out.
    std::vector<char> titleText(title.begin(), title.end());
    titleText.push_back('\0');
    char key[] = "Title";
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = key;
    text.text = titleText.data();
    text.text_length = title.size();
    const bool ok = writePicture(png, info, width, height, colourType, palette, paletteSize,
                                 title.empty() ? nullptr : &text, rows.data());
    png_destroy_write_struct(&png, &info);
    if (!ok) *error = io.error;
    return ok;
}

} // namespace

bool decodePng(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
               std::string* error) {
    PngIo io;
    io.data = data;
    io.size = size;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "out of memory";
        return false;
    }
    png_set_read_fn(png, &io, readBytes);
    std::vector<png_bytep> rows;
    std::string sizeError;
    const bool ok = readPicture(png, info, want, image, &rows, &sizeError);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        *error = !sizeError.empty() ? sizeError : std::string("damaged PNG: ") + io.error;
        return false;
    }
    // Done after libpng is torn down, where no jump can cross it.
    if (image->indexed) expandIndexed(image);
    // The title by the same rules on every system (metadata.h).
    image->title = pngTitle(data, size);
    return true;
}

bool encodeIndexedPng(int width, int height, const std::array<std::array<uint8_t, 3>, 256>& palette,
                      int paletteSize, const uint8_t* indices, const std::string& title,
                      std::vector<uint8_t>* png, std::string* error) {
    // Holds 256 colours, so paletteSize must not be larger.
    png_color colours[256];
    for (int i = 0; i < paletteSize; ++i)
        colours[i] = {palette[size_t(i)][0], palette[size_t(i)][1], palette[size_t(i)][2]};
    // One index a byte with no padding, hence a row of `width` bytes, matching the bit depth of 8
    // that writePicture declares.
    return encode(width, height, PNG_COLOR_TYPE_PALETTE, colours, paletteSize, title, indices, size_t(width),
                  png, error);
}

bool encodeRgbPng(int width, int height, const uint8_t* rgb, std::vector<uint8_t>* png, std::string* error) {
    return encode(width, height, PNG_COLOR_TYPE_RGB, nullptr, 0, "", rgb, size_t(width) * 3, png, error);
}

} // namespace tundra
