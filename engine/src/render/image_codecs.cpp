// image_codecs.cpp - PNG and animated WebP files of rendered pictures.
//
// Both formats go through the system's own libraries (libpng with zlib,
// libwebp's animation encoder); files are written beside their target and
// renamed over it only when complete, so a failed write never leaves half a
// picture behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include <zarq/host/zarRenderer.h>

namespace zarHost {

namespace {

// The byte count must match exactly: a 2x2 picture needs 12 bytes, and 11 or 13 are refused. The
// width is widened to size_t before the multiplication, and the encoders rely on this check
// because they index pixels with no bounds test of their own.
bool IsWellFormed(const Image& image) {
    return image.width != 0 && image.height != 0 &&
           image.rgb.size() == static_cast<size_t>(image.width) * image.height * 3;
}

// ---- PNG ------------------------------------------------------------------------

struct PngSink {
    // Borrowed from the caller of PngEncodeInto; the bytes are appended to whatever it already
    // holds.
    std::vector<uint8_t>* out;
    bool failed;
};

// libpng calls this for each piece of output. An exception must not travel through libpng's C
// frames, so a failed allocation is caught here and turned into libpng's own error.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    PngSink* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool grown = true;
    try {
        sink->out->insert(sink->out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    // png_error leaves by longjmp and does not return. It is raised here, after the handler has
    // ended, because jumping out of a catch block would skip the cleanup of the caught exception.
    if (!grown) {
        sink->failed = true;
        png_error(png, "out of memory");
    }
}

// Bytes in memory need no flushing, but the function has to exist: given null, libpng would fall
// back to its default flush, which treats the io pointer as a FILE.
void PngFlush(png_structp) {}

// libpng reports errors by longjmp; this frame holds nothing with a destructor,
// so the jump back only has to free libpng's own structures.
bool PngEncodeInto(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t channels,
                   std::vector<uint8_t>* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    PngSink sink = {out, false};
    // Any libpng error below lands here with a nonzero value. png, info and sink are all set up
    // before this point, and the two pointers do not change afterwards, so they are still valid
    // for the cleanup. What was already written stays in *out, which is why the callers clear it
    // on false.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, PngWrite, PngFlush);
    png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
    png_set_IHDR(png, info, width, height, 8, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed without padding: 100 pixels of RGB make a stride of 300 bytes, so row 2
    // starts at byte 600.
    const size_t stride = static_cast<size_t>(width) * channels;
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels + stride * y)); // libpng only reads it
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return !sink.failed;
}

} // namespace

std::vector<uint8_t> EncodePng(const Image& image) {
    std::vector<uint8_t> png;
    // libpng's own limit on a side; a larger picture is refused up front.
    if (!IsWellFormed(image) || image.width > PNG_USER_WIDTH_MAX || image.height > PNG_USER_HEIGHT_MAX) return png;
    if (!PngEncodeInto(image.rgb.data(), image.width, image.height, 3, &png)) png.clear();
    return png;
}

std::vector<uint8_t> EncodePngRgba(const RgbaImage& image) {
    std::vector<uint8_t> png;
    const bool well_formed = image.width != 0 && image.height != 0 &&
                             image.rgba.size() == static_cast<size_t>(image.width) * image.height * 4;
    if (!well_formed || image.width > PNG_USER_WIDTH_MAX || image.height > PNG_USER_HEIGHT_MAX) return png;
    if (!PngEncodeInto(image.rgba.data(), image.width, image.height, 4, &png)) png.clear();
    return png;
}

bool ReadPngRgba(const std::string& path, RgbaImage* out, std::string* error) {
    png_image image;
    // The zeroed struct lets fail call png_image_free even when the file could not be opened and
    // no read was begun.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Shared exit for every failure. The reason is built into a string before the call, so freeing
    // the image cannot disturb an errno text or libpng's message.
    const auto fail = [&](const std::string& reason) {
        if (error != nullptr) *error = path + ": " + reason;
        png_image_free(&image);
        return false;
    };
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return fail(std::strerror(errno));
    // Reads only the header, which fills in width and height. The pixels come from the same FILE
    // later, and libpng does not close it, so it stays open until the finishing read and each path
    // closes it itself.
    const bool begun = png_image_begin_read_from_stdio(&image, file) != 0;
    if (!begun) {
        std::fclose(file);
        return fail(std::string("not a PNG picture (") + image.message + ")");
    }
    // An 8-bit RGBA file comes back byte for byte; other formats are converted.
    image.format = PNG_FORMAT_RGBA;
    // The limit is 67,108,864 pixels, checked before anything is allocated: 8192 x 8192 just
    // passes and takes 256 MiB as RGBA. The 64-bit product keeps huge header sizes from wrapping
    // round to a small number.
    if (static_cast<uint64_t>(image.width) * image.height > (uint64_t{1} << 26)) {
        std::fclose(file);
        return fail("picture too large");
    }
    // Decoded into a local picture first, so *out keeps its old contents when the read fails.
    RgbaImage decoded;
    decoded.width = image.width;
    decoded.height = image.height;
    decoded.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, top first. No background colour is needed
    // because the output keeps its alpha channel.
    const bool read = png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr) != 0;
    std::fclose(file);
    if (!read) return fail(std::string("unreadable PNG (") + image.message + ")");
    *out = std::move(decoded);
    return true;
}

// ---- animated WebP --------------------------------------------------------------

std::vector<uint8_t> EncodeAnimatedWebP(const std::vector<Image>& frames, uint32_t frame_ms) {
    std::vector<uint8_t> bytes;
    if (frames.empty()) return bytes;
    const uint32_t width = frames[0].width, height = frames[0].height;
    // Besides being the format's limit, this keeps the later casts of width and width * 3 within
    // int.
    if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) return bytes;
    for (const Image& f : frames)
        if (!IsWellFormed(f) || f.width != width || f.height != height) return bytes;
    // Timestamps are ints in milliseconds; keep the last one in range.
    const uint64_t step = frame_ms == 0 ? 1 : frame_ms;
    // Three frames of 40 ms start at 0, 40 and 80 and end at 120; the test uses 160, one step
    // beyond the last timestamp handed to the encoder.
    if (step * (frames.size() + 1) > static_cast<uint64_t>(INT32_MAX)) return bytes;

    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) return bytes;
    options.anim_params.loop_count = 0; // forever
    options.anim_params.bgcolor = 0xFF000000u;
    WebPConfig config;
    if (!WebPConfigInit(&config)) return bytes;
    config.quality = 70.0f;
    config.method = 2;      // a fraction of the default's time for a few percent in size
    config.thread_level = 0; // one thread: the same bytes on every run
    if (!WebPValidateConfig(&config)) return bytes;

    WebPAnimEncoder* encoder = WebPAnimEncoderNew(static_cast<int>(width), static_cast<int>(height), &options);
    if (encoder == nullptr) return bytes;
    bool ok = true;
    int timestamp = 0;
    for (size_t i = 0; ok && i < frames.size(); ++i) {
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) {
            ok = false;
            break;
        }
        picture.width = static_cast<int>(width);
        picture.height = static_cast<int>(height);
        picture.use_argb = 1; // the animation encoder works on ARGB; YUV input would be converted back first
        // The && skips the encoder when the import fails; the picture is freed below in either
        // case.
        ok = WebPPictureImportRGB(&picture, frames[i].rgb.data(), static_cast<int>(width * 3)) != 0 &&
             WebPAnimEncoderAdd(encoder, &picture, timestamp, &config) != 0;
        WebPPictureFree(&picture);
        timestamp += static_cast<int>(step);
    }
    WebPData assembled;
    // Initialised before any test of ok, so that the clear at the end is valid even if nothing was
    // assembled.
    WebPDataInit(&assembled);
    // A null frame closes the animation. Its timestamp is the end of the last frame, which
    // otherwise would have no stated duration.
    ok = ok && WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr) != 0 &&
         WebPAnimEncoderAssemble(encoder, &assembled) != 0;
    if (ok) {
        try {
            // Copied because the assembled buffer belongs to libwebp and is released just below.
            bytes.assign(assembled.bytes, assembled.bytes + assembled.size);
        } catch (const std::bad_alloc&) {
            bytes.clear();
        }
    }
    WebPDataClear(&assembled);
    WebPAnimEncoderDelete(encoder);
    return bytes;
}

// ---- files ----------------------------------------------------------------------

namespace {

void SetError(std::string* error, const std::string& path, const char* what, int code) {
    if (error != nullptr) *error = path + ": " + what + " (" + std::strerror(code) + ")";
}

} // namespace

bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    if (path.empty() || path.back() == '/') {
        SetError(error, path, "not a file name", EISDIR);
        return false;
    }
    // A name of our own beside the target: same folder, so the rename stays
    // on one file system and is atomic.
    static uint32_t counter = 0;
    std::string temp;
    int fd = -1;
    // O_EXCL refuses a name that already exists, so a leftover file is never overwritten; the
    // counter then gives the next name. For a.png in process 412 the first names are
    // a.png.tmp412_0 and a.png.tmp412_1. Any error other than EEXIST would recur, so it ends the
    // loop at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        SetError(error, path, "cannot create a temporary file beside it", errno);
        return false;
    }
    size_t done = 0;
    int failure = 0;
    // write may accept only part of the data, so the loop resumes at done. An interrupted call is
    // repeated, while a return of 0 counts as EIO so that the loop cannot spin without progress.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    const char* what = "cannot write";
    // The data is flushed before the rename, so the new name should not reach the disk ahead of
    // its contents. EINVAL and EROFS are tolerated because they mean the file does not support
    // syncing.
    if (failure == 0 && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        failure = errno;
        what = "cannot flush";
    }
    // Closed even after an earlier failure, so the descriptor does not leak; the first failure is
    // the one reported.
    if (close(fd) != 0 && failure == 0) {
        failure = errno;
        what = "cannot close";
    }
    if (failure == 0 && rename(temp.c_str(), path.c_str()) != 0) {
        failure = errno;
        what = "cannot rename the temporary file over it";
    }
    if (failure != 0) {
        unlink(temp.c_str());
        SetError(error, path, what, failure);
        return false;
    }
    return true;
}

// An empty result can only mean that encoding failed, since a PNG always has at least its
// signature. The reason for a failed write is dropped here; call WriteFileAtomic directly to get
// it.
bool WritePng(const std::string& path, const Image& image) {
    const std::vector<uint8_t> png = EncodePng(image);
    return !png.empty() && WriteFileAtomic(path, png, nullptr);
}

bool MakeDirectories(const std::string& path) {
    std::string partial;
    // Runs one step past the end so that the last component is created too: a/b/c makes a, a/b and
    // a/b/c in turn. The empty prefix before a leading slash is skipped, and folders that exist
    // already are accepted.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) partial += path[i];
    }
    struct stat st;
    // EEXIST is also what mkdir gives for a plain file of that name, so only this check proves
    // that the path is a folder.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace zarHost
