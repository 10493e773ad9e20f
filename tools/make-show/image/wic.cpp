// Pictures on Windows through the Windows Imaging Component, which every
// Windows has: PNG, JPEG, GIF and BMP are built in, WebP comes with
// Microsoft's WebP Image Extensions where they are installed. WIC hands
// over pixels and palettes; a JPEG's EXIF orientation and a PNG's title are
// read (and the title written) by metadata.cpp, as on the other systems.
#include <wincodec.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "tools/make-show/image/formats.h"
#include "tools/make-show/image/metadata.h"

namespace tundra {

namespace {

// One COM interface pointer, released when it goes out of scope.
template <typename T> struct Com {
    T* p = nullptr;
    Com() = default;
    // A copy would hold the same pointer and release it a second time.
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p != nullptr) p->Release();
    }
    T* operator->() const { return p; }
    // For calls that store a new interface here. It does not release an old one, so it is meant
    // for a Com that is still empty.
    T** out() { return &p; }
};

// COM on the calling thread for the length of one call.
struct ComThread {
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComThread() = default;
    ComThread(const ComThread&) = delete;
    ComThread& operator=(const ComThread&) = delete;
    ~ComThread() {
        // CoInitializeEx also succeeds, with S_FALSE, when the thread already has COM in this
        // mode, and that call needs its own CoUninitialize. When it fails, for instance because
        // the thread uses another mode, there is nothing to undo.
        if (SUCCEEDED(result)) CoUninitialize();
    }
};

std::string hex(HRESULT result) {
    // "0x", eight digits and the closing zero take 11 of these 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

std::string damaged(const char* format, HRESULT result) {
    std::string why;
    switch (result) {
    case WINCODEC_ERR_BADHEADER: why = "its header cannot be read"; break;
    case WINCODEC_ERR_BADIMAGE: why = "its picture data are damaged"; break;
    case WINCODEC_ERR_STREAMREAD:
    case HRESULT_FROM_WIN32(ERROR_HANDLE_EOF): why = "the file ends inside the picture"; break;
    // Returned without the "damaged" prefix, since running out of memory says nothing about the
    // file.
    case E_OUTOFMEMORY: return "out of memory";
    default: why = "the Windows Imaging Component reports error " + hex(result); break;
    }
    return std::string("damaged ") + format + ": " + why;
}

bool startFactory(Com<IWICImagingFactory>* factory, std::string* error) {
    // Needs COM on this thread, so callers create their ComThread first.
    const HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IWICImagingFactory, reinterpret_cast<void**>(factory->out()));
    if (FAILED(result))
        *error = "the Windows Imaging Component cannot be started (error " + hex(result) + ")";
    return SUCCEEDED(result);
}

// Bits per index of a palette pixel format, 0 for the others.
int indexBits(const WICPixelFormatGUID& format) {
    if (format == GUID_WICPixelFormat8bppIndexed) return 8;
    if (format == GUID_WICPixelFormat4bppIndexed) return 4;
    if (format == GUID_WICPixelFormat2bppIndexed) return 2;
    if (format == GUID_WICPixelFormat1bppIndexed) return 1;
    // 0 sends decodeWithWic straight to readRgba.
    return 0;
}

// Formats with 16 bits a channel: read at 16 bits and cut to the high 8, as
// the other systems' decoders do, rather than leave the rounding to WIC.
bool sixteenBits(const WICPixelFormatGUID& format) {
    return format == GUID_WICPixelFormat48bppRGB || format == GUID_WICPixelFormat48bppBGR ||
           format == GUID_WICPixelFormat64bppRGBA || format == GUID_WICPixelFormat64bppBGRA ||
           format == GUID_WICPixelFormat16bppGray;
}

// The palette and indices of a palette frame whose colours are all opaque;
// false (and nothing read) for a frame with transparent colours.
bool readIndexed(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, int bits, const char* format,
                 DecodedImage* image, bool* opaque, std::string* error) {
    *opaque = false;
    Com<IWICPalette> palette;
    WICColor colours[256];
    UINT count = 0;
    // Returning true with *opaque still false means "not taken, and no error": decodeWithWic then
    // reads the frame through readRgba. Only a failed pixel copy further down returns false.
    if (FAILED(factory->CreatePalette(palette.out())) || FAILED(frame->CopyPalette(palette.p)) ||
        FAILED(palette->GetColors(256, colours, &count)) || count == 0)
        return true;
    // A WICColor is 0xAARRGGBB, so the top byte is the alpha. One colour that is not fully opaque
    // is enough to give up the palette, which has no place for alpha.
    for (UINT i = 0; i < count; ++i)
        if (colours[i] >> 24 != 0xff) return true;
    *opaque = true;
    const size_t width = size_t(image->width), height = size_t(image->height);
    // Rows are packed and end on a whole byte: 5 pixels of 2 bits are 10 bits, so (10 + 7) / 8
    // gives 2 bytes.
    const size_t stride = (width * size_t(bits) + 7) / 8;
    std::vector<uint8_t> packed(stride * height);
    // A null rectangle asks for the whole frame.
    const HRESULT result = frame->CopyPixels(nullptr, UINT(stride), UINT(packed.size()), packed.data());
    if (FAILED(result)) {
        *error = damaged(format, result);
        return false;
    }
    // The image is marked as indexed only once its pixels have been read, so a failed copy leaves
    // it unmarked.
    image->indexed = true;
    image->paletteSize = int(count);
    for (UINT i = 0; i < count; ++i)
        image->palette[i] = {uint8_t(colours[i] >> 16), uint8_t(colours[i] >> 8), uint8_t(colours[i])};
    image->indices.resize(width * height);
    // For 2 bits an index this gives 4 pixels a byte and a mask of 3; for 8 bits, 1 pixel and 255,
    // and the loop becomes a plain copy.
    const int perByte = 8 / bits, mask = (1 << bits) - 1;
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            const uint8_t byte = packed[y * stride + x / size_t(perByte)];
            // With 2 bits, pixel 5 is in byte 1 at position 1, so the shift is 8 - 2 * 2 = 4 and
            // its index is bits 5 and 4.
            const int shift = 8 - bits * (int(x % size_t(perByte)) + 1); // the first pixel in the high bits
            image->indices[y * width + x] = uint8_t(byte >> shift & mask);
        }
    expandIndexed(image);
    return true;
}

// Red, green, blue and alpha at 8 bits, through WIC's converter.
bool readRgba(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, bool wide, const char* format,
              DecodedImage* image, std::string* error) {
    Com<IWICFormatConverter> converter;
    HRESULT result = factory->CreateFormatConverter(converter.out());
    const WICPixelFormatGUID target = wide ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat32bppRGBA;
    if (SUCCEEDED(result))
        result = converter->Initialize(frame, target, WICBitmapDitherTypeNone, nullptr, 0.0,
                                       WICBitmapPaletteTypeCustom);
    // Where WIC cannot convert to 16 bits a channel, the 8-bit target is tried instead. The second
    // call has `wide` false, so this happens once at most.
    if (FAILED(result) && wide) return readRgba(factory, frame, false, format, image, error);
    if (FAILED(result)) {
        *error = std::string("cannot convert the ") + format + "'s pixels (error " + hex(result) + ")";
        return false;
    }
    const size_t pixels = size_t(image->width) * size_t(image->height);
    const size_t bytesPerPixel = wide ? 8 : 4;
    // Rows follow each other without padding: the stride passed below is exactly the width times
    // the bytes of a pixel.
    std::vector<uint8_t> converted(pixels * bytesPerPixel);
    result = converter->CopyPixels(nullptr, UINT(size_t(image->width) * bytesPerPixel),
                                   UINT(converted.size()), converted.data());
    if (FAILED(result)) {
        *error = damaged(format, result);
        return false;
    }
    if (!wide) {
        // At 8 bits the converted bytes already have the layout of `rgba`, so the buffers change
        // hands without a copy.
        image->rgba.swap(converted);
        return true;
    }
    image->rgba.resize(pixels * 4);
    // 0x12FF is stored as FF 12, and the byte at i * 2 + 1 gives 0x12. The value is cut, not
    // rounded up to 0x13.
    for (size_t i = 0; i < pixels * 4; ++i)
        image->rgba[i] = converted[i * 2 + 1]; // the high byte of a little-endian 16-bit value
    return true;
}

bool decodeWithWic(const uint8_t* data, size_t size, const char* format, const DecodeSize& want,
                   DecodedImage* image, std::string* error) {
    // Declared before the interfaces: locals are destroyed in reverse order, so each pointer is
    // released before COM is shut down on this thread.
    ComThread com;
    Com<IWICImagingFactory> factory;
    if (!startFactory(&factory, error)) return false;
    Com<IWICStream> stream;
    // From here each step runs only if the one before it succeeded, so `result` keeps the first
    // failure and is judged after the chain.
    HRESULT result = factory->CreateStream(stream.out());
    // The stream reads from the caller's bytes without copying them, so `data` must stay valid
    // until it is released at the end of this call. The cast only satisfies the signature.
    if (SUCCEEDED(result)) result = stream->InitializeFromMemory(const_cast<BYTE*>(data), DWORD(size));
    Com<IWICBitmapDecoder> decoder;
    // WIC picks the decoder from the stream's contents; `format` is used for the messages alone.
    if (SUCCEEDED(result))
        result = factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                                  decoder.out());
    // Tested before the general failure because it concerns the system and not the file, which
    // should not be called damaged for it.
    if (result == WINCODEC_ERR_COMPONENTNOTFOUND) {
        *error = std::string("this Windows has no ") + format + " decoder";
        if (std::strcmp(format, "WebP") == 0) *error += " (Microsoft's WebP Image Extensions add one)";
        return false;
    }
    Com<IWICBitmapFrameDecode> frame;
    // Only the first frame is read, so an animated GIF gives its first picture.
    if (SUCCEEDED(result)) result = decoder->GetFrame(0, frame.out());
    UINT width = 0, height = 0;
    if (SUCCEEDED(result)) result = frame->GetSize(&width, &height);
    WICPixelFormatGUID pixelFormat{};
    if (SUCCEEDED(result)) result = frame->GetPixelFormat(&pixelFormat);
    if (FAILED(result)) {
        *error = damaged(format, result);
        return false;
    }
    // Checked before readIndexed or readRgba allocate anything for the pixels.
    if (!imageSizeAllowed(width, height, want, error)) return false;
    image->width = int(width);
    image->height = int(height);
    if (const int bits = indexBits(pixelFormat); bits != 0) {
        bool opaque = false;
        if (!readIndexed(factory.p, frame.p, bits, format, image, &opaque, error)) return false;
        // Without this the palette picture would be read again. One with transparent colours goes
        // on to readRgba, which keeps its alpha.
        if (opaque) return true;
    }
    return readRgba(factory.p, frame.p, sixteenBits(pixelFormat), format, image, error);
}

// A PNG of `rows` through WIC's encoder, in `format`, with `colours` as its
// palette when there are any.
bool encodePng(int width, int height, WICPixelFormatGUID format, const WICColor* colours, int colourCount,
               const uint8_t* rows, size_t stride, std::vector<uint8_t>* png, std::string* error) {
    // As in decodeWithWic, this comes first so that the interfaces below are released before COM
    // ends.
    ComThread com;
    Com<IWICImagingFactory> factory;
    if (!startFactory(&factory, error)) return false;
    Com<IStream> memory;
    Com<IWICBitmapEncoder> encoder;
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    // TRUE makes the stream own its memory block and free it on the last release.
    HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, memory.out());
    if (SUCCEEDED(result)) result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out());
    if (SUCCEEDED(result)) result = encoder->Initialize(memory.p, WICBitmapEncoderNoCache);
    if (SUCCEEDED(result)) result = encoder->CreateNewFrame(frame.out(), options.out());
    // Initialize must come before the frame's other settings; the options go in as CreateNewFrame
    // made them.
    if (SUCCEEDED(result)) result = frame->Initialize(options.p);
    if (SUCCEEDED(result)) result = frame->SetSize(UINT(width), UINT(height));
    // SetPixelFormat may replace its argument with the nearest format the encoder supports, so it
    // gets a copy. A different answer counts as a failure, because `rows` are laid out for
    // `format` and would be misread.
    WICPixelFormatGUID given = format;
    if (SUCCEEDED(result)) result = frame->SetPixelFormat(&given);
    if (SUCCEEDED(result) && given != format) result = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    Com<IWICPalette> palette;
    // The palette has to be on the frame before its pixels are written. A null `colours` means an
    // RGB picture, which has none.
    if (SUCCEEDED(result) && colours != nullptr) {
        result = factory->CreatePalette(palette.out());
        if (SUCCEEDED(result))
            result = palette->InitializeCustom(const_cast<WICColor*>(colours), UINT(colourCount));
        if (SUCCEEDED(result)) result = frame->SetPalette(palette.p);
    }
    if (SUCCEEDED(result))
        result = frame->WritePixels(UINT(height), UINT(stride), UINT(stride * size_t(height)),
                                    const_cast<BYTE*>(rows));
    // The frame is committed before the encoder, which finishes the file; only then is the
    // stream's size final.
    if (SUCCEEDED(result)) result = frame->Commit();
    if (SUCCEEDED(result)) result = encoder->Commit();
    STATSTG status{};
    // STATFLAG_NONAME leaves out the stream's name, which the caller would otherwise have to free.
    if (SUCCEEDED(result)) result = memory->Stat(&status, STATFLAG_NONAME);
    if (SUCCEEDED(result)) {
        // Writing may have left the position elsewhere, and Read starts at the position, so the
        // stream is rewound first.
        LARGE_INTEGER start{};
        result = memory->Seek(start, STREAM_SEEK_SET, nullptr);
    }
    if (SUCCEEDED(result)) {
        png->resize(size_t(status.cbSize.QuadPart));
        ULONG got = 0;
        result = memory->Read(png->data(), ULONG(png->size()), &got);
        // A read that succeeds but gives fewer bytes than Stat announced would leave a PNG with a
        // false tail, so it is turned into a failure.
        if (SUCCEEDED(result) && got != png->size()) result = E_FAIL;
    }
    if (FAILED(result)) {
        // The vector may already have been resized or partly filled; the caller gets it empty with
        // the error.
        png->clear();
        *error = "the Windows Imaging Component cannot write the PNG (error " + hex(result) + ")";
        return false;
    }
    return true;
}

} // namespace

bool decodePng(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
               std::string* error) {
    if (!decodeWithWic(data, size, "PNG", want, image, error)) return false;
    image->title = pngTitle(data, size);
    return true;
}

bool decodeJpeg(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
                std::string* error) {
    if (!decodeWithWic(data, size, "JPEG", want, image, error)) return false;
    const int orientation = jpegExifOrientation(data, size);
    // 1 is upright, also the answer for a file without a usable orientation, so the pixels stay as
    // they are.
    if (orientation != 1) orientImage(image, orientation);
    return true;
}

bool decodeGif(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
               std::string* error) {
    return decodeWithWic(data, size, "GIF", want, image, error);
}

bool decodeBmp(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
               std::string* error) {
    return decodeWithWic(data, size, "BMP", want, image, error);
}

bool decodeWebp(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
                std::string* error) {
    return decodeWithWic(data, size, "WebP", want, image, error);
}

bool encodeIndexedPng(int width, int height, const std::array<std::array<uint8_t, 3>, 256>& palette,
                      int paletteSize, const uint8_t* indices, const std::string& title,
                      std::vector<uint8_t>* png, std::string* error) {
    // Holds 256 colours, so paletteSize must not be larger.
    WICColor colours[256];
    for (int i = 0; i < paletteSize; ++i) {
        const auto& c = palette[size_t(i)];
        // The alpha is set to 0xff to make each colour opaque: {1, 2, 3} becomes 0xff010203.
        colours[i] = 0xff000000u | WICColor(c[0]) << 16 | WICColor(c[1]) << 8 | c[2];
    }
    if (!encodePng(width, height, GUID_WICPixelFormat8bppIndexed, colours, paletteSize, indices,
                   size_t(width), png, error))
        return false;
    // The title goes into the finished PNG bytes, so this must follow encodePng. An empty title
    // adds no chunk.
    if (!title.empty() && !addPngTitle(png, title)) {
        *error = "the title cannot be written into the PNG";
        return false;
    }
    return true;
}

bool encodeRgbPng(int width, int height, const uint8_t* rgb, std::vector<uint8_t>* png, std::string* error) {
    // WIC's PNG encoder takes blue first.
    std::vector<uint8_t> bgr(rgb, rgb + size_t(width) * size_t(height) * 3);
    // Swaps the first and third byte of each pixel in a copy, as the caller's pixels are const: 10
    // 20 30 becomes 30 20 10.
    for (size_t i = 0; i < bgr.size(); i += 3)
        std::swap(bgr[i], bgr[i + 2]);
    return encodePng(width, height, GUID_WICPixelFormat24bppBGR, nullptr, 0, bgr.data(), size_t(width) * 3,
                     png, error);
}

} // namespace tundra
