/* Writes the small JPEG test pictures with libjpeg, so that their content is
 * known exactly: solid 8x8 blocks, no chroma subsampling, so a decoder's
 * output can be compared per block with a small tolerance.
 * Usage: jpeg_writer <output folder>
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

typedef struct {
    const char* name;
    int width, height, components;
    J_COLOR_SPACE space;
    int progressive;
    void (*fill)(unsigned char* pixels, int width, int height);
} tPicture;

/* Quadrants of 16x16: red, green / blue, white. */
static void FillQuadrants(unsigned char* p, int w, int h) {
    static const unsigned char colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* c = colours[(y >= h / 2) * 2 + (x >= w / 2)];
            memcpy(p + (y * w + x) * 3, c, 3);
        }
}

/* Two 8x8 blocks of grey: 0x30 and 0xD0. */
static void FillGray(unsigned char* p, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[y * w + x] = x < w / 2 ? 0x30 : 0xD0;
}

/* Two 8x8 blocks of CMYK as Adobe applications store it (inverted: 255 is no
 * ink): pure red, then dark yellow (no C, no M, full Y, half K). */
static void FillCmyk(unsigned char* p, int w, int h) {
    static const unsigned char left[4] = {255, 0, 0, 255};
    static const unsigned char right[4] = {255, 255, 0, 128};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) memcpy(p + (y * w + x) * 4, x < w / 2 ? left : right, 4);
}

static int Write(const char* folder, const tPicture* pic) {
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", folder, pic->name);
    FILE* out = fopen(path, "wb");
    if (!out) return 1;
    unsigned char* pixels = calloc((size_t)pic->width * pic->height, pic->components);
    pic->fill(pixels, pic->width, pic->height);

    struct jpeg_compress_struct info;
    struct jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = pic->width;
    info.image_height = pic->height;
    info.input_components = pic->components;
    info.in_color_space = pic->space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    for (int i = 0; i < info.num_components; ++i) {
        info.comp_info[i].h_samp_factor = 1;
        info.comp_info[i].v_samp_factor = 1;
    }
    if (pic->progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = pixels + (size_t)info.next_scanline * pic->width * pic->components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    fclose(out);
    free(pixels);
    return 0;
}

int main(int argc, char** argv) {
    static const tPicture pictures[] = {
        {"colour.jpg", 32, 32, 3, JCS_RGB, 0, FillQuadrants},
        {"progressive.jpg", 32, 32, 3, JCS_RGB, 1, FillQuadrants},
        {"gray.jpg", 16, 8, 1, JCS_GRAYSCALE, 0, FillGray},
        {"cmyk.jpg", 16, 8, 4, JCS_CMYK, 0, FillCmyk},
    };
    if (argc != 2) return 2;
    for (size_t i = 0; i < sizeof pictures / sizeof pictures[0]; ++i)
        if (Write(argv[1], &pictures[i])) return 1;
    return 0;
}
