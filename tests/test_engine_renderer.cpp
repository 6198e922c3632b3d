// The software renderer, its captions and sheets, and the files it writes.
#include <dirent.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/demux.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "internal/zarSpriteRules.h"
#include "read_file.h"
#include <zarq/host/zarRenderer.h>

namespace {

// Renderer settings outlive Reset, so every test here starts and ends without them.
class RendererTest : public EngineTest {
protected:
    void SetUp() override {
        // The base fixture comes up first and goes down last, so both calls to ClearRenderSettings
        // run while the engine fixture is set up.
        EngineTest::SetUp();
        zarHost::ClearRenderSettings();
    }
    void TearDown() override {
        zarHost::ClearRenderSettings();
        EngineTest::TearDown();
    }
};

// Reads four bytes, most significant first, as PNG stores its numbers: 00 00 01 2C gives 300.
// Nothing checks the range, so the caller must know that at + 3 is inside the vector.
uint32_t BigEndian(const std::vector<uint8_t>& bytes, size_t at) {
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
           uint32_t(bytes[at + 3]);
}

// The bytes depend on the arguments alone, so a test can rebuild the same picture. The i / 97 term
// keeps the pattern from repeating every 256 bytes. Values wrap at 256: with seed 1, byte 97 is
// 679 + 31 + 1 = 711, stored as 199.
zarHost::Image Pattern(uint32_t width, uint32_t height, uint32_t seed) {
    zarHost::Image image;
    image.width = width;
    image.height = height;
    for (uint32_t i = 0; i < width * height * 3; ++i) image.rgb.push_back(uint8_t(i * 7 + seed * 31 + (i / 97)));
    return image;
}

// The picture back out of PNG bytes through libpng's own reader.
bool DecodePng(const std::vector<uint8_t>& png, zarHost::Image* out) {
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
    // The format is chosen between the two read calls: libpng converts to it, and PNG_IMAGE_SIZE
    // below is worked out from it. Setting it after the buffer is sized could leave the buffer too
    // small.
    image.format = PNG_FORMAT_RGB;
    out->width = image.width;
    out->height = image.height;
    out->rgb.assign(PNG_IMAGE_SIZE(image), 0);
    // A row stride of 0 means rows packed without padding, which is how Image keeps its pixels.
    // The two null arguments are the background colour and the colour map, neither needed for
    // plain RGB.
    const bool ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

TEST(Png, DecodesBackToTheSamePixels) {
    const zarHost::Image image = Pattern(300, 80, 1);
    const std::vector<uint8_t> png = zarHost::EncodePng(image);

    const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 for the length, 4 for the
    // type, 13 of data and 4 for the CRC. The fixed offsets read below rely on at least that much.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8), signature);
    // Walk the chunks, each with a correct CRC; the header says 8-bit RGB.
    std::vector<std::string> types;
    size_t at = 8;
    // 12 bytes is the smallest chunk there can be: length, type and CRC around no data, as in
    // IEND.
    while (at + 12 <= png.size()) {
        const uint32_t length = BigEndian(png, at);
        const std::string type(png.begin() + long(at + 4), png.begin() + long(at + 8));
        types.push_back(type);
        // Must come before the CRC is read: a wrong length would otherwise send BigEndian and
        // crc32 past the end of the vector. ASSERT leaves the test at once, where EXPECT would go
        // on.
        ASSERT_LE(at + 12 + length, png.size());
        // A PNG chunk's CRC covers the type and the data but not the length field, hence the start
        // at at + 4 and the count of 4 + length.
        EXPECT_EQ(BigEndian(png, at + 8 + length), uint32_t(crc32(0, png.data() + at + 4, 4 + length))) << type;
        if (type == "IHDR") {
            EXPECT_EQ(BigEndian(png, at + 8), 300u);
            EXPECT_EQ(BigEndian(png, at + 12), 80u);
            EXPECT_EQ(png[at + 16], 8); // bit depth
            EXPECT_EQ(png[at + 17], 2); // RGB
        }
        // From the signature's end at 8, an IHDR with 13 bytes of data moves the walk on by 25, to
        // 33.
        at += 12 + length;
    }
    // Stopping exactly at the end means there is neither a cut-off chunk nor stray bytes after the
    // last one.
    EXPECT_EQ(at, png.size());
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");

    zarHost::Image back;
    ASSERT_TRUE(DecodePng(png, &back));
    EXPECT_EQ(back.width, 300u);
    EXPECT_EQ(back.height, 80u);
    EXPECT_EQ(back.rgb, image.rgb);
}

TEST(Png, SmoothPicturesCompress) {
    // A gradient as smooth as a rendered background: far below the raw size.
    zarHost::Image image;
    image.width = 640;
    image.height = 360;
    for (uint32_t y = 0; y < 360; ++y)
        for (uint32_t x = 0; x < 640; ++x)
            for (uint32_t c = 0; c < 3; ++c) image.rgb.push_back(uint8_t((x / 8 + y / 3 + c * 40) & 0xFF));
    const std::vector<uint8_t> png = zarHost::EncodePng(image);
    ASSERT_FALSE(png.empty());
    // The raw picture is 640 * 360 * 3 = 691200 bytes, so the PNG has to stay below 34560.
    EXPECT_LT(png.size(), image.rgb.size() / 20);
}

TEST(Png, MalformedPictureIsNotEncoded) {
    zarHost::Image image;
    image.width = 4;
    image.height = 4;
    // A 4 by 4 picture needs 48 bytes. The encoder has to compare the buffer with the stated size,
    // since trusting width and height would read past these 10.
    image.rgb.resize(10); // fewer bytes than pixels
    EXPECT_TRUE(zarHost::EncodePng(image).empty());
    EXPECT_FALSE(zarHost::WritePng("unused.png", image));
    EXPECT_TRUE(zarHost::EncodePng(zarHost::Image{}).empty());
}

// ---- animated WebP ------------------------------------------------------------------

struct DecodedAnimation {
    // frames is the count the file itself states, while timestamps and rgba gain one entry for
    // each frame really decoded. Comparing them shows whether the file keeps its word.
    uint32_t width = 0, height = 0, frames = 0;
    std::vector<int> timestamps;
    std::vector<std::vector<uint8_t>> rgba;
};

// Appends to out, so it expects a fresh DecodedAnimation. After a failure part-way, out keeps the
// frames decoded so far and only the return value tells.
bool DecodeWebP(const std::vector<uint8_t>& bytes, DecodedAnimation* out) {
    // WebPData only points at the bytes; the vector has to outlive the decoder. A temporary passed
    // as the argument is fine, because it lives until the whole call expression is done.
    WebPData data = {bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    // Fills in the defaults and checks the library version, so it has to run before single options
    // are set.
    if (!WebPAnimDecoderOptionsInit(&options)) return false;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) return false;
    WebPAnimInfo info;
    bool ok = WebPAnimDecoderGetInfo(decoder, &info) != 0;
    if (ok) {
        out->width = info.canvas_width;
        out->height = info.canvas_height;
        out->frames = info.frame_count;
        while (WebPAnimDecoderHasMoreFrames(decoder)) {
            uint8_t* pixels = nullptr;
            int timestamp = 0;
            if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) {
                ok = false;
                break;
            }
            out->timestamps.push_back(timestamp);
            // The pixels belong to the decoder and are overwritten by the next frame, so they are
            // copied here. Each one is the full canvas, 4 bytes a pixel, even where the file
            // stores only the part that changed.
            out->rgba.emplace_back(pixels, pixels + size_t(info.canvas_width) * info.canvas_height * 4);
        }
    }
    // Reached after a failed frame too, since the loop breaks instead of returning; an early
    // return there would leak the decoder.
    WebPAnimDecoderDelete(decoder);
    return ok;
}

// Frames that differ from each other in large smooth areas, as rendered ones do.
zarHost::Image Blocks(uint32_t width, uint32_t height, uint32_t frame) {
    // The picture is made of 16-pixel squares, one diagonal in three lit. Each further frame moves
    // the diagonals one square to the left, so frames 0 and 3 light the same squares.
    zarHost::Image image;
    image.width = width;
    image.height = height;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const bool lit = ((x / 16 + y / 16 + frame) % 3) == 0;
            image.rgb.push_back(lit ? 230 : 20);
            // The green of the unlit squares grows by 40 a frame, which is what tells frames 0 and
            // 3 apart: 30 against 150. With frame 6 it would wrap past 255.
            image.rgb.push_back(uint8_t(lit ? 120 : 30 + frame * 40));
            image.rgb.push_back(40);
        }
    return image;
}

TEST(WebP, AnimationDecodesToItsFramesAndSize) {
    std::vector<zarHost::Image> frames;
    for (uint32_t i = 0; i < 4; ++i) frames.push_back(Blocks(96, 64, i));
    const std::vector<uint8_t> webp = zarHost::EncodeAnimatedWebP(frames, 40);
    ASSERT_FALSE(webp.empty());
    // A WebP file is a RIFF container: the tag, four bytes of size, then the form name at offset
    // 8.
    EXPECT_EQ(std::string(webp.begin(), webp.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(webp.begin() + 8, webp.begin() + 12), "WEBP");

    DecodedAnimation anim;
    ASSERT_TRUE(DecodeWebP(webp, &anim));
    EXPECT_EQ(anim.width, 96u);
    EXPECT_EQ(anim.height, 64u);
    EXPECT_EQ(anim.frames, 4u);
    EXPECT_EQ(anim.timestamps, (std::vector<int>{40, 80, 120, 160})); // each frame's end
    // Lossy, but every frame is recognisably its own picture.
    ASSERT_EQ(anim.rgba.size(), 4u);
    for (size_t f = 0; f < 4; ++f) {
        double error = 0, error_other = 0;
        // Each frame is also held against its neighbour, the last against the first. Frames 3 and
        // 0 differ only in the green of the unlit squares: 120 levels on two thirds of the pixels
        // and one channel of three, a mean of about 27.
        const zarHost::Image& other = frames[(f + 1) % 4];
        for (size_t p = 0; p < 96u * 64; ++p)
            for (size_t c = 0; c < 3; ++c) {
                // The decoded side steps 4 bytes a pixel and the source 3; alpha is left out of
                // the comparison.
                error += std::abs(int(anim.rgba[f][p * 4 + c]) - int(frames[f].rgb[p * 3 + c]));
                error_other += std::abs(int(anim.rgba[f][p * 4 + c]) - int(other.rgb[p * 3 + c]));
            }
        error /= 96.0 * 64 * 3;
        error_other /= 96.0 * 64 * 3;
        EXPECT_LT(error, 12.0) << "frame " << f;
        EXPECT_GT(error_other, 3 * error) << "frame " << f;
    }
    // The same frames give the same bytes.
    EXPECT_EQ(zarHost::EncodeAnimatedWebP(frames, 40), webp);
}

TEST(WebP, RefusesWhatItCannotEncode) {
    EXPECT_TRUE(zarHost::EncodeAnimatedWebP({}, 40).empty());
    EXPECT_TRUE(zarHost::EncodeAnimatedWebP({Blocks(32, 32, 0), Blocks(32, 16, 1)}, 40).empty()); // sizes differ
    zarHost::Image broken = Blocks(32, 32, 0);
    // One byte short, in the second frame, so checking only the first frame's buffer would not be
    // enough.
    broken.rgb.pop_back();
    EXPECT_TRUE(zarHost::EncodeAnimatedWebP({Blocks(32, 32, 0), broken}, 40).empty());
    // A frame time of 0 still gives increasing timestamps.
    DecodedAnimation anim;
    ASSERT_TRUE(DecodeWebP(zarHost::EncodeAnimatedWebP({Blocks(32, 32, 0), Blocks(32, 32, 1)}, 0), &anim));
    EXPECT_EQ(anim.frames, 2u);
}

// ---- files ----------------------------------------------------------------------------

std::set<std::string> Entries(const std::string& dir) {
    // A folder that cannot be opened gives the same empty set as an empty one. The set is sorted,
    // so comparisons do not depend on the order in which the file system lists names.
    std::set<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // Without this RemoveTree would step into the folder itself and into its parent.
        if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
    return names;
}

void RemoveTree(const std::string& path) {
    struct stat st {};
    // lstat, not stat: a symbolic link to a folder is unlinked as a link and never entered, so
    // nothing outside the tree is removed. A path that does not exist is quietly accepted.
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        // Entries cannot be removed from a folder its owner may not write to, such as one made
        // with mode 0555, so the permission is put back first.
        chmod(path.c_str(), 0755);
        // The children go first because rmdir takes only empty folders. Entries has read the whole
        // list before the first removal, so the folder does not change while it is being read.
        for (const std::string& name : Entries(path)) RemoveTree(path + "/" + name);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// The process id keeps test programs running side by side apart, and RemoveTree clears what an
// earlier run under the same id may have left. A failed mkdir is reported, but the path is still
// returned.
std::string FreshDir(const std::string& name) {
    const std::string dir = ::testing::TempDir() + "zar_renderer_" + name + "_" + std::to_string(getpid());
    RemoveTree(dir);
    EXPECT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
    return dir;
}

TEST(WriteFileAtomic, ReplacesTheFileWhole) {
    const std::string dir = FreshDir("replace");
    const std::string path = dir + "/out.bin";
    // The marker shows that a successful write leaves the caller's error string alone.
    std::string error = "untouched";
    ASSERT_TRUE(zarHost::WriteFileAtomic(path, {'o', 'l', 'd'}, &error));
    ASSERT_TRUE(zarHost::WriteFileAtomic(path, {'n', 'e', 'w', '!'}, &error));
    EXPECT_EQ(zarTest::ReadFile(path), "new!");
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(Entries(dir), std::set<std::string>{"out.bin"}); // no temporary left beside it
    // Writing no bytes is a valid write that empties the file, and the error pointer may be null.
    ASSERT_TRUE(zarHost::WriteFileAtomic(path, {}, nullptr));
    std::string emptied = "unread";
    // The marker put in emptied tells a file read as empty from one that was never read.
    EXPECT_TRUE(zarTest::ReadFile(path, &emptied));
    EXPECT_EQ(emptied, "");
    RemoveTree(dir);
}

TEST(WriteFileAtomic, FailureNamesPathAndReasonAndKeepsTheOldFile) {
    const std::string dir = FreshDir("fail");
    const std::string old_path = dir + "/kept.bin";
    ASSERT_TRUE(zarHost::WriteFileAtomic(old_path, {'o', 'l', 'd'}, nullptr));
    const std::string plain_file = dir + "/plain";
    ASSERT_TRUE(zarHost::WriteFileAtomic(plain_file, {'x'}, nullptr));

    struct Case {
        const char* what;
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"missing folder", dir + "/no/such/dir/x.png", std::strerror(ENOENT)},
        {"folder is a file", plain_file + "/x.png", std::strerror(ENOTDIR)},
        {"target is a folder", dir, std::strerror(EISDIR)},
    };
    // Permissions stop everyone but root; as root this case cannot fail.
    const std::string locked = dir + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    // The reasons come from strerror at run time, so the expected texts follow the C library's own
    // wording.
    if (geteuid() != 0) cases.push_back({"read-only folder", locked + "/x.png", std::strerror(EACCES)});

    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(zarHost::WriteFileAtomic(c.path, {'n', 'e', 'w'}, &error)) << c.what;
        // rfind with position 0 can only match at the very start, so this asks whether the message
        // begins with the path.
        EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << c.what << ": " << error;
        EXPECT_NE(error.find("(" + c.reason + ")"), std::string::npos) << c.what << ": " << error;
    }
    // The full listing catches leftovers as well: a temporary file from any of the failed writes
    // would show up as an extra name.
    EXPECT_EQ(Entries(dir), (std::set<std::string>{"kept.bin", "plain", "locked"}));
    EXPECT_TRUE(Entries(locked).empty());

    // A write that fails half-way (the file size limit, which binds root too)
    // leaves the old file as it was and no temporary behind.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without being root.
    small.rlim_cur = 1000;
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write fails with EFBIG instead, and the writer can report it.
    void (*const previous)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    // 50000 bytes against a limit of 1000. The result is only stored here and judged after the
    // limit is lifted, because the limit would also bind anything the test program itself writes
    // to a file.
    const bool written = zarHost::WriteFileAtomic(old_path, std::vector<uint8_t>(50000, 'n'), &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(error.rfind(old_path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
    EXPECT_EQ(zarTest::ReadFile(old_path), "old");
    EXPECT_EQ(Entries(dir), (std::set<std::string>{"kept.bin", "plain", "locked"}));
    RemoveTree(dir);
}

TEST_F(RendererTest, WritesAFile) {
    zarHost::SpawnEntity(ZARQTYPE_BURNABLE_B, {0, 0, 0}, {10, 10, 10});
    const zarHost::Image image = zarHost::RenderScene({{0, 0, -100}, {0, 0, 0}, {0, 1, 0}, 60.0f}, 32, 24);
    const std::string path = ::testing::TempDir() + "zar_renderer_test.png";
    ASSERT_TRUE(zarHost::WritePng(path, image));
    const std::string bytes = zarTest::ReadFile(path);
    // Removed before the comparison; the bytes are already in memory and nothing stays behind if
    // the test fails.
    std::remove(path.c_str());
    const std::vector<uint8_t> png = zarHost::EncodePng(image);
    EXPECT_EQ(bytes, std::string(png.begin(), png.end()));
    EXPECT_FALSE(zarHost::WritePng(::testing::TempDir() + "no/such/dir/x.png", image));
}

// ---- the scene ----------------------------------------------------------------------

const zarHost::Camera kCamera = {{0, 0, -100}, {0, 0, 0}, {0, 1, 0}, 60.0f};

// Rows run from the top, 3 bytes a pixel: in a 64-wide picture (32, 24) starts at (24 * 64 + 32) *
// 3 = 4704. There is no range check, so x and y must lie inside the picture.
std::vector<uint8_t> Pixel(const zarHost::Image& image, uint32_t x, uint32_t y) {
    const size_t at = (size_t(y) * image.width + x) * 3;
    return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

// The sum of the three channels, from 0 to 765; thresholds against it are therefore three times a
// level per channel.
int Brightness(const zarHost::Image& image, uint32_t x, uint32_t y) {
    const std::vector<uint8_t> p = Pixel(image, x, y);
    return p[0] + p[1] + p[2];
}

// Counts pixels, not bytes: one that differs in several channels counts once. Only the length both
// buffers share is compared, so the count means something only for pictures of equal size.
size_t DifferingPixels(const zarHost::Image& a, const zarHost::Image& b) {
    size_t n = 0;
    for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3)
        n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    return n;
}

TEST_F(RendererTest, DamagedEntityLooksDifferent) {
    zarQEntityRef* target = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {0, 0, 0}, {20, 20, 20});
    const zarHost::Image before = zarHost::RenderScene(kCamera, 64, 48);
    ASSERT_EQ(before.rgb.size(), 64u * 48 * 3);
    zarQDamageInfo info{};
    info.damage = 300;
    // The damage record travels as its address in the integer argument, so info must stay alive
    // for the call. The totals are read straight afterwards, so the message has to be handled
    // before the call returns.
    zarQWorld_SendMessage(target, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), 1);
    EXPECT_EQ(zarHost::DamageReceived(target), 300);
    EXPECT_EQ(zarHost::DamageMessagesReceived(target), 1u);
    const zarHost::Image after = zarHost::RenderScene(kCamera, 64, 48);
    // (32, 24) is the middle of a 64 by 48 picture, where kCamera looks at the origin and so at
    // the target.
    const std::vector<uint8_t> was = Pixel(before, 32, 24), now = Pixel(after, 32, 24);
    EXPECT_GT(now[0], was[0]); // towards red
    // The corner shows sky, untouched by the target.
    EXPECT_EQ(Pixel(before, 0, 0), Pixel(after, 0, 0));
}

TEST_F(RendererTest, SpriteShowsInFrontAndIsHiddenBehindABox) {
    zarHost::RegisterShader("flame1", 0xFFFFFFFFu);
    zarQShader* shader = nullptr;
    zarQShader_CreateShader("flame1", 0, DEFAULT_TYPE, &shader, 0);
    // Every later picture is judged against this one, taken with the shader created but nothing
    // drawn.
    const zarHost::Image empty = zarHost::RenderScene(kCamera, 64, 48);

    const D3DXVECTOR3 front = {0, 0, 0};
    zarQShader_DrawSprite(shader, &front, 10.0f, 0xFFFFFF00u, 0, 0, 1.0f);
    const zarHost::Image lit = zarHost::RenderScene(kCamera, 64, 48);
    EXPECT_GT(Pixel(lit, 32, 24)[0], Pixel(empty, 32, 24)[0]);
    EXPECT_EQ(Pixel(lit, 2, 2), Pixel(empty, 2, 2)); // a small sprite stays small

    // The same sprite behind a wall is not seen.
    zarHost::ClearDrawList();
    zarHost::AddWorldBox({-50, -50, -60}, {50, 50, -50});
    // The box changes the middle pixel by itself, so a new picture without the sprite is needed to
    // compare with. kCamera looks from z = -100 towards larger z, which puts the box at -60 to -50
    // in front of the sprite at 0.
    const zarHost::Image wall = zarHost::RenderScene(kCamera, 64, 48);
    zarQShader_DrawSprite(shader, &front, 10.0f, 0xFFFFFF00u, 0, 0, 1.0f);
    const zarHost::Image hidden = zarHost::RenderScene(kCamera, 64, 48);
    EXPECT_EQ(Pixel(hidden, 32, 24), Pixel(wall, 32, 24));
    zarQShader_DestroyShader(&shader);
}

// The shipped shader pictures' description files.
std::string ShippedLook(const char* look) { return std::string(ZAR_SHADER_FOLDER) + "/" + look + ".shader"; }

// A shader with a shipped look (flame1, smoke, frozen), created and registered for one test.
zarQShader* LookShader(const char* name, const char* look) {
    // The steps run in the order register, give the look, create. The caller owns the shader that
    // comes back and hands it to zarQShader_DestroyShader.
    zarHost::RegisterShader(name, 0xFFFFFFFFu);
    std::string error;
    // EXPECT and not ASSERT, since googletest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(zarHost::SetShaderLook(name, ShippedLook(look), &error)) << error;
    zarQShader* shader = nullptr;
    zarQShader_CreateShader(name, 0, DEFAULT_TYPE, &shader, 0);
    return shader;
}

// Empties the draw list first, so each picture holds only its own sprites, while boxes in the
// world stay. With copies = 0 it gives the bare background to compare against. The picture is 128
// by 96, so a sprite at the origin is centred on pixel (64, 48).
zarHost::Image DrawOne(zarQShader* shader, D3DXVECTOR3 pos, float size, uint32_t color, float rotation, float time,
                       int copies = 1) {
    zarHost::ClearDrawList();
    // Set before the sprites are drawn, so that they are drawn with this time in force.
    zarQShader_SetTime(time);
    for (int i = 0; i < copies; ++i) zarQShader_DrawSprite(shader, &pos, size, color, rotation, 0, 1.0f);
    return zarHost::RenderScene(kCamera, 128, 96);
}

const char* const kTexturedLooks[] = {"flame1", "smoke", "frozen"};

TEST_F(RendererTest, EveryLookIsDepthTestedAndTurnsWithItsRotation) {
    for (const char* look : kTexturedLooks) {
        SCOPED_TRACE(look);
        // Each look ends with a box in front of the origin. Without the reset that box would still
        // stand there and hide the next look's sprites.
        zarHost::Reset(1);
        zarQShader* shader = LookShader("look", look);
        const zarHost::Image empty = DrawOne(shader, {0, 0, 0}, 20.0f, 0xFFFFFFFFu, 0.0f, 0.3f, 0);
        const zarHost::Image upright = DrawOne(shader, {0, 0, 0}, 20.0f, 0xFFFFFFFFu, 0.0f, 0.3f);
        const zarHost::Image turned = DrawOne(shader, {0, 0, 0}, 20.0f, 0xFFFFFFFFu, 90.0f, 0.3f);
        // Size acts as a radius here. At distance 100 a 60 degree view is 2 * 100 * tan 30 = 115
        // units high over 96 rows, so a size of 20 comes to about 17 pixels.
        const size_t drawn = DifferingPixels(upright, empty);
        EXPECT_GT(drawn, 300u); // about pi * 17^2 pixels
        EXPECT_LT(drawn, 1200u);
        // A quarter turn has to change a fair part of the sprite, so a look that is the same from
        // every side would fail here.
        EXPECT_GT(DifferingPixels(turned, upright), drawn / 4);
        // A full turn is no turn.
        EXPECT_EQ(DrawOne(shader, {0, 0, 0}, 20.0f, 0xFFFFFFFFu, 360.0f, 0.3f).rgb, upright.rgb);

        // Behind a box it is gone; a sprite in front of the same box shows.
        zarHost::AddWorldBox({-60, -60, -40}, {60, 60, -30});
        const zarHost::Image wall = DrawOne(shader, {0, 0, 0}, 20.0f, 0xFFFFFFFFu, 0.0f, 0.3f, 0);
        EXPECT_EQ(DrawOne(shader, {0, 0, 0}, 20.0f, 0xFFFFFFFFu, 0.0f, 0.3f).rgb, wall.rgb);
        // At z = -60 the sprite stands 40 units from the camera and in front of the box, whose
        // near face is at -40. Being closer it looks larger, so the smaller size still covers
        // enough pixels.
        EXPECT_GT(DifferingPixels(DrawOne(shader, {0, 0, -60}, 12.0f, 0xFFFFFFFFu, 0.0f, 0.3f), wall), 300u);
        zarQShader_DestroyShader(&shader);
    }
}

TEST_F(RendererTest, FlameAddsLightAndBurnsHotterWhenYoung) {
    zarQShader* shader = LookShader("fire", "flame1");
    zarHost::AddWorldBox({-60, -60, 30}, {60, 60, 40}); // a grey wall behind the sprite
    const zarHost::Image wall = DrawOne(shader, {0, 0, 0}, 20.0f, 0xC0FFFFFFu, 30.0f, 0.3f, 0);
    const zarHost::Image once = DrawOne(shader, {0, 0, 0}, 20.0f, 0xC0FFFFFFu, 30.0f, 0.3f);
    const zarHost::Image twice = DrawOne(shader, {0, 0, 0}, 20.0f, 0xC0FFFFFFu, 30.0f, 0.3f, 2);
    // Signed sums, so that a loss of light would show as a smaller or negative number instead of
    // wrapping round.
    int64_t gain_once = 0, gain_twice = 0;
    for (size_t i = 0; i < wall.rgb.size(); ++i) {
        ASSERT_GE(once.rgb[i], wall.rgb[i]) << "additive light never darkens, byte " << i;
        ASSERT_GE(twice.rgb[i], once.rgb[i]) << "byte " << i;
        gain_once += once.rgb[i] - wall.rgb[i];
        gain_twice += twice.rgb[i] - wall.rgb[i];
    }
    EXPECT_GT(gain_once, 0);
    // Two layers give at least half as much light again, not exactly double, because channels that
    // reach 255 take no more.
    EXPECT_GT(gain_twice, gain_once * 3 / 2);
    // Warm: red over green over blue at the core.
    const std::vector<uint8_t> core = Pixel(once, 64, 48);
    EXPECT_GT(core[0], Pixel(wall, 64, 48)[0] + 60);
    EXPECT_GE(core[0], core[1]);
    EXPECT_GT(core[1], core[2]);

    // The shader time ages the flame: a young one gives more light than an old one.
    const auto gain = [&](float time) {
        // The sprite's total light over the same wall, in one number. Everything but the time is
        // fixed, so two results differ only through the flame's age.
        const zarHost::Image image = DrawOne(shader, {0, 0, 0}, 20.0f, 0xC0FFFFFFu, 30.0f, time);
        int64_t sum = 0;
        for (size_t i = 0; i < image.rgb.size(); ++i) sum += image.rgb[i] - wall.rgb[i];
        return sum;
    };
    EXPECT_GT(gain(0.0f), gain(0.5f));
    EXPECT_GT(gain(0.5f), gain(0.9f));
    // No time in force (-1, as after a pass, or NaN) draws like time 0.
    EXPECT_EQ(gain(-1.0f), gain(0.0f));
    // Every comparison with NaN is false, so a plain range check can let it through; it has to end
    // up at time 0 like -1.
    EXPECT_EQ(gain(std::nanf("")), gain(0.0f));
    zarQShader_DestroyShader(&shader);
}

TEST_F(RendererTest, SmokeGreysTheDarkBackground) {
    zarQShader* shader = LookShader("smoke", "smoke");
    const zarHost::Image sky = DrawOne(shader, {0, 0, 0}, 20.0f, 0xC0A0A0A0u, 0.0f, 0.0f, 0);
    ASSERT_LT(Brightness(sky, 64, 48), 3 * 40) << "the background is dark";
    const zarHost::Image puff = DrawOne(shader, {0, 0, 0}, 20.0f, 0xC0A0A0A0u, 0.0f, 0.0f);
    // Eight layers of the same puff show where blending leads: to the smoke's own colour, where
    // added light would run on to white.
    const zarHost::Image thick = DrawOne(shader, {0, 0, 0}, 20.0f, 0xC0A0A0A0u, 0.0f, 0.0f, 8);
    size_t greyed = 0;
    for (uint32_t y = 0; y < 96; ++y)
        for (uint32_t x = 0; x < 128; ++x) {
            // Pixels hardly brighter than the sky, by 10 levels a channel or less, are left out:
            // the sky's own tint would still show there and spoil the test for grey.
            if (Brightness(puff, x, y) <= Brightness(sky, x, y) + 30) continue;
            ++greyed;
            const std::vector<uint8_t> p = Pixel(puff, x, y);
            EXPECT_LE(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}), 16) << x << "," << y;
        }
    EXPECT_GT(greyed, 150u);
    // Blended, not added: layers thicken towards the smoke's own grey, never past white.
    const std::vector<uint8_t> core = Pixel(thick, 64, 48);
    EXPECT_GT(Brightness(thick, 64, 48), Brightness(puff, 64, 48));
    // The sprite colour's red is 0xA0, or 160, so the core may reach 164 at the most; the 4 levels
    // allow for rounding.
    EXPECT_LE(core[0], 0xA0 + 4);
    zarQShader_DestroyShader(&shader);
}

TEST_F(RendererTest, EmbersAreBrightSpecksInAGlow) {
    zarQShader* shader = LookShader("embers", "frozen");
    const zarHost::Image sky = DrawOne(shader, {0, 0, 0}, 20.0f, 0xFFFFFFFFu, 0.0f, 0.5f, 0);
    const zarHost::Image embers = DrawOne(shader, {0, 0, 0}, 20.0f, 0xFFFFFFFFu, 0.0f, 0.5f);
    size_t bright = 0, glowing = 0;
    for (uint32_t y = 0; y < 96; ++y)
        for (uint32_t x = 0; x < 128; ++x) {
            const int gain = Brightness(embers, x, y) - Brightness(sky, x, y);
            ASSERT_GE(gain, 0) << "embers only add light";
            bright += Pixel(embers, x, y)[0] > 200;
            // The window from 7 to 149 leaves out both untouched sky and the specks themselves, so
            // only the dim glow is counted.
            glowing += gain > 6 && gain < 150;
        }
    EXPECT_GT(bright, 3u);
    EXPECT_GT(glowing, 4 * bright) << "specks sit in a wider, dimmer glow";
    zarQShader_DestroyShader(&shader);
}

TEST_F(RendererTest, LooksAreKeptPerShaderName) {
    // An empty string is the answer for a name without a look.
    EXPECT_EQ(zarHost::ShaderLook("flame1"), "");
    std::string error;
    ASSERT_TRUE(zarHost::SetShaderLook("flame1", ShippedLook("flame1"), &error)) << error;
    EXPECT_FALSE(zarHost::SetShaderLook(nullptr, ShippedLook("smoke"), &error)); // ignored
    // The look has to survive the reset; only ClearShaderLook, for one name, and
    // ClearRenderSettings, for all, take it away below.
    zarHost::Reset(1);
    EXPECT_EQ(zarHost::ShaderLook("flame1"), ShippedLook("flame1")); // a renderer setting
    EXPECT_EQ(zarHost::ShaderLook("flame2"), "");
    // A look that cannot be read leaves the one in force.
    EXPECT_FALSE(zarHost::SetShaderLook("flame1", ShippedLook("no-such-look"), &error));
    EXPECT_NE(error.find("no-such-look.shader: No such file"), std::string::npos) << error;
    EXPECT_EQ(zarHost::ShaderLook("flame1"), ShippedLook("flame1"));
    zarHost::ClearShaderLook("flame1");
    EXPECT_EQ(zarHost::ShaderLook("flame1"), "");
    // Set again so that ClearRenderSettings has a look to remove; the line above has just cleared
    // it.
    ASSERT_TRUE(zarHost::SetShaderLook("flame1", ShippedLook("flame1"), &error)) << error;
    zarHost::ClearRenderSettings();
    EXPECT_EQ(zarHost::ShaderLook("flame1"), "");
}

// Mean absolute difference of two pictures over every byte, in levels.
double MeanChange(const zarHost::Image& a, const zarHost::Image& b) {
    // Needs a picture that is not empty, as the sum is divided by its size, and a second one at
    // least as large, as only the first one's length bounds the loop.
    double sum = 0.0;
    for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / double(a.rgb.size());
}

const zarHost::Camera kBurnCamera = {{0, 50, -160}, {0, 30, 0}, {0, 1, 0}, 60.0f};

// Frames run with nothing else in the world, so the engine's clock moves on.
void RunFrames(int n) {
    // The tests count 60 frames to a second: 6 frames are a tenth, 60 * 12 are twelve seconds.
    for (int i = 0; i < n; ++i) zarHost::RunFrame();
}

TEST_F(RendererTest, AHitTargetBurnsOnFlickersAndCoolsAndAnUnhitOneStaysStill) {
    std::string error;
    ASSERT_TRUE(zarHost::SetBurnLooks(ShippedLook("burning"), ShippedLook("burning_smoke"), &error)) << error;
    zarHost::AddWorldBox({-300, -20, -100}, {300, 0, 300});
    zarQEntityRef* crate = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {-40, 15, 0}, {18, 15, 18});
    // The stone is the control: it stands on the other side of the picture and is never hit, so
    // nothing about it may change.
    zarQEntityRef* stone = zarHost::SpawnEntity(0x00000001u, {40, 15, 0}, {18, 15, 18});
    // Taken before any hit, and used below both for the still scene and for the stone's half of
    // the picture.
    const zarHost::Image cold = zarHost::RenderScene(kBurnCamera, 160, 120);
    RunFrames(6);
    EXPECT_EQ(zarHost::RenderScene(kBurnCamera, 160, 120).rgb, cold.rgb) << "nothing burns before a hit";

    zarQDamageInfo info{};
    info.damage = 200;
    zarQWorld_SendMessage(crate, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), 1);
    // Each call moves the world on: six pictures, 6 frames apart, with the first taken before any
    // frame runs. Picture i therefore shows the scene 6 * i frames after the call began.
    const auto burning = [] {
        std::vector<zarHost::Image> tenths;
        for (int i = 0; i < 6; ++i) {
            tenths.push_back(zarHost::RenderScene(kBurnCamera, 160, 120));
            RunFrames(6);
        }
        return tenths;
    };
    // Averages the change between neighbouring pictures, five pairs for six pictures. Slow cooling
    // adds little to it, while flicker from picture to picture adds a lot.
    const auto mean_flicker = [](const std::vector<zarHost::Image>& tenths) {
        double sum = 0.0;
        for (size_t i = 1; i < tenths.size(); ++i) sum += MeanChange(tenths[i - 1], tenths[i]);
        return sum / double(tenths.size() - 1);
    };
    // Red light on the crate's half of the picture: its glow, its flames and their light.
    const auto red = [](const zarHost::Image& image) {
        // Only columns left of the middle count, which is where the crate at x = -40 appears; the
        // stone at x = 40 is left out.
        int64_t sum = 0;
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width / 2; ++x) sum += Pixel(image, x, y)[0];
        return sum;
    };
    const std::vector<zarHost::Image> hot = burning();
    for (const zarHost::Image& tenth : hot) {
        // The stone's half of the picture, above the floor the crate's light reaches: untouched.
        for (uint32_t y = 0; y < 60; ++y)
            for (uint32_t x = 100; x < 160; ++x) ASSERT_EQ(Pixel(tenth, x, y), Pixel(cold, x, y)) << x << "," << y;
    }
    EXPECT_GT(mean_flicker(hot), 1.0) << "a burning target changes from one tenth of a second to the next";
    RunFrames(60 * 12); // twelve seconds after the hit: flames and smoke are gone, the glow has cooled
    const std::vector<zarHost::Image> cooled = burning();
    // Compared with the fire's own earlier flicker and not with a fixed number. The next line
    // keeps the other bound: it must not drop to nothing.
    EXPECT_LT(mean_flicker(cooled), mean_flicker(hot) / 3);
    EXPECT_GT(mean_flicker(cooled), 0.0) << "a dull smoulder still flickers";
    EXPECT_LT(red(cooled[0]), red(hot[0]));
    EXPECT_GT(red(cooled[0]), red(cold)) << "the char still glows a little";
    // Smoke and flames rise above the crate only with the burning looks set.
    const zarHost::Image with_looks = hot[2];
    EXPECT_EQ(zarHost::DamageMessagesReceived(stone), 0u);
    // Both calls are needed: the burning looks are renderer settings and outlive Reset, while
    // Reset clears the world so that the same scene can be built again.
    zarHost::ClearRenderSettings();
    zarHost::Reset(1);
    zarHost::AddWorldBox({-300, -20, -100}, {300, 0, 300});
    zarQEntityRef* again = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {-40, 15, 0}, {18, 15, 18});
    zarHost::SpawnEntity(0x00000001u, {40, 15, 0}, {18, 15, 18});
    zarQWorld_SendMessage(again, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), 1);
    RunFrames(12);
    const zarHost::Image without_looks = zarHost::RenderScene(kBurnCamera, 160, 120);
    size_t above = 0;
    for (uint32_t y = 0; y < 45; ++y) // above the crate's top
        for (uint32_t x = 20; x < 70; ++x) above += Pixel(with_looks, x, y) != Pixel(without_looks, x, y);
    EXPECT_GT(above, 150u);
}

TEST_F(RendererTest, DenseFlameSaturatesTowardsYellowWhiteAndStaysColoured) {
    zarQShader* shader = LookShader("fire", "flame1");
    // Starts at black so that the first round passes; after that each denser pile is held against
    // the one before it, channel by channel.
    std::vector<uint8_t> last = {0, 0, 0};
    // The shipped flame's colour and tint together, young and piled up: a dense stream's core.
    for (int copies : {1, 4, 16}) {
        SCOPED_TRACE(copies);
        const std::vector<uint8_t> core =
            Pixel(DrawOne(shader, {0, 0, 0}, 20.0f, 0xC0FF7A20u, 0.0f, 0.1f, copies), 64, 48);
        for (int c = 0; c < 3; ++c) EXPECT_GE(core[size_t(c)], last[size_t(c)]) << "more light never darkens";
        EXPECT_GE(core[0], core[1]);
        EXPECT_GE(core[1], core[2]);
        // Blue must stay at least 8 levels under red even with 16 layers, which a flame clipped to
        // 255 in every channel would fail.
        EXPECT_LE(core[2] + 8, core[0]) << "never flat white";
        last = core;
    }
    EXPECT_GE(last[0], 245); // red saturates first,
    EXPECT_GE(last[1], 230); // then green: yellow-white
    zarQShader_DestroyShader(&shader);
}

TEST_F(RendererTest, SmokeIsDrawnUnderTheFlameAndFarthestFirst) {
    zarQShader* fire = LookShader("fire", "flame1");
    zarQShader* smoke = LookShader("smoke", "smoke");
    // Depth grows with z: near is 80 units from the camera, the flame 100 and far 120. The small
    // sideways step of far makes the two puffs overlap without lying exactly on each other.
    const D3DXVECTOR3 flame_at = {0, 0, 0}, near = {0, 0, -20}, far = {2, 0, 20};
    // Sprites enter the draw list in the order given, and nothing else varies between calls, so
    // two pictures can differ only if that order matters.
    const auto draw = [&](const std::vector<std::pair<zarQShader*, D3DXVECTOR3>>& sprites) {
        zarHost::ClearDrawList();
        zarQShader_SetTime(0.2f);
        for (const auto& s : sprites) zarQShader_DrawSprite(s.first, &s.second, 20.0f, 0xE0C0C0C0u, 0.0f, 0, 1.0f);
        return zarHost::RenderScene(kCamera, 128, 96);
    };
    const zarHost::Image fire_only = draw({{fire, flame_at}});
    // Smoke in front of the flame, drawn after it in the list: the flame's light is still all there.
    const zarHost::Image smoked = draw({{fire, flame_at}, {smoke, near}});
    // The draw order must not matter: smoke goes under the flame whichever came first in the list,
    // even though this puff is nearer to the camera.
    EXPECT_EQ(smoked.rgb, draw({{smoke, near}, {fire, flame_at}}).rgb);
    EXPECT_GE(Pixel(smoked, 64, 48)[0], Pixel(fire_only, 64, 48)[0]);
    // Two puffs blend the same whichever was drawn first.
    EXPECT_EQ(draw({{smoke, near}, {smoke, far}}).rgb, draw({{smoke, far}, {smoke, near}}).rgb);
    zarQShader_DestroyShader(&fire);
    zarQShader_DestroyShader(&smoke);
}

TEST(ShaderDescription, ReadsTheKeysAndRefusesWhatItCannotUse) {
    zarHost::ShaderDescription d;
    std::string error;
    // One text covers what the parser lets pass: whole-line and trailing comments, leading spaces,
    // empty lines, and a key it does not know, which is skipped without an error.
    ASSERT_TRUE(zarHost::ParseShaderDescription("// a comment\npicture fire.png\n  blend additive // trailing\n"
                                                "tile 32\nvariants 3\nphases 5\ntint 0x80ff6020\nwhite_hot 0.25\n"
                                                "glint 7 // someone else's key\n\n",
                                                &d, &error))
        << error;
    EXPECT_EQ(d.picture, "fire.png");
    EXPECT_TRUE(d.additive);
    EXPECT_EQ(d.tile, 32u);
    EXPECT_EQ(d.variants, 3u);
    EXPECT_EQ(d.phases, 5u);
    EXPECT_EQ(d.tint, 0x80FF6020u);
    EXPECT_EQ(d.white_hot, 0.25f);
    // The same d is used again on purpose: variants, phases and tint must return to their defaults
    // and not keep 3, 5 and the tint of the first text.
    ASSERT_TRUE(zarHost::ParseShaderDescription("picture s.png\nblend alpha\ntile 4\n", &d, &error)) << error;
    EXPECT_FALSE(d.additive);
    EXPECT_EQ(d.variants, 1u);
    EXPECT_EQ(d.phases, 1u);
    EXPECT_EQ(d.tint, 0xFFFFFFFFu);

    struct Bad {
        const char* text;
        const char* error;
    };
    const Bad bad[] = {
        {"blend alpha\ntile 8\n", "no 'picture' line"},
        {"picture a.png\ntile 8\n", "no 'blend' line"},
        {"picture a.png\nblend alpha\n", "no 'tile' line"},
        {"picture a.png\nblend glow\ntile 8\n", "line 2: blend 'glow' is neither additive nor alpha"},
        {"picture a.png\nblend alpha\ntile 6\n", "line 3: tile '6' is not a multiple of 4 from 4 to 1024"},
        {"picture a.png\nblend alpha\ntile 2048\n", "line 3: tile '2048'"},
        {"picture a.png\nblend alpha\ntile 8\nvariants 0\n", "line 4: variants '0' is not 1 to 64"},
        {"picture a.png\nblend alpha\ntile 8\nphases -2\n", "line 4: phases '-2' is not 1 to 64"},
        {"picture a.png\nblend alpha\ntile 8\ntint 0xFFF\n", "line 4: tint '0xFFF' is not 0xAARRGGBB"},
        {"picture a.png\nblend alpha\ntile 8\nwhite_hot 1.5\n", "line 4: white_hot '1.5'"},
        {"picture ../a.png\nblend alpha\ntile 8\n", "line 1: picture '../a.png' is not a .png beside"},
        {"picture a.jpg\nblend alpha\ntile 8\n", "line 1: picture 'a.jpg'"},
        {"picture\nblend alpha\ntile 8\n", "line 1: 'picture' without a value"},
        {"picture a.png b.png\nblend alpha\ntile 8\n", "line 1: 'picture' takes one value"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        // Emptied on each round, so a message left from the case before cannot pass for this one.
        error.clear();
        EXPECT_FALSE(zarHost::ParseShaderDescription(b.text, &d, &error));
        // Only the beginning has to match, so the table may give a message cut short. Line numbers
        // in the messages count from 1.
        EXPECT_EQ(error.rfind(b.error, 0), 0u) << error;
    }
}

// A description and its picture written into a scratch folder.
class ShaderFiles : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // mkdtemp replaces the X's in place, so the name has to be a writable array and dir_ can
        // only be taken from it after the call.
        char name[] = "/tmp/zar-shader-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override {
        // The files go before the folder, since rmdir removes only an empty one. A file made other
        // than through Write is not on this list and would keep the folder from being removed.
        for (const std::string& f : written_) std::remove(f.c_str());
        rmdir(dir_.c_str());
        RendererTest::TearDown();
    }
    // Returns the full path for use in the same expression. The path is noted even if the write
    // failed; removing a missing file later does no harm.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir_ + "/" + name;
        std::string error;
        EXPECT_TRUE(zarHost::WriteFileAtomic(path, bytes, &error)) << error;
        written_.push_back(path);
        return path;
    }
    std::string WriteText(const std::string& name, const std::string& text) {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::string dir_;
    std::vector<std::string> written_;
};

// An atlas whose every tile is one flat colour: red by phase, green by variant, alpha full.
zarHost::RgbaImage FlatTiles(uint32_t tile, uint32_t variants, uint32_t phases) {
    zarHost::RgbaImage atlas;
    // Phases run across and variants run down, the layout the descriptions in these tests assume:
    // 3 phases by 2 variants of 8 texels make 24 by 16.
    atlas.width = tile * phases;
    atlas.height = tile * variants;
    for (uint32_t y = 0; y < atlas.height; ++y)
        for (uint32_t x = 0; x < atlas.width; ++x)
            atlas.rgba.insert(atlas.rgba.end(), {uint8_t(40 + 60 * (x / tile)), uint8_t(50 * (y / tile)), 0, 255});
    return atlas;
}

TEST_F(ShaderFiles, RgbaPicturesComeBackByteForByte) {
    const zarHost::RgbaImage atlas = FlatTiles(8, 2, 3);
    const std::vector<uint8_t> png = zarHost::EncodePngRgba(atlas);
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(zarHost::EncodePngRgba(atlas), png) << "the same pixels give the same bytes";
    zarHost::RgbaImage back;
    std::string error;
    ASSERT_TRUE(zarHost::ReadPngRgba(Write("a.png", png), &back, &error)) << error;
    EXPECT_EQ(back.width, 24u);
    EXPECT_EQ(back.height, 16u);
    EXPECT_EQ(back.rgba, atlas.rgba);
    // An RGB file is read as opaque RGBA.
    ASSERT_TRUE(zarHost::ReadPngRgba(Write("b.png", zarHost::EncodePng(Pattern(4, 2, 1))), &back, &error)) << error;
    EXPECT_EQ(back.rgba.size(), 4u * 2 * 4);
    EXPECT_EQ(back.rgba[3], 255);
    EXPECT_FALSE(zarHost::ReadPngRgba(WriteText("c.png", "not a picture"), &back, &error));
    EXPECT_NE(error.find("c.png: not a PNG picture"), std::string::npos) << error;
    zarHost::RgbaImage malformed = atlas;
    malformed.rgba.pop_back();
    EXPECT_TRUE(zarHost::EncodePngRgba(malformed).empty());
}

TEST_F(ShaderFiles, TheShaderTimePicksThePhaseAndTheAtlasMustFit) {
    Write("flat.png", zarHost::EncodePngRgba(FlatTiles(8, 1, 3)));
    const std::string look = WriteText("flat.shader", "picture flat.png\nblend alpha\ntile 8\nphases 3\n");
    std::string error;
    zarHost::RegisterShader("flat", 0xFFFFFFFFu);
    ASSERT_TRUE(zarHost::SetShaderLook("flat", look, &error)) << error;
    zarQShader* shader = nullptr;
    zarQShader_CreateShader("flat", 0, DEFAULT_TYPE, &shader, 0);
    // Opaque flat tiles cover the sprite's middle in their own colour: phase 0, 1, 2 by time.
    const struct {
        float time;
        uint8_t red;
    } phases[] = {{0.0f, 40}, {0.2f, 40}, {0.3f, 100}, {0.7f, 100}, {0.8f, 160}, {1.0f, 160}};
    // Three phases are painted for times 0, 0.5 and 1, so the choice changes at 0.25 and 0.75: 0.2
    // still shows phase 0, 0.3 and 0.7 show phase 1, and 0.8 shows phase 2. Their reds are 40, 100
    // and 160 by FlatTiles.
    for (const auto& p : phases) {
        SCOPED_TRACE(p.time);
        const std::vector<uint8_t> middle = Pixel(DrawOne(shader, {0, 0, 0}, 20.0f, 0xFFFFFFFFu, 0.0f, p.time), 64, 48);
        EXPECT_NEAR(middle[0], p.red, 2);
        // Green would be 50 a variant; with a single variant it has to stay at 0, apart from
        // rounding.
        EXPECT_LE(middle[1], 2);
    }
    zarQShader_DestroyShader(&shader);

    // A picture of another size than the description's tiles is refused.
    const std::string wrong = WriteText("wrong.shader", "picture flat.png\nblend alpha\ntile 8\nphases 4\n");
    // The picture holds 3 tiles of 8, so 24 by 8, while four phases would need 32 by 8.
    EXPECT_FALSE(zarHost::SetShaderLook("flat", wrong, &error));
    EXPECT_NE(error.find("flat.png: 24x8 is not 4 phases by 1 variants of 8 texels"), std::string::npos) << error;
    const std::string lost = WriteText("lost.shader", "picture lost.png\nblend alpha\ntile 8\n");
    EXPECT_FALSE(zarHost::SetShaderLook("flat", lost, &error));
    EXPECT_NE(error.find("lost.png: No such file"), std::string::npos) << error;
    // Neither refused description may disturb the look that was already in force.
    EXPECT_EQ(zarHost::ShaderLook("flat"), look);
}

TEST_F(RendererTest, WeaponIsDrawnInGreyMetalAndHidesWhatIsBehindIt) {
    const zarHost::Image empty = zarHost::RenderScene(kCamera, 128, 96);
    const zarHost::WeaponShape gun = {{10, 0, -40}, {1, 0, 0}, {0, 1, 0}, 30.0f, true};
    zarHost::SetWeaponShape(gun);
    const zarHost::Image armed = zarHost::RenderScene(kCamera, 128, 96);
    const size_t covered = DifferingPixels(armed, empty);
    EXPECT_GT(covered, 200u);
    EXPECT_LT(covered, 128u * 96 / 2);
    // The barrel, half-way between breech and nozzle, is grey.
    const std::vector<uint8_t> barrel = Pixel(armed, 58, 48);
    EXPECT_GT(barrel[0] + barrel[1] + barrel[2], 3 * 30);
    EXPECT_LE(std::max({barrel[0], barrel[1], barrel[2]}) - std::min({barrel[0], barrel[1], barrel[2]}), 20);
    // A sprite behind the barrel is hidden there.
    zarQShader* shader = LookShader("fire", "flame1");
    const D3DXVECTOR3 behind = {-5, 0, 0};
    zarQShader_DrawSprite(shader, &behind, 25.0f, 0xFFFFFFFFu, 0, 0, 1.0f);
    const zarHost::Image fire = zarHost::RenderScene(kCamera, 128, 96);
    EXPECT_EQ(Pixel(fire, 58, 48), barrel);
    // Ten rows above the barrel the same sprite does show, so the equal pixel before it comes from
    // hiding and not from a sprite that was never drawn.
    EXPECT_NE(Pixel(fire, 58, 38), Pixel(armed, 58, 38));
    zarQShader_DestroyShader(&shader);
    zarHost::ClearDrawList();

    // Hidden again, or impossible to draw: the scene as without a weapon.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One fault in each row: not visible, no direction, a NaN position, an infinite length, a
    // negative length. The other fields are copied from the gun that was drawn above.
    const zarHost::WeaponShape unseen[] = {
        {gun.nozzle, gun.dir, gun.up, gun.length, false},
        {gun.nozzle, {0, 0, 0}, gun.up, gun.length, true},
        {{nan, 0, 0}, gun.dir, gun.up, gun.length, true},
        {gun.nozzle, gun.dir, gun.up, std::numeric_limits<float>::infinity(), true},
        {gun.nozzle, gun.dir, gun.up, -5.0f, true},
    };
    for (const zarHost::WeaponShape& w : unseen) {
        zarHost::SetWeaponShape(w);
        EXPECT_EQ(zarHost::RenderScene(kCamera, 128, 96).rgb, empty.rgb);
    }
    // An up along the barrel is replaced by another, not refused.
    zarHost::SetWeaponShape({gun.nozzle, gun.dir, {1, 0, 0}, gun.length, true});
    EXPECT_GT(DifferingPixels(zarHost::RenderScene(kCamera, 128, 96), empty), 200u);
}

TEST_F(RendererTest, OmniLightsGlowAndLightTheFloor) {
    zarHost::AddWorldBox({-200, -30, -50}, {200, -20, 300});
    const zarHost::Image dark = zarHost::RenderScene(kCamera, 128, 96);
    zarQEntityRef* light = nullptr;
    const D3DXVECTOR3 at = {0, -10, 20};
    // The colour has 0xFF = 255 red and 0x30 = 48 blue, over five to one, so asking for twice as
    // much red as blue below leaves room for clipping and for the surface's own colour.
    zarQEffect_OmniLight2(&at, 60.0f, 0xFFFF9030u, 1, nullptr, &light);
    const zarHost::Image lit = zarHost::RenderScene(kCamera, 128, 96);
    int64_t red = 0, blue = 0;
    for (size_t i = 0; i < lit.rgb.size(); i += 3) {
        ASSERT_GE(lit.rgb[i], dark.rgb[i]);
        red += lit.rgb[i] - dark.rgb[i];
        // Signed differences, for only red was checked to be no darker than before.
        blue += lit.rgb[i + 2] - dark.rgb[i + 2];
    }
    EXPECT_GT(red, 2000);
    EXPECT_GT(red, 2 * blue); // the light's own warm colour
    zarQWorld_DestroyEntity(light);
}

// A busy scene: boxes, entities, a weapon, lights and every look.
void BuildBusyScene() {
    zarHost::AddWorldBox({-600, -20, -200}, {600, 0, 900});
    zarHost::AddWorldBox({-600, 0, 800}, {600, 220, 830});
    zarQEntityRef* crate = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {0, 30, 230}, {25, 30, 25});
    zarHost::SpawnEntity(ZARQTYPE_BURNABLE_B, {-120, 35, 380}, {20, 35, 20});
    zarQDamageInfo info{};
    info.damage = 120;
    zarQWorld_SendMessage(crate, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), 1);
    zarHost::SetWeaponShape({{0, 30, 0}, {0, 0, 1}, {0, 1, 0}, 60.0f, true});
    zarQShader* fire = LookShader("fire", "flame1");
    zarQShader* smoke = LookShader("smoke", "smoke");
    zarQShader* embers = LookShader("embers", "frozen");
    zarHost::RegisterShader("plain", 0xFF80C0FFu);
    zarQShader* plain = nullptr;
    zarQShader_CreateShader("plain", 0, DEFAULT_TYPE, &plain, 0);
    // With i % 6 over 600 sprites this gives 300 flames and 100 each of smoke, embers and the
    // plain shader, interleaved in the draw list.
    zarQShader* const shaders[] = {fire, fire, fire, smoke, embers, plain};
    // Static, so the handle addresses given to zarQEffect_OmniLight2 stay valid after the function
    // returns. The array keeps its old values between calls, which is why each handle is set to
    // null before use.
    static zarQEntityRef* lights[8];
    for (int i = 0; i < 8; ++i) {
        lights[i] = nullptr;
        const D3DXVECTOR3 p = {float(i * 7 - 20), 30, float(40 + i * 25)};
        zarQEffect_OmniLight2(&p, 70.0f, 0xFFFF9030u, 1, nullptr, &lights[i]);
    }
    for (int i = 0; i < 600; ++i) {
        const float f = float(i) / 600.0f;
        // A stream that widens and rises with its age f, running from z = 10 to nearly 230. The
        // scatter comes from sine and cosine of the index and not from random numbers, so each
        // build gives the same scene.
        const D3DXVECTOR3 p = {std::sin(float(i)) * 30 * f, 30 + std::cos(float(i) * 1.3f) * 20 * f + 40 * f * f,
                               10 + 220 * f};
        zarQShader_SetTime(f * 0.9f);
        zarQShader_DrawSprite(shaders[i % 6], &p, 4 + 14 * f, 0xC0FFB050u, float(i) * 37.0f, 0, 1.0f);
    }
}

const zarHost::Camera kSceneCamera = {{-60, 170, -190}, {20, 20, 330}, {0, 1, 0}, 60.0f};

TEST_F(RendererTest, SameSceneRendersTheSameBytes) {
    BuildBusyScene();
    const zarHost::Image first = zarHost::RenderScene(kSceneCamera, 320, 180);
    const zarHost::Image again = zarHost::RenderScene(kSceneCamera, 320, 180); // rays kept from the first
    // Pictures of another size and from another camera in between must leave nothing behind.
    zarHost::RenderScene(kSceneCamera, 97, 61);
    // The small picture before this one changes the size, and this one keeps the size but changes
    // the camera; rays kept under either of them alone would show up in the next picture.
    zarHost::RenderScene(kCamera, 320, 180);
    const zarHost::Image second = zarHost::RenderScene(kSceneCamera, 320, 180);
    ASSERT_EQ(first.rgb.size(), 320u * 180 * 3);
    EXPECT_EQ(first.rgb, again.rgb);
    EXPECT_EQ(first.rgb, second.rgb);
    // A box added to the world shows at once, and the same as in a fresh start.
    zarHost::AddWorldBox({-40, 0, 100}, {40, 80, 120});
    // The camera and size are those of the picture just drawn, so anything kept for them has to
    // notice that the world has changed.
    const zarHost::Image walled = zarHost::RenderScene(kSceneCamera, 320, 180);
    EXPECT_GT(DifferingPixels(walled, first), 1000u);
    zarHost::RenderScene(kCamera, 320, 180);
    EXPECT_EQ(zarHost::RenderScene(kSceneCamera, 320, 180).rgb, walled.rgb);
    // And the picture is not empty: fire, smoke and the scene all show.
    EXPECT_GT(DifferingPixels(first, zarHost::RenderScene({{0, -500, 0}, {0, -600, 0}, {0, 0, 1}, 60.0f}, 320, 180)),
              320u * 180 / 2);
}

TEST_F(RendererTest, DemoSizedFrameIsASmallPng) {
    BuildBusyScene();
    const zarHost::Image frame = zarHost::RenderScene(kSceneCamera, 640, 360);
    const std::vector<uint8_t> png = zarHost::EncodePng(frame);
    ASSERT_FALSE(png.empty());
    // 153600 bytes against 691200 raw, so less than a quarter.
    EXPECT_LT(png.size(), 150u * 1024);
    zarHost::Image back;
    ASSERT_TRUE(DecodePng(png, &back));
    EXPECT_EQ(back.rgb, frame.rgb);
}

TEST_F(RendererTest, UnusableSpritesAreSkipped) {
    zarQShader* fire = LookShader("fire", "flame1");
    zarQShader* smoke = LookShader("smoke", "smoke");
    zarHost::AddWorldBox({-60, -60, 30}, {60, 60, 40});
    const zarHost::Image empty = zarHost::RenderScene(kCamera, 128, 96);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    struct Bad {
        D3DXVECTOR3 pos;
        float size, rotation;
    };
    // Besides values that are not finite and sizes of zero or less, the rows place sprites behind
    // the camera (z = -300), exactly at it (-100), far off to one side, and so near or so large
    // that their projection would be enormous.
    const Bad bad[] = {
        {{nan, 0, 0}, 10, 0},        {{0, inf, 0}, 10, 0},       {{0, 0, -inf}, 10, 0},
        {{0, 0, 0}, nan, 0},         {{0, 0, 0}, inf, 0},        {{0, 0, 0}, -10, 0},
        {{0, 0, 0}, 0, 0},           {{0, 0, 0}, 10, nan},       {{0, 0, 0}, 10, inf},
        {{0, 0, -300}, 10, 0},       {{0, 0, -100}, 10, 0},      {{big, big, big}, 10, 0},
        {{-big, 0, big}, big, 0},    {{0, 0, 0}, 1e30f, 0},      {{0, 0, -99.5f}, 5e3f, 0},
        {{3e5f, 0, 1}, 10, 0},
    };
    for (const Bad& b : bad) {
        zarHost::ClearDrawList();
        for (zarQShader* shader : {fire, smoke}) {
            // A NaN time alone does not hide a sprite, since it draws like time 0, so it must be
            // the position, size or rotation that rules each one out.
            zarQShader_SetTime(nan);
            zarQShader_DrawSprite(shader, &b.pos, b.size, 0xFFFFFFFFu, b.rotation, 0, 1.0f);
        }
        // Byte for byte the empty scene: an unusable sprite may not leave even a faint trace.
        EXPECT_EQ(zarHost::RenderScene(kCamera, 128, 96).rgb, empty.rgb)
            << b.pos.x << " " << b.pos.y << " " << b.pos.z << " size " << b.size << " rotation " << b.rotation;
    }
    // Extreme but usable values still draw, and stay within bounds.
    const float odd_times[] = {inf, -inf, 1e30f, -1.0f};
    for (const float time : odd_times) {
        zarHost::ClearDrawList();
        const D3DXVECTOR3 centre = {0, 0, 0};
        zarQShader_SetTime(time);
        zarQShader_DrawSprite(fire, &centre, 10.0f, 0xFFFFFFFFu, 1e30f, 0, 1.0f);
        zarQShader_DrawSprite(fire, &centre, 10.0f, 0xFFFFFFFFu, -7e20f, 0, 1.0f);
        // Rotations as large as 1e30 have to be brought into range before use, yet the sprite must
        // still appear.
        EXPECT_GT(DifferingPixels(zarHost::RenderScene(kCamera, 128, 96), empty), 50u) << time;
    }
    // A sprite filling the picture fades instead of flooding it.
    zarHost::ClearDrawList();
    // 2 units in front of the camera a size of 50 comes to a radius of some 2000 pixels in a
    // picture 128 wide.
    const D3DXVECTOR3 lens = {0, 0, -98};
    zarQShader_DrawSprite(fire, &lens, 50.0f, 0xFFFFFFFFu, 0, 0, 1.0f);
    EXPECT_EQ(zarHost::RenderScene(kCamera, 128, 96).rgb, empty.rgb);
    zarQShader_DestroyShader(&fire);
    zarQShader_DestroyShader(&smoke);
}

TEST_F(RendererTest, OddCamerasAndSizesDoNotBreak) {
    zarHost::AddWorldBox({-10, -10, -10}, {10, 10, 10});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only the size of the result is promised for these views, not what it shows.
    const zarHost::Camera odd[] = {
        {{0, 0, -50}, {0, 0, -50}, {0, 1, 0}, 60.0f}, // no direction
        {{0, 0, -50}, {0, 0, 0}, {0, 0, 1}, 60.0f},   // up along the view
        {{0, 0, -50}, {0, 0, 0}, {0, 1, 0}, nan},
        {{0, 0, -50}, {0, 0, 0}, {0, 1, 0}, 0.0f},
        {{0, 0, -50}, {0, 0, 0}, {0, 1, 0}, 1000.0f},
        {{nan, 0, 0}, {0, 0, 0}, {0, 1, 0}, 60.0f},
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 60.0f}, // inside the box
    };
    for (const zarHost::Camera& camera : odd) {
        const zarHost::Image image = zarHost::RenderScene(camera, 40, 30);
        EXPECT_EQ(image.width, 40u);
        EXPECT_EQ(image.rgb.size(), 40u * 30 * 3);
    }
    EXPECT_TRUE(zarHost::RenderScene(kCamera, 0, 30).rgb.empty());
    // A height beyond what the renderer accepts gives an empty picture, the same answer as a width
    // of 0.
    EXPECT_TRUE(zarHost::RenderScene(kCamera, 40, 100000).rgb.empty());
    EXPECT_EQ(zarHost::RenderScene(kCamera, 1, 1).rgb.size(), 3u);
}

// ---- text, captions, sheets -------------------------------------------------------------

zarHost::Image Filled(uint32_t width, uint32_t height, uint8_t value) {
    zarHost::Image image;
    image.width = width;
    image.height = height;
    // One value for all three channels, so any colour cast in a test comes from what was drawn on
    // top.
    image.rgb.assign(size_t(width) * height * 3, value);
    return image;
}

// Columns of the picture that hold a pixel differing from the fill.
std::pair<int, int> InkColumns(const zarHost::Image& image, uint8_t fill) {
    // Scans column by column, so first is set once and last keeps moving right; both ends are
    // inclusive. A picture without ink gives -1 for both.
    int first = -1, last = -1;
    for (uint32_t x = 0; x < image.width; ++x)
        for (uint32_t y = 0; y < image.height; ++y)
            if (Pixel(image, x, y) != std::vector<uint8_t>(3, fill)) {
                if (first < 0) first = int(x);
                last = int(x);
            }
    return {first, last};
}

TEST(Text, DrawsWithinTheWidthItReturns) {
    struct Case {
        std::string text;
        uint32_t scale;
    };
    const Case cases[] = {{"Flamer 42!", 1}, {"W", 1}, {"burn", 3}, {"|", 2}, {"~{}", 1}};
    for (const Case& c : cases) {
        zarHost::Image image = Filled(200, 40, 0);
        const uint32_t width = zarHost::DrawText(image, 10, 5, c.text, 0xFFFFFFu, c.scale);
        // A character takes 6 columns, and the gap after the last one is not counted: "burn" at
        // scale 3 is (4 * 6 - 1) * 3 = 69.
        EXPECT_EQ(width, (c.text.size() * 6 - 1) * c.scale) << c.text;
        const std::pair<int, int> ink = InkColumns(image, 0);
        // Also catches text that drew nothing, for which the first column is -1.
        ASSERT_GE(ink.first, 10) << c.text;
        EXPECT_LT(ink.second, 10 + int(width)) << c.text;
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x) {
                const std::vector<uint8_t> p = Pixel(image, x, y);
                if (p[0] == 0) continue;
                EXPECT_EQ(p, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF})) << c.text; // the colour asked for
                EXPECT_GE(y, 5u);
                // Glyphs are at most 8 rows high before scaling.
                EXPECT_LT(y, 5u + 8 * c.scale);
            }
    }
}

TEST(Text, GlyphsDifferAndEmptyTextDrawsNothing) {
    zarHost::Image blank = Filled(60, 20, 7);
    zarHost::Image image = blank;
    EXPECT_EQ(zarHost::DrawText(image, 5, 5, "", 0xFFFFFFu), 0u);
    // A scale of 0 counts as nothing to draw and gives width 0, not an error.
    EXPECT_EQ(zarHost::DrawText(image, 5, 5, "abc", 0xFFFFFFu, 0), 0u);
    EXPECT_EQ(image.rgb, blank.rgb);
    // Every printable character has a glyph of its own (space excepted).
    std::set<std::vector<uint8_t>> seen;
    for (int c = 33; c <= 126; ++c) {
        zarHost::Image one = Filled(8, 10, 0);
        zarHost::DrawText(one, 1, 1, std::string(1, char(c)), 0xFFFFFFu);
        EXPECT_NE(one.rgb, Filled(8, 10, 0).rgb) << char(c);
        // insert reports false for a picture already in the set, so two characters with the same
        // glyph are caught.
        EXPECT_TRUE(seen.insert(one.rgb).second) << "glyph of '" << char(c) << "' repeats another";
    }
    // Bytes outside the table draw as '?'.
    zarHost::Image question = Filled(8, 10, 0), other = Filled(8, 10, 0);
    zarHost::DrawText(question, 1, 1, "?", 0xFFFFFFu);
    zarHost::DrawText(other, 1, 1, "\x07", 0xFFFFFFu);
    EXPECT_EQ(other.rgb, question.rgb);
}

TEST(Text, ClipsAtTheEdges) {
    zarHost::Image image = Filled(20, 10, 0);
    // The width returned is that of the whole text, clipped or not: (12 * 6 - 1) * 2 = 142 in a
    // picture only 20 wide. Callers can measure a text this way.
    EXPECT_EQ(zarHost::DrawText(image, -8, -3, "clipped text", 0xFF0000u, 2), (12u * 6 - 1) * 2);
    // So far out that multiplying the coordinates by a row or pixel size in 32 bits would
    // overflow; the clipping has to come before any such sum.
    EXPECT_EQ(zarHost::DrawText(image, 2000000000, 2000000000, "far", 0xFF0000u, 4), (3u * 6 - 1) * 4);
    zarHost::Image broken;
    // A picture without pixels still gives a text width, 2 * 6 - 1 = 11.
    EXPECT_EQ(zarHost::DrawText(broken, 0, 0, "ab", 0xFF0000u), 11u);
    EXPECT_EQ(image.rgb.size(), 20u * 10 * 3);
}

TEST(Caption, DarkensAStripAlongTheBottomAndWritesOnIt) {
    const zarHost::Image plain = Filled(320, 180, 200);
    zarHost::Image captioned = plain;
    zarHost::DrawCaption(captioned, "frame 40: sweep left");
    // The top two thirds untouched, the bottom row darkened, some text light.
    for (uint32_t y = 0; y < 120; ++y)
        for (uint32_t x = 0; x < 320; ++x) ASSERT_EQ(Pixel(captioned, x, y), Pixel(plain, x, y));
    // Low and far to the right, past the end of the short text, so this pixel shows the strip
    // alone: 200 before, under 100 after.
    EXPECT_LT(Pixel(captioned, 300, 179)[0], 100);
    size_t light = 0;
    for (uint32_t y = 120; y < 180; ++y)
        for (uint32_t x = 0; x < 320; ++x) light += Pixel(captioned, x, y)[0] > 220;
    EXPECT_GT(light, 50u);
    zarHost::Image untouched = plain;
    zarHost::DrawCaption(untouched, "");
    EXPECT_EQ(untouched.rgb, plain.rgb);
    // A text far too long for the width is cut, never written past the edge.
    zarHost::Image narrow = Filled(40, 20, 200);
    // 500 characters at 6 columns are 3000 pixels wide, for a picture of 40.
    zarHost::DrawCaption(narrow, std::string(500, 'M'));
    EXPECT_EQ(narrow.rgb.size(), 40u * 20 * 3);
}

TEST(ContactSheet, IsColumnsByRowsOfFrames) {
    struct Case {
        size_t frames;
        uint32_t columns;
        uint32_t width, height;
    };
    // Rows are rounded up and the columns never exceed the frames: 5 frames in 2 columns need 3
    // rows, so 64 by 72, and 3 frames in 4 columns make a sheet only 3 wide, 96 by 24.
    const Case cases[] = {{4, 2, 64, 48}, {5, 2, 64, 72}, {3, 4, 96, 24}, {1, 1, 32, 24}, {6, 3, 96, 48}};
    for (const Case& c : cases) {
        std::vector<zarHost::Image> frames;
        // Each frame has a grey of its own, from 20 to 220 for six frames, so a single pixel tells
        // which frame landed in a cell.
        for (size_t i = 0; i < c.frames; ++i) frames.push_back(Filled(32, 24, uint8_t(40 * i + 20)));
        const zarHost::Image sheet = zarHost::ContactSheet(frames, {}, c.columns);
        EXPECT_EQ(sheet.width, c.width) << c.frames << " frames in " << c.columns;
        EXPECT_EQ(sheet.height, c.height) << c.frames << " frames in " << c.columns;
        ASSERT_EQ(sheet.rgb.size(), size_t(c.width) * c.height * 3);
        // Frame i sits in row i / columns, column i % columns.
        const uint32_t cols = std::min<uint32_t>(c.columns, uint32_t(c.frames));
        // Looks at the middle of each cell: frame 4 of 5 in 2 columns is in row 2, column 0, at
        // (16, 60).
        for (size_t i = 0; i < c.frames; ++i)
            EXPECT_EQ(Pixel(sheet, uint32_t(i % cols) * 32 + 16, uint32_t(i / cols) * 24 + 12)[0], 40 * i + 20);
    }
    EXPECT_TRUE(zarHost::ContactSheet({}, {}, 3).rgb.empty());
    EXPECT_TRUE(zarHost::ContactSheet({Filled(8, 8, 0)}, {}, 0).rgb.empty());
}

TEST(ContactSheet, CaptionsLandOnTheirFrames) {
    const std::vector<zarHost::Image> frames = {Filled(320, 180, 120), Filled(320, 180, 120)};
    // Captions go with frames by position, and an empty one leaves its frame as it is.
    const zarHost::Image sheet = zarHost::ContactSheet(frames, {"", "second"}, 2);
    ASSERT_EQ(sheet.width, 640u);
    zarHost::Image expected = frames[1];
    // The sheet must give exactly what DrawCaption gives on the single frame, so the caption's
    // look is not spelled out here a second time.
    zarHost::DrawCaption(expected, "second");
    for (uint32_t y = 0; y < 180; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            ASSERT_EQ(Pixel(sheet, x, y), Pixel(frames[0], x, y)); // no caption
            ASSERT_EQ(Pixel(sheet, 320 + x, y), Pixel(expected, x, y));
        }
}

// Both engines pick a sprite's atlas column by this rule: the phase painted
// nearest the shader time (phase k at k / (phases - 1)), first for no time.
TEST(SpriteRules, ThePhaseShownIsTheOnePaintedNearestTheTime) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float time;
        uint32_t phases;
        uint32_t phase;
    } cases[] = {
        {0.0f, 8, 0},    {1.0f, 8, 7},   {0.5f, 8, 4},  {0.07f, 8, 0},    {0.08f, 8, 1}, {0.93f, 8, 7},
        {0.92f, 8, 6},   {-1.0f, 8, 0},  {nan, 8, 0},   {2.0f, 8, 7},     {0.5f, 1, 0},  {0.5f, 0, 0},
        {1.0f, 2, 1},    {0.49f, 2, 0},  {0.5f, 2, 1},  {-nan, 4, 0},
    };
    // The rule is the time times (phases - 1), rounded to the nearest with halves going up, then
    // kept in range. With 8 phases 0.07 gives 0.49 and phase 0, 0.08 gives 0.56 and phase 1, and
    // 0.5 gives 3.5 and phase 4. A time of 2 stays at the last phase, and 0 or 1 phases always
    // give 0.
    for (const auto& c : cases)
        EXPECT_EQ(zarq::detail::SpritePhase(c.time, c.phases), c.phase) << c.time << " of " << c.phases;
}

} // namespace
