// JPEG through libjpeg(-turbo), with its DCT scaling for big photographs
// and libexif for the orientation a camera records. libjpeg reports errors
// by longjmp, so the function that calls it keeps no object with a
// destructor in its own frame.
// jpeglib.h uses size_t and FILE without including their headers.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
// jerror.h after jpeglib.h, which it needs.
#include <jerror.h>
#include <libexif/exif-data.h>

#include "tools/make-show/image/formats.h"

namespace tundra {

namespace {

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated; // the data ran out: libjpeg would fill the rest with grey
};

void onError(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void onMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JpegErrors*>(info->err)->truncated = true;
}

// EXIF orientation 1..8 from the APP1 markers, 1 (upright) when none.
int exifOrientation(jpeg_decompress_struct* info) {
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1) continue;
        ExifData* exif = exif_data_new_from_data(marker->data, marker->data_length);
        if (exif == nullptr) continue;
        int orientation = 0;
        ExifEntry* entry = exif_data_get_entry(exif, EXIF_TAG_ORIENTATION);
        if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1)
            orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
        exif_data_unref(exif);
        if (orientation >= 1 && orientation <= 8) return orientation;
    }
    return 1;
}

// The largest reduction of 1, 2, 4 or 8 that keeps both sides as big as
// asked for.
unsigned reduction(unsigned width, unsigned height, const DecodeSize& want) {
    const unsigned shortSide = width < height ? width : height, longSide = width < height ? height : width;
    unsigned denominator = 1;
    while (denominator < 8 && want.shortSide > 0 &&
           shortSide / (denominator * 2) >= unsigned(want.shortSide) &&
           longSide / (denominator * 2) >= unsigned(want.longSide))
        denominator *= 2;
    return denominator;
}

bool readPicture(jpeg_decompress_struct* info, JpegErrors* errors, const DecodeSize& want,
                 DecodedImage* image, int* orientation, std::string* sizeError) {
    if (setjmp(errors->jump)) return false;
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(info, TRUE);
    if (!imageSizeAllowed(info->image_width, info->image_height, sizeError)) return false;
    *orientation = exifOrientation(info);
    info->scale_num = 1;
    info->scale_denom = reduction(info->image_width, info->image_height, want);
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(info);
    image->width = int(info->output_width);
    image->height = int(info->output_height);
    const size_t rowBytes = size_t(info->output_width) * 4;
    image->rgba.resize(rowBytes * info->output_height);
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = image->rgba.data() + rowBytes * info->output_scanline;
        jpeg_read_scanlines(info, &row, 1);
    }
    if (cmyk) {
        // Adobe's files store CMYK inverted; the others as printed.
        const bool inverted = info->saw_Adobe_marker;
        for (size_t i = 0; i < image->rgba.size(); i += 4) {
            uint8_t* p = &image->rgba[i];
            const unsigned k = inverted ? p[3] : 255u - p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(((inverted ? p[c] : 255u - p[c]) * k + 127) / 255);
            p[3] = 255;
        }
    }
    if (errors->truncated) {
        std::snprintf(errors->message, sizeof errors->message, "the file ends inside the picture");
        return false;
    }
    jpeg_finish_decompress(info);
    return true;
}

} // namespace

bool decodeJpeg(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
                std::string* error) {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onError;
    errors.manager.emit_message = onMessage;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    int orientation = 1;
    std::string sizeError;
    const bool ok = readPicture(&info, &errors, want, image, &orientation, &sizeError);
    jpeg_destroy_decompress(&info);
    if (!ok) {
        *error = !sizeError.empty() ? sizeError : std::string("damaged JPEG: ") + errors.message;
        return false;
    }
    if (orientation != 1) orientImage(image, orientation);
    return true;
}

} // namespace tundra
