// irrlicht_services_test.cpp - the integration's services on Irrlicht's null
// driver: the dispatch order, segment queries against triangle selectors, the
// light pool, shader descriptions, sound without a device, the tracker.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zarIrrlicht.h"

namespace {

// Gives each test a fresh null-driver device with the integration attached to it, so scenes can be
// built and queried without a window. State does not carry over by way of the device, since each
// test makes and drops its own.
class Services : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = irr::createDevice(irr::video::EDT_NULL);
        ASSERT_NE(device_, nullptr);
        device_->getLogger()->setLogLevel(irr::ELL_NONE);
        zarIrr::SetConsoleEcho(false);
        zarIrr::Attach(device_, 1);
    }
    void TearDown() override {
        // Detaching comes first, while the attached device still exists; drop() then gives up the
        // reference that createDevice returned.
        zarIrr::Detach();
        device_->drop();
    }

    // A box of the level or a solid, from min to max.
    irr::scene::IMeshSceneNode* Box(D3DXVECTOR3 lo, D3DXVECTOR3 hi) {
        const irr::core::vector3df a(lo.x, lo.y, lo.z), b(hi.x, hi.y, hi.z);
        // A cube of edge 1 is placed at the middle of the two corners and scaled by their
        // difference. From {-10, 0, 40} to {10, 20, 60} that is a centre of {0, 10, 50} and a
        // scale of 20 on each axis.
        return device_->getSceneManager()->addCubeSceneNode(1.0f, nullptr, -1, (a + b) * 0.5f, {0, 0, 0}, b - a);
    }

    irr::IrrlichtDevice* device_ = nullptr;
};

// ---- dispatch order ------------------------------------------------------------

struct Log {
    std::vector<std::string> lines;
    // The entity Meddling made; while it is null, Meddling has not acted yet.
    zarQEntityRef* spawned = nullptr;
};
// A message procedure is a plain function with no room for a context, so the log is reached
// through this pointer. It must name a living Log as long as an entity with Recording or Meddling
// can still get a message.
Log* g_log = nullptr;

int32_t Recording(zarQEntityRef* e, void* data, uint32_t message, intptr_t, uint32_t) {
    // The letter Make stored in the entity's data tells the log lines apart.
    const char id = *static_cast<char*>(data);
    g_log->lines.push_back(std::string(1, id) + (message == ZARQMSG_UPDATE    ? " update"
                                                 : message == ZARQMSG_RENDER  ? " render"
                                                 : message == ZARQMSG_DESTROY ? " destroy"
                                                                              : " other"));
    (void)e;
    return 1;
}

zarQEntityRef* Make(char id) {
    zarQEntityRef* e = zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, 1, 0);
    *static_cast<char*>(zarQWorld_GetEntityData(e)) = id;
    // Set only after creation, so the log holds just the messages that arrive from here on.
    e->proc = Recording;
    return e;
}

// b destroys c and makes d during its update: c gets no update, d none this
// frame but a render, and c its one DESTROY.
int32_t Meddling(zarQEntityRef* e, void* data, uint32_t message, intptr_t p1, uint32_t p2) {
    // Recorded before the meddling, so that "b update" stands ahead of the "c destroy" it causes.
    Recording(e, data, message, p1, p2);
    // The test on spawned limits the meddling to b's first update; later updates are only
    // recorded.
    if (message == ZARQMSG_UPDATE && g_log->spawned == nullptr) {
        for (zarQEntityRef* c : zarIrr::Entities(ZARQENTITY_KIND_CLIENT))
            if (*static_cast<char*>(zarQWorld_GetEntityData(c)) == 'c') zarQWorld_DestroyEntity(c);
        g_log->spawned = Make('d');
    }
    return 1;
}

TEST_F(Services, AFrameUpdatesThenRendersInCreationOrder) {
    Log log;
    g_log = &log;
    Make('a');
    // Only b meddles; it is made between a and c, so a has been updated and c has not when it
    // acts.
    Make('b')->proc = Meddling;
    zarQEntityRef* c = Make('c');
    zarIrr::StepFrame();
    // All updates come before the first render. c is destroyed in b's update and so appears once,
    // with its DESTROY; d, made in the same update, first appears at the end of the renders.
    const std::vector<std::string> want = {"a update", "b update", "c destroy", "a render", "b render", "d render"};
    EXPECT_EQ(log.lines, want);
    EXPECT_FALSE(zarIrr::IsAlive(c));
    // c still holds the old address, which serves here only as a handle to be looked up and
    // refused.
    EXPECT_EQ(zarQWorld_SendMessage(c, ZARQMSG_UPDATE, 0, 0), 0) << "a dead entity takes no message";
    zarIrr::DestroyAllEntities();
    EXPECT_EQ(zarIrr::LiveEntityCount(), 0u);
    // Cleared only after the entities are gone, because destroying one sends a DESTROY that is
    // written through this pointer.
    g_log = nullptr;
}

// Many entities made and destroyed in an interleaved order (the handle check's
// table grows and closes its gaps): each handle answers for its own entity
// only, and foreign or freed ones for none.
TEST_F(Services, EveryHandleIsKnownExactlyWhileItsEntityLives) {
    std::vector<zarQEntityRef*> made;
    // All 600 are made before the first is destroyed, so no new entity can take a freed address
    // and make an old handle look alive.
    for (int i = 0; i < 600; ++i) made.push_back(zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, 4, 0));
    for (size_t i = 0; i < made.size(); i += 3) zarQWorld_DestroyEntity(made[i]);
    // Some indices, such as 15, fall in both loops, so this also destroys handles that are already
    // dead, which must change nothing.
    for (size_t i = 1; i < made.size(); i += 7) zarQWorld_DestroyEntity(made[i]);
    size_t alive = 0;
    for (size_t i = 0; i < made.size(); ++i) {
        // Survivors are in neither loop: 200 indices divide by 3, 86 leave 1 when divided by 7 and
        // 28 do both, so 600 - 200 - 86 + 28 = 342 stay alive.
        const bool want = i % 3 != 0 && i % 7 != 1;
        EXPECT_EQ(zarIrr::IsAlive(made[i]), want) << "entity " << i;
        EXPECT_EQ(zarQWorld_GetEntityData(made[i]) != nullptr, want) << "entity " << i;
        alive += want ? 1 : 0;
    }
    EXPECT_EQ(zarIrr::LiveEntityCount(), alive);
    // A record of the right type on the test's own stack: being an entity record is not enough, it
    // must have been handed out by the integration.
    zarQEntityRef foreign = {};
    EXPECT_FALSE(zarIrr::IsAlive(&foreign));
    EXPECT_FALSE(zarIrr::IsAlive(nullptr));
    zarIrr::DestroyAllEntities();
    EXPECT_EQ(zarIrr::LiveEntityCount(), 0u);
    for (zarQEntityRef* e : made) EXPECT_FALSE(zarIrr::IsAlive(e));
}

// ---- segment queries ---------------------------------------------------------------

struct Query {
    const char* what;
    D3DXVECTOR3 start, end;
    // Passed to the query as its owner; a solid registered with the same owner does not stop the
    // segment.
    uint32_t owner;
    int32_t hit;
    int32_t kind;     // ZARQSURF_*
    int entity;       // index of the solid struck, -1 for none
    // Share of the way from start to end at which the hit lies; not looked at for a miss.
    float fraction;
};

TEST_F(Services, SegmentQueriesAnswerTheNearestHit) {
    zarIrr::AddLevelNode(Box({-100, -10, -100}, {100, 0, 100}));  // floor
    zarIrr::AddLevelNode(Box({-100, 0, 90}, {100, 50, 100}));     // back wall
    // The farther solid is registered first, so answering in order of registration would fail the
    // first case. The positions in this array are what Query::entity refers to, and 7 is the owner
    // of the nearer solid.
    zarQEntityRef* solids[2] = {zarIrr::AddSolidNode(ZARQTYPE_BURNABLE_A, Box({-10, 0, 40}, {10, 20, 60})),
                                zarIrr::AddSolidNode(ZARQTYPE_BURNABLE_B, Box({-10, 0, 20}, {10, 20, 30}), 7)};
    // The fractions follow from the boxes: along z from 0 to 80 the nearer solid starts at 20,
    // giving 0.25, and the farther at 40, giving 0.5. The wall at 90 of 100 gives 0.9. From
    // inside, z runs from 50 to 70 and the far face at 60 gives 0.5.
    const Query cases[] = {
        {"the nearer of two solids", {0, 10, 0}, {0, 10, 80}, 0, 1, ZARQSURF_ENTITY, 1, 0.25f},
        {"its owner passes through", {0, 10, 0}, {0, 10, 80}, 7, 1, ZARQSURF_ENTITY, 0, 0.5f},
        {"the wall behind", {50, 10, 0}, {50, 10, 100}, 0, 1, ZARQSURF_WORLD, -1, 0.9f},
        {"the floor", {50, 10, 0}, {50, -10, 0}, 0, 1, ZARQSURF_WORLD, -1, 0.5f},
        {"a miss", {50, 10, 0}, {50, 10, 50}, 0, 0, 0, -1, 0.0f},
        {"a zero-length segment", {0, 10, 50}, {0, 10, 50}, 0, 0, 0, -1, 0.0f},
        // Triangles: from inside a solid the segment meets its far face.
        {"from inside a solid", {0, 10, 50}, {0, 10, 70}, 0, 1, ZARQSURF_ENTITY, 0, 0.5f},
    };
    for (const Query& q : cases) {
        SCOPED_TRACE(q.what);
        D3DXVECTOR3 out = {-1, -1, -1};
        zarQSurfaceInfo surface{};
        // Values no hit would leave here, so that a write to either output on a miss shows up
        // below.
        surface.kind = -5;
        const int32_t hit = zarQWorld_FindIntersection(&q.start, &q.end, &out, &surface, q.owner, ZARQ_HIT_MASK, 1);
        EXPECT_EQ(hit, q.hit);
        if (q.hit == 0) {
            EXPECT_EQ(surface.kind, -5) << "a miss leaves the record alone";
            EXPECT_EQ(out.x, -1.0f);
            continue;
        }
        EXPECT_EQ(surface.kind, q.kind);
        EXPECT_EQ(surface.entity, q.entity < 0 ? nullptr : solids[q.entity]);
        EXPECT_NEAR(surface.fraction, q.fraction, 1e-5f);
        // The point must agree with the fraction: for the nearer solid, 0 + 80 * 0.25 puts it at z
        // = 20.
        EXPECT_NEAR(out.z, q.start.z + (q.end.z - q.start.z) * q.fraction, 1e-3f);
    }
}

TEST_F(Services, ASolidMovedByItsRecordIsStruckWhereItNowIs) {
    zarQEntityRef* solid = zarIrr::AddSolidNode(ZARQTYPE_BURNABLE_A, Box({-10, 0, 40}, {10, 20, 60}));
    // The record holds the centre and half the size: z from 40 to 60 has its middle at 50, and a
    // width of 20 gives an extent of 10.
    EXPECT_FLOAT_EQ(solid->pos.z, 50.0f);
    EXPECT_FLOAT_EQ(solid->extent.x, 10.0f);
    // Only the record is written and no call follows, so the queries themselves have to take up
    // the new position.
    solid->pos.x = 100.0f;
    const D3DXVECTOR3 start = {0, 10, 0}, end = {0, 10, 80}, moved_start = {100, 10, 0}, moved_end = {100, 10, 80};
    zarQSurfaceInfo surface{};
    // The old place must be empty as well; a triangle selector left where the node was would still
    // be struck here.
    EXPECT_EQ(zarQWorld_FindIntersection(&start, &end, nullptr, &surface, 0, ZARQ_HIT_MASK, 1), 0);
    EXPECT_EQ(zarQWorld_FindIntersection(&moved_start, &moved_end, nullptr, &surface, 0, ZARQ_HIT_MASK, 1), 1);
    EXPECT_EQ(surface.entity, solid);
    D3DXVECTOR3 lo, hi;
    zarQEntityRef* picked[4] = {};
    // This small box lies inside the moved solid, which now spans x from 90 to 110, and well clear
    // of its old span from -10 to 10.
    const D3DXVECTOR3 box_lo = {95, 0, 45}, box_hi = {96, 1, 46};
    EXPECT_EQ(zarQWorld_PickEntities(&box_lo, &box_hi, picked, 4, PICK_FILTER, ZARQ_PICK_MODE), 1);
    zarQWorld_GetEntityBox(solid, &lo, &hi);
    EXPECT_FLOAT_EQ(lo.x, 90.0f);
    EXPECT_FLOAT_EQ(hi.z, 60.0f);
}

TEST_F(Services, DamageIsCountedByTheSolidStruck) {
    zarQEntityRef* solid = zarIrr::AddSolidNode(ZARQTYPE_BURNABLE_A, Box({-10, 0, 40}, {10, 20, 60}));
    zarQDamageInfo info{};
    info.damage = 7;
    // The damage record travels as an integer holding its address. Sending the same record twice
    // counts twice: 7 + 7 = 14 damage in 2 messages.
    zarQWorld_SendMessage(solid, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), 1);
    zarQWorld_SendMessage(solid, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), 1);
    EXPECT_EQ(zarIrr::DamageReceived(solid), 14);
    EXPECT_EQ(zarIrr::DamageMessagesReceived(solid), 2u);
}

// ---- lights --------------------------------------------------------------------

TEST_F(Services, ThePoolShowsTheStrongestLightsSeenFromTheCamera) {
    device_->getSceneManager()->addCameraSceneNode(nullptr, {0, 0, 0}, {0, 0, 1});
    const size_t pool = zarIrr::LightPoolSize();
    ASSERT_GE(pool, 1u);
    // Four lights more than the pool has nodes, so some must stay dark. The slots start as null
    // because a null reference asks for a new light, while one that names a light moves it.
    std::vector<zarQEntityRef*> lights(pool + 4, nullptr);
    for (size_t i = 0; i < lights.size(); ++i) {
        // The lights share colour and radius and differ only in distance from the camera at the
        // origin, so the nearest are the strongest.
        const D3DXVECTOR3 pos = {0, 0, 100.0f + 100.0f * static_cast<float>(i)};
        EXPECT_EQ(zarQEffect_OmniLight2(&pos, 50.0f, 0xFFFF8000u, ZARQ_LIGHT_MODE, nullptr, &lights[i]), lights[i]);
    }
    zarQEntityRef* again = lights[0];
    const D3DXVECTOR3 moved = {0, 0, 90};
    EXPECT_EQ(zarQEffect_OmniLight2(&moved, 50.0f, 0xFFFF8000u, ZARQ_LIGHT_MODE, nullptr, &again), lights[0])
        << "a reference that names a light moves it";
    // The pool is looked at only after a frame has been stepped; all lights stay alive, but no
    // more than the pool's size are shown.
    zarIrr::StepFrame();
    EXPECT_EQ(zarIrr::LiveLightCount(), lights.size());
    EXPECT_EQ(zarIrr::LightsShown(), pool);
    // The nearest light (strongest at the camera) is lit by the first pool node.
    size_t shown_near = 0;
    for (irr::scene::ISceneNode* node : device_->getSceneManager()->getRootSceneNode()->getChildren()) {
        if (node->getType() != irr::scene::ESNT_LIGHT || !node->isVisible()) continue;
        // The bound falls between the last light that should show and the first that should not.
        // With a pool of 8 the shown ones stand at 90, 200 and so on to 800, the bound is 850 and
        // the next light is at 900.
        shown_near += node->getPosition().Z < 100.0f * static_cast<float>(pool) + 50.0f ? 1u : 0u;
    }
    EXPECT_EQ(shown_near, pool);
    for (zarQEntityRef* l : lights) zarQWorld_DestroyEntity(l);
    EXPECT_EQ(zarIrr::LiveLightCount(), 0u);
    EXPECT_EQ(zarQEffect_OmniLight2(&moved, 1.0f, 0, 1, nullptr, nullptr), nullptr) << "no orphan lights";
}

// ---- shaders -------------------------------------------------------------------

TEST_F(Services, AShaderDescriptionIsReadKeyByKey) {
    const std::string path = ZAR_IRR_TEST_SCRATCH "/flame.shader";
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // it is read. The text also holds trailing remarks and a key that is not a setting, sparkle,
    // and neither may make the reading fail.
    std::ofstream(path) << "// a look\npicture flame.png\nblend alpha\ntile 32 // a side\nvariants 4\nphases 8\n"
                           "tint 0x80FF4020\nwhite_hot 0.7 // share\nsparkle 3\n";
    zarIrr::ShaderLook look;
    std::string error;
    ASSERT_TRUE(zarIrr::ReadShaderFile(path, &look, &error)) << error;
    // The description names a bare file; the result is that name within the description's own
    // folder.
    EXPECT_EQ(look.picture, ZAR_IRR_TEST_SCRATCH "/flame.png");
    EXPECT_EQ(look.blend, zarIrr::Blend::Alpha);
    EXPECT_EQ(look.tile, 32u);
    EXPECT_EQ(look.variants, 4u);
    EXPECT_EQ(look.phases, 8u);
    EXPECT_EQ(look.tint, 0x80FF4020u);
    EXPECT_FLOAT_EQ(look.white_hot, 0.7f);

    const struct {
        const char* text;
        const char* says;
    } refused[] = {
        {"blend screen\n", "flame.shader:1: blend is additive or alpha"},
        {"tile 0\n", "flame.shader:1: tile is a whole number"},
        {"// x\nphases many\n", "flame.shader:2: phases is a whole number"},
        {"tint red\n", "flame.shader:1: tint is 0xAARRGGBB"},
        {"white_hot 1.5\n", "flame.shader:1: white_hot is a share from 0 to 1"},
    };
    for (const auto& r : refused) {
        // Opening for output empties the file, so each case holds only its own text.
        std::ofstream(path) << r.text;
        EXPECT_FALSE(zarIrr::ReadShaderFile(path, &look, &error)) << r.text;
        EXPECT_NE(error.find(r.says), std::string::npos) << error;
    }
    EXPECT_FALSE(zarIrr::ReadShaderFile(path + ".missing", &look, &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    std::remove(path.c_str());
}

TEST_F(Services, SpritesOfKnownShadersAreBatchedIntoQuads) {
    device_->getSceneManager()->addCameraSceneNode(nullptr, {0, 0, -100}, {0, 0, 0});
    zarIrr::RegisterShader("flame", zarIrr::ShaderLook{});
    zarQShader* flame = nullptr;
    // Starts as a non-null value that is never followed, so the check below proves that a failed
    // creation sets the handle to null.
    zarQShader* unknown = reinterpret_cast<zarQShader*>(0x1);
    EXPECT_EQ(zarQShader_CreateShader("flame", 0, DEFAULT_TYPE, &flame, 0), 1);
    EXPECT_EQ(zarQShader_CreateShader("nothing", 0, DEFAULT_TYPE, &unknown, 0), 0);
    EXPECT_EQ(unknown, nullptr);
    const D3DXVECTOR3 pos = {0, 0, 0};
    zarQShader_SetTime(0.5f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(zarQShader_DrawSprite(flame, &pos, 4.0f, 0xFFFFFFFFu, 30.0f, 0, 1.0f), 1);
    // A sprite without a position is refused and not counted, which is why three are expected next
    // and not four.
    EXPECT_EQ(zarQShader_DrawSprite(flame, nullptr, 4.0f, 0, 0, 0, 1.0f), 0);
    EXPECT_EQ(zarIrr::SpriteCount(), 3u);
    // The quads are counted while the scene is drawn, so the sprites need a whole drawing pass
    // before QuadsDrawn is asked.
    device_->getVideoDriver()->beginScene();
    device_->getSceneManager()->drawAll();
    device_->getVideoDriver()->endScene();
    EXPECT_EQ(zarIrr::QuadsDrawn(), 3u);
    // Destroying clears only the pointer it is given, so a copy is kept to try the same handle a
    // second time.
    zarQShader* stale = flame;
    EXPECT_EQ(zarQShader_DestroyShader(&flame), 1);
    EXPECT_EQ(flame, nullptr);
    EXPECT_EQ(zarQShader_DestroyShader(&stale), 0) << "a stale handle is never freed twice";
    EXPECT_EQ(zarIrr::LiveShaderCount(), 0u);
}

// Two shaders' sprites interleaved, past a batch's first room and a draw
// call's 1,024 quads, and a destroyed handle's sprites taken but not drawn.
TEST_F(Services, InterleavedShadersBatchEverySpriteOnce) {
    device_->getSceneManager()->addCameraSceneNode(nullptr, {0, 0, -100}, {0, 0, 0});
    zarIrr::ShaderLook smoke;
    smoke.blend = zarIrr::Blend::Alpha;
    smoke.tint = 0x80FF8040u;
    zarIrr::RegisterShader("flame", zarIrr::ShaderLook{});
    zarIrr::RegisterShader("smoke", smoke);
    zarQShader* flame = nullptr;
    zarQShader* fog = nullptr;
    zarQShader* gone = nullptr;
    ASSERT_EQ(zarQShader_CreateShader("flame", 0, DEFAULT_TYPE, &flame, 0), 1);
    ASSERT_EQ(zarQShader_CreateShader("smoke", 0, DEFAULT_TYPE, &fog, 0), 1);
    ASSERT_EQ(zarQShader_CreateShader("smoke", 0, DEFAULT_TYPE, &gone, 0), 1);
    // Kept because destroying clears gone, and the draws below need the old handle.
    zarQShader* const stale = gone;
    const D3DXVECTOR3 pos = {1, 2, 3};
    for (int frame = 0; frame < 2; ++frame) {
        // Without this the second frame would add to the first and count 5,000 sprites.
        zarIrr::StepFrame(); // a new render pass: last frame's sprites go
        for (int i = 0; i < 2500; ++i) {
            // Every third sprite is smoke: 834 of them against 1,666 flames, so the flames alone
            // go past 1,024 quads.
            EXPECT_EQ(zarQShader_DrawSprite(i % 3 == 0 ? fog : flame, &pos, 2.0f, 0xFF804020u, static_cast<float>(i) * 10.0f, 0,
                                            1.0f),
                      1);
            // The third handle dies in the middle of the first frame, while sprites of the other
            // two are already waiting to be drawn.
            if (i == 1200 && frame == 0) {
                EXPECT_EQ(zarQShader_DestroyShader(&gone), 1);
            }
            if (i > 1200 || frame == 1) {
                // A draw with the dead handle still answers 1, yet adds nothing: the counts below
                // stay at 2,500 although 1,299 such calls are made in the first frame and 2,500 in
                // the second.
                EXPECT_EQ(zarQShader_DrawSprite(stale, &pos, 2.0f, 0xFFFFFFFFu, 0, 0, 1.0f), 1);
            }
        }
        EXPECT_EQ(zarIrr::SpriteCount(), 2500u) << "frame " << frame;
        device_->getVideoDriver()->beginScene();
        device_->getSceneManager()->drawAll();
        device_->getVideoDriver()->endScene();
        EXPECT_EQ(zarIrr::QuadsDrawn(), 2500u) << "frame " << frame;
        // The driver counts triangles, two to a quad: 2,500 quads make 5,000.
        EXPECT_EQ(device_->getVideoDriver()->getPrimitiveCountDrawn(), 5000u) << "frame " << frame;
    }
    EXPECT_EQ(zarQShader_DestroyShader(&flame), 1);
    EXPECT_EQ(zarQShader_DestroyShader(&fog), 1);
}

// ---- sound ---------------------------------------------------------------------

TEST_F(Services, WithoutADeviceStreamsAreHandlesThatBalance) {
    ASSERT_TRUE(zarIrr::OpenSound(zarIrr::SoundOutput::None));
    const int32_t sound = zarQSound_RegisterSound("flamer_loop", ZARQSOUND_CLASS);
    ASSERT_NE(sound, 0);
    EXPECT_EQ(zarQSound_RegisterSound("", ZARQSOUND_CLASS), 0);
    zarQSoundStream* stream = zarQSound_QueryStream(sound, 0);
    ASSERT_NE(stream, nullptr);
    // Only one sound is registered, so the next number belongs to none.
    EXPECT_EQ(zarQSound_QueryStream(sound + 1, 0), nullptr) << "no stream of an unknown sound";
    const D3DXVECTOR3 pos = {1, 2, 3};
    zarQSound_SetStreamPosition(stream, &pos);
    zarQSound_PlayStream(stream);
    EXPECT_EQ(zarIrr::LiveStreamCount(), 1u);
    zarQSound_ReleaseStream(stream);
    zarQSound_ReleaseStream(stream); // released twice: ignored
    EXPECT_EQ(zarIrr::LiveStreamCount(), 0u);
    // The second release must not be counted, or more streams would seem released than were
    // created.
    EXPECT_EQ(zarIrr::StreamsCreated(), zarIrr::StreamsReleased());
    zarQSound_UnregisterSound(sound);
    EXPECT_EQ(zarIrr::RegisteredSoundCount(), 0u);
}

TEST_F(Services, TheLoopbackDeviceHearsAStreamAndThenSilence) {
    ASSERT_TRUE(zarIrr::OpenSound(zarIrr::SoundOutput::Loopback)) << zarIrr::ConsoleText();
    device_->getSceneManager()->addCameraSceneNode(nullptr, {0, 0, 0}, {0, 0, 1});
    zarIrr::SetSoundFolder(ZAR_IRR_TEST_SOUNDS);
    const int32_t sound = zarQSound_RegisterSound("flamer_loop", ZARQSOUND_CLASS);
    zarQSoundStream* stream = zarQSound_QueryStream(sound, 0);
    const D3DXVECTOR3 right = {200, 0, 10}; // to the camera's right: louder on the right
    zarQSound_SetStreamPosition(stream, &right);
    zarQSound_PlayStream(stream);
    zarIrr::StepFrame();
    std::vector<float> heard;
    zarIrr::RenderSound(4800, &heard);
    double left = 0, right_sum = 0;
    // The samples are interleaved, left then right, so the loop goes in pairs and sums the squares
    // of each side.
    for (size_t i = 0; i < heard.size(); i += 2) left += heard[i] * heard[i], right_sum += heard[i + 1] * heard[i + 1];
    // These are sums of squares, so a factor of 2 is about 3 dB. The next check sets a floor,
    // since near-silence could pass on the ratio alone.
    EXPECT_GT(right_sum, 2.0 * left);
    EXPECT_GT(right_sum, 1.0);
    zarQSound_ReleaseStream(stream);
    std::vector<float> after;
    zarIrr::RenderSound(4800, &after);
    double tail = 0;
    // Only the second half of the block is measured, which leaves the released stream the first
    // half to die away.
    for (size_t i = after.size() / 2; i < after.size(); ++i) tail += after[i] * after[i];
    EXPECT_LT(tail, 1e-6);
}

// ---- kernel, variables, tracker ------------------------------------------------

TEST_F(Services, KernelVariablesAndTrackerBehaveAsTheContractSays) {
    // The result is the number of characters written: "3 flames" and its line end make 9.
    EXPECT_EQ(zarConsole_Print("%d flames\n", 3), 9);
    EXPECT_EQ(zarConsole_Print(nullptr), 0);
    EXPECT_NE(zarIrr::ConsoleText().find("3 flames\n"), std::string::npos);
    uint32_t highest = 0;
    // A thousand draws must stay within 15 bits and also come near the top, so a generator stuck
    // in a low range fails the second check.
    for (int i = 0; i < 1000; ++i) highest = std::max(highest, zarRandom_Rand());
    EXPECT_LE(highest, 32767u);
    EXPECT_GT(highest, 30000u);
    zarIrr::SetFrameStep(20, 0.02f);
    EXPECT_EQ(zarTimer_GetDeltaTicks(0), 20u);
    EXPECT_FLOAT_EQ(zarTimer_GetDeltaTime(0), 0.02f);

    const int32_t id = zarQObj_AllocVar("n_LocalOnly", 5);
    // Asking again with another value gives the same id, and the 5 from the first call stays.
    EXPECT_EQ(zarQObj_AllocVar("n_LocalOnly", 9), id);
    EXPECT_EQ(zarQObj_GetVar(id), 5);
    EXPECT_EQ(zarQObj_GetVar(0), 0);

    // The tracker uses the address only as a key, so a local variable can stand for a block.
    int block = 0;
    zarMemLeak_Alloc(&block, "flamer.cpp", 12);
    EXPECT_EQ(zarIrr::TrackerOutstanding(), 1u);
    // A block still out is reported by the file and line given when it was recorded.
    EXPECT_NE(zarIrr::LeakReport().find("flamer.cpp:12"), std::string::npos);
    zarMemLeak_Free(&block);
    EXPECT_EQ(zarIrr::TrackerOutstanding(), 0u);
}

} // namespace
