// Entities, messages, enumeration, frames and collision queries of the
// reference engine.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"

namespace {

// Drives the engine through its zarQWorld calls and checks the outcome through what zarHost
// reports. The entity tests mostly build their subjects with Make, which places a Script in the
// entity's data block and installs ScriptProc; that procedure appends each message it receives to
// g_deliveries and then acts as the script says, and To picks one entity's messages out of the
// list. The list outlives a single test, so SetUp clears it. The collision tests spawn boxes
// through zarHost instead and compare hits, fractions and recorded calls.
struct Delivery {
    zarQEntityRef* entity;
    uint32_t message;
};

// What a test entity does on messages; lives in the entity's data block.
struct Script {
    // Acted on after destroy_on_update, so a script with both set destroys the other entity first.
    bool destroy_self_on_update;
    bool destroy_self_on_destroy;
    zarQEntityRef* destroy_on_update;  // another entity to destroy during update
    zarQEntityRef* destroy_on_destroy; // another entity to take along when destroyed
    // Returned for each message, whatever its kind; a default script returns 0.
    int32_t result;
};

// Deliveries to all scripted entities in one sequence. The entity pointers may be stale by the
// time a test looks, so they are only compared, not followed.
std::vector<Delivery> g_deliveries;

// The delivery is recorded before the script acts, so a destroy set off by a message is listed
// after that message.
int32_t ScriptProc(zarQEntityRef* entity, void* data, uint32_t message, intptr_t, uint32_t) {
    g_deliveries.push_back({entity, message});
    Script* script = static_cast<Script*>(data);
    if (message == ZARQMSG_UPDATE) {
        if (script->destroy_on_update != nullptr) zarQWorld_DestroyEntity(script->destroy_on_update);
        if (script->destroy_self_on_update) zarQWorld_DestroyEntity(entity);
    }
    // Calls destroy again from inside the entity's own destroy message. If the engine did not
    // ignore it, this would send another destroy message and recurse without end.
    if (message == ZARQMSG_DESTROY && script->destroy_self_on_destroy) zarQWorld_DestroyEntity(entity);
    if (message == ZARQMSG_DESTROY && script->destroy_on_destroy != nullptr)
        zarQWorld_DestroyEntity(script->destroy_on_destroy);
    // Read after the entity may have destroyed itself above, so its data block has to stay
    // readable until this procedure returns.
    return script->result;
}

class WorldTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_deliveries.clear();
    }

    // The result of the creation is used unchecked, so this suits only creations that must
    // succeed. The default script has every flag false, both pointers null and result 0: an entity
    // that merely records.
    static zarQEntityRef* Make(Script script = {}) {
        zarQEntityRef* e = zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, sizeof(Script), 0);
        *static_cast<Script*>(zarQWorld_GetEntityData(e)) = script;
        e->proc = ScriptProc;
        return e;
    }
    // A reference into the data block itself, so a test can change the script after creation, for
    // instance to name an entity made later. Only for live entities: the engine gives null data
    // for one it does not know.
    static Script& ScriptOf(zarQEntityRef* e) { return *static_cast<Script*>(zarQWorld_GetEntityData(e)); }

    // Compares addresses only, so it also works for entities already destroyed.
    static std::vector<uint32_t> To(const zarQEntityRef* e) {
        std::vector<uint32_t> messages;
        for (const Delivery& d : g_deliveries)
            if (d.entity == e) messages.push_back(d.message);
        return messages;
    }
};

TEST_F(WorldTest, CreatedEntityHasZeroDataAndTheGivenWords) {
    zarQEntityRef* e = zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, 64, ZARQFLAG_STREAM);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, ZARQENTITY_KIND_CLIENT);
    EXPECT_EQ(e->flags, ZARQFLAG_STREAM);
    EXPECT_EQ(e->proc, nullptr);
    const uint8_t* data = static_cast<const uint8_t*>(zarQWorld_GetEntityData(e));
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(data[i], 0) << i;
    EXPECT_TRUE(zarHost::IsAlive(e));
    // Without a procedure the entity is skipped by frames and messages.
    zarHost::RunFrame();
    EXPECT_EQ(zarQWorld_SendMessage(e, ZARQMSG_UPDATE, 0, 0), 0);
}

TEST_F(WorldTest, AbsurdDataSizeIsRefused) {
    // The largest 32-bit size, to which nothing can be added without wrapping. Refusal means null
    // and no half-made entity left in the live count.
    EXPECT_EQ(zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, 0xFFFFFFFFu, 0), nullptr);
    EXPECT_EQ(zarHost::LiveEntityCount(), 0u);
}

TEST_F(WorldTest, SelfDestroyDuringUpdateGetsOneDestroyAndNothingAfter) {
    // The dying entity stands between two others in creation order, so a walk that skipped or
    // repeated a neighbour after the removal would show in their messages.
    zarQEntityRef* before = Make();
    zarQEntityRef* dying = Make({true, false, nullptr, nullptr, 0});
    zarQEntityRef* after = Make();

    zarHost::RunFrame();
    // The second frame shows that the dead entity gets nothing more while the others carry on.
    zarHost::RunFrame();

    // No render message: the entity died in the update pass, before the render pass of the same
    // frame.
    EXPECT_EQ(To(dying), (std::vector<uint32_t>{ZARQMSG_UPDATE, ZARQMSG_DESTROY}));
    EXPECT_EQ(zarHost::DestroyMessagesTo(dying), 1u);
    EXPECT_FALSE(zarHost::IsAlive(dying));
    const std::vector<uint32_t> two_frames = {ZARQMSG_UPDATE, ZARQMSG_RENDER, ZARQMSG_UPDATE, ZARQMSG_RENDER};
    EXPECT_EQ(To(before), two_frames);
    EXPECT_EQ(To(after), two_frames);
    EXPECT_EQ(zarHost::FrameCount(), 2u);
}

TEST_F(WorldTest, DestroyInsideOwnDestroyIsIgnored) {
    zarQEntityRef* e = Make({false, true, nullptr, nullptr, 0});
    // The script answers the destroy message with a second destroy of the same entity; exactly one
    // message may come of it.
    zarQWorld_DestroyEntity(e);
    EXPECT_EQ(To(e), std::vector<uint32_t>{ZARQMSG_DESTROY});
    EXPECT_EQ(zarHost::DestroyMessagesTo(e), 1u);
}

TEST_F(WorldTest, DestroyOfNullTwiceOrUnknownDoesNothing) {
    zarQEntityRef* e = Make();
    zarQWorld_DestroyEntity(nullptr);
    zarQEntityRef foreign{};
    foreign.proc = ScriptProc; // must never be called: the engine did not make it
    zarQWorld_DestroyEntity(&foreign);
    EXPECT_EQ(zarQWorld_SendMessage(&foreign, ZARQMSG_UPDATE, 0, 0), 0);
    EXPECT_EQ(zarQWorld_GetEntityData(&foreign), nullptr);
    // Covers all the calls above: the null, the foreign entity and the message sent to it.
    // Creating e delivers nothing either.
    EXPECT_TRUE(g_deliveries.empty());

    zarQWorld_DestroyEntity(e);
    zarQWorld_DestroyEntity(e); // stale now
    EXPECT_EQ(zarHost::DestroyMessagesTo(e), 1u);
    // A message to a dead entity is dropped and answers 0, just as for one the engine never made.
    EXPECT_EQ(zarQWorld_SendMessage(e, ZARQMSG_UPDATE, 0, 0), 0);
    EXPECT_EQ(To(e), std::vector<uint32_t>{ZARQMSG_DESTROY});
    EXPECT_EQ(zarHost::LiveEntityCount(), 0u);
}

TEST_F(WorldTest, EntityDestroyedEarlierInTheFrameIsNotUpdated) {
    zarQEntityRef* first = Make();
    // Created before the waiting entity, so its update comes first and the kill happens while the
    // other is still due.
    zarQEntityRef* killer = Make();
    zarQEntityRef* waiting = Make(); // still waiting for its update when it dies
    ScriptOf(killer).destroy_on_update = waiting;
    zarHost::RunFrame();
    EXPECT_EQ(To(waiting), std::vector<uint32_t>{ZARQMSG_DESTROY});
    EXPECT_EQ(To(first), (std::vector<uint32_t>{ZARQMSG_UPDATE, ZARQMSG_RENDER}));
}

TEST_F(WorldTest, EntityCreatedDuringUpdateIsRenderedButNotUpdated) {
    struct Spawner {
        static int32_t Proc(zarQEntityRef*, void*, uint32_t message, intptr_t, uint32_t) {
            // The empty list serves as a once-only guard, since the spawner does not record its
            // own messages. If the child were updated in the same frame, that update would be the
            // first delivery and the check on the render message would fail.
            if (message == ZARQMSG_UPDATE && g_deliveries.empty()) {
                zarQEntityRef* child = zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, sizeof(Script), 0);
                child->proc = ScriptProc;
            }
            return 0;
        }
    };
    zarQEntityRef* spawner = zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, 4, 0);
    spawner->proc = Spawner::Proc;
    zarHost::RunFrame();
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].message, ZARQMSG_RENDER);
}

TEST_F(WorldTest, SendMessageIsHandledBeforeItReturns) {
    struct Reader {
        // The address of the damage record travels as an integer in param1 and is followed during
        // the call. The sum goes into the entity's data block: 40 + 2 = 42. The returned 7 must
        // reach the sender unchanged.
        static int32_t Proc(zarQEntityRef*, void* data, uint32_t message, intptr_t param1, uint32_t param2) {
            if (message != ZARQMSG_DAMAGE) return 0;
            const zarQDamageInfo* info = reinterpret_cast<const zarQDamageInfo*>(param1);
            *static_cast<int32_t*>(data) = info->damage + static_cast<int32_t>(param2);
            return 7;
        }
    };
    zarQEntityRef* e = zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, 4, 0);
    e->proc = Reader::Proc;
    int32_t result = 0;
    {
        zarQDamageInfo info{}; // on the sender's stack, gone after the call
        info.damage = 40;
        result = zarQWorld_SendMessage(e, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), 2);
    }
    EXPECT_EQ(result, 7);
    // The stored value is still there after the sender's record has gone out of scope.
    EXPECT_EQ(*static_cast<int32_t*>(zarQWorld_GetEntityData(e)), 42);
}

TEST_F(WorldTest, HostEntitiesRecordMessagesWithDamageCopies) {
    zarQEntityRef* target = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {0, 0, 0}, {1, 1, 1});
    zarQDamageInfo info{};
    info.damage = 12;
    info.flags = ZARQDMG_FLAME;
    zarQWorld_SendMessage(target, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), 5);
    info.damage = 99; // the record is a copy, not the sender's memory
    // Fetched after the sender changed its record: a kept pointer would show 99 here instead of
    // 12.
    const std::vector<zarHost::ReceivedMessage> got = zarHost::MessagesTo(target);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].has_damage);
    EXPECT_EQ(got[0].damage.damage, 12);
    EXPECT_EQ(got[0].damage.flags, ZARQDMG_FLAME);
    EXPECT_EQ(got[0].param2, 5u);
}

TEST_F(WorldTest, DataEntityCarriesItsFirstWord) {
    zarQEntityRef* e = zarHost::SpawnDataEntity(ZARQTYPE_WEAPON_CLIENT, 32, 0x1234u);
    uint32_t first = 0;
    std::memcpy(&first, zarQWorld_GetEntityData(e), sizeof first);
    EXPECT_EQ(first, 0x1234u);
    EXPECT_EQ(e->type, ZARQTYPE_WEAPON_CLIENT);
    // Not solid: collision queries pass through it.
    e->extent = {5, 5, 5};
    // Passes through the origin: a solid box of half-size 5 there would be entered at -5, a
    // quarter of the way along.
    const D3DXVECTOR3 a = {-10, 0, 0}, b = {10, 0, 0};
    EXPECT_EQ(zarQWorld_FindIntersection(&a, &b, nullptr, nullptr, 0, ZARQ_HIT_MASK, ZARQ_HIT_MODE), 0);
}

struct EnumContext {
    std::vector<zarQEntityRef*> seen;
    // Number of entities after which the callback asks to stop; 100 is more than these tests
    // create, so it means no limit.
    size_t stop_after;
    zarQEntityRef* destroy_when_first_seen;
};

// Returns nonzero to go on and 0 to stop. With stop_after 2 the first call gives 1 < 2, so on, and
// the second 2 < 2, so stop. The entity is stored before the test, so even a limit of 0 would
// collect one.
int32_t CollectProc(zarQEntityRef* entity, void* context) {
    EnumContext* c = static_cast<EnumContext*>(context);
    c->seen.push_back(entity);
    // Only on the first call, so the victim dies while the enumeration is under way.
    if (c->seen.size() == 1 && c->destroy_when_first_seen != nullptr)
        zarQWorld_DestroyEntity(c->destroy_when_first_seen);
    return c->seen.size() < c->stop_after ? 1 : 0;
}

TEST_F(WorldTest, EnumerationMatchesTypeInCreationOrderAndStops) {
    zarQEntityRef* a = Make();
    // A different type placed between matching entities, which the enumeration has to step over.
    Make()->type = ZARQTYPE_LIGHT;
    zarQEntityRef* b = Make();
    zarQEntityRef* c = Make();
    for (zarQEntityRef* e : {a, b, c}) e->type = ZARQTYPE_WEAPON_CLIENT;

    EnumContext all{{}, 100, nullptr};
    zarQWorld_EnumerateEntities(ZARQTYPE_WEAPON_CLIENT, CollectProc, &all, 0);
    EXPECT_EQ(all.seen, (std::vector<zarQEntityRef*>{a, b, c}));

    EnumContext two{{}, 2, nullptr};
    zarQWorld_EnumerateEntities(ZARQTYPE_WEAPON_CLIENT, CollectProc, &two, 0);
    EXPECT_EQ(two.seen, (std::vector<zarQEntityRef*>{a, b}));
}

TEST_F(WorldTest, EnumerationSkipsEntitiesThatDiedMeanwhile) {
    zarQEntityRef* a = Make();
    zarQEntityRef* b = Make();
    zarQEntityRef* c = Make();
    // The callback destroys b while handling a, before the walk gets to b.
    EnumContext context{{}, 100, b};
    zarQWorld_EnumerateEntities(ZARQENTITY_KIND_CLIENT, CollectProc, &context, 0);
    EXPECT_EQ(context.seen, (std::vector<zarQEntityRef*>{a, c}));
    EXPECT_FALSE(zarHost::IsAlive(b));
    zarQWorld_EnumerateEntities(ZARQENTITY_KIND_CLIENT, nullptr, nullptr, 0); // no callback: nothing
}

// ---- collision ----------------------------------------------------------------

struct SegmentCase {
    // Shown by SCOPED_TRACE when a case fails.
    const char* name;
    D3DXVECTOR3 start, end;
    // Entities with this owner are passed through. The cases with 0 still hit the entity owned by
    // 9.
    uint32_t owner;
    int32_t hit;
    int32_t kind;
    int which;      // 0 the near target, 1 the owned target, -1 none
    float fraction; // expected where hit
};

TEST_F(WorldTest, FindIntersectionTakesTheNearestHit) {
    // A wall at x 100..110; a target at x 50, one owned by 9 at x 20, a world box at z 200.
    zarHost::AddWorldBox({100, -50, -50}, {110, 50, 50});
    zarQEntityRef* target = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {50, 0, 0}, {10, 10, 10});
    zarQEntityRef* owned = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_B, {20, 0, 0}, {5, 5, 5}, 9);
    // Indexed by the which field of a case, so the order matters.
    zarQEntityRef* targets[] = {target, owned};

    // Boxes reach pos plus and minus extent, so the owned one spans x 15..25 and the target
    // 40..60. Over a segment of 200 they are entered at 15/200 and 40/200. Coming back from x 200
    // the wall's face at 110 is 90 away. A start inside a box counts as a hit at fraction 0, and a
    // segment ending at 30 stops before 40.
    const SegmentCase cases[] = {
        {"entity before the wall", {0, 0, 0}, {200, 0, 0}, 0, 1, ZARQSURF_ENTITY, 1, 15.0f / 200.0f},
        {"owner's own entity ignored", {0, 0, 0}, {200, 0, 0}, 9, 1, ZARQSURF_ENTITY, 0, 40.0f / 200.0f},
        {"wall before the entity", {200, 0, 0}, {0, 0, 0}, 9, 1, ZARQSURF_WORLD, -1, 90.0f / 200.0f},
        {"start inside an entity", {50, 0, 0}, {60, 0, 0}, 9, 1, ZARQSURF_ENTITY, 0, 0.0f},
        {"miss above everything", {0, 80, 0}, {200, 80, 0}, 0, 0, 0, -1, 0.0f},
        {"short of the target", {0, 0, 0}, {30, 0, 0}, 9, 0, 0, -1, 0.0f},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXVECTOR3 out = {-1, -1, -1};
        zarQSurfaceInfo surface;
        // A fill that is neither zero nor a likely result, so untouched bytes can be told from
        // cleared ones.
        std::memset(&surface, 0xAB, sizeof surface);
        const int32_t hit = zarQWorld_FindIntersection(&c.start, &c.end, &out, &surface, c.owner, ZARQ_HIT_MASK,
                                                       ZARQ_HIT_MODE);
        EXPECT_EQ(hit, c.hit);
        if (c.hit == 0) {
            // A miss leaves the caller's records untouched.
            EXPECT_EQ(out.x, -1.0f);
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(&surface)[0], 0xAB);
            continue;
        }
        EXPECT_EQ(surface.kind, c.kind);
        EXPECT_EQ(surface.entity, c.which < 0 ? nullptr : targets[c.which]);
        EXPECT_EQ(surface.material, -1);
        EXPECT_FLOAT_EQ(surface.fraction, c.fraction);
        // The hit point lies at the fraction along the segment: for the first case 0 + 200 * 0.075
        // = 15.
        EXPECT_FLOAT_EQ(out.x, c.start.x + (c.end.x - c.start.x) * c.fraction);
        // On a hit the engine clears these bytes, overwriting the fill.
        for (uint8_t byte : surface.reserved) EXPECT_EQ(byte, 0);
    }
    const auto& calls = zarHost::Intersections();
    // Misses are recorded as well, one record per query, so the index of a record is the index of
    // its case.
    ASSERT_EQ(calls.size(), std::size(cases));
    EXPECT_EQ(calls[1].owner, 9u);
    EXPECT_EQ(calls[1].surface.entity, target);
}

TEST_F(WorldTest, DestroyedEntityNoLongerBlocks) {
    zarQEntityRef* target = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {50, 0, 0}, {10, 10, 10});
    zarQWorld_DestroyEntity(target);
    const D3DXVECTOR3 a = {0, 0, 0}, b = {100, 0, 0};
    zarQSurfaceInfo surface{};
    // While alive the target would be hit at x 40, fraction 0.4.
    EXPECT_EQ(zarQWorld_FindIntersection(&a, &b, nullptr, &surface, 0, ZARQ_HIT_MASK, ZARQ_HIT_MODE), 0);
}

TEST_F(WorldTest, PickIsCappedAndInCreationOrder) {
    std::vector<zarQEntityRef*> inside;
    // Centres at x 0 to 4 with half-size 1, all well inside the box of plus and minus 10.
    for (int i = 0; i < 5; ++i)
        inside.push_back(zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {float(i), 0, 0}, {1, 1, 1}));
    zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {500, 0, 0}, {1, 1, 1}); // outside
    const D3DXVECTOR3 lo = {-10, -10, -10}, hi = {10, 10, 10};
    zarQEntityRef* out[8] = {};
    // The result is the number of entities written to the array, so just the first five slots are
    // read back.
    EXPECT_EQ(zarQWorld_PickEntities(&lo, &hi, out, 8, PICK_FILTER, ZARQ_PICK_MODE), 5);
    EXPECT_EQ(std::vector<zarQEntityRef*>(out, out + 5), inside);

    zarQEntityRef* capped[3] = {};
    EXPECT_EQ(zarQWorld_PickEntities(&lo, &hi, capped, 3, PICK_FILTER, ZARQ_PICK_MODE), 3);
    EXPECT_EQ(std::vector<zarQEntityRef*>(capped, capped + 3),
              std::vector<zarQEntityRef*>(inside.begin(), inside.begin() + 3));
    // A capacity of zero is allowed and finds nothing.
    EXPECT_EQ(zarQWorld_PickEntities(&lo, &hi, capped, 0, PICK_FILTER, ZARQ_PICK_MODE), 0);

    // A scripted answer replaces the search and keeps its own order, not that of creation. The
    // capacity still applies: two are scripted, one is returned.
    zarHost::ScriptPick({inside[4], inside[0]});
    EXPECT_EQ(zarQWorld_PickEntities(&lo, &hi, capped, 1, PICK_FILTER, ZARQ_PICK_MODE), 1);
    EXPECT_EQ(capped[0], inside[4]);
    // The four picks above, including the one with no capacity and the scripted one.
    ASSERT_EQ(zarHost::Picks().size(), 4u);
    EXPECT_EQ(zarHost::Picks()[1].capacity, 3);
    EXPECT_EQ(zarHost::Picks()[1].result, 3);
}

TEST_F(WorldTest, EntityBoxIsPosPlusMinusExtentAndZeroForUnknown) {
    zarQEntityRef* e = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {1, 2, 3}, {4, 5, 6});
    D3DXVECTOR3 lo{}, hi{};
    zarQWorld_GetEntityBox(e, &lo, &hi);
    // Per axis 1 - 4, 2 - 5 and 3 - 6, all -3; the upper corner is 1 + 4, 2 + 5 and 3 + 6.
    EXPECT_EQ(lo.x, -3.0f);
    EXPECT_EQ(lo.y, -3.0f);
    EXPECT_EQ(lo.z, -3.0f);
    EXPECT_EQ(hi.x, 5.0f);
    EXPECT_EQ(hi.y, 7.0f);
    EXPECT_EQ(hi.z, 9.0f);
    zarQWorld_DestroyEntity(e);
    // The corners still hold the live box here, so the zeros below show that they are overwritten
    // and not left alone.
    zarQWorld_GetEntityBox(e, &lo, &hi);
    EXPECT_EQ(lo.x, 0.0f);
    EXPECT_EQ(hi.z, 0.0f);
}

TEST_F(WorldTest, ExplosionsPrecacheAndFireEventsAreRecordedAsCopies) {
    float matrix[16];
    for (int i = 0; i < 16; ++i) matrix[i] = static_cast<float>(i) * 0.5f;
    zarQWorld_CreateFireWeaponEvent(77, 3, 1.5f, matrix);
    // Changed after the event was created; the record must still hold the original 14 * 0.5 = 7.
    matrix[14] = -1.0f;
    const D3DXVECTOR3 point = {1, 2, 3}, v1 = {4, 5, 6}, v2 = {7, 8, 9};
    zarQSurfaceInfo surface{};
    zarQWorld_Explode(5, &point, &v1, &v2, &surface, 3, 120, 2.0f, 0.5f, 11, ZARQDMG_FLAME);
    zarQWorld_PrecacheMatWeapon(5);

    ASSERT_EQ(zarHost::FireWeaponEvents().size(), 1u);
    const zarHost::FireWeaponEvent& fire = zarHost::FireWeaponEvents()[0];
    EXPECT_EQ(fire.class_id, 77u);
    EXPECT_EQ(fire.owner, 3u);
    EXPECT_EQ(fire.scale, 1.5f);
    EXPECT_EQ(fire.matrix[14], 7.0f);
    ASSERT_EQ(zarHost::Explosions().size(), 1u);
    const zarHost::ExplodeCall& boom = zarHost::Explosions()[0];
    EXPECT_EQ(boom.damage, 120);
    EXPECT_EQ(boom.vec2.z, 9.0f);
    // Unlike the matrix, the surface is recorded by address, so the record is of use only while
    // the caller's surface exists.
    EXPECT_EQ(boom.surface, &surface);
    EXPECT_EQ(boom.flags, ZARQDMG_FLAME);
    EXPECT_EQ(zarHost::PrecachedMaterials(), std::vector<int32_t>{5});
    EXPECT_EQ(Calls("zarQWorld_Explode"), 1u);
}

TEST_F(WorldTest, DestroyAllSendsDestroyAndResetSendsNothing) {
    zarQEntityRef* a = Make();
    zarQEntityRef* b = Make();
    zarQEntityRef* c = Make();
    ScriptOf(a).destroy_on_destroy = c; // taken along before the walk reaches it
    // Destroying a destroys c from within, so the walk meets c already dead and must not send it a
    // second message.
    zarHost::DestroyAllEntities();
    EXPECT_EQ(To(a), std::vector<uint32_t>{ZARQMSG_DESTROY});
    EXPECT_EQ(To(b), std::vector<uint32_t>{ZARQMSG_DESTROY});
    EXPECT_EQ(To(c), std::vector<uint32_t>{ZARQMSG_DESTROY});
    EXPECT_EQ(zarHost::LiveEntityCount(), 0u);
    // Emptied so that the check below sees only what the reset delivers.
    g_deliveries.clear();
    // Gives the reset a live entity with a procedure, which it has to drop without a message.
    Make();
    zarHost::Reset(1);
    EXPECT_TRUE(g_deliveries.empty());
    EXPECT_EQ(zarHost::LiveEntityCount(), 0u);
}

TEST_F(WorldTest, RecordingOffKeepsNoRecords) {
    zarHost::SetRecording(false);
    zarQEntityRef* target = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {50, 0, 0}, {10, 10, 10});
    const D3DXVECTOR3 a = {0, 0, 0}, b = {100, 0, 0};
    zarQSurfaceInfo surface{};
    // Only the record is left out: the query still finds the target.
    EXPECT_EQ(zarQWorld_FindIntersection(&a, &b, nullptr, &surface, 0, ZARQ_HIT_MASK, ZARQ_HIT_MODE), 1);
    zarQDamageInfo info{};
    info.damage = 3;
    zarQWorld_SendMessage(target, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), 0);
    zarHost::RunFrame();
    EXPECT_TRUE(zarHost::Intersections().empty());
    EXPECT_TRUE(zarHost::Messages().empty());
    EXPECT_TRUE(zarHost::CallLog().empty());
}

// A query answers the same with recording on or off and with or without
// anything in the world; a miss leaves the outputs as they were, and only a
// recorded query is logged.
TEST_F(WorldTest, QueryAnswersAlikeWhetherRecordedOrNot) {
    enum class World { Empty, Box, Solid };
    const struct {
        World world;
        bool recording;
        int32_t hit;
    } cases[] = {
        {World::Empty, false, 0}, {World::Empty, true, 0}, {World::Box, false, 1},
        {World::Box, true, 1},    {World::Solid, false, 1}, {World::Solid, true, 1},
    };
    for (const auto& c : cases) {
        // Starts each case from an empty world with no records, so the counts below belong to this
        // case's single query.
        zarHost::Reset(1);
        zarHost::SetRecording(c.recording);
        // The same extent as the solid entity of the next line, x 40..60, so both worlds must give
        // the same point and fraction.
        if (c.world == World::Box) zarHost::AddWorldBox({40, -10, -10}, {60, 10, 10});
        if (c.world == World::Solid) zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {50, 0, 0}, {10, 10, 10});
        const D3DXVECTOR3 a = {0, 0, 0}, b = {100, 0, 0};
        D3DXVECTOR3 out = {7, 7, 7};
        zarQSurfaceInfo surface{};
        // A mark that a hit would overwrite and a miss must leave.
        surface.material = 99;
        EXPECT_EQ(zarQWorld_FindIntersection(&a, &b, &out, &surface, 0, ZARQ_HIT_MASK, ZARQ_HIT_MODE), c.hit);
        if (c.hit != 0) {
            // The near face at x 40 on a segment of 100, hence the fraction 0.4.
            EXPECT_FLOAT_EQ(out.x, 40.0f);
            EXPECT_FLOAT_EQ(surface.fraction, 0.4f);
            EXPECT_EQ(surface.kind, c.world == World::Solid ? ZARQSURF_ENTITY : ZARQSURF_WORLD);
        } else {
            EXPECT_EQ(out.x, 7.0f);
            EXPECT_EQ(surface.material, 99);
        }
        EXPECT_EQ(zarHost::Intersections().size(), c.recording ? 1u : 0u);
        const std::vector<std::string>& log = zarHost::CallLog();
        // The call log follows the recording switch just as the list of intersections does.
        EXPECT_EQ(std::count(log.begin(), log.end(), "zarQWorld_FindIntersection"), c.recording ? 1 : 0);
    }
}

} // namespace
