// The whole road of one shot on the reference engine: fire at a burnable
// entity, fly, hit, burn, freeze, fade, smoke, expire, and the stream's end.
#include <set>
#include <vector>

#include "flamer_fixture.h"

namespace {

class FlamerShotTest : public FlamerTest {
protected:
    // Every master of the stream, as it stands.
    static std::set<const flamer_particle*> Masters(const flamer_client* c) {
        std::set<const flamer_particle*> out;
        for (const flamer_particle* p = c->head; p != nullptr; p = p->stream_next)
            if (p->state == PARTICLE_MASTER) out.insert(p);
        return out;
    }
};

TEST_F(FlamerShotTest, StreamBurnsTargetThenEndsCleanly) {
    SetText(flamer->smoke_shader, sizeof flamer->smoke_shader, "smoke");
    SetText(flamer->frozen_shader, sizeof flamer->frozen_shader, "frozen");
    SetText(flamer->flame_sound, sizeof flamer->flame_sound, "flame_loop");
    flamer->velocity = 1000.0f; // 16 units per default frame
    flamer->count = 10;
    flamer->master_rate = 5;
    flamer->dlight_rate = 1;
    flamer->dlight_size = 40.0f;
    Load();
    ASSERT_NE(flamer->particle_pool, nullptr);

    const uint32_t owner = 42;
    zarQEntityRef* target = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {0, 0, 300}, {60, 60, 20});
    float muzzle[16];
    Muzzle(muzzle);

    zarQEntityRef* stream = nullptr;
    size_t masters_emitted = 0;
    for (int shot = 0; shot < 3; ++shot) {
        zarQEntityRef* fired = flamer->Fire(muzzle, owner, 1.0f);
        ASSERT_NE(fired, nullptr);
        if (stream == nullptr) stream = fired;
        EXPECT_EQ(fired, stream); // one stream per owner
        masters_emitted += 2;
        zarHost::RunFrame();
    }
    flamer_client* client = Client(stream);
    ASSERT_EQ(Masters(client).size(), masters_emitted); // all still in flight
    EXPECT_GT(zarHost::LiveLightCount(), 0u);

    size_t hits = 0;
    bool saw_frozen_follower = false, saw_frozen_fading = false, saw_smoke = false;
    for (int frame = 0; frame < 2000 && zarHost::IsAlive(stream); ++frame) {
        const std::set<const flamer_particle*> masters = Masters(client);
        zarHost::RunFrame();
        if (!zarHost::IsAlive(stream)) break;
        for (const flamer_particle* p = client->head; p != nullptr; p = p->stream_next) {
            hits += masters.count(p) != 0 && p->state == PARTICLE_FROZEN;
            saw_frozen_follower |= p->state == PARTICLE_FROZEN_FOLLOWER;
            saw_smoke |= p->state == PARTICLE_SMOKE;
        }
        for (const zarHost::SpriteDraw& d : zarHost::DrawList())
            saw_frozen_fading |= d.shader_name == "frozen" && (d.color >> 24) < 0xFFu && (d.color >> 24) > 0u;
    }

    EXPECT_FALSE(zarHost::IsAlive(stream));
    EXPECT_EQ(zarHost::DestroyMessagesTo(stream), 1u);
    // Every master flew into the target and burnt it exactly once.
    std::vector<zarQDamageInfo> burns;
    for (const auto& m : zarHost::MessagesTo(target)) {
        if (m.message != ZARQMSG_DAMAGE) continue;
        ASSERT_TRUE(m.has_damage);
        EXPECT_EQ(m.param2, owner);
        burns.push_back(m.damage);
    }
    EXPECT_EQ(hits, masters_emitted);
    EXPECT_EQ(burns.size(), hits);
    for (const zarQDamageInfo& d : burns) {
        EXPECT_EQ(d.damage, flamer->damage);
        EXPECT_EQ(d.flags, ZARQDMG_FLAME);
        EXPECT_GE(d.point.z, 280.0f); // at or past the target's face
    }
    EXPECT_TRUE(saw_frozen_follower);
    EXPECT_TRUE(saw_frozen_fading);
    EXPECT_TRUE(saw_smoke);

    size_t releases = 0;
    for (const zarHost::SoundEvent& e : zarHost::SoundEvents()) releases += e.kind == zarHost::SoundEvent::ReleaseStream;
    EXPECT_EQ(releases, 1u);
    EXPECT_EQ(zarHost::LiveStreamCount(), 0u);
    EXPECT_EQ(zarHost::LiveLightCount(), 0u);
    EXPECT_EQ(flamer->particle_pool->used_count, 0u);
    EXPECT_TRUE(zarHost::IsAlive(target));

    // The next shot from the same owner starts a new stream.
    zarQEntityRef* again = flamer->Fire(muzzle, owner, 1.0f);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Client(again)->num_particles, flamer->count);
}

} // namespace
