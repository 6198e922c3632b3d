// Lights, sounds and streams, sprite shaders with the draw list, and the
// allocation tracker of the reference engine.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "float_bits.h"

namespace {

using MediaTest = EngineTest;

// ---- lights ----------------------------------------------------------------

TEST_F(MediaTest, OneReferenceKeepsOneLightAcrossFrames) {
    zarQEntityRef* light = nullptr;
    D3DXVECTOR3 anchor = {0, 0, 0};
    // The same slot is passed in every frame. The first call finds it null and stores a new light
    // there; the other four find that light and move it, so the returned entity and the slot must
    // agree each time.
    for (int frame = 0; frame < 5; ++frame) {
        const D3DXVECTOR3 pos = {float(frame), 2.0f, 3.0f};
        zarQEntityRef* result = zarQEffect_OmniLight2(&pos, 40.0f + float(frame), 0xFFFF8000u, ZARQ_LIGHT_MODE,
                                                      &anchor, &light);
        EXPECT_EQ(result, light);
    }
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->type, ZARQTYPE_LIGHT);
    EXPECT_EQ(zarHost::LiveLightCount(), 1u);
    const std::vector<zarHost::LightInfo> lights = zarHost::Lights();
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].entity, light);
    // The values are those of the last frame, 4: x is 4 and the radius is 40 + 4 = 44. The update
    // count includes the call that made the light, hence 5.
    EXPECT_EQ(lights[0].pos.x, 4.0f);
    EXPECT_EQ(lights[0].radius, 44.0f);
    EXPECT_EQ(lights[0].updates, 5u);
    EXPECT_EQ(zarHost::LightCalls().size(), 5u);

    // The light lives as long as its entity, so destroying the entity is what takes it out of both
    // counts.
    zarQWorld_DestroyEntity(light);
    EXPECT_EQ(zarHost::LiveLightCount(), 0u);
    EXPECT_EQ(zarHost::LiveEntityCount(), 0u);
}

TEST_F(MediaTest, StaleOrForeignReferenceGetsAFreshLight) {
    const D3DXVECTOR3 pos = {1, 1, 1};
    D3DXVECTOR3 anchor{};
    zarQEntityRef* light = nullptr;
    zarQEffect_OmniLight2(&pos, 10.0f, 0xFFFFFFFFu, ZARQ_LIGHT_MODE, &anchor, &light);
    zarQEntityRef* first = light;
    // The slot still holds the old address after this, since only the entity is destroyed. The
    // next call has to notice that and store a living light in the slot. Comparing the new address
    // with the old one would prove little, because a new entity could be given a freed address.
    zarQWorld_DestroyEntity(first);
    zarQEffect_OmniLight2(&pos, 10.0f, 0xFFFFFFFFu, ZARQ_LIGHT_MODE, &anchor, &light); // stale
    EXPECT_TRUE(zarHost::IsAlive(light));

    // A reference naming an entity that is no light is not moved as one.
    zarQEntityRef* target = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {50, 0, 0}, {1, 1, 1});
    zarQEntityRef* not_a_light = target;
    zarQEffect_OmniLight2(&pos, 10.0f, 0xFFFFFFFFu, ZARQ_LIGHT_MODE, &anchor, &not_a_light);
    EXPECT_NE(not_a_light, target);
    EXPECT_EQ(target->pos.x, 50.0f);
    // The two lights are the one that replaced the stale reference and the one now held by
    // not_a_light; the burnable entity itself kept its place.
    EXPECT_EQ(zarHost::LiveLightCount(), 2u);

    // Without a reference to hold it, no light is made at all.
    EXPECT_EQ(zarQEffect_OmniLight2(&pos, 10.0f, 0xFFFFFFFFu, ZARQ_LIGHT_MODE, &anchor, nullptr), nullptr);
    EXPECT_EQ(zarHost::LiveLightCount(), 2u);
}

// ---- sounds and streams --------------------------------------------------------

TEST_F(MediaTest, StreamLifecycle) {
    const int32_t sound = zarQSound_RegisterSound("flamer_loop", ZARQSOUND_CLASS);
    ASSERT_GT(sound, 0);
    // Registering a name again does not share the first id. Each call makes a registration of its
    // own, and each has to be unregistered on its own.
    EXPECT_NE(zarQSound_RegisterSound("flamer_loop", ZARQSOUND_CLASS), sound);
    EXPECT_EQ(zarHost::RegisteredSoundCount(), 2u);

    zarQSoundStream* stream = zarQSound_QueryStream(sound, 0);
    ASSERT_NE(stream, nullptr);
    // A stream is silent when it is handed out and plays only after PlayStream, which leaves room
    // to set its position first.
    EXPECT_FALSE(zarHost::StreamPlaying(stream));
    const D3DXVECTOR3 pos = {1, 2, 3};
    zarQSound_SetStreamPosition(stream, &pos);
    zarQSound_PlayStream(stream);
    EXPECT_TRUE(zarHost::StreamPlaying(stream));
    EXPECT_EQ(zarHost::StreamPosition(stream).z, 3.0f);
    EXPECT_EQ(zarHost::LiveStreamCount(), 1u);

    zarQSound_ReleaseStream(stream);
    EXPECT_EQ(zarHost::LiveStreamCount(), 0u);
    // The handle may still be asked about after its release; it then reports that it is not
    // playing.
    EXPECT_FALSE(zarHost::StreamPlaying(stream));
    // A released handle is ignored from now on.
    zarQSound_PlayStream(stream);
    zarQSound_SetStreamPosition(stream, &pos);
    zarQSound_ReleaseStream(stream);
    EXPECT_EQ(zarHost::LiveStreamCount(), 0u);

    const auto& events = zarHost::SoundEvents();
    // The six events are two registrations (0 and 1), the query (2), the position (3), the play
    // (4) and the release (5). The lower bound leaves open whether calls on the released handle
    // are recorded as well.
    ASSERT_GE(events.size(), 6u);
    EXPECT_EQ(events[0].kind, zarHost::SoundEvent::Register);
    EXPECT_EQ(events[0].name, "flamer_loop");
    EXPECT_EQ(events[0].arg, ZARQSOUND_CLASS);
    EXPECT_EQ(events[2].kind, zarHost::SoundEvent::QueryStream);
    EXPECT_EQ(events[2].stream, stream);
    EXPECT_EQ(events[3].kind, zarHost::SoundEvent::SetPosition);
    EXPECT_EQ(events[3].pos.y, 2.0f);
    EXPECT_EQ(events[5].kind, zarHost::SoundEvent::ReleaseStream);

    // Only the id passed is dropped. The second registration of the same name stays, so the count
    // goes from 2 to 1.
    zarQSound_UnregisterSound(sound);
    EXPECT_EQ(zarHost::RegisteredSoundCount(), 1u);
    EXPECT_EQ(zarQSound_QueryStream(sound, 0), nullptr); // unknown now
}

TEST_F(MediaTest, UnavailableSoundsAndStreams) {
    // Id 0 stands for no sound: an empty name, a null name and a host without sounds all give it,
    // so a caller needs a single check.
    EXPECT_EQ(zarQSound_RegisterSound("", ZARQSOUND_CLASS), 0);
    EXPECT_EQ(zarQSound_RegisterSound(nullptr, ZARQSOUND_CLASS), 0);
    zarHost::SetSoundsAvailable(false);
    EXPECT_EQ(zarQSound_RegisterSound("flamer_loop", ZARQSOUND_CLASS), 0);
    zarHost::SetSoundsAvailable(true);
    const int32_t sound = zarQSound_RegisterSound("flamer_loop", ZARQSOUND_CLASS);
    // Sounds and streams are switched separately, so a valid sound id can still give a null
    // stream. A caller has to check both results.
    zarHost::SetStreamsAvailable(false);
    EXPECT_EQ(zarQSound_QueryStream(sound, 0), nullptr);
    EXPECT_EQ(zarHost::LiveStreamCount(), 0u);
}

// ---- shaders and the draw list ---------------------------------------------------

TEST_F(MediaTest, KnownNameFillsTheSlotUnknownLeavesItNull) {
    zarHost::RegisterShader("flame1", 0xFFFFC080u);
    zarQShader* known = nullptr;
    zarQShader* unknown = nullptr;
    zarQShader_CreateShader("flame1", 0, DEFAULT_TYPE, &known, 0);
    // A name that was not registered first leaves the slot as it was, here null, but the attempt
    // is still recorded as a Create event with a null handle.
    zarQShader_CreateShader("flame9", 0, DEFAULT_TYPE, &unknown, 0);
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(zarHost::ShaderName(known), "flame1");
    EXPECT_EQ(zarHost::ShaderTint(known), 0xFFFFC080u);
    EXPECT_EQ(zarHost::LiveShaderCount(), 1u);

    const auto& events = zarHost::ShaderEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, zarHost::ShaderEvent::Create);
    // The event keeps the address of the caller's slot as well as the handle, so a test can tell
    // which variable a shader was stored in.
    EXPECT_EQ(events[0].slot, &known);
    EXPECT_EQ(events[0].handle, known);
    EXPECT_EQ(events[0].type, DEFAULT_TYPE);
    EXPECT_EQ(events[1].name, "flame9");
    EXPECT_EQ(events[1].handle, nullptr);
}

TEST_F(MediaTest, DestroyNullsTheSlotAndAcceptsANullSlot) {
    zarHost::RegisterShader("smoke");
    zarQShader* shader = nullptr;
    zarQShader_CreateShader("smoke", 0, DEFAULT_TYPE, &shader, 0);
    // The handle is copied because DestroyShader sets the slot to null, and both the event check
    // and the stale case below need the old value.
    zarQShader* const handle = shader;
    zarQShader_DestroyShader(&shader);
    EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(zarHost::LiveShaderCount(), 0u);
    ASSERT_EQ(zarHost::ShaderEvents().size(), 2u);
    EXPECT_EQ(zarHost::ShaderEvents()[1].kind, zarHost::ShaderEvent::Destroy);
    EXPECT_EQ(zarHost::ShaderEvents()[1].name, "smoke");
    EXPECT_EQ(zarHost::ShaderEvents()[1].handle, handle);

    // A slot holding null stays null and reports nothing.
    zarQShader_DestroyShader(&shader);
    zarQShader_DestroyShader(nullptr);
    EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(zarHost::ShaderEvents().size(), 2u);

    // A stale handle in a slot is not released twice.
    zarQShader* stale = handle;
    zarQShader_DestroyShader(&stale);
    // The slot is set to null although nothing was released, so the caller is left with no
    // dangling handle; the event count stays at 2.
    EXPECT_EQ(stale, nullptr);
    EXPECT_EQ(zarHost::ShaderEvents().size(), 2u);
}

TEST_F(MediaTest, SpritesCarryTheTimeInForce) {
    zarHost::RegisterShader("flame1");
    zarQShader* shader = nullptr;
    zarQShader_CreateShader("flame1", 0, DEFAULT_TYPE, &shader, 0);
    const D3DXVECTOR3 pos = {1, 2, 3};
    // The time stays in force until the next SetTime, and a sprite takes it at the moment it is
    // drawn. The later -1 therefore does not alter the sprites already in the list.
    zarQShader_SetTime(0.3f);
    zarQShader_DrawSprite(shader, &pos, 7.0f, 0x80FF0000u, 45.0f, 0, 1.0f);
    // A null shader is accepted: the sprite enters the list with an empty shader name.
    zarQShader_DrawSprite(nullptr, &pos, 2.0f, 0xFF000000u, 0.0f, 0, 1.0f);
    zarQShader_SetTime(-1.0f);

    const auto& draws = zarHost::DrawList();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].shader_name, "flame1");
    EXPECT_EQ(draws[0].time, 0.3f);
    EXPECT_EQ(draws[0].size, 7.0f);
    EXPECT_EQ(draws[0].color, 0x80FF0000u);
    EXPECT_EQ(draws[0].rotation, 45.0f);
    EXPECT_EQ(draws[0].arg7, 1.0f);
    EXPECT_EQ(draws[1].shader_name, "");
    EXPECT_EQ(zarHost::ShaderTimes(), (std::vector<float>{0.3f, -1.0f}));
    zarHost::ClearDrawList();
    EXPECT_TRUE(zarHost::DrawList().empty());
}

using zarTest::FromBits;
using zarTest::ToBits;

// Every argument of every sprite comes back bit for bit as drawn (negative
// zero and a NaN's payload included), with the call log on and off, while the
// list grows past its first room, when it is read part way, and once more in
// the room a cleared list leaves.
TEST_F(MediaTest, SpritesComeBackAsDrawnWhileTheListGrows) {
    constexpr uint32_t kSprites = 5000;
    // A quiet NaN with 0x1234 in its low bits. A NaN compares unequal even to itself, and -0.0f
    // compares equal to 0.0f, so these values are checked through their bits.
    const float nan = FromBits(0x7FC01234u);
    // The position is computed from the index alone, so the reading loop can rebuild what was
    // drawn. Sprite 1 has y = -0.5, sprite 3 has y = -0.0, and sprite 11 has the NaN as z.
    const auto position = [&](uint32_t i) {
        return D3DXVECTOR3{static_cast<float>(i), i % 3 == 0 ? -0.0f : -0.5f * static_cast<float>(i),
                           i % 11 == 0 ? nan : 1e30f};
    };
    // The time is set only at every seventh sprite, so the others carry the last one set. Sprite 9
    // was drawn under the time of sprite 7: 0.25 * (9 - 2) = 1.75.
    const auto time_of = [](uint32_t i) { return 0.25f * static_cast<float>(i - i % 7); };
    for (const bool call_log : {true, false}) {
        SCOPED_TRACE(call_log ? "call log on" : "call log off");
        zarHost::Reset(1);
        zarHost::SetCallLog(call_log);
        zarHost::RegisterShader("flame1");
        zarQShader* shader = nullptr;
        ASSERT_EQ(zarQShader_CreateShader("flame1", 0, DEFAULT_TYPE, &shader, 0), 1);
        // This address is made from a number and not by CreateShader. The engine has to accept the
        // sprite and keep the pointer, with an empty name, without reading through it.
        zarQShader* const foreign = reinterpret_cast<zarQShader*>(static_cast<uintptr_t>(0x5A5A5A50u));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "a new list" : "a cleared list");
            for (uint32_t i = 0; i < kSprites; ++i) {
                if (i % 7 == 0) zarQShader_SetTime(time_of(i));
                const D3DXVECTOR3 pos = position(i);
                // The colour product is unsigned and wraps past 32 bits, and the sixth argument
                // keeps only the low byte, so sprite 300 passes 44. The check below repeats the
                // same arithmetic.
                ASSERT_EQ(zarQShader_DrawSprite(i % 2 == 0 ? shader : foreign, &pos, static_cast<float>(i) + 0.5f,
                                                0x01020304u * i, -static_cast<float>(i), static_cast<uint8_t>(i),
                                                3.0f * static_cast<float>(i)),
                          1);
                // A null position is refused with 0 and adds nothing. If it did add an entry, the
                // list would hold twice the expected number and every index would be off.
                ASSERT_EQ(zarQShader_DrawSprite(shader, nullptr, 1.0f, 0, 0, 0, 1.0f), 0);
                // Reading the list in the middle of a round must not disturb what is added later.
                // Indices start at 0, so 1501 sprites are in it after number 1500.
                if (i == 1500) {
                    ASSERT_EQ(zarHost::DrawList().size(), 1501u);
                }
            }
            const auto& draws = zarHost::DrawList();
            ASSERT_EQ(draws.size(), kSprites);
            for (uint32_t i = 0; i < kSprites; ++i) {
                const zarHost::SpriteDraw& d = draws[i];
                const D3DXVECTOR3 pos = position(i);
                ASSERT_EQ(d.shader, i % 2 == 0 ? shader : foreign) << i;
                ASSERT_EQ(d.shader_name, i % 2 == 0 ? "flame1" : "") << i;
                ASSERT_EQ(ToBits(d.pos.x), ToBits(pos.x)) << i;
                ASSERT_EQ(ToBits(d.pos.y), ToBits(pos.y)) << i;
                ASSERT_EQ(ToBits(d.pos.z), ToBits(pos.z)) << i;
                ASSERT_EQ(d.size, static_cast<float>(i) + 0.5f) << i;
                ASSERT_EQ(d.color, 0x01020304u * i) << i;
                // For sprite 0 the rotation is -0.0f, which an ordinary comparison would accept as
                // 0.0f.
                ASSERT_EQ(ToBits(d.rotation), ToBits(-static_cast<float>(i))) << i;
                ASSERT_EQ(d.arg6, static_cast<uint8_t>(i)) << i;
                ASSERT_EQ(d.arg7, 3.0f * static_cast<float>(i)) << i;
                ASSERT_EQ(d.time, time_of(i)) << i;
            }
            zarHost::ClearDrawList();
        }
        zarQShader_DestroyShader(&shader);
    }
}

// A sprite keeps the name its shader had when it was drawn, though the shader
// is destroyed and another made at the same address before the list is read
// (or after part of it was read).
TEST_F(MediaTest, SpritesKeepTheirShaderNameAfterTheShaderIsGone) {
    // Both orders matter because the name could be looked up either when the sprite is drawn or
    // when the list is read; only a name fixed at drawing time passes both.
    for (const bool read_between : {false, true}) {
        SCOPED_TRACE(read_between ? "list read before the destroy" : "list read only at the end");
        zarHost::Reset(1);
        zarHost::RegisterShader("flame1");
        zarHost::RegisterShader("smoke");
        zarQShader* first = nullptr;
        ASSERT_EQ(zarQShader_CreateShader("flame1", 0, DEFAULT_TYPE, &first, 0), 1);
        // The address is kept apart because DestroyShader sets first to null. It is only compared
        // later, never used as a shader.
        const zarQShader* const first_address = first;
        const D3DXVECTOR3 pos = {1, 2, 3};
        zarQShader_DrawSprite(first, &pos, 1.0f, 0xFFFFFFFFu, 0.0f, 0, 1.0f);
        if (read_between) {
            ASSERT_EQ(zarHost::DrawList().size(), 1u);
        }
        zarQShader_DestroyShader(&first);

        // Made until one takes the freed address (the allocator may not give it).
        std::vector<zarQShader*> made;
        zarQShader* second = nullptr;
        // The shaders made so far stay alive in the vector, so each round gets a different address
        // and the freed one may still come up. The limit of 64 ends the search if it does not.
        for (int i = 0; i < 64 && second == nullptr; ++i) {
            zarQShader* s = nullptr;
            ASSERT_EQ(zarQShader_CreateShader("smoke", 0, DEFAULT_TYPE, &s, 0), 1);
            made.push_back(s);
            if (s == first_address) second = s;
        }
        // If no shader took the old address, the last one made stands in. The names are still
        // checked, and only the check of the shared address is skipped.
        zarQShader* const drawn_with = second != nullptr ? second : made.back();
        zarQShader_DrawSprite(drawn_with, &pos, 2.0f, 0xFFFFFFFFu, 0.0f, 0, 1.0f);
        // A copy goes to DestroyShader, so drawn_with keeps the old address for the stale draw
        // that follows.
        zarQShader* gone = drawn_with;
        zarQShader_DestroyShader(&gone);
        zarQShader_DrawSprite(drawn_with, &pos, 3.0f, 0xFFFFFFFFu, 0.0f, 0, 1.0f); // stale by now

        const auto& draws = zarHost::DrawList();
        ASSERT_EQ(draws.size(), 3u);
        EXPECT_EQ(draws[0].shader_name, "flame1");
        EXPECT_EQ(draws[1].shader_name, "smoke");
        EXPECT_EQ(draws[2].shader_name, "");
        if (second != nullptr) {
            EXPECT_EQ(draws[0].shader, draws[1].shader);
        }
        // One of these handles was already destroyed above; a stale handle is not released twice,
        // so the loop need not leave it out.
        for (zarQShader* s : made) zarQShader_DestroyShader(&s);
        // Still the names as drawn once every shader is gone.
        EXPECT_EQ(zarHost::DrawList()[0].shader_name, "flame1");
        EXPECT_EQ(zarHost::DrawList()[1].shader_name, "smoke");
    }
}

TEST_F(MediaTest, FrameClearsTheDrawListBeforeRendering) {
    // A static member of a local struct can serve as the entity's procedure. It draws one sprite
    // for each render message and ignores all other messages.
    struct Drawer {
        static int32_t Proc(zarQEntityRef* entity, void*, uint32_t message, intptr_t, uint32_t) {
            if (message == ZARQMSG_RENDER) zarQShader_DrawSprite(nullptr, &entity->pos, 1.0f, 0xFFFFFFFFu, 0, 0, 1);
            return 0;
        }
    };
    zarQEntityRef* e = zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, 4, 0);
    e->proc = Drawer::Proc;
    const D3DXVECTOR3 pos = {0, 0, 0};
    zarQShader_DrawSprite(nullptr, &pos, 1.0f, 0, 0, 0, 1); // left over from before the frame
    zarHost::RunFrame();
    zarHost::RunFrame();
    // Each frame starts from an empty list, so only the sprite of the second frame is left.
    // Without the clearing there would be three: the leftover and one from each frame.
    EXPECT_EQ(zarHost::DrawList().size(), 1u);
}

// ---- allocation tracker ----------------------------------------------------------

TEST_F(MediaTest, TrackerKeepsEventsAndOutstandingBlocks) {
    // The tracker needs addresses only to tell blocks apart, so two local variables serve as
    // blocks and nothing is really allocated.
    int a = 0, b = 0;
    zarMemLeak_Alloc(&a, "CODE/x.cpp", 10);
    zarMemLeak_Alloc(&b, "CODE/y.cpp", 20);
    zarMemLeak_AllocFailed(64, "CODE/z.cpp", 30);
    zarMemLeak_Free(&a);
    zarMemLeak_Free(&a); // already gone: the balance is not disturbed
    EXPECT_EQ(zarHost::TrackerOutstanding(), 1u);

    const auto& events = zarHost::TrackerEvents();
    // All five calls are recorded, the repeated free too, although that one leaves the balance
    // alone. The failed allocation adds an event but no outstanding block, so only b remains.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, zarHost::TrackerEvent::Alloc);
    EXPECT_EQ(events[0].block, &a);
    EXPECT_EQ(events[0].file, "CODE/x.cpp");
    EXPECT_EQ(events[0].line, 10);
    EXPECT_EQ(events[2].kind, zarHost::TrackerEvent::AllocFailed);
    EXPECT_EQ(events[2].bytes, 64u);
    EXPECT_EQ(events[3].kind, zarHost::TrackerEvent::Free);

    const std::string report = zarHost::LeakReport();
    // The report lists outstanding blocks as file:line. The block from x.cpp was freed, so its
    // name must be gone.
    EXPECT_NE(report.find("CODE/y.cpp:20"), std::string::npos);
    EXPECT_EQ(report.find("CODE/x.cpp"), std::string::npos);
    zarMemLeak_Free(&b);
    EXPECT_EQ(zarHost::LeakReport(), "");
}

TEST_F(MediaTest, TrackerCopiesTheFileText) {
    char file[] = "CODE/temp.cpp";
    int block = 0;
    zarMemLeak_Alloc(&block, file, 5);
    // Changing the caller's buffer after the call shows whether the tracker kept the text or just
    // the pointer.
    file[0] = 'X';
    EXPECT_EQ(zarHost::TrackerEvents()[0].file, "CODE/temp.cpp");
    EXPECT_NE(zarHost::LeakReport().find("CODE/temp.cpp:5"), std::string::npos);
}

TEST_F(MediaTest, TrackerBalanceSurvivesRecordingOff) {
    int block = 0;
    // Recording governs the event list only. The balance goes on being counted, so a block
    // allocated while it is off can be freed later without upsetting the total.
    zarHost::SetRecording(false);
    zarMemLeak_Alloc(&block, "CODE/x.cpp", 1);
    EXPECT_TRUE(zarHost::TrackerEvents().empty());
    EXPECT_EQ(zarHost::TrackerOutstanding(), 1u);
    zarMemLeak_Free(&block);
    EXPECT_EQ(zarHost::TrackerOutstanding(), 0u);
}

} // namespace
