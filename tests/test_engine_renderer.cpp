// The software renderer and its PNG files.
#include <cstdio>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "zarRenderer.h"

namespace {

using RendererTest = EngineTest;

uint32_t BigEndian(const std::vector<uint8_t>& bytes, size_t at) {
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
           uint32_t(bytes[at + 3]);
}

// The image bytes back out of a zlib stream of stored blocks.
std::vector<uint8_t> InflateStored(const std::vector<uint8_t>& z) {
    std::vector<uint8_t> raw;
    size_t at = 2; // zlib header
    for (;;) {
        const uint8_t header = z.at(at);
        EXPECT_EQ(header & 0x6, 0) << "not a stored block";
        const size_t len = z.at(at + 1) | (size_t(z.at(at + 2)) << 8);
        const size_t nlen = z.at(at + 3) | (size_t(z.at(at + 4)) << 8);
        EXPECT_EQ(len ^ 0xFFFF, nlen);
        raw.insert(raw.end(), z.begin() + long(at + 5), z.begin() + long(at + 5 + len));
        at += 5 + len;
        if ((header & 1) != 0) break;
    }
    EXPECT_EQ(BigEndian(z, at), zarHost::Adler32(raw.data(), raw.size()));
    return raw;
}

TEST(Checksums, MatchTheStandardCheckValues) {
    const std::string digits = "123456789";
    EXPECT_EQ(zarHost::Crc32(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0xCBF43926u);
    const std::string word = "Wikipedia";
    EXPECT_EQ(zarHost::Adler32(reinterpret_cast<const uint8_t*>(word.data()), word.size()), 0x11E60398u);
    EXPECT_EQ(zarHost::Adler32(nullptr, 0), 1u);
}

TEST(Png, FileIsWellFormedAndHoldsThePixels) {
    // Wide enough that the image data needs more than one stored block.
    zarHost::Image image;
    image.width = 300;
    image.height = 80;
    for (uint32_t i = 0; i < image.width * image.height * 3; ++i) image.rgb.push_back(uint8_t(i * 7));
    const std::vector<uint8_t> png = zarHost::EncodePng(image);

    const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8), signature);

    // Walk the chunks: IHDR, IDAT, IEND, each with a correct CRC.
    std::vector<std::string> types;
    std::vector<uint8_t> idat;
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t length = BigEndian(png, at);
        const std::string type(png.begin() + long(at + 4), png.begin() + long(at + 8));
        types.push_back(type);
        ASSERT_LE(at + 12 + length, png.size());
        EXPECT_EQ(BigEndian(png, at + 8 + length), zarHost::Crc32(png.data() + at + 4, 4 + length)) << type;
        if (type == "IHDR") {
            EXPECT_EQ(length, 13u);
            EXPECT_EQ(BigEndian(png, at + 8), 300u);
            EXPECT_EQ(BigEndian(png, at + 12), 80u);
            EXPECT_EQ(png[at + 16], 8);  // bit depth
            EXPECT_EQ(png[at + 17], 2);  // RGB
        }
        if (type == "IDAT") idat.assign(png.begin() + long(at + 8), png.begin() + long(at + 8 + length));
        at += 12 + length;
    }
    EXPECT_EQ(at, png.size());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // The end chunk's CRC is a constant of the format.
    EXPECT_EQ(BigEndian(png, png.size() - 4), 0xAE426082u);

    const std::vector<uint8_t> raw = InflateStored(idat);
    ASSERT_EQ(raw.size(), (300u * 3 + 1) * 80);
    for (uint32_t y = 0; y < 80; ++y) {
        const size_t row = y * (300 * 3 + 1);
        ASSERT_EQ(raw[row], 0) << "filter byte of row " << y;
        ASSERT_EQ(std::vector<uint8_t>(raw.begin() + long(row + 1), raw.begin() + long(row + 1 + 900)),
                  std::vector<uint8_t>(image.rgb.begin() + long(y * 900), image.rgb.begin() + long(y * 900 + 900)));
    }
}

TEST(Png, MalformedPictureIsNotEncoded) {
    zarHost::Image image;
    image.width = 4;
    image.height = 4;
    image.rgb.resize(10); // fewer bytes than pixels
    EXPECT_TRUE(zarHost::EncodePng(image).empty());
    EXPECT_FALSE(zarHost::WritePng("unused.png", image));
}

const zarHost::Camera kCamera = {{0, 0, -100}, {0, 0, 0}, {0, 1, 0}, 60.0f};

std::vector<uint8_t> Pixel(const zarHost::Image& image, uint32_t x, uint32_t y) {
    const size_t at = (size_t(y) * image.width + x) * 3;
    return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

TEST_F(RendererTest, DamagedEntityLooksDifferent) {
    zarQEntityRef* target = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {0, 0, 0}, {20, 20, 20});
    const zarHost::Image before = zarHost::RenderScene(kCamera, 64, 48);
    ASSERT_EQ(before.rgb.size(), 64u * 48 * 3);
    zarQDamageInfo info{};
    info.damage = 300;
    zarQWorld_SendMessage(target, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), 1);
    EXPECT_EQ(zarHost::DamageReceived(target), 300);
    EXPECT_EQ(zarHost::DamageMessagesReceived(target), 1u);
    const zarHost::Image after = zarHost::RenderScene(kCamera, 64, 48);
    const std::vector<uint8_t> was = Pixel(before, 32, 24), now = Pixel(after, 32, 24);
    EXPECT_GT(now[0], was[0]); // towards red
    // The corner shows sky, untouched by the target.
    EXPECT_EQ(Pixel(before, 0, 0), Pixel(after, 0, 0));
}

TEST_F(RendererTest, SpriteShowsInFrontAndIsHiddenBehindABox) {
    zarHost::RegisterShader("flame1", 0xFFFFFFFFu);
    zarQShader* shader = nullptr;
    zarQShader_CreateShader("flame1", 0, DEFAULT_TYPE, &shader, 0);
    const zarHost::Image empty = zarHost::RenderScene(kCamera, 64, 48);

    const D3DXVECTOR3 front = {0, 0, 0};
    zarQShader_DrawSprite(shader, &front, 10.0f, 0xFFFFFF00u, 0, 0, 1.0f);
    const zarHost::Image lit = zarHost::RenderScene(kCamera, 64, 48);
    EXPECT_GT(Pixel(lit, 32, 24)[0], Pixel(empty, 32, 24)[0]);
    EXPECT_EQ(Pixel(lit, 2, 2), Pixel(empty, 2, 2)); // a small sprite stays small

    // The same sprite behind a wall is not seen.
    zarHost::ClearDrawList();
    zarHost::AddWorldBox({-50, -50, -60}, {50, 50, -50});
    const zarHost::Image wall = zarHost::RenderScene(kCamera, 64, 48);
    zarQShader_DrawSprite(shader, &front, 10.0f, 0xFFFFFF00u, 0, 0, 1.0f);
    const zarHost::Image hidden = zarHost::RenderScene(kCamera, 64, 48);
    EXPECT_EQ(Pixel(hidden, 32, 24), Pixel(wall, 32, 24));
    zarQShader_DestroyShader(&shader);
}

TEST_F(RendererTest, WritesAFile) {
    zarHost::SpawnEntity(ZARQTYPE_BURNABLE_B, {0, 0, 0}, {10, 10, 10});
    const zarHost::Image image = zarHost::RenderScene(kCamera, 32, 24);
    const std::string path = ::testing::TempDir() + "zar_renderer_test.png";
    ASSERT_TRUE(zarHost::WritePng(path, image));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> bytes(1 << 16);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    std::remove(path.c_str());
    EXPECT_EQ(bytes, zarHost::EncodePng(image));
    EXPECT_FALSE(zarHost::WritePng(::testing::TempDir() + "no/such/dir/x.png", image));
}

} // namespace
