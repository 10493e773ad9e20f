// JPEG through libjpeg(-turbo), with its DCT scaling for big photographs.
// libjpeg reports errors by longjmp, so the function that calls it keeps no
// object with a destructor in its own frame. The EXIF orientation a camera
// records is read from the bytes (metadata.h), by the rules the Windows
// build follows too.
//
// Its work is bounded by the file: a scan that repeats or contradicts the
// ones before it is refused, so is a file of more than maxScans scans, and
// the coefficients a file of several scans keeps for the whole picture
// are weighed against a budget before libjpeg allocates them.
// jpeglib.h uses size_t and FILE without including their headers.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
// jerror.h after jpeglib.h, which it needs.
#include <jerror.h>

#include "tools/make-show/image/formats.h"
#include "tools/make-show/image/metadata.h"

namespace tundra {

namespace {

// libjpeg's progressive script has 10 scans for a colour picture and 18
// for CMYK, encoders that tune their scripts stay within a few dozen, and
// a camera writes one scan (or three). 100 is far beyond any of them, and
// at the limit of the budget below 100 scans still decode in about a
// second.
constexpr int maxScans = 100;

// A file of several scans keeps every coefficient of the picture (64 of 2
// bytes per 8 x 8 block of each component) until its last scan: 3 bytes a
// pixel for a colour photograph, 8 for CMYK. 256 MB holds a progressive
// 85-megapixel photograph (colour at half resolution) or a 32-megapixel
// CMYK one.
constexpr uint64_t maxCoefficientBytes = uint64_t(256) << 20;

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated; // the data ran out: libjpeg would fill the rest with grey
};

JpegErrors* errorsOf(j_common_ptr info) {
    return reinterpret_cast<JpegErrors*>(info->err);
}

[[noreturn]] void refuse(j_common_ptr info) {
    std::longjmp(errorsOf(info)->jump, 1);
}

void onError(j_common_ptr info) {
    (*info->err->format_message)(info, errorsOf(info)->message);
    refuse(info);
}

void onMessage(j_common_ptr info, int level) {
    if (level >= 0) return; // traces
    JpegErrors* errors = errorsOf(info);
    if (info->err->msg_code == JWRN_JPEG_EOF) errors->truncated = true;
    if (info->err->msg_code == JWRN_BOGUS_PROGRESSION) {
        // Scans that repeat refine nothing but cost a pass over the whole picture each.
        std::snprintf(errors->message, sizeof errors->message, "its scans repeat or contradict one another");
        refuse(info);
    }
}

void onProgress(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= maxScans) return;
    std::snprintf(errorsOf(info)->message, sizeof errorsOf(info)->message, "it has more than %d scans",
                  maxScans);
    refuse(info);
}

uint64_t roundUp(uint64_t value, uint64_t step) {
    return (value + step - 1) / step * step;
}

// The bytes of the coefficients libjpeg keeps for a file of several scans
// (as its coefficient controller sizes them); 0 for a file of one scan,
// which it decodes row by row.
uint64_t coefficientBytes(jpeg_decompress_struct* info) {
    if (!jpeg_has_multiple_scans(info)) return 0;
    uint64_t blocks = 0;
    for (int c = 0; c < info->num_components; ++c) {
        const jpeg_component_info& component = info->comp_info[c];
        blocks += roundUp(component.width_in_blocks, uint64_t(component.h_samp_factor)) *
                  roundUp(component.height_in_blocks, uint64_t(component.v_samp_factor));
    }
    return blocks * sizeof(JBLOCK);
}

bool readPicture(jpeg_decompress_struct* info, JpegErrors* errors, const DecodeSize& want,
                 DecodedImage* image, std::string* sizeError) {
    if (setjmp(errors->jump)) return false;
    jpeg_read_header(info, TRUE);
    if (!imageSizeAllowed(info->image_width, info->image_height, want, sizeError)) return false;
    if (const uint64_t bytes = coefficientBytes(info); bytes > maxCoefficientBytes) {
        *sizeError = "a JPEG of " + std::to_string(info->image_width) + " x " +
                     std::to_string(info->image_height) + " pixels in several scans needs " +
                     std::to_string(bytes >> 20) + " MB to decode, more than the " +
                     std::to_string(maxCoefficientBytes >> 20) + " MB allowed";
        return false;
    }
    info->scale_num = 1;
    info->scale_denom = 1u << std::min(3, halvings(info->image_width, info->image_height, want));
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
    jpeg_progress_mgr progress{};
    progress.progress_monitor = onProgress;
    jpeg_create_decompress(&info);
    info.progress = &progress;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    std::string sizeError;
    const bool ok = readPicture(&info, &errors, want, image, &sizeError);
    jpeg_destroy_decompress(&info);
    if (!ok) {
        *error = !sizeError.empty() ? sizeError : std::string("damaged JPEG: ") + errors.message;
        return false;
    }
    const int orientation = jpegExifOrientation(data, size);
    if (orientation != 1) orientImage(image, orientation);
    return true;
}

} // namespace tundra
