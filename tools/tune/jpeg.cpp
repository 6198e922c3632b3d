// jpeg.cpp - libjpeg-turbo into memory; its errors end the picture, not the process.
#include "tune/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

namespace zarTune {
namespace {

// Compresses one packed 8-bit RGB picture into JPEG bytes in memory, one scanline at a time.
// libjpeg reports a fatal error through a callback that must not return, so the callback jumps
// back into EncodeJpeg. There the compressor and its buffer are released and an empty vector is
// returned, the same answer a malformed picture gets.
struct ErrorExit {
    // Must stay the first member: libjpeg hands back a pointer to the manager, and OnError casts
    // it to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1); }
void OnMessage(j_common_ptr) {} // warnings stay quiet

} // namespace

std::vector<uint8_t> EncodeJpeg(const zarHost::Image& image, int quality) {
    std::vector<uint8_t> bytes;
    if (image.width == 0 || image.height == 0 ||
        image.rgb.size() < static_cast<size_t>(image.width) * image.height * 3)
        return bytes;
    // Everything libjpeg changes after setjmp lives on the heap, so it is
    // still known after the jump back.
    struct State {
        jpeg_compress_struct info;
        ErrorExit error;
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
    };
    const std::unique_ptr<State> state(new State());
    jpeg_compress_struct& info = state->info;
    info.err = jpeg_std_error(&state->error.manager);
    state->error.manager.error_exit = OnError;
    state->error.manager.output_message = OnMessage;
    // Has to come before jpeg_create_compress, which can already report an error; a jump without a
    // live setjmp is undefined.
    if (setjmp(state->error.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(state->buffer);
        return {};
    }
    jpeg_create_compress(&info);
    // Starting from a null buffer, libjpeg allocates and grows it with malloc, so both ways out
    // release it with free.
    jpeg_mem_dest(&info, &state->buffer, &state->size);
    info.image_width = image.width;
    info.image_height = image.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t stride = static_cast<size_t>(image.width) * 3;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.rgb.data() + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    bytes.assign(state->buffer, state->buffer + state->size);
    jpeg_destroy_compress(&info);
    std::free(state->buffer);
    return bytes;
}

} // namespace zarTune
