// The platform decoders outside Windows: libjpeg(-turbo) and libpng, reading
// straight from memory into 0xAARRGGBB pixels.
#include "host/ImageLoad.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "xml/Log.h"

namespace nImageLoad {

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr J_COLOR_SPACE kJpegPixelSpace = JCS_EXT_ARGB;
constexpr uint32_t kPngPixelFormat = PNG_FORMAT_ARGB;
#else
// B, G, R, A in memory is 0xAARRGGBB read as a little-endian 32-bit value.
constexpr J_COLOR_SPACE kJpegPixelSpace = JCS_EXT_BGRA;
constexpr uint32_t kPngPixelFormat = PNG_FORMAT_BGRA;
#endif

// Progressive files may hold any number of scans, each a full pass over the
// picture; real ones have about ten. Beyond this the file is hostile.
constexpr int kMaxJpegScans = 256;

// ---- JPEG ----

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back to the setjmp in RunJpeg. Only plain C data lives between
// the two, so nothing with a destructor is skipped.
struct tJpegErrors {
    jpeg_error_mgr mBase;  // first, so libjpeg's pointer is ours too
    jmp_buf mJump;
    char mMessage[JMSG_LENGTH_MAX];
};

struct tJpegJob {
    jpeg_decompress_struct mInfo;
    tJpegErrors mErrors;
    jpeg_progress_mgr mProgress;
    uint32_t* mPixels;  // owned until handed to tImageData::Adopt
    int32_t mWidth;
    int32_t mHeight;
};

[[noreturn]] void JpegFail(j_common_ptr info) {
    tJpegErrors* errors = reinterpret_cast<tJpegErrors*>(info->err);
    longjmp(errors->mJump, 1);
}

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    tJpegErrors* errors = reinterpret_cast<tJpegErrors*>(info->err);
    errors->mBase.format_message(info, errors->mMessage);
    JpegFail(info);
}

// Whether a warning says that picture data is missing or damaged. libjpeg
// goes on after these, filling what it could not decode with grey (or with
// garbage): half a ticket is no picture. The other warnings (bytes between
// segments, an old JFIF version, an odd Adobe transform or ICC profile)
// leave the picture whole.
bool DataIsDamaged(int code) {
    switch (code) {
        case JWRN_JPEG_EOF:    // premature end of the file
        case JWRN_HIT_MARKER:  // a scan's data ends early
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC:  // restart markers lost
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_TOO_MUCH_DATA:
            return true;
        default:
            return false;
    }
}

// Warnings are not printed; those about damaged data end the decoding.
void JpegEmitMessage(j_common_ptr info, int level) {
    tJpegErrors* errors = reinterpret_cast<tJpegErrors*>(info->err);
    if (level >= 0) return;  // trace messages
    if (DataIsDamaged(errors->mBase.msg_code)) JpegErrorExit(info);
    errors->mBase.num_warnings++;
}

void JpegProgress(j_common_ptr info) {
    if (!info->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
        tJpegErrors* errors = reinterpret_cast<tJpegErrors*>(info->err);
        std::snprintf(errors->mMessage, sizeof errors->mMessage, "more than %d scans", kMaxJpegScans);
        JpegFail(info);
    }
}

// CMYK as Adobe applications write it (and say so in their APP14 marker)
// is stored inverted: 255 means no ink.
void CmykRowToPixels(unsigned char* row, uint32_t* pixels, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x) {
        unsigned c = row[4 * x], m = row[4 * x + 1], y = row[4 * x + 2], k = row[4 * x + 3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        const uint32_t r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
        pixels[x] = 0xFF000000u | r << 16 | g << 8 | b;  // in place: pixel x only overwrites bytes already read
    }
}

// Decodes into job->mPixels; false on any error, with job->mErrors.mMessage
// saying why. The job lives in the caller's frame, so its fields keep their
// values across the longjmp.
bool RunJpeg(tJpegJob* job, const unsigned char* data, size_t length) {
    jpeg_decompress_struct* info = &job->mInfo;
    info->err = jpeg_std_error(&job->mErrors.mBase);
    job->mErrors.mBase.error_exit = JpegErrorExit;
    job->mErrors.mBase.emit_message = JpegEmitMessage;
    if (setjmp(job->mErrors.mJump)) {
        jpeg_destroy_decompress(info);
        return false;
    }
    jpeg_create_decompress(info);
    job->mProgress.progress_monitor = JpegProgress;
    info->progress = &job->mProgress;
    jpeg_mem_src(info, data, static_cast<unsigned long>(length));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) {
        std::snprintf(job->mErrors.mMessage, sizeof job->mErrors.mMessage, "no picture in the data");
        jpeg_destroy_decompress(info);
        return false;
    }
    if (!DimensionsAcceptable(info->image_width, info->image_height)) {
        std::snprintf(job->mErrors.mMessage, sizeof job->mErrors.mMessage, "%u x %u pixels is too large",
                      unsigned(info->image_width), unsigned(info->image_height));
        jpeg_destroy_decompress(info);
        return false;
    }
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : kJpegPixelSpace;
    jpeg_start_decompress(info);
    job->mWidth = int32_t(info->output_width);
    job->mHeight = int32_t(info->output_height);
    job->mPixels = info->output_components == 4 ? AllocatePixels(job->mWidth, job->mHeight) : nullptr;
    if (!job->mPixels) {
        std::snprintf(job->mErrors.mMessage, sizeof job->mErrors.mMessage, "no buffer for %d x %d pixels",
                      int(job->mWidth), int(job->mHeight));
        jpeg_destroy_decompress(info);
        return false;
    }
    while (info->output_scanline < info->output_height) {
        uint32_t* pixels = job->mPixels + size_t(info->output_scanline) * size_t(job->mWidth);
        JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels);
        if (jpeg_read_scanlines(info, &row, 1) != 1) ERREXIT(info, JERR_INPUT_EMPTY);
        if (cmyk) CmykRowToPixels(row, pixels, info->output_width, info->saw_Adobe_marker);
    }
    jpeg_finish_decompress(info);
    jpeg_destroy_decompress(info);
    return true;
}

eDecodeResult DecodeJpeg(const unsigned char* data, size_t length, tImageData& image) {
    if (length < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return eDecodeNotMine;
    tJpegJob job;
    std::memset(&job, 0, sizeof job);
    if (!RunJpeg(&job, data, length)) {
        ReleasePixels(job.mPixels);
        Log::DebugPrint("JPEG decoding failed: %s", job.mErrors.mMessage);
        return eDecodeFailed;
    }
    image = tImageData::Adopt(job.mWidth, job.mHeight, job.mPixels, ReleasePixels);
    return eDecodeDone;
}

// ---- PNG ----

eDecodeResult DecodePng(const unsigned char* data, size_t length, tImageData& image) {
    if (length < 8 || png_sig_cmp(data, 0, 8) != 0) return eDecodeNotMine;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, length)) {
        Log::DebugPrint("PNG decoding failed: %s", png.message);
        png_image_free(&png);
        return eDecodeFailed;
    }
    const int32_t width = int32_t(png.width), height = int32_t(png.height);
    uint32_t* pixels = DimensionsAcceptable(png.width, png.height) ? AllocatePixels(width, height) : nullptr;
    if (!pixels) {
        Log::DebugPrint("PNG decoding failed: no buffer for %u x %u pixels", unsigned(png.width), unsigned(png.height));
        png_image_free(&png);
        return eDecodeFailed;
    }
    png.format = kPngPixelFormat;
    // No background: alpha is kept, colours are not premultiplied.
    if (!png_image_finish_read(&png, nullptr, pixels, 0, nullptr)) {
        Log::DebugPrint("PNG decoding failed: %s", png.message);
        png_image_free(&png);
        ReleasePixels(pixels);
        return eDecodeFailed;
    }
    png_image_free(&png);
    image = tImageData::Adopt(width, height, pixels, ReleasePixels);
    return eDecodeDone;
}

const tDecoder kDecoders[] = {
    {"libjpeg", DecodeJpeg},
    {"libpng", DecodePng},
};

}  // namespace

const tDecoder* PlatformDecoders(size_t& count) {
    count = sizeof kDecoders / sizeof kDecoders[0];
    return kDecoders;
}

}  // namespace nImageLoad
