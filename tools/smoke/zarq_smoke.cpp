// zarq_smoke - runs the reference engine on its own, with no plug-in: a small
// world, entities with procedures of their own, lights, streams, shaders and
// tracked blocks, then one picture. Exits 0 only when everything balanced.
//
//   zarq_smoke [--out DIR]    (default ./out)

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <zarq/host/zarEngineHost.h>
#include <zarq/host/zarRenderer.h>

namespace {

// A short-lived "spark": moves, draws itself with its own light, and destroys
// itself from inside its own update when its time is up.
struct Spark {
    D3DXVECTOR3 velocity;
    int32_t frames_left;
    // Filled through its address by the light call in the update, and destroyed with the spark.
    zarQEntityRef* light;
    // Null when the engine gave no stream, so each use tests it first.
    zarQSoundStream* stream;
    zarQShader* shader;
    uint32_t color;
};

// Works on the Spark that LaunchSpark filled in, which arrives as data. An update moves, lights
// and tests the spark; the destroy message gives back what it holds, however the entity came to
// its end.
int32_t SparkProc(zarQEntityRef* entity, void* data, uint32_t message, intptr_t, uint32_t) {
    Spark* spark = static_cast<Spark*>(data);
    switch (message) {
    case ZARQMSG_UPDATE: {
        const float dt = zarTimer_GetDeltaTime(0);
        entity->pos.x += spark->velocity.x * dt;
        entity->pos.y += spark->velocity.y * dt;
        entity->pos.z += spark->velocity.z * dt;
        // The same slot is passed on every update, so a spark keeps to one light; main's check for
        // a peak of three rests on this.
        zarQEffect_OmniLight2(&entity->pos, 60.0f, 0xFFFF8020u, ZARQ_LIGHT_MODE, &entity->pos, &spark->light);
        if (spark->stream != nullptr) zarQSound_SetStreamPosition(spark->stream, &entity->pos);
        D3DXVECTOR3 hit;
        zarQSurfaceInfo surface;
        // The position has already moved, so this looks one further step ahead: at 600 units a
        // second and a dt of 1/60, 10 units. A target is hit before the spark is inside it.
        const D3DXVECTOR3 ahead = {entity->pos.x + spark->velocity.x * dt, entity->pos.y + spark->velocity.y * dt,
                                   entity->pos.z + spark->velocity.z * dt};
        if (zarQWorld_FindIntersection(&entity->pos, &ahead, &hit, &surface, 0, ZARQ_HIT_MASK, ZARQ_HIT_MODE) &&
            surface.kind == ZARQSURF_ENTITY) {
            zarQDamageInfo damage{};
            damage.damage = 25;
            damage.point = hit;
            damage.dir = spark->velocity;
            damage.flags = ZARQDMG_FLAME;
            zarQWorld_SendMessage(surface.entity, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&damage), 7);
            // The countdown below takes this to -1, which ends the spark in this same update, so
            // it deals its 25 damage once.
            spark->frames_left = 0;
        }
        // Destroying the entity frees what spark points to, so nothing may touch either after
        // this.
        if (--spark->frames_left <= 0) zarQWorld_DestroyEntity(entity);
        break;
    }
    case ZARQMSG_RENDER:
        zarQShader_SetTime(0.5f);
        zarQShader_DrawSprite(spark->shader, &entity->pos, 12.0f, spark->color, 0.0f, 0, 1.0f);
        // The time is set for the shader calls as a whole, not for this sprite, so it is put back
        // before another entity draws.
        zarQShader_SetTime(-1.0f);
        break;
    case ZARQMSG_DESTROY:
        // Light and stream are reached through the block, so both go before the block is given up.
        zarQWorld_DestroyEntity(spark->light);
        spark->light = nullptr;
        if (spark->stream != nullptr) zarQSound_ReleaseStream(spark->stream);
        spark->stream = nullptr;
        // Pairs with the zarMemLeak_Alloc in LaunchSpark; without it the tracker check in main
        // fails.
        zarMemLeak_Free(spark);
        break;
    default:
        break;
    }
    return 0;
}

// Returns null when the engine makes no entity. Otherwise the spark belongs to the engine and ends
// itself, so main keeps no pointer to it.
zarQEntityRef* LaunchSpark(D3DXVECTOR3 from, D3DXVECTOR3 velocity, int32_t frames, zarQShader* shader,
                           int32_t sound) {
    zarQEntityRef* entity = zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, sizeof(Spark), 0);
    if (entity == nullptr) return nullptr;
    Spark* spark = static_cast<Spark*>(zarQWorld_GetEntityData(entity));
    spark->velocity = velocity;
    spark->frames_left = frames;
    spark->shader = shader;
    spark->color = 0xC0FFC060u;
    spark->stream = zarQSound_QueryStream(sound, 0);
    if (spark->stream != nullptr) {
        // Placed before it plays, so the sound starts at the launch point.
        zarQSound_SetStreamPosition(spark->stream, &from);
        zarQSound_PlayStream(spark->stream);
    }
    // The data block is the engine's, but the bookkeeping shows a tracked block.
    zarMemLeak_Alloc(spark, __FILE__, __LINE__);
    // main counts the sparks left over by this type.
    entity->type = ZARQTYPE_WEAPON_CLIENT;
    entity->pos = from;
    entity->extent = {4.0f, 4.0f, 4.0f};
    entity->proc = SparkProc;
    return entity;
}

// A failed check is counted and the run goes on, so one run reports every imbalance.
bool Check(bool ok, const char* what, int* failures) {
    std::printf("  %-40s %s\n", what, ok ? "ok" : "FAILED");
    if (!ok) ++*failures;
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    std::string out_dir = "out";
    for (int i = 1; i < argc; ++i) {
        // An --out with no value after it falls through to the usage message and exit status 2.
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out_dir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--out DIR]\n", argv[0]);
            return 2;
        }
    }

    zarHost::Reset(7);
    zarHost::AddWorldBox({-400.0f, -10.0f, -100.0f}, {400.0f, 0.0f, 700.0f}); // floor
    zarHost::AddWorldBox({-400.0f, 0.0f, 600.0f}, {400.0f, 200.0f, 620.0f});  // back wall
    zarQEntityRef* near_target = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {-60.0f, 30.0f, 250.0f}, {25, 30, 25});
    zarQEntityRef* far_target = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_B, {80.0f, 30.0f, 420.0f}, {25, 30, 25});
    // Stands at x 200, well off the sparks' paths at x -60, 80 and 0, so damage to it means a
    // wrong hit.
    zarQEntityRef* bystander = zarHost::SpawnEntity(0x1u, {200.0f, 20.0f, 300.0f}, {20, 20, 20});

    zarHost::RegisterShader("spark", 0xFFFFD090u);
    zarQShader* shader = nullptr;
    zarQShader* missing = nullptr;
    zarQShader_CreateShader("spark", 0, DEFAULT_TYPE, &shader, 0);
    // This name was not registered, so the slot is expected to stay null; the shader check at the
    // end tests that.
    zarQShader_CreateShader("no_such_shader", 0, DEFAULT_TYPE, &missing, 0);
    const int32_t sound = zarQSound_RegisterSound("spark_hiss", ZARQSOUND_CLASS);
    const int32_t id = zarQObj_AllocVar("n_LocalOnly", 0);
    // Printed before the sparks exist, so the count is the two targets and the bystander. The
    // console check compares this text exactly, so change both together.
    zarConsole_Print("\n  smoke world: %zu entities", zarHost::LiveEntityCount());

    // Sparks aimed at both targets, one into empty space that burns out.
    LaunchSpark({-60.0f, 30.0f, 0.0f}, {0.0f, 0.0f, 600.0f}, 60, shader, sound);
    LaunchSpark({80.0f, 30.0f, 0.0f}, {0.0f, 0.0f, 600.0f}, 60, shader, sound);
    // Rises from y 100, above the targets, and runs out of its 30 frames, which tests the ending
    // without a hit.
    LaunchSpark({0.0f, 100.0f, 0.0f}, {0.0f, 40.0f, 300.0f}, 30, shader, sound);

    std::string png_path;
    size_t peak_lights = 0;
    // 90 frames outlast the longest spark life of 60, so any spark still there afterwards failed
    // to end itself.
    for (int frame = 0; frame < 90; ++frame) {
        zarHost::RunFrame();
        peak_lights = std::max(peak_lights, zarHost::LiveLightCount());
        // Early enough that sparks should still be in flight: at 60 frames a second, 13 steps of
        // 10 units put them near z 130, short of the first target at 250.
        if (frame == 12) {
            zarHost::Camera camera = {{0.0f, 120.0f, -150.0f}, {0.0f, 30.0f, 300.0f}, {0.0f, 1.0f, 0.0f}, 60.0f};
            const zarHost::Image image = zarHost::RenderScene(camera, 480, 270);
            if (zarHost::MakeDirectories(out_dir)) {
                png_path = out_dir + "/zarq_smoke.png";
                // An empty path stands for failure, whether the folder or the file could not be
                // written; the last check reads it.
                if (!zarHost::WritePng(png_path, image)) png_path.clear();
            }
        }
    }
    // Everything about the entities is read here, while the target pointers still hold;
    // DestroyAllEntities below ends them.
    const size_t sparks_left = zarHost::Entities(ZARQTYPE_WEAPON_CLIENT).size();
    const int64_t near_damage = zarHost::DamageReceived(near_target);
    const int64_t far_damage = zarHost::DamageReceived(far_target);
    const int64_t bystander_damage = zarHost::DamageReceived(bystander);
    const uint32_t near_hits = zarHost::DamageMessagesReceived(near_target);
    const uint32_t far_hits = zarHost::DamageMessagesReceived(far_target);
    zarQShader_DestroyShader(&shader);
    zarQShader_DestroyShader(&missing); // a slot holding null is accepted
    zarQSound_UnregisterSound(sound);
    // Clears the targets and bystander, and comes after the spark count so that it can't hide a
    // spark that lingered.
    zarHost::DestroyAllEntities();

    std::printf("zarq_smoke: %llu frames, %zu intersection queries, %zu console lines\n",
                static_cast<unsigned long long>(zarHost::FrameCount()), zarHost::Intersections().size(),
                zarHost::ConsoleLines().size());
    std::printf("  damage: near %lld in %u messages, far %lld in %u, bystander %lld\n",
                static_cast<long long>(near_damage), near_hits, static_cast<long long>(far_damage), far_hits,
                static_cast<long long>(bystander_damage));
    std::printf("  lights peak %zu, picture %s\n", peak_lights, png_path.empty() ? "(not written)" : png_path.c_str());

    int failures = 0;
    Check(sparks_left == 0, "every spark destroyed itself", &failures);
    Check(near_damage > 0 && far_damage > 0, "both targets burned", &failures);
    Check(bystander_damage == 0, "bystander untouched", &failures);
    // The peak was noted during the run, with three sparks alive together; the live count is taken
    // now, after the clean-up.
    Check(peak_lights == 3 && zarHost::LiveLightCount() == 0, "one light per spark, none left", &failures);
    Check(zarHost::LiveStreamCount() == 0, "sound streams released", &failures);
    Check(zarHost::LiveShaderCount() == 0 && missing == nullptr, "shaders balanced", &failures);
    Check(zarHost::TrackerOutstanding() == 0, "tracker balanced", &failures);
    // Allocated with 0 at the start and not written since, so it must still read 0.
    Check(zarQObj_GetVar(id) == 0, "variable kept its value", &failures);
    Check(zarHost::ConsoleText() == "\n  smoke world: 3 entities", "console kept its line", &failures);
    Check(!png_path.empty(), "picture written", &failures);
    if (zarHost::TrackerOutstanding() != 0) std::fputs(zarHost::LeakReport().c_str(), stdout);
    std::printf("zarq_smoke: %s\n", failures == 0 ? "balanced" : "NOT balanced");
    return failures == 0 ? 0 : 1;
}
