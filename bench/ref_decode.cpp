// ref_decode: the bare library decode of a PNG or JPEG file, the peer of the
// program's load in load_bench. libpng or libjpeg-turbo is called directly
// and decodes into one block of memory, as the file's rows (PNG, every
// interlace pass combined) or as RGB / grey rows (JPEG, the accurate integer
// transform the program uses). Not a test.
//
//   ref_decode FILE
//
// Prints "WIDTH HEIGHT" and exits 0, or exits 1 when the file does not
// decode.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

struct Image {
    unsigned width = 0, height = 0;
};

bool DecodePng(std::FILE* file, Image* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) return false;
    std::unique_ptr<png_byte[]> pixels;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    pixels.reset(new png_byte[rowBytes * h]);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.get() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    out->width = w;
    out->height = h;
    return true;
}

struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void JpegFail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }

bool DecodeJpeg(std::FILE* file, Image* out) {
    jpeg_decompress_struct c{};
    JpegError error{};
    c.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = JpegFail;
    std::unique_ptr<JSAMPLE[]> pixels;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, file);
    jpeg_read_header(&c, TRUE);
    c.out_color_space = c.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    c.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&c);
    const std::size_t rowBytes = std::size_t(c.output_width) * c.output_components;
    pixels.reset(new JSAMPLE[rowBytes * c.output_height]);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = pixels.get() + std::size_t(c.output_scanline) * rowBytes;
        jpeg_read_scanlines(&c, &row, 1);
    }
    out->width = c.output_width;
    out->height = c.output_height;
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ref_decode FILE\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file) return 1;
    unsigned char head[8] = {};
    const bool read = std::fread(head, 1, 8, file) == 8;
    std::rewind(file);
    Image image;
    bool ok = false;
    if (read && png_sig_cmp(head, 0, 8) == 0)
        ok = DecodePng(file, &image);
    else if (read && head[0] == 0xFF && head[1] == 0xD8)
        ok = DecodeJpeg(file, &image);
    std::fclose(file);
    if (!ok) return 1;
    std::printf("%u %u\n", image.width, image.height);
    return 0;
}
