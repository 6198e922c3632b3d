// irr_sprite_node.cpp - the frame's sprites as camera-facing quads, batched
// by shader into one scene node that draws after the solid geometry.
//
// Each shader is one material (additive or alpha blending over its atlas,
// no depth writes, no lighting) and one draw call per 1,024 quads (16-bit
// indices). A sprite's size is its half width in world units, as in the
// reference engine; the shader time picks the atlas column, the sprite's
// position the row.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "internal/zarSpriteRules.h"
#include "irr_state.h"

namespace zarIrr {

namespace {

// 1,024 quads a call: their 144 KB of vertices stay in the cache between being
// written and being read by the driver (16-bit indices allow 16,383).
constexpr uint32_t kQuadsPerCall = 1024;
constexpr uint32_t kDiscSide = 64;

// Sine and cosine of an angle in degrees, to about 0.001: a sprite's turn
// needs no more, and libm's sincosf would cost a third of the quad.
inline __attribute__((always_inline)) void SinCosDegrees(float degrees, float* sine, float* cosine) {
    const auto sin_turn = [](float t) { // t in turns, any value
        const float shifted = t + 0.5f;  // to [-0.5, 0.5): whole turns off
        t -= static_cast<float>(static_cast<int32_t>(shifted) - (shifted < 0.0f ? 1 : 0));
        // Parabola through the sine's zeros and peaks, then one refinement.
        const float y = 8.0f * t - 16.0f * t * std::fabs(t);
        return 0.225f * (y * std::fabs(y) - y) + y;
    };
    const float turns = degrees * (1.0f / 360.0f);
    *sine = sin_turn(turns);
    *cosine = sin_turn(turns + 0.25f);
}

#ifdef __SSE2__
// SinCosDegrees' sine of four angles in turns at once: the same steps lane by
// lane, so the same bits as one at a time.
inline __m128 SinTurns(__m128 t) {
    const __m128 shifted = _mm_add_ps(t, _mm_set1_ps(0.5f));
    const __m128i below = _mm_castps_si128(_mm_cmplt_ps(shifted, _mm_setzero_ps())); // -1 where below 0
    t = _mm_sub_ps(t, _mm_cvtepi32_ps(_mm_add_epi32(_mm_cvttps_epi32(shifted), below)));
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 y =
        _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(8.0f), t), _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(16.0f), t), _mm_and_ps(t, magnitude)));
    return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.225f), _mm_sub_ps(_mm_mul_ps(y, _mm_and_ps(y, magnitude)), y)), y);
}
#endif

inline __attribute__((always_inline)) uint32_t HashPosition(const D3DXVECTOR3& p) {
    return zarq::detail::SpritePositionHash(p.x, p.y, p.z);
}

// A white disc whose alpha and colour fall off softly to the rim.
irr::video::ITexture* SoftDisc(irr::video::IVideoDriver* driver) {
    irr::video::ITexture* made = driver->findTexture("zarq:soft-disc");
    if (made != nullptr) return made;
    irr::video::IImage* image = driver->createImage(irr::video::ECF_A8R8G8B8, {kDiscSide, kDiscSide});
    for (uint32_t y = 0; y < kDiscSide; ++y) {
        for (uint32_t x = 0; x < kDiscSide; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f) / (kDiscSide * 0.5f) - 1.0f;
            const float dy = (static_cast<float>(y) + 0.5f) / (kDiscSide * 0.5f) - 1.0f;
            const float fall = std::max(0.0f, 1.0f - (dx * dx + dy * dy));
            const uint32_t alpha = static_cast<uint32_t>(255.0f * fall * fall + 0.5f);
            // Colour falls off with the alpha too: additive sprites add the texel's colour.
            image->setPixel(x, y, irr::video::SColor(alpha, alpha, alpha, alpha));
        }
    }
    made = driver->addTexture("zarq:soft-disc", image);
    image->drop();
    return made;
}

irr::video::ITexture* TextureOf(Look& look, irr::video::IVideoDriver* driver) {
    if (look.texture != nullptr) return look.texture;
    if (!look.look.picture.empty()) {
        look.texture = driver->getTexture(look.look.picture.c_str());
        if (look.texture == nullptr) {
            LogLine("shader " + look.name + ": " + look.look.picture + ": not a readable picture; drawn as soft discs\n",
                    true);
            look.look.picture.clear();
        }
    }
    if (look.texture == nullptr) {
        look.look.variants = look.look.phases = 1;
        look.texture = SoftDisc(driver);
    }
    return look.texture;
}

enum class Pass : uint8_t { Main, WhiteHot };

// Additive sprites add texel colour times their own premultiplied colour, as
// the reference engine does; their white-hot pass adds the texels weighted by
// their alpha. Alpha sprites are blended over by texel and sprite alpha.
irr::video::SMaterial MaterialOf(const Look& look, Pass pass, bool software) {
    irr::video::SMaterial m;
    m.Lighting = false;
    m.ZWriteEnable = false;
    m.BackfaceCulling = false;
    m.FogEnable = false;
    m.setTexture(0, look.texture);
    m.TextureLayer[0].TextureWrapU = irr::video::ETC_CLAMP_TO_EDGE;
    m.TextureLayer[0].TextureWrapV = irr::video::ETC_CLAMP_TO_EDGE;
    m.MaterialType = irr::video::EMT_ONETEXTURE_BLEND;
    const bool additive = look.look.blend == Blend::Additive;
    const irr::video::E_BLEND_FACTOR src =
        additive && pass == Pass::Main ? irr::video::EBF_ONE : irr::video::EBF_SRC_ALPHA;
    const irr::video::E_BLEND_FACTOR dst = additive ? irr::video::EBF_ONE : irr::video::EBF_ONE_MINUS_SRC_ALPHA;
    m.MaterialTypeParam = irr::video::pack_textureBlendFunc(src, dst, irr::video::EMFN_MODULATE_1X,
                                                            irr::video::EAS_VERTEX_COLOR | irr::video::EAS_TEXTURE);
    // Burning's Video has no blend functions, only its fixed transparent types.
    if (software)
        m.MaterialType = additive ? irr::video::EMT_TRANSPARENT_ADD_COLOR : irr::video::EMT_TRANSPARENT_VERTEX_ALPHA;
    return m;
}

// The sprite's colour times the shader's tint, channel by channel.
inline __attribute__((always_inline)) uint32_t Tinted(uint32_t color, uint32_t tint) {
    const auto channel = [&](int shift) {
        return (((color >> shift) & 0xFFu) * ((tint >> shift) & 0xFFu) + 127u) / 255u << shift;
    };
    return channel(24) | channel(16) | channel(8) | channel(0);
}

// Colour times alpha, the alpha kept for the white-hot pass: c * a / 255
// rounded, two channels a multiply ((x + 128) * 257 >> 16 is that exactly).
inline __attribute__((always_inline)) uint32_t Premultiplied(uint32_t c) {
    const uint32_t a = c >> 24;
    uint32_t rb = (c & 0x00FF00FFu) * a + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t g = (c & 0x0000FF00u) * a + 0x00008000u;
    g = ((g + (g >> 8)) >> 8) & 0x0000FF00u;
    return (c & 0xFF000000u) | rb | g;
}

// The camera's axes, read once a frame.
struct Axes {
    float rx, ry, rz, ux, uy, uz;
};

class SpriteBatchNode : public irr::scene::ISceneNode {
public:
    SpriteBatchNode(irr::scene::ISceneNode* parent, irr::scene::ISceneManager* manager)
        : ISceneNode(parent, manager, -1) {
        setAutomaticCulling(irr::scene::EAC_OFF);
        box_.reset(0.0f, 0.0f, 0.0f);
        indices_.resize(static_cast<size_t>(kQuadsPerCall) * 6);
        for (uint32_t q = 0; q < kQuadsPerCall; ++q) {
            const uint16_t v = static_cast<uint16_t>(q * 4);
            const uint16_t quad[6] = {v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2),
                                      v, static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 3)};
            std::memcpy(&indices_[static_cast<size_t>(q) * 6], quad, sizeof quad);
        }
        for (uint32_t k = 0; k < kQuadsPerCall * 4; ++k) vertices_[k].Normal.set(0.0f, 0.0f, -1.0f);
    }

    void OnRegisterSceneNode() override {
        if (IsVisible && SpriteCount() != 0)
            SceneManager->registerNodeForRendering(this, irr::scene::ESNRP_TRANSPARENT_EFFECT);
        ISceneNode::OnRegisterSceneNode();
    }

    const irr::core::aabbox3d<irr::f32>& getBoundingBox() const override { return box_; }

    void render() override {
        ShaderState& sh = S().shaders;
        sh.quads_drawn = 0;
        irr::scene::ICameraSceneNode* camera = SceneManager->getActiveCamera();
        if (camera == nullptr) return;
        irr::video::IVideoDriver* driver = SceneManager->getVideoDriver();
        const irr::core::matrix4& view = camera->getViewMatrix();
        const Axes axes{view[0], view[4], view[8], view[1], view[5], view[9]};
        driver->setTransform(irr::video::ETS_WORLD, irr::core::IdentityMatrix);
        const bool software = driver->getDriverType() == irr::video::EDT_BURNINGSVIDEO;

        // The sprites come batched by shader, in the plug-in's order within each.
        for (size_t l = 0; l < sh.batches.size(); ++l) {
            const SpriteBatch& batch = sh.batches[l];
            const uint32_t end = static_cast<uint32_t>(batch.Count());
            if (end == 0) continue;
            Look& look = sh.looks[l];
            TextureOf(look, driver);
            const irr::video::SMaterial main = MaterialOf(look, Pass::Main, software);
            const irr::video::SMaterial hot = MaterialOf(look, Pass::WhiteHot, software);
            const bool white_hot = look.look.blend == Blend::Additive && look.look.white_hot > 0.0f;
            for (uint32_t at = 0; at < end; at += kQuadsPerCall) {
                const uint32_t n = std::min(kQuadsPerCall, end - at);
                Fill(look, batch.store.data() + at, n, axes);
                driver->setMaterial(main);
                driver->drawIndexedTriangleList(vertices_.get(), n * 4, indices_.data(), n * 2);
                sh.quads_drawn += n;
                if (white_hot) {
                    WhiteHot(n, look.look.white_hot);
                    driver->setMaterial(hot);
                    driver->drawIndexedTriangleList(vertices_.get(), n * 4, indices_.data(), n * 2);
                }
            }
        }
    }

private:
    // The hottest texels burn towards white whatever the tint: the same
    // quads again, white, at white_hot of their alpha (a quad's four corners
    // share one colour).
    void WhiteHot(uint32_t n, float white_hot) {
        irr::video::S3DVertex* v = vertices_.get();
        for (uint32_t k = 0; k < n; ++k, v += 4) {
            const uint32_t alpha = static_cast<uint32_t>(static_cast<float>(v[0].Color.color >> 24) * white_hot);
            const irr::video::SColor white(alpha << 24 | 0x00FFFFFFu);
            v[0].Color = v[1].Color = v[2].Color = v[3].Color = white;
        }
    }

    void Fill(const Look& look, const Sprite* sprites, uint32_t n, const Axes& axes) {
        const ShaderLook& l = look.look;
        const bool atlas = l.phases > 1 || l.variants > 1;
        const bool tinted = l.tint != 0xFFFFFFFFu;
        const bool additive = l.blend == Blend::Additive;
        // One loop per kind of look, so the loop itself has no branch on it.
        if (atlas) {
            plain_uv_ = false;
            if (additive)
                tinted ? FillQuads<true, true, true>(l, sprites, n, axes) : FillQuads<true, false, true>(l, sprites, n, axes);
            else
                tinted ? FillQuads<true, true, false>(l, sprites, n, axes) : FillQuads<true, false, false>(l, sprites, n, axes);
            return;
        }
        if (!plain_uv_) PlainUv();
        if (additive)
            tinted ? FillQuads<false, true, true>(l, sprites, n, axes) : FillQuads<false, false, true>(l, sprites, n, axes);
        else
            tinted ? FillQuads<false, true, false>(l, sprites, n, axes) : FillQuads<false, false, false>(l, sprites, n, axes);
    }

    // A whole picture on every quad: the texture coordinates stay in the
    // buffer until an atlas look writes its own.
    void PlainUv() {
        irr::video::S3DVertex* v = vertices_.get();
        for (uint32_t k = 0; k < kQuadsPerCall; ++k, v += 4) {
            v[0].TCoords.set(0.0f, 1.0f);
            v[1].TCoords.set(0.0f, 0.0f);
            v[2].TCoords.set(1.0f, 0.0f);
            v[3].TCoords.set(1.0f, 1.0f);
        }
        plain_uv_ = true;
    }

    // Positions and colours (and an atlas look's tile) of n quads; the
    // normals were written once, when the buffer was made.
    template <bool kAtlas, bool kTinted, bool kAdditive>
    void FillQuads(const ShaderLook& l, const Sprite* sprites, uint32_t n, const Axes& x) {
        const float du = 1.0f / static_cast<float>(l.phases), dv = 1.0f / static_cast<float>(l.variants);
        // The turns first, in a loop of their own: each is a long chain of
        // dependent steps, and short iterations let many run at once.
        uint32_t k = 0;
#ifdef __SSE2__
        for (; k + 4 <= n; k += 4) {
            const Sprite* q = sprites + k;
            const __m128 turns = _mm_mul_ps(_mm_setr_ps(q[0].rotation, q[1].rotation, q[2].rotation, q[3].rotation),
                                            _mm_set1_ps(1.0f / 360.0f));
            const __m128 size = _mm_setr_ps(q[0].size, q[1].size, q[2].size, q[3].size);
            const __m128 sine = _mm_mul_ps(SinTurns(turns), size);
            const __m128 cosine = _mm_mul_ps(SinTurns(_mm_add_ps(turns, _mm_set1_ps(0.25f))), size);
            _mm_storeu_ps(&turns_[k].c, _mm_unpacklo_ps(cosine, sine));
            _mm_storeu_ps(&turns_[k + 2].c, _mm_unpackhi_ps(cosine, sine));
        }
#endif
        for (; k < n; ++k) {
            float c = 0.0f, sn = 0.0f;
            SinCosDegrees(sprites[k].rotation, &sn, &c);
            turns_[k] = {c * sprites[k].size, sn * sprites[k].size};
        }
        irr::video::S3DVertex* v = vertices_.get();
#ifdef __SSE2__
        // A corner in one store: x, y, z and the normal's x, which stays 0.
        static_assert(offsetof(irr::video::S3DVertex, Normal) == 12 && offsetof(Sprite, size) == 12,
                      "a position and the float after it");
        const __m128 right = _mm_setr_ps(x.rx, x.ry, x.rz, 0.0f), up = _mm_setr_ps(x.ux, x.uy, x.uz, 0.0f);
        const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
#endif
        for (k = 0; k < n; ++k, v += 4) {
            const Sprite& s = sprites[k];
            const float c = turns_[k].c, sn = turns_[k].s;
            // The quad's half axes, turned: a = right c + up s, b = up c - right s.
#ifdef __SSE2__
            const __m128 cc = _mm_set1_ps(c), ss = _mm_set1_ps(sn);
            const __m128 a = _mm_add_ps(_mm_mul_ps(right, cc), _mm_mul_ps(up, ss));
            const __m128 b = _mm_sub_ps(_mm_mul_ps(up, cc), _mm_mul_ps(right, ss));
            const __m128 centre = _mm_loadu_ps(&s.pos.x); // and the size, masked off below
            const __m128 lo = _mm_sub_ps(centre, a), hi = _mm_add_ps(centre, a);
            _mm_storeu_ps(&v[0].Pos.X, _mm_and_ps(_mm_sub_ps(lo, b), xyz));
            _mm_storeu_ps(&v[1].Pos.X, _mm_and_ps(_mm_add_ps(lo, b), xyz));
            _mm_storeu_ps(&v[2].Pos.X, _mm_and_ps(_mm_add_ps(hi, b), xyz));
            _mm_storeu_ps(&v[3].Pos.X, _mm_and_ps(_mm_sub_ps(hi, b), xyz));
#else
            const float ax = x.rx * c + x.ux * sn, ay = x.ry * c + x.uy * sn, az = x.rz * c + x.uz * sn;
            const float bx = x.ux * c - x.rx * sn, by = x.uy * c - x.ry * sn, bz = x.uz * c - x.rz * sn;
            const float lx = s.pos.x - ax, ly = s.pos.y - ay, lz = s.pos.z - az;
            const float hx = s.pos.x + ax, hy = s.pos.y + ay, hz = s.pos.z + az;
            v[0].Pos.set(lx - bx, ly - by, lz - bz);
            v[1].Pos.set(lx + bx, ly + by, lz + bz);
            v[2].Pos.set(hx + bx, hy + by, hz + bz);
            v[3].Pos.set(hx - bx, hy - by, hz - bz);
#endif
            uint32_t colour = kTinted ? Tinted(s.color, l.tint) : s.color;
            if (kAdditive) colour = Premultiplied(colour);
            v[0].Color.color = v[1].Color.color = v[2].Color.color = v[3].Color.color = colour;
            if (kAtlas) {
                const uint32_t phase = zarq::detail::SpritePhase(s.time, l.phases);
                const uint32_t variant = l.variants > 1 ? HashPosition(s.pos) % l.variants : 0;
                const float u0 = static_cast<float>(phase) * du, v0 = static_cast<float>(variant) * dv;
                v[0].TCoords.set(u0, v0 + dv);
                v[1].TCoords.set(u0, v0);
                v[2].TCoords.set(u0 + du, v0);
                v[3].TCoords.set(u0 + du, v0 + dv);
            }
        }
    }

    irr::core::aabbox3d<irr::f32> box_;
    // Room for one call's quads, made once, facing the camera (the normal
    // the lighting-free materials never read, written once).
    std::unique_ptr<irr::video::S3DVertex[]> vertices_{new irr::video::S3DVertex[kQuadsPerCall * 4]};
    bool plain_uv_ = false;
    struct Turn {
        float c, s; // cosine and sine of the sprite's turn, times its size
    };
    Turn turns_[kQuadsPerCall];
    std::vector<uint16_t> indices_;
};

} // namespace

void CreateSpriteNode() {
    State& s = S();
    irr::scene::ISceneManager* smgr = s.device->getSceneManager();
    // Held by the scene and by the integration until Detach.
    s.shaders.node = new SpriteBatchNode(smgr->getRootSceneNode(), smgr);
}

} // namespace zarIrr
