// The flame stream entity: Fire's search and creation, the message
// procedure, destruction and the bounding box.
#include <cstring>
#include <string>
#include <vector>

#include "flamer_fixture.h"

namespace {

// Counts over the whole event log since the test began, so a test that loads or fires more than
// once takes an earlier total and compares against that.
size_t SoundEventsOf(zarHost::SoundEvent::Kind kind) {
    size_t n = 0;
    for (const auto& e : zarHost::SoundEvents()) n += (e.kind == kind);
    return n;
}

// Needs both the urgent mark and the exact text, and returns a running total:
// EmptyPoolStopsTheShotButKeepsTheStream expects 1 after its first failed shot and 2 after the
// next.
size_t UrgentLines(const char* text) {
    size_t n = 0;
    for (const auto& line : zarHost::ConsoleLines()) n += (line.urgent && line.text == text);
    return n;
}

// Compares for exact equality, with no tolerance. The tests therefore use coordinates a float
// holds exactly, such as 5 + 6 = 11.
void ExpectVector(const D3DXVECTOR3& got, const D3DXVECTOR3& want) {
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
}

// Copies the pointers in link order, head first, so an index into the result is a chain position.
// The copy outlasts the links: DestroyParticlesEmptiesTheChain uses it to look at the elements
// after the chain is gone.
std::vector<flamer_particle*> Chain(const flamer_client* client) {
    std::vector<flamer_particle*> out;
    for (flamer_particle* p = client->head; p != nullptr; p = p->stream_next) out.push_back(p);
    return out;
}

} // namespace

// Drives Fire and FlamerEntityProc through the host stub and judges them by the entity, its
// flamer_client and the stub's logs. The helpers fix the order of setup: names first, then Load,
// then the shot.
class FlamerStreamTest : public FlamerTest {
protected:
    // Loads the class with a flame sound, count particles per shot.
    void LoadWithSound(int32_t count) {
        // The name has to be in place before Load, because the sound handle checked below is
        // resolved there.
        SetText(flamer->flame_sound, sizeof flamer->flame_sound, "flame_loop");
        Load();
        ASSERT_NE(flamer->sound_handle, 0);
        flamer->count = count;
    }
    // Fires with a muzzle matrix whose translation is pos and hands back Fire's result unchanged.
    // That is null when the shot is refused, so callers check it before they read the stream.
    zarQEntityRef* FireAt(uint32_t owner, D3DXVECTOR3 pos = {0, 0, 0}, float scale = 1.0f) {
        float m[16];
        Muzzle(m, pos);
        return flamer->Fire(m, owner, scale);
    }
};

// Follows one shot from end to end. With count 3 and master_rate 10 only index 0 is a multiple of
// the rate, so the chain must read master, follower, follower.
TEST_F(FlamerStreamTest, FirstShotCreatesTheStreamEntity) {
    LoadWithSound(3);
    flamer->master_rate = 10;
    flamer->spread = 0.0f;
    // Equal bounds leave no room for chance in the starting distance. With the spread at 0 the
    // master starts exactly 5 units ahead of the muzzle.
    flamer->start_range_min = flamer->start_range = 5.0f;
    const D3DXVECTOR3 muzzle = {4.0f, 5.0f, 6.0f};

    // Remembering the log's length here keeps the calls made while loading out of the sequence
    // compared below.
    const size_t first_call = zarHost::CallLog().size();
    zarQEntityRef* const stream = FireAt(7, muzzle, 0.5f);
    ASSERT_NE(stream, nullptr);
    // Search, create, start the sound at the muzzle, announce, emit, refit.
    std::vector<std::string> calls;
    for (size_t i = first_call; i < zarHost::CallLog().size(); ++i) {
        const std::string& name = zarHost::CallLog()[i];
        // Data lookups are dropped from the sequence, so the test pins the order of the calls that
        // have an effect and not how often the entity's data is fetched.
        if (name == "zarQWorld_GetEntityData") continue;
        // A run of random draws counts as one entry. The test thus fixes where emission happens
        // but not how many values a particle draws.
        if (name == "zarRandom_Rand" && !calls.empty() && calls.back() == name) continue;
        calls.push_back(name);
    }
    // The variable read is n_LocalOnly, which must come before the announcement it can suppress.
    // Random draws come after the announcement, and the second SetStreamPosition belongs to the
    // box refit that ends the shot.
    const std::vector<std::string> order = {
        "zarQWorld_EnumerateEntities",     "zarQWorld_CreateEntity", "zarQSound_QueryStream",
        "zarQSound_SetStreamPosition",     "zarQSound_PlayStream",   "zarQObj_GetVar",
        "zarQWorld_CreateFireWeaponEvent", "zarRandom_Rand",         "zarQSound_SetStreamPosition",
    };
    EXPECT_EQ(calls, order);
    EXPECT_EQ(stream->type, ZARQTYPE_WEAPON_CLIENT);
    EXPECT_EQ(stream->flags, ZARQFLAG_STREAM);
    EXPECT_EQ(stream->proc, &FlamerEntityProc);

    const flamer_client* const client = Client(stream);
    EXPECT_EQ(client->owner, 7u);
    EXPECT_EQ(client->flamer, flamer);
    EXPECT_EQ(client->num_particles, 3);
    // Ids were handed out as 0, 1 and 2, so the next shot into this stream goes on at 3.
    EXPECT_EQ(client->next_id, 3);
    EXPECT_EQ(client->timer, 0);
    ASSERT_NE(client->sound_stream, nullptr);
    EXPECT_TRUE(zarHost::StreamPlaying(client->sound_stream));

    const std::vector<flamer_particle*> chain = Chain(client);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(client->tail, chain.back());
    const uint8_t states[] = {PARTICLE_MASTER, PARTICLE_FOLLOWER, PARTICLE_FOLLOWER};
    for (size_t i = 0; i < chain.size(); ++i) {
        EXPECT_EQ(chain[i]->state, states[i]) << i;
        EXPECT_EQ(chain[i]->damage_scale, 0.5f) << i;
    }

    // The sound starts at the muzzle, then follows the fitted box.
    std::vector<D3DXVECTOR3> positions;
    for (const auto& e : zarHost::SoundEvents())
        if (e.kind == zarHost::SoundEvent::SetPosition) positions.push_back(e.pos);
    // Exactly two moves: one before the sound starts to play and one from the refit. The second
    // must equal the entity's final position.
    ASSERT_EQ(positions.size(), 2u);
    ExpectVector(positions[0], muzzle);
    ExpectVector(positions[1], stream->pos);

    // The one master at 5 along +z bounds the box.
    ExpectVector(stream->pos, {4.0f, 5.0f, 11.0f});
    // A single master gives a box from position - size to position + size, so half its width is
    // size on each axis.
    ExpectVector(stream->extent, {flamer->size, flamer->size, flamer->size});

    ASSERT_EQ(zarHost::FireWeaponEvents().size(), 1u);
    const zarHost::FireWeaponEvent& shot = zarHost::FireWeaponEvents()[0];
    EXPECT_EQ(shot.class_id, flamer->GetClassID());
    EXPECT_EQ(shot.owner, 7u);
    EXPECT_EQ(shot.scale, 0.5f);
    // Elements 12 to 14 of the matrix hold the translation, so 12 is the muzzle's x and 14 its z.
    EXPECT_EQ(shot.matrix[12], 4.0f);
    EXPECT_EQ(shot.matrix[14], 6.0f);
}

// The second shot comes from 50 units away and must still join the first stream, since the
// muzzle's place has no part in the search. Two shots of 4 give 8 particles and two announcements,
// but one entity and one sound.
TEST_F(FlamerStreamTest, OneOwnerFeedsOneStream) {
    LoadWithSound(4);
    zarQEntityRef* const first = FireAt(3);
    zarQEntityRef* const second = FireAt(3, {50.0f, 0.0f, 0.0f});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(zarHost::Entities(ZARQTYPE_WEAPON_CLIENT).size(), 1u);
    EXPECT_EQ(Calls("zarQWorld_CreateEntity"), 1u);
    EXPECT_EQ(Client(first)->num_particles, 8);
    EXPECT_EQ(Client(first)->next_id, 8);
    EXPECT_EQ(SoundEventsOf(zarHost::SoundEvent::QueryStream), 1u);
    EXPECT_EQ(SoundEventsOf(zarHost::SoundEvent::Play), 1u);
    EXPECT_EQ(zarHost::FireWeaponEvents().size(), 2u);
}

// Alternates between two owners so that a search stopping at the first stream it meets would fail.
// Three shots of 2 give owner 1 six particles, two shots give owner 2 four, and the shared pool
// holds 10.
TEST_F(FlamerStreamTest, EachOwnerFindsItsOwnStream) {
    Load();
    flamer->count = 2;
    zarQEntityRef* const a = FireAt(1);
    zarQEntityRef* const b = FireAt(2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(FireAt(1), a);
    EXPECT_EQ(FireAt(2), b);
    EXPECT_EQ(FireAt(1), a);
    EXPECT_EQ(Client(a)->num_particles, 6);
    EXPECT_EQ(Client(b)->num_particles, 4);
    EXPECT_EQ(flamer->particle_pool->used_count, 10u);
    EXPECT_EQ(zarHost::Entities(ZARQTYPE_WEAPON_CLIENT).size(), 2u);
}

TEST_F(FlamerStreamTest, NothingIsFiredWithoutOwnerShaderOrReference) {
    // Not yet loaded: no shader and no pool.
    EXPECT_EQ(FireAt(1), nullptr);
    // Loaded, but no flame shader name resolves.
    Load("no_such_shader");
    // Makes sure the refusal below comes from the missing shader: the class is loaded at this
    // point, but none of its shader names resolved.
    ASSERT_EQ(flamer->shader_count, 0);
    EXPECT_EQ(FireAt(1), nullptr);
    while (flamer->GetRefCount() > 0) flamer->Release();
    // Owner 0 is nobody.
    Load();
    EXPECT_EQ(FireAt(0), nullptr);

    // These totals span the whole test, so they show that the three refusals came before an entity
    // was made, a shot announced or a random value drawn.
    EXPECT_EQ(Calls("zarQWorld_CreateEntity"), 0u);
    EXPECT_TRUE(zarHost::FireWeaponEvents().empty());
    EXPECT_EQ(zarHost::RandomDraws(), 0u);
}

TEST_F(FlamerStreamTest, EmptyPoolStopsTheShotButKeepsTheStream) {
    // Set before Load, because the pool is built there with this many elements.
    flamer->max_particles = 5;
    Load();
    flamer->count = 3;
    flamer->master_rate = 1; // every particle would move the box
    zarQEntityRef* const stream = FireAt(1);
    ASSERT_NE(stream, nullptr);
    // Copies by value, since the entity's own fields are what the failed shot might change.
    const D3DXVECTOR3 pos = stream->pos, extent = stream->extent;

    // Three of five elements are taken, so this shot gets two and fails on its third. The two stay
    // linked, which makes 5, but the failure skips the refit: the box stays put although new
    // masters were added near x = 100.
    EXPECT_EQ(FireAt(1, {100.0f, 0.0f, 0.0f}), stream);
    EXPECT_EQ(UrgentLines("failed to allocate particle"), 1u);
    EXPECT_EQ(Client(stream)->num_particles, 5);
    EXPECT_EQ(Chain(Client(stream)).size(), 5u);
    ExpectVector(stream->pos, pos);
    ExpectVector(stream->extent, extent);

    // A new owner's stream exists even when its first particle fails.
    zarQEntityRef* const empty = FireAt(2, {100.0f, 0.0f, 0.0f});
    // Fire still returns the new entity when no particle could be had. Its box remains as creation
    // left it, centred on the origin with a half extent of 10.
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(empty, stream);
    EXPECT_EQ(Client(empty)->num_particles, 0);
    EXPECT_EQ(Client(empty)->head, nullptr);
    ExpectVector(empty->pos, {0.0f, 0.0f, 0.0f});
    ExpectVector(empty->extent, {10.0f, 10.0f, 10.0f});
    EXPECT_EQ(UrgentLines("failed to allocate particle"), 2u);
}

// Local-only play silences the announcement and nothing else: two shots of 2 still give 4
// particles. Clearing the variable takes effect at the very next shot, so it is read per shot and
// not remembered by the stream.
TEST_F(FlamerStreamTest, LocalOnlyShotsAnnounceNothing) {
    Load();
    flamer->count = 2;
    zarHost::SetVar("n_LocalOnly", 1);
    zarQEntityRef* const stream = FireAt(1);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(FireAt(1), stream);
    EXPECT_TRUE(zarHost::FireWeaponEvents().empty());
    EXPECT_EQ(Client(stream)->num_particles, 4);

    zarHost::SetVar("n_LocalOnly", 0);
    EXPECT_EQ(FireAt(1), stream);
    EXPECT_EQ(zarHost::FireWeaponEvents().size(), 1u);
}

TEST_F(FlamerStreamTest, SlowdownSettingPicksTheFlags) {
    struct Case {
        int32_t slowdown_enabled;
        uint32_t flags;
    };
    const Case cases[] = {{1, ZARQFLAG_STREAM}, {0, ZARQFLAG_STREAM | ZARQFLAG_NO_SLOWDOWN}};
    Load();
    uint32_t owner = 1;
    for (const Case& c : cases) {
        flamer->slowdown_enabled = c.slowdown_enabled;
        // A new owner for each case forces a new stream. The same owner would get the first case's
        // entity back, with the flags it was created with.
        zarQEntityRef* const stream = FireAt(owner++);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->flags, c.flags) << c.slowdown_enabled;
    }
}

// A shot of no particles still counts as a shot: the entity is created and the event sent. The box
// keeps its creation values, not the muzzle's (3, 3, 3), because there is no particle to fit.
TEST_F(FlamerStreamTest, CountZeroStillCreatesAndAnnounces) {
    Load();
    flamer->count = 0;
    zarQEntityRef* const stream = FireAt(1, {3.0f, 3.0f, 3.0f});
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(Client(stream)->num_particles, 0);
    EXPECT_EQ(Client(stream)->head, nullptr);
    EXPECT_EQ(zarHost::FireWeaponEvents().size(), 1u);
    ExpectVector(stream->pos, {0.0f, 0.0f, 0.0f});
    ExpectVector(stream->extent, {10.0f, 10.0f, 10.0f});

    // Nothing emitted is no failure: the box of a stream with particles is
    // refitted all the same.
    flamer->count = 1;
    ASSERT_EQ(FireAt(1), stream);
    // Moved by hand so that a refit shows: without one the entity would stay where the previous
    // shot put it and not at x = 40.
    Client(stream)->head->position = {40.0f, 0.0f, 0.0f};
    flamer->count = 0;
    ASSERT_EQ(FireAt(1), stream);
    EXPECT_EQ(Client(stream)->num_particles, 1);
    ExpectVector(stream->pos, {40.0f, 0.0f, 0.0f});
}

TEST_F(FlamerStreamTest, MasterRateZeroLeadsWithTheFirstParticleOnly) {
    Load();
    flamer->count = 5;
    // Zero must not be used as a divisor. It means that index 0 leads and the other four follow.
    flamer->master_rate = 0;
    zarQEntityRef* const stream = FireAt(1);
    ASSERT_NE(stream, nullptr);
    const std::vector<flamer_particle*> chain = Chain(Client(stream));
    ASSERT_EQ(chain.size(), 5u);
    for (size_t i = 0; i < chain.size(); ++i)
        EXPECT_EQ(chain[i]->state, i == 0 ? PARTICLE_MASTER : PARTICLE_FOLLOWER) << i;
}

// Destroying the entity must hand back what the stream holds: pool elements, lights and the sound
// stream. The second round repeats this without a sound, where there is nothing to release.
TEST_F(FlamerStreamTest, DestroyGivesParticlesLightsAndSoundBack) {
    struct Case {
        bool sound;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.sound ? "with sound" : "without sound");
        while (flamer->GetRefCount() > 0) flamer->Release();
        SetText(flamer->flame_sound, sizeof flamer->flame_sound, c.sound ? "flame_loop" : "");
        Load();
        flamer->count = 4;
        zarQEntityRef* const stream = FireAt(1);
        ASSERT_NE(stream, nullptr);
        flamer_client* const client = Client(stream);
        ASSERT_EQ(client->sound_stream != nullptr, c.sound);
        // Give two particles a light, as the simulation would.
        for (flamer_particle* p : {client->head, client->tail})
            zarQEffect_OmniLight2(&p->position, 50.0f, 0xFFFFFFFFu, ZARQ_LIGHT_MODE, &p->light_anchor, &p->light);
        ASSERT_EQ(zarHost::LiveLightCount(), 2u);
        const size_t sound_events = zarHost::SoundEvents().size();
        const size_t releases = SoundEventsOf(zarHost::SoundEvent::ReleaseStream);

        // The test destroys the entity and never calls DestroyParticles itself, so the giving back
        // has to happen through the stream's own procedure.
        zarQWorld_DestroyEntity(stream);
        EXPECT_FALSE(zarHost::IsAlive(stream));
        EXPECT_EQ(flamer->particle_pool->used_count, 0u);
        EXPECT_EQ(zarHost::LiveLightCount(), 0u);
        if (c.sound) {
            EXPECT_EQ(SoundEventsOf(zarHost::SoundEvent::ReleaseStream), releases + 1);
            EXPECT_EQ(zarHost::LiveStreamCount(), 0u);
        } else {
            // With no sound stream the sound interface must not be touched at all, not even with a
            // null release.
            EXPECT_EQ(zarHost::SoundEvents().size(), sound_events);
        }
    }
}

TEST_F(FlamerStreamTest, DestroyParticlesEmptiesTheChain) {
    Load();
    flamer->count = 6;
    zarQEntityRef* const stream = FireAt(1);
    ASSERT_NE(stream, nullptr);
    flamer_client* const client = Client(stream);
    // Taken before the call, because head is null afterwards and the particles could no longer be
    // reached.
    const std::vector<flamer_particle*> chain = Chain(client);
    flamer->DestroyParticles(client);
    EXPECT_EQ(client->head, nullptr);
    EXPECT_EQ(client->tail, nullptr);
    EXPECT_EQ(client->num_particles, 0);
    EXPECT_EQ(flamer->particle_pool->used_count, 0u);
    // One light destruction per particle, nulls included.
    EXPECT_EQ(Calls("zarQWorld_DestroyEntity"), chain.size());
    for (flamer_particle* p : chain) EXPECT_EQ(p->is_free, 1);
}

TEST_F(FlamerStreamTest, ForeignLookAlikesAreLeftAlone) {
    Load();
    flamer->count = 2;
    // Same type word and first data word as owner 9's stream would have: a
    // block too short to hold a stream, and one laid out like a stream of
    // this very class, but neither behind the stream procedure.
    zarQEntityRef* const short_block = zarHost::SpawnDataEntity(ZARQTYPE_WEAPON_CLIENT, sizeof(uint32_t), 9);
    zarQEntityRef* const look_alike = zarHost::SpawnDataEntity(ZARQTYPE_WEAPON_CLIENT, sizeof(flamer_client), 9);
    ASSERT_NE(short_block, nullptr);
    ASSERT_NE(look_alike, nullptr);
    // Now type, owner and class all match a real stream, and the procedure is the one thing left
    // to tell them apart.
    Client(look_alike)->flamer = flamer;
    const flamer_client before = *Client(look_alike);
    const zarQEntityRef record = *look_alike;

    zarQEntityRef* const stream = FireAt(9);
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(stream, short_block);
    EXPECT_NE(stream, look_alike);
    EXPECT_EQ(Client(stream)->num_particles, 2);
    EXPECT_EQ(std::memcmp(&before, Client(look_alike), sizeof before), 0);
    EXPECT_EQ(std::memcmp(&record, look_alike, sizeof record), 0);
    EXPECT_EQ(*static_cast<uint32_t*>(zarQWorld_GetEntityData(short_block)), 9u);
    // The second shot must find the real stream with both look-alikes still in the world. Three
    // entities in total means that it made no further one.
    EXPECT_EQ(FireAt(9), stream);
    EXPECT_EQ(zarHost::Entities(ZARQTYPE_WEAPON_CLIENT).size(), 3u);
}

// Two classes fire for the same owner, so the owner alone does not identify a stream; the class
// pointer stored in it must match too. Shots of 3 and 2, fired twice each, give 6 and 4 particles
// from separate pools.
TEST_F(FlamerStreamTest, AnotherClassesStreamIsNotReused) {
    Load();
    flamer->count = 2;
    zarFlamerClass* const other = static_cast<zarFlamerClass*>(CreateObjClass());
    ASSERT_NE(other, nullptr);
    SetText(other->shader_names[0], sizeof other->shader_names[0], "flame_b");
    other->AddRef();
    other->count = 3;

    float m[16];
    Muzzle(m);
    zarQEntityRef* const theirs = other->Fire(m, 5, 1.0f);
    zarQEntityRef* const ours = flamer->Fire(m, 5, 1.0f);
    ASSERT_NE(theirs, nullptr);
    ASSERT_NE(ours, nullptr);
    EXPECT_NE(ours, theirs);
    EXPECT_EQ(Client(ours)->flamer, flamer);
    EXPECT_EQ(Client(theirs)->flamer, other);
    EXPECT_EQ(flamer->particle_pool->used_count, 2u);
    EXPECT_EQ(other->particle_pool->used_count, 3u);
    EXPECT_EQ(other->Fire(m, 5, 1.0f), theirs);
    EXPECT_EQ(flamer->Fire(m, 5, 1.0f), ours);

    EXPECT_EQ(Client(ours)->num_particles, 4);
    EXPECT_EQ(Client(theirs)->num_particles, 6);

    // Each stream gives its particles back to its own pool.
    zarQWorld_DestroyEntity(theirs);
    EXPECT_EQ(other->particle_pool->used_count, 0u);
    EXPECT_EQ(flamer->particle_pool->used_count, 4u);
    while (other->GetRefCount() > 0) other->Release();
    delete other;
}

TEST_F(FlamerStreamTest, MessagesReachTheirHandlers) {
    Load();
    flamer->count = 3;
    flamer->prestep_time = -1; // draw from the first frame
    zarQEntityRef* const stream = FireAt(1);
    ASSERT_NE(stream, nullptr);
    flamer_client* const client = Client(stream);

    // Both update messages must run the simulation, which shows in the head particle's age. The
    // age is read anew for each message, as the first one already raised it.
    for (const uint32_t update : {ZARQMSG_UPDATE, ZARQMSG_UPDATE2}) {
        const int32_t age = client->head->age;
        EXPECT_EQ(FlamerEntityProc(stream, client, update, 0, 0), 0);
        EXPECT_GT(client->head->age, age) << update;
    }

    // Empties the list so that whatever is found below was drawn by the render message.
    zarHost::ClearDrawList();
    EXPECT_EQ(FlamerEntityProc(stream, client, ZARQMSG_RENDER, 0, 0), 0);
    EXPECT_FALSE(zarHost::DrawList().empty());
}

TEST_F(FlamerStreamTest, OtherMessagesChangeNothing) {
    Load();
    flamer->count = 3;
    zarQEntityRef* const stream = FireAt(1);
    ASSERT_NE(stream, nullptr);
    flamer_client* const client = Client(stream);
    const flamer_client record = *client;
    const zarQEntityRef entity = *stream;
    // The length of the call log shows more than the compared records do: an ignored message must
    // not even query the host.
    const size_t calls = zarHost::CallLog().size();

    for (const uint32_t message : {0u, ZARQMSG_DAMAGE, 5u, 25u, 27u, 0xFFFFFFFFu})
        EXPECT_EQ(FlamerEntityProc(stream, client, message, 1234, 5678), 0) << message;

    EXPECT_EQ(std::memcmp(&record, client, sizeof record), 0);
    EXPECT_EQ(std::memcmp(&entity, stream, sizeof entity), 0);
    EXPECT_EQ(flamer->particle_pool->used_count, 3u);
    EXPECT_EQ(zarHost::CallLog().size(), calls);
    // A destroy message without data must return 0 and leave the pool alone. The stream's three
    // particles stay in use.
    EXPECT_EQ(FlamerEntityProc(stream, nullptr, ZARQMSG_DESTROY, 0, 0), 0);
    EXPECT_EQ(flamer->particle_pool->used_count, 3u);
}

// Tests the box fitting on a chain built by hand from members of the fixture. No class is loaded
// and no pool or entity is created, so the results depend on positions, states and size alone.
class FlamerBoxTest : public FlamerTest {
protected:
    // Four elements are the limit for Build, which does not check the length. The longest layout
    // used has exactly four.
    flamer_particle particles[4]{};
    flamer_client client{};
    zarQEntityRef entity{};

    // Chains the first n particles with the given states and positions.
    void Build(const std::vector<std::pair<uint8_t, D3DXVECTOR3>>& layout) {
        flamer_particle* prev = nullptr;
        for (size_t i = 0; i < layout.size(); ++i) {
            // Resets the whole particle, above all stream_next, which may still point into the
            // previous case's chain.
            particles[i] = flamer_particle{};
            particles[i].state = layout[i].first;
            particles[i].position = layout[i].second;
            if (prev != nullptr) prev->stream_next = &particles[i];
            else client.head = &particles[i];
            prev = &particles[i];
        }
        // Null for an empty layout. Build does not clear head in that case, so the client has to
        // be reset before it is built again.
        client.tail = prev;
        client.num_particles = static_cast<int32_t>(layout.size());
    }
};

TEST_F(FlamerBoxTest, FitsLeadingAndFrozenParticlesOnly) {
    flamer->size = 10.0f;
    const int32_t sound = zarQSound_RegisterSound("box_sound", ZARQSOUND_CLASS);
    ASSERT_NE(sound, 0);

    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, D3DXVECTOR3>> chain;
        D3DXVECTOR3 pos;
        D3DXVECTOR3 extent;
        bool sound_moved;
    };
    const D3DXVECTOR3 old_pos = {7.0f, 7.0f, 7.0f}, old_extent = {3.0f, 3.0f, 3.0f};
    // Two masters at x = 0 and x = 10 with size 10 span -10 to 20, so the centre is 5 and the half
    // extent 15. A chain without leading or frozen particles leaves the old box alone, whereas an
    // empty chain resets it to the origin and 10.
    const Case cases[] = {
        {"single master", {{PARTICLE_MASTER, {1, 2, 3}}}, {1, 2, 3}, {10, 10, 10}, true},
        {"two masters", {{PARTICLE_MASTER, {0, 0, 0}}, {PARTICLE_MASTER, {10, 0, 0}}}, {5, 0, 0}, {15, 10, 10}, true},
        {"frozen counts, others not",
         {{PARTICLE_FOLLOWER, {-90, 0, 0}}, {PARTICLE_FROZEN, {1, 2, 3}}, {PARTICLE_SMOKE, {90, 90, 90}},
          {PARTICLE_FROZEN_FOLLOWER, {0, -90, 0}}},
         {1, 2, 3},
         {10, 10, 10},
         true},
        {"followers and smoke only",
         {{PARTICLE_FOLLOWER, {1, 2, 3}}, {PARTICLE_SMOKE, {4, 5, 6}}, {PARTICLE_FROZEN_FOLLOWER, {7, 8, 9}}},
         old_pos,
         old_extent,
         false},
        {"empty", {}, {0, 0, 0}, {10, 10, 10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client = flamer_client{};
        client.sound_stream = zarQSound_QueryStream(sound, 0);
        ASSERT_NE(client.sound_stream, nullptr);
        Build(c.chain);
        entity.pos = old_pos;
        entity.extent = old_extent;
        // Read after the stream was queried, because the query is itself logged as a sound event.
        const size_t moves = zarHost::SoundEvents().size();

        FlamerTestAccess::ProcessBox(*flamer, &client, &entity);
        ExpectVector(entity.pos, c.pos);
        ExpectVector(entity.extent, c.extent);
        const auto& events = zarHost::SoundEvents();
        if (c.sound_moved) {
            ASSERT_EQ(events.size(), moves + 1);
            EXPECT_EQ(events.back().kind, zarHost::SoundEvent::SetPosition);
            EXPECT_EQ(events.back().stream, client.sound_stream);
            ExpectVector(events.back().pos, c.pos);
        } else {
            EXPECT_EQ(events.size(), moves);
        }
    }
}

TEST_F(FlamerBoxTest, NoSoundNoMove) {
    flamer->size = 2.0f;
    Build({{PARTICLE_MASTER, {1, 1, 1}}, {PARTICLE_FROZEN, {3, -1, 5}}});
    FlamerTestAccess::ProcessBox(*flamer, &client, &entity);
    // lo = (-1, -3, -1), hi = (5, 3, 7)
    ExpectVector(entity.pos, {2.0f, 0.0f, 3.0f});
    // Half of hi - lo on each axis: (5 + 1) / 2 = 3, (3 + 3) / 2 = 3 and (7 + 1) / 2 = 4. The box
    // is fitted as usual although there is no sound stream to move.
    ExpectVector(entity.extent, {3.0f, 3.0f, 4.0f});
    EXPECT_TRUE(zarHost::SoundEvents().empty());
}
