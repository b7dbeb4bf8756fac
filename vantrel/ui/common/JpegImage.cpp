/*
 * Turns JPEG bytes, given directly or read from a file, into an RGB QImage, one row at a time.
 * libjpeg's fatal-error callback must not return, so onError jumps back into DecodeJpeg, which
 * frees the decoder and returns a null image. The side limit is checked after the header and
 * before memory is taken for the pixels.
 */
#include "vantrel/ui/common/JpegImage.h"

#include "platform/core/Paths.h"

#include <csetjmp>
#include <cstdio>

// After <cstdio>: it uses FILE and size_t without including them.
#include <jpeglib.h>

namespace {

// pub must stay the first member: onError gets only a pointer to it and casts that back to the
// whole struct.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

void onMessage(j_common_ptr, int) {}

// Nothing the picture may claim makes a larger image.
constexpr unsigned kMaxSide = 8192;

}  // namespace

QImage DecodeJpeg(const std::string& data, std::string* err) {
    if (data.empty()) {
        if (err) *err = "Empty picture";
        return {};
    }
    jpeg_decompress_struct cinfo{};
    ErrorManager jerr{};
    // The handlers go in before jpeg_create_decompress, which can itself fail. cinfo starts
    // zeroed, so destroying it after such an early jump finds nothing to free.
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = onError;
    jerr.pub.emit_message = onMessage;
    QImage image;  // outside the jump: nothing with a destructor is made after setjmp
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (err) *err = jerr.message;
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > kMaxSide ||
        cinfo.image_height > kMaxSide) {
        jpeg_destroy_decompress(&cinfo);
        if (err) *err = "Picture too large";
        return {};
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    image = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888);
    while (cinfo.output_scanline < cinfo.output_height) {
        // QImage pads rows to four bytes, so the row start comes from scanLine: 5 pixels fill 15
        // bytes, but the next row begins at 16.
        JSAMPROW row = image.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

QImage LoadJpegFile(const std::string& path, std::string* err) {
    std::string data;
    if (!plat::ReadWholeFile(path, data, err)) return {};
    return DecodeJpeg(data, err);
}
