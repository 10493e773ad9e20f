/*
 * Draws a contact sheet of an archive's pictures, three to a row, each with its number and title
 * below. drawPreview works out the sheet's size, fills it with the backdrop, then copies each
 * picture through its palette and writes the caption.
 */
#include "tools/make-show/preview.h"

#include "tools/make-show/font.h"

namespace makeshow {

namespace {

constexpr int margin = 8;
// The 4 extra pixels leave 2 above the text, where drawText starts, and 2 below.
constexpr int captionHeight = glyphCellHeight + 4;
constexpr int columns = 3;
constexpr uint8_t backdrop[3] = {40, 40, 44};
constexpr uint8_t ink[3] = {235, 235, 235};

} // namespace

PreviewImage drawPreview(const std::vector<ArchivePicture>& pictures) {
    // Rounds up: six pictures give (6 + 2) / 3 = 2 rows, seven give 3.
    const int rows = (int(pictures.size()) + columns - 1) / columns;
    PreviewImage image;
    // 8 + 3 * (320 + 8) = 992 pixels, with a margin on both outer sides.
    image.width = margin + columns * (showWidth + margin);
    image.height = margin + rows * (showHeight + captionHeight + margin);
    image.rgb.resize(size_t(image.width) * size_t(image.height) * 3);
    for (size_t i = 0; i < image.rgb.size(); ++i)
        image.rgb[i] = backdrop[i % 3];
    for (size_t n = 0; n < pictures.size(); ++n) {
        const int left = margin + int(n % columns) * (showWidth + margin);
        const int top = margin + int(n / columns) * (showHeight + captionHeight + margin);
        const PalettePicture& picture = pictures[n].picture;
        for (int y = 0; y < showHeight; ++y)
            for (int x = 0; x < showWidth; ++x) {
                const Rgb8& colour = picture.palette[picture.indices[size_t(y) * showWidth + size_t(x)]];
                uint8_t* p = &image.rgb[(size_t(top + y) * size_t(image.width) + size_t(left + x)) * 3];
                p[0] = colour[0];
                p[1] = colour[1];
                p[2] = colour[2];
            }
        const std::string caption = std::to_string(n + 1) + "  " + pictures[n].title;
        drawText(image.rgb, image.width, image.height, left, top + showHeight + 2, left + showWidth, caption,
                 ink);
    }
    return image;
}

} // namespace makeshow
