// Drawing a flame stream: flame growth and fading, frozen and smoke sprites,
// shader times, and the guards for empty time periods.
#include <cmath>
#include <cstring>
#include <vector>

#include "flamer_fixture.h"

namespace {

class FlamerRenderTest : public FlamerTest {
protected:
    void SetUp() override {
        FlamerTest::SetUp();
        flamer->duration_var = 0;
        flamer->size_var = 0;
        flamer->velocity_var = 0;
        flamer->ang_speed_var = 0;
        flamer->velocity = 100.0f;
    }

    void LoadWith(bool smoke, bool frozen) {
        SetText(flamer->shader_names[1], sizeof flamer->shader_names[1], "flame_b");
        if (smoke) SetText(flamer->smoke_shader, sizeof flamer->smoke_shader, "smoke");
        if (frozen) SetText(flamer->frozen_shader, sizeof flamer->frozen_shader, "frozen");
        Load();
    }

    // A stream of n particles emitted with default parameters.
    flamer_client* Stream(int32_t n) {
        flamer->count = n;
        float m[16];
        Muzzle(m);
        zarQEntityRef* stream = flamer->Fire(m, 7, 1.0f);
        EXPECT_NE(stream, nullptr);
        entity = stream;
        return stream != nullptr ? Client(stream) : nullptr;
    }
    // One update of the stream made last by Stream.
    void Update(flamer_client* client, uint32_t ticks) {
        zarHost::SetFrameStep(ticks, 0.016f);
        FlamerTestAccess::UpdateParticles(*flamer, client, entity);
    }

    // Draws the stream once; returns its sprites.
    std::vector<zarHost::SpriteDraw> Render(flamer_client* client) {
        zarHost::ClearDrawList();
        times_from = zarHost::ShaderTimes().size();
        FlamerTestAccess::RenderParticles(*flamer, client);
        return zarHost::DrawList();
    }
    // Shader times set by the last Render.
    std::vector<float> Times() const {
        return std::vector<float>(zarHost::ShaderTimes().begin() + static_cast<std::ptrdiff_t>(times_from),
                                  zarHost::ShaderTimes().end());
    }
    static uint32_t Alpha(uint32_t argb) { return argb >> 24; }
    // One white sprite of that alpha was drawn, under shader time `time`
    // (-2: no time set before the pass's closing -1).
    void ExpectOneWhiteSprite(const std::vector<zarHost::SpriteDraw>& drawn, uint32_t alpha, float time) const {
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(Alpha(drawn[0].color), alpha);
        EXPECT_EQ(drawn[0].color & 0x00FFFFFFu, 0x00FFFFFFu);
        const std::vector<float> times = Times();
        if (time == -2.0f) {
            EXPECT_EQ(times, std::vector<float>{-1.0f});
        } else {
            ASSERT_EQ(times.size(), 2u);
            EXPECT_FLOAT_EQ(times[0], time);
        }
    }

    size_t times_from = 0;
    zarQEntityRef* entity = nullptr;
};

TEST_F(FlamerRenderTest, DefaultFlameTimeline) {
    struct Case {
        int32_t age;
        bool drawn;
        float size;
        float time;
        uint32_t color;
    };
    // size 10, grow_from 25, grow_time 1000, prestep_time 500, fade_time 500,
    // duration 2500: fading starts at 2000.
    const Case cases[] = {
        {0, false, 0, 0, 0},
        {500, false, 0, 0, 0},
        {600, true, 7.0f, 0.3f, 0xFFFFFFFFu},
        {1000, true, 10.0f, 0.5f, 0xFFFFFFFFu},
        {1800, true, 10.0f, 0.9f, 0xFFFFFFFFu},
        {1900, true, 10.0f, 0.9f, 0xFFFFFFFFu},
        {2000, true, 10.0f, 0.9f, 0xFFFFFFFFu},
        {2250, true, 10.0f, 0.9f, 0x80FFFFFFu},
        {2500, true, 10.0f, 0.9f, 0x00FFFFFFu},
    };
    LoadWith(false, false);
    flamer_client* client = Stream(1);
    flamer_particle* p = client->head;
    ASSERT_EQ(p->lifetime, 2500);
    ASSERT_EQ(p->size_scale, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        p->age = c.age;
        const std::vector<zarHost::SpriteDraw> drawn = Render(client);
        if (!c.drawn) {
            EXPECT_TRUE(drawn.empty());
            EXPECT_EQ(Times(), std::vector<float>{-1.0f});
            continue;
        }
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_FLOAT_EQ(drawn[0].size, c.size);
        EXPECT_FLOAT_EQ(drawn[0].time, c.time);
        EXPECT_LE(drawn[0].time, 0.9f);
        EXPECT_EQ(drawn[0].color, c.color);
        EXPECT_EQ(Times().back(), -1.0f);
    }
}

TEST_F(FlamerRenderTest, FlameFadeKeepsChannelsAndScalesAlpha) {
    LoadWith(false, false);
    flamer->color = 0xC0336699u;
    flamer_client* client = Stream(1);
    flamer_particle* p = client->head;
    p->age = 2250;
    EXPECT_EQ(Render(client)[0].color, 0x60336699u); // alpha 192 x 0.5
    p->age = 2000;
    EXPECT_EQ(Render(client)[0].color, 0xC0336699u);
    p->age = 2010;
    EXPECT_EQ(Render(client)[0].color & 0x00FFFFFFu, 0x336699u);
    EXPECT_LT(Alpha(Render(client)[0].color), 0xC0u);
}

TEST_F(FlamerRenderTest, SpriteArgumentsAndShaderSlot) {
    LoadWith(false, false);
    flamer_client* client = Stream(2);
    flamer_particle* a = client->head;
    flamer_particle* b = client->tail;
    a->age = b->age = 1200;
    a->shader_slot = 0;
    b->shader_slot = 1;
    a->position = {1, 2, 3};
    b->position = {4, 5, 6};
    a->angle = 33.0f;
    b->angle = 270.0f;
    b->size_scale = 1.5f;
    std::vector<uint8_t> before(2 * sizeof(flamer_particle));
    std::memcpy(before.data(), a, sizeof *a);
    std::memcpy(before.data() + sizeof *a, b, sizeof *b);

    const std::vector<zarHost::SpriteDraw> drawn = Render(client);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].shader_name, "flame_a"); // chain order, oldest first
    EXPECT_EQ(drawn[1].shader_name, "flame_b");
    EXPECT_EQ(drawn[0].pos.z, 3.0f);
    EXPECT_EQ(drawn[1].pos.x, 4.0f);
    EXPECT_EQ(drawn[0].rotation, 33.0f);
    EXPECT_EQ(drawn[1].rotation, 270.0f);
    EXPECT_FLOAT_EQ(drawn[1].size, 15.0f);
    for (const auto& d : drawn) {
        EXPECT_EQ(d.arg6, 0);
        EXPECT_EQ(d.arg7, 1.0f);
    }
    EXPECT_EQ(std::memcmp(before.data(), a, sizeof *a), 0); // drawing changes nothing
    EXPECT_EQ(std::memcmp(before.data() + sizeof *a, b, sizeof *b), 0);
}

TEST_F(FlamerRenderTest, FrozenFadesOverFrozenTime) {
    struct Case {
        bool frozen_shader;
        int32_t left; // lifetime - age
        float time;
        uint32_t color;
        const char* shader;
    };
    const Case cases[] = {
        {true, 500, 0.0f, 0xFF20A0E0u, "frozen"},   // just frozen: full colour, time 0
        {true, 250, 0.5f, 0x8020A0E0u, "frozen"},   // half way
        {true, 25, 0.9f, 0x0D20A0E0u, "frozen"},    // 0.95 capped
        {false, 500, 0.9f, 0xFF20A0E0u, "flame_b"}, // flame shader, time 0.9
        {false, 250, 0.9f, 0x8020A0E0u, "flame_b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        while (flamer->GetRefCount() > 0) flamer->Release();
        SetText(flamer->frozen_shader, sizeof flamer->frozen_shader, c.frozen_shader ? "frozen" : "");
        LoadWith(false, c.frozen_shader);
        flamer->frozen_color = 0xFF20A0E0u;
        flamer_client* client = Stream(1);
        flamer_particle* p = client->head;
        p->state = PARTICLE_FROZEN_FOLLOWER;
        p->shader_slot = 1;
        p->age = 3000; // drawn whatever the age, grown
        p->lifetime = p->age + c.left;
        const std::vector<zarHost::SpriteDraw> drawn = Render(client);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].shader_name, c.shader);
        EXPECT_FLOAT_EQ(drawn[0].time, c.time);
        EXPECT_EQ(drawn[0].color, c.color);
        EXPECT_FLOAT_EQ(drawn[0].size, flamer->frozen_size);
        zarHost::DestroyAllEntities();
    }
}

TEST_F(FlamerRenderTest, YoungFrozenGrowsTowardFrozenSize) {
    LoadWith(false, true);
    flamer->frozen_size = 30.0f;
    flamer_client* client = Stream(1);
    flamer_particle* p = client->head;
    p->state = PARTICLE_FROZEN;
    p->age = 200; // even below prestep_time
    p->lifetime = 700;
    const std::vector<zarHost::SpriteDraw> drawn = Render(client);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawn[0].size, 0.8f * 2.5f + 0.2f * 30.0f);
}

TEST_F(FlamerRenderTest, SmokeFadesInAndOutUnderTheTimeSetLast) {
    struct Case {
        int32_t age;
        uint32_t color;
    };
    // smoke_grow 100, smoke_fade 300, lifetime 1000.
    const Case cases[] = {
        {0, 0x00406080u},   {50, 0x80406080u},  {100, 0xFF406080u},
        {700, 0xFF406080u}, {850, 0x80406080u}, {1000, 0x00406080u},
    };
    LoadWith(true, false);
    flamer->smoke_color = 0xFF406080u;
    flamer->smoke_size = 20.0f;
    flamer_client* client = Stream(2);
    flamer_particle* flame = client->head;
    flamer_particle* smoke = client->tail;
    flame->age = 600;
    smoke->state = PARTICLE_SMOKE;
    smoke->lifetime = 1000;
    smoke->size_scale = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        smoke->age = c.age;
        const std::vector<zarHost::SpriteDraw> drawn = Render(client);
        ASSERT_EQ(drawn.size(), 2u);
        EXPECT_EQ(drawn[1].shader_name, "smoke");
        EXPECT_EQ(drawn[1].color, c.color);
        EXPECT_FLOAT_EQ(drawn[1].size, 10.0f);
        EXPECT_EQ(drawn[1].time, drawn[0].time); // no time of its own
        EXPECT_EQ(Times().size(), 2u);           // the flame's, then -1
    }
}

TEST_F(FlamerRenderTest, SmokeAloneSetsOnlyTheEndTime) {
    LoadWith(true, false);
    flamer_client* client = Stream(1);
    client->head->state = PARTICLE_SMOKE;
    client->head->age = 200;
    client->head->lifetime = 500;
    Render(client);
    EXPECT_EQ(Times(), std::vector<float>{-1.0f});
}

TEST_F(FlamerRenderTest, EmptyStreamOnlyEndsThePass) {
    LoadWith(false, false);
    flamer_client empty{};
    empty.owner = 3;
    EXPECT_TRUE(Render(&empty).empty());
    EXPECT_EQ(Times(), std::vector<float>{-1.0f});
}

TEST_F(FlamerRenderTest, InvalidShaderTimesAreCapped) {
    struct Case {
        int32_t age, lifetime, fade_time, prestep;
        float time;
    };
    const Case cases[] = {
        {600, 500, 500, 0, 0.9f}, // fade_start 0: infinite time
        {0, 500, 500, -1, 0.9f},  // 0 x infinity: not a number
        {300, 200, 500, 0, -1.0f}, // fade_start -300: a negative time passes
    };
    LoadWith(false, false);
    flamer_client* client = Stream(1);
    flamer_particle* p = client->head;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        flamer->fade_time = c.fade_time;
        flamer->prestep_time = c.prestep;
        p->age = c.age;
        p->lifetime = c.lifetime;
        const std::vector<zarHost::SpriteDraw> drawn = Render(client);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_FLOAT_EQ(drawn[0].time, c.time);
        EXPECT_TRUE(std::isfinite(drawn[0].size));
    }
}

// A period of 0 has no length: what would be 0 x infinity is taken as fully
// faded (or fully grown), never as NaN. A negative period has a finite
// reciprocal, so the plain formulas hold (weights above 1 pack as full).
TEST_F(FlamerRenderTest, EmptyTimePeriodsDrawFiniteSprites) {
    enum Param { FrozenTime, GrowTime, FadeTime, SmokeGrow, SmokeFade };
    struct Case {
        Param param;
        int32_t value;
        uint8_t state;
        int32_t age, lifetime;
        float size;
        uint32_t alpha;
        float time; // -2: smoke, no time of its own
    };
    const Case cases[] = {
        {FrozenTime, 0, PARTICLE_FROZEN, 1700, 1700, 10.0f, 0x00, 0.9f},
        {FrozenTime, -50, PARTICLE_FROZEN, 1700, 1650, 10.0f, 0xFF, 0.0f}, // just frozen: w = 1
        {FrozenTime, 0, PARTICLE_FROZEN, 1700, 1800, 10.0f, 0x00, 0.9f},
        {GrowTime, 0, PARTICLE_MASTER, 600, 2500, 10.0f, 0xFF, 0.3f},
        {GrowTime, 0, PARTICLE_FROZEN, 0, 500, 10.0f, 0xFF, 0.0f},
        {GrowTime, -10, PARTICLE_FROZEN, 0, 500, 10.0f, 0xFF, 0.0f},
        {FadeTime, 0, PARTICLE_FOLLOWER, 2500, 2500, 10.0f, 0xFF, 0.9f},
        {FadeTime, 0, PARTICLE_FOLLOWER, 2600, 2500, 10.0f, 0x00, 0.9f},
        {FadeTime, -100, PARTICLE_FOLLOWER, 2590, 2500, 10.0f, 0xFF, 0.9f},
        {FadeTime, -100, PARTICLE_FOLLOWER, 2610, 2500, 10.0f, 0xFF, 0.9f}, // w = 1.1
        {SmokeGrow, 0, PARTICLE_SMOKE, 0, 500, 20.0f, 0xFF, -2.0f},
        {SmokeGrow, -5, PARTICLE_SMOKE, 0, 500, 20.0f, 0xFF, -2.0f},
        {SmokeFade, 0, PARTICLE_SMOKE, 500, 500, 20.0f, 0xFF, -2.0f},
        {SmokeFade, 0, PARTICLE_SMOKE, 510, 500, 20.0f, 0x00, -2.0f},
        {SmokeFade, -20, PARTICLE_SMOKE, 510, 500, 20.0f, 0xFF, -2.0f},
        {SmokeFade, -20, PARTICLE_SMOKE, 530, 500, 20.0f, 0xFF, -2.0f}, // w = 1.5
    };
    LoadWith(true, true);
    flamer_client* client = Stream(1);
    flamer_particle* p = client->head;
    const int32_t periods[] = {flamer->frozen_time, flamer->grow_time, flamer->fade_time, flamer->smoke_grow,
                               flamer->smoke_fade};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.param << " " << c.value << " age " << c.age);
        flamer->frozen_time = c.param == FrozenTime ? c.value : periods[FrozenTime];
        flamer->grow_time = c.param == GrowTime ? c.value : periods[GrowTime];
        flamer->fade_time = c.param == FadeTime ? c.value : periods[FadeTime];
        flamer->smoke_grow = c.param == SmokeGrow ? c.value : periods[SmokeGrow];
        flamer->smoke_fade = c.param == SmokeFade ? c.value : periods[SmokeFade];
        p->state = c.state;
        p->age = c.age;
        p->lifetime = c.lifetime;
        p->size_scale = 1.0f;
        const std::vector<zarHost::SpriteDraw> drawn = Render(client);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_FLOAT_EQ(drawn[0].size, c.size);
        ExpectOneWhiteSprite(drawn, c.alpha, c.time);
    }
}

// A frame of 2^31 - 1 ticks after a particle froze: its age stops at the end
// of the int range, so it expires; it is never drawn with a wrapped age.
TEST_F(FlamerRenderTest, HugeFrameExpiresAFrozenParticle) {
    LoadWith(false, true);
    flamer_client* client = Stream(2);
    flamer_particle* frozen = client->head;
    flamer_particle* flame = client->tail;
    frozen->state = PARTICLE_FROZEN;
    frozen->age = 16;
    frozen->lifetime = 16 + flamer->frozen_time;
    flame->lifetime = INT32_MAX; // the longest life: still there after the frame
    Update(client, static_cast<uint32_t>(INT32_MAX));
    ASSERT_EQ(client->head, flame);
    ASSERT_EQ(client->num_particles, 1);
    EXPECT_EQ(flame->age, INT32_MAX);

    // At the end of its life: fully faded, time capped.
    const std::vector<zarHost::SpriteDraw> drawn = Render(client);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(Alpha(drawn[0].color), 0u);
    EXPECT_FLOAT_EQ(drawn[0].size, flamer->size);
    EXPECT_EQ(Times(), (std::vector<float>{0.9f, -1.0f}));

    // Drawn frozen at the same extremes, the weight is the exact tick span.
    flame->state = PARTICLE_FROZEN;
    const struct {
        int32_t age, lifetime;
        uint32_t alpha;
    } frozen_cases[] = {{INT32_MAX, INT32_MAX, 0x00}, {0, INT32_MAX, 0xFF}, {INT32_MAX, INT32_MIN, 0x00}};
    for (const auto& c : frozen_cases) {
        SCOPED_TRACE(c.lifetime);
        flame->age = c.age;
        flame->lifetime = c.lifetime;
        const std::vector<zarHost::SpriteDraw> frozen_drawn = Render(client);
        ASSERT_EQ(frozen_drawn.size(), 1u);
        EXPECT_EQ(Alpha(frozen_drawn[0].color), c.alpha);
    }
}

// Fade periods at the ends of the int range: the fade start and the span
// before the end are exact tick counts, not wrapped ones.
TEST_F(FlamerRenderTest, FadePeriodsAtTheIntRangeKeepExactSpans) {
    struct Case {
        bool smoke;
        int32_t period; // fade_time, or smoke_fade for smoke
        uint32_t alpha;
        float time; // -2: smoke, no time of its own
    };
    const float far_start = 2500.0f + 2147483648.0f; // 2500 - INT32_MIN
    const Case cases[] = {
        // Fade start far beyond the lifetime: full colour, time age / fade start.
        {false, INT32_MIN, 0xFF, 1000.0f * (1.0f / far_start)},
        // Fade start far before birth: fading with weight 1500 / INT32_MAX.
        {false, INT32_MAX, 0x00, 1000.0f * (1.0f / (2500.0f - 2147483647.0f))},
        {false, 500, 0xFF, 1000.0f / 2000.0f},
        {true, INT32_MIN, 0xFF, -2.0f},
        {true, INT32_MAX, 0x00, -2.0f},
    };
    LoadWith(true, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.smoke ? "smoke " : "flame ") << c.period);
        flamer->fade_time = c.smoke ? 500 : c.period;
        flamer->smoke_fade = c.smoke ? c.period : 300;
        flamer_client* client = Stream(1);
        flamer_particle* p = client->head;
        ASSERT_EQ(p->lifetime, 2500);
        if (c.smoke) p->state = PARTICLE_SMOKE;
        Update(client, 1000);
        ASSERT_EQ(p->age, 1000);
        ExpectOneWhiteSprite(Render(client), c.alpha, c.time);
        zarQWorld_DestroyEntity(entity);
    }
}

} // namespace
