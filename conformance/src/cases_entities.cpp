// cases_entities.cpp - entity life, messages, enumeration and the frame's
// order of messages.
#include <cstring>
#include <set>
#include <utility>

#include "actors.h"

namespace zarConformance {

namespace {

using Messages = std::vector<uint32_t>;

// Joins the message names with single spaces inside parentheses. An empty list prints as (), so a
// failure text still shows that nothing was received.
std::string Text(const Messages& messages) {
    std::string text;
    for (const uint32_t m : messages) text += (text.empty() ? "" : " ") + MessageName(m);
    return "(" + text + ")";
}

// Checks new entities side by side, since distinct handles, zero-filled blocks and separate
// storage can only be told apart with two of them.
void CreateEntities(Case& c) {
    // The count is taken first and compared as before + 2, so entities already in the world do not
    // disturb the check.
    const size_t before = c.engine.live_entities();
    zarQEntityRef* const a = c.svc.zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, kActorDataSize, 0);
    zarQEntityRef* const b = c.svc.zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, kActorDataSize, 0);
    // Both handles are used from here on, so a null or shared one ends the case instead of
    // spoiling the later checks.
    if (!c.Expect(a != nullptr && b != nullptr && a != b, "two creations gave %p and %p", static_cast<void*>(a),
                  static_cast<void*>(b)))
        return;
    auto* const da = static_cast<uint8_t*>(c.svc.zarQWorld_GetEntityData(a));
    auto* const db = static_cast<uint8_t*>(c.svc.zarQWorld_GetEntityData(b));
    if (!c.Expect(da != nullptr && db != nullptr, "a new entity has no data block")) return;
    const uint8_t zero[kActorDataSize] = {};
    c.Expect(std::memcmp(da, zero, sizeof zero) == 0 && std::memcmp(db, zero, sizeof zero) == 0,
             "a new data block is not zero-filled");
    // Fills the whole of a's block. If the two blocks overlapped anywhere, b would now show 0xAB
    // bytes where zeros are expected.
    std::memset(da, 0xAB, kActorDataSize);
    c.Expect(std::memcmp(db, zero, sizeof zero) == 0, "writing one entity's %u-byte block changed the other's",
             kActorDataSize);
    c.Expect(c.svc.zarQWorld_GetEntityData(a) == da, "the data block moved between two calls");
    c.Expect(c.svc.zarQWorld_GetEntityData(nullptr) == nullptr, "zarQWorld_GetEntityData(null) is not null");
    c.Expect(c.engine.live_entities() == before + 2, "%zu entities alive after two creations from %zu",
             c.engine.live_entities(), before);
}

// Between creation and its procedure a plug-in fills the data block; frames
// may run meanwhile, and nothing may be delivered through a procedure not set.
void ProcSetLate(Case& c) {
    // The entity has no procedure through these two frames. An engine that called through it
    // regardless would fail here, before any message could be journalled.
    zarQEntityRef* const e = c.svc.zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, kActorDataSize, 0);
    if (!c.Expect(e != nullptr, "zarQWorld_CreateEntity made no entity")) return;
    c.engine.step_frame();
    c.engine.step_frame();
    Actor a;
    a.tag = 1;
    // From here on the entity has its procedure and its actor, so the next frame is the first one
    // that can leave anything in the journal.
    if (!Attach(c, e, &a)) return;
    c.engine.step_frame();
    // Exactly one UPDATE and one RENDER are wanted. An engine that saved up the messages of the
    // two earlier frames and delivered them now would give more.
    c.Expect(MessagesTo(1) == (Messages{ZARQMSG_UPDATE, ZARQMSG_RENDER}),
             "after its procedure was set one frame gave %s", JournalText().c_str());
    for (const Received& r : Journal())
        c.Expect(r.own_data, "message %u came with another data block than the entity's", r.message);
}

// No frame is stepped in this case, so whatever the journal holds was delivered by the one call
// under test.
void SendMessage(Case& c) {
    Actor a;
    a.tag = 1;
    if (Spawn(c, &a) == nullptr) return;
    int32_t record = 0; // its address travels in param1, as a damage record's does
    // A pointer-sized value. In a 64-bit process an address can need more than 32 bits, so an
    // engine that narrows param1 can be caught by the comparison below.
    const intptr_t param1 = reinterpret_cast<intptr_t>(&record);
    // The four bytes of param2 (FE, DC, BA, 98) all differ, so one that was narrowed or had its
    // bytes swapped would not compare equal.
    c.svc.zarQWorld_SendMessage(a.entity, 77u, param1, 0xFEDCBA98u);
    // Checked straight after the call: a message put in a queue for later would show as 0 here.
    // The return also guards the access to the first journal entry below.
    if (!c.Expect(Journal().size() == 1, "the target had %zu messages when zarQWorld_SendMessage returned, not 1",
                  Journal().size()))
        return;
    const Received r = Journal()[0];
    c.Expect(r.message == 77u, "message %u arrived for 77", r.message);
    c.Expect(r.param1 == param1, "param1 arrived as %#jx for %#jx (pointer-sized)", static_cast<uintmax_t>(r.param1),
             static_cast<uintmax_t>(param1));
    c.Expect(r.param2 == 0xFEDCBA98u, "param2 arrived as %#x", r.param2);
    c.Expect(r.own_data, "the procedure got another data block than the entity's");
}

// The second actor is a witness. It shows that removing one entity leaves the frame messages of
// the other as they were.
void DestroyOnce(Case& c) {
    Actor a, witness;
    a.tag = 1;
    witness.tag = 2;
    if (Spawn(c, &a) == nullptr || Spawn(c, &witness) == nullptr) return;
    // Taken after both spawns, so the case ends with alive - 1 wanted, for example 1 from 2.
    const size_t alive = c.engine.live_entities();
    c.svc.zarQWorld_DestroyEntity(a.entity);
    // Compared before any frame runs, so DESTROY has to arrive inside the DestroyEntity call and
    // not at the next frame.
    c.Expect(MessagesTo(1) == Messages{ZARQMSG_DESTROY}, "when zarQWorld_DestroyEntity returned it had %s",
             Text(MessagesTo(1)).c_str());
    c.engine.step_frame();
    c.engine.step_frame();
    // The handle is used on purpose after its entity is gone. Two frames have passed, so an engine
    // that drops dead entities during a frame has had its chance to do so, and must still
    // recognise the handle as dead.
    const int32_t result = c.svc.zarQWorld_SendMessage(a.entity, 77u, 0, 0);
    // A second destruction of the same handle must neither deliver another DESTROY nor lower the
    // count of live entities again.
    c.svc.zarQWorld_DestroyEntity(a.entity);
    c.Expect(result == 0, "zarQWorld_SendMessage to the dead entity gave %d, not 0", result);
    c.Expect(MessagesTo(1) == Messages{ZARQMSG_DESTROY}, "the destroyed entity received %s: DESTROY once, then nothing",
             Text(MessagesTo(1)).c_str());
    // Two frames give two UPDATE and RENDER pairs. A missing or doubled pair would mean that the
    // removal disturbed the walk over the remaining entities.
    c.Expect(MessagesTo(2) == (Messages{ZARQMSG_UPDATE, ZARQMSG_RENDER, ZARQMSG_UPDATE, ZARQMSG_RENDER}),
             "the other entity received %s in two frames", Text(MessagesTo(2)).c_str());
    c.Expect(c.engine.live_entities() == alive - 1, "%zu entities alive after destroying one of %zu",
             c.engine.live_entities(), alive);
}

// The witness proves that the world still runs afterwards: the call must leave the count alone,
// and the next frame must reach the witness as usual.
void DestroyNull(Case& c) {
    Actor witness;
    witness.tag = 1;
    if (Spawn(c, &witness) == nullptr) return;
    const size_t alive = c.engine.live_entities();
    c.svc.zarQWorld_DestroyEntity(nullptr);
    c.engine.step_frame();
    c.Expect(c.engine.live_entities() == alive, "%zu entities alive after destroying null, %zu before",
             c.engine.live_entities(), alive);
    c.Expect(MessagesTo(1) == (Messages{ZARQMSG_UPDATE, ZARQMSG_RENDER}), "an entity received %s in the frame after",
             JournalText().c_str());
}

// Destroys its own entity from inside the procedure, so DESTROY is delivered in a nested call
// while UPDATE is still being handled. The case using it expects UPDATE before DESTROY, which
// needs each message to be journalled before react runs.
void DestroySelf(Actor& actor, uint32_t message) {
    if (message == ZARQMSG_UPDATE) actor.svc->zarQWorld_DestroyEntity(actor.entity);
}

// The entity that disappears comes first in creation order, so the engine loses an entry while
// walking over it. If the first slot were erased and the walk went on to the next index, b would
// miss an update.
void DestroySelfInUpdate(Case& c) {
    Actor a, b;
    a.tag = 1;
    a.react = DestroySelf;
    b.tag = 2;
    if (Spawn(c, &a) == nullptr || Spawn(c, &b) == nullptr) return;
    c.engine.step_frame();
    c.engine.step_frame();
    // Both frames are covered. The RENDER of the first frame is already withheld, because the
    // entity died in the update pass before it.
    c.Expect(MessagesTo(1) == (Messages{ZARQMSG_UPDATE, ZARQMSG_DESTROY}),
             "an entity destroying itself in its update received %s: UPDATE, DESTROY, then nothing",
             Text(MessagesTo(1)).c_str());
    c.Expect(MessagesTo(2) == (Messages{ZARQMSG_UPDATE, ZARQMSG_RENDER, ZARQMSG_UPDATE, ZARQMSG_RENDER}),
             "the entity after it received %s in two frames", Text(MessagesTo(2)).c_str());
}

// Calls DestroyEntity from within the DESTROY that an outer DestroyEntity is delivering. The
// recursion ends only if the engine marks the entity as dying before it sends the message;
// otherwise the two would call each other without end.
void DestroySelfAgain(Actor& actor, uint32_t message) {
    if (message == ZARQMSG_DESTROY) actor.svc->zarQWorld_DestroyEntity(actor.entity);
}

// A procedure that destroys its entity again while handling DESTROY (a
// stream taking down what it owns may reach itself): still exactly once.
void DestroyInDestroy(Case& c) {
    Actor a, witness;
    a.tag = 1;
    a.react = DestroySelfAgain;
    witness.tag = 2;
    if (Spawn(c, &a) == nullptr || Spawn(c, &witness) == nullptr) return;
    // Both entities are alive here. With alive at 2, a removal done by both the outer and the
    // nested call would leave 0 instead of the 1 wanted below.
    const size_t alive = c.engine.live_entities();
    // The only destruction made by the case itself. The nested one comes from DestroySelfAgain and
    // is over before this call returns.
    c.svc.zarQWorld_DestroyEntity(a.entity);
    c.engine.step_frame();
    c.Expect(MessagesTo(1) == Messages{ZARQMSG_DESTROY}, "an entity destroyed again in its DESTROY received %s",
             Text(MessagesTo(1)).c_str());
    c.Expect(c.engine.live_entities() == alive - 1, "%zu entities alive after destroying one of %zu",
             c.engine.live_entities(), alive);
    c.Expect(MessagesTo(2) == (Messages{ZARQMSG_UPDATE, ZARQMSG_RENDER}), "the other entity received %s in the frame",
             Text(MessagesTo(2)).c_str());
}

// The context points to a handle variable in the case and not to the entity, because the victim is
// created after the actor that destroys it.
void DestroyOther(Actor& actor, uint32_t message) {
    auto* const victim = static_cast<zarQEntityRef**>(actor.context);
    if (message == ZARQMSG_UPDATE && *victim != nullptr) {
        // The variable is emptied after the call, so later updates of the same actor find null and
        // leave the dead handle alone.
        actor.svc->zarQWorld_DestroyEntity(*victim);
        *victim = nullptr;
    }
}

// An entity later in the order, destroyed by an earlier one's update, gets
// no message of that frame; the one after it still gets both.
void DestroyOtherInUpdate(Case& c) {
    Actor a, b, d;
    zarQEntityRef* victim = nullptr;
    a.tag = 1;
    a.react = DestroyOther;
    a.context = &victim;
    b.tag = 2;
    d.tag = 3;
    if (Spawn(c, &a) == nullptr || Spawn(c, &b) == nullptr || Spawn(c, &d) == nullptr) return;
    // The victim is known only after b has been spawned, and a had to be spawned first to come
    // earlier in the order. No frame has run yet, so a has not acted.
    victim = b.entity;
    c.engine.step_frame();
    // In the update pass a gets UPDATE and destroys b, whose DESTROY is journalled inside that
    // update. The walk then skips b and reaches d, and the render pass holds only a and d.
    c.Expect(JournalText() == "1:UPDATE 2:DESTROY 3:UPDATE 1:RENDER 3:RENDER",
             "the frame in which the first of three destroys the second gave %s, "
             "for 1:UPDATE 2:DESTROY 3:UPDATE 1:RENDER 3:RENDER",
             JournalText().c_str());
}

// Three entities show both rules at once: all updates come before the first render, and each pass
// follows creation order. The second frame shows that the order stays the same from frame to
// frame.
void FrameOrder(Case& c) {
    Actor a, b, d;
    a.tag = 1;
    b.tag = 2;
    d.tag = 3;
    if (Spawn(c, &a) == nullptr || Spawn(c, &b) == nullptr || Spawn(c, &d) == nullptr) return;
    c.engine.step_frame();
    c.engine.step_frame();
    const char* const expected =
        "1:UPDATE 2:UPDATE 3:UPDATE 1:RENDER 2:RENDER 3:RENDER 1:UPDATE 2:UPDATE 3:UPDATE 1:RENDER 2:RENDER 3:RENDER";
    c.Expect(JournalText() == expected, "two frames of three entities gave %s", JournalText().c_str());
}

// The first update of its actor creates a second actor, as Fire may run
// inside an owner's update.
void SpawnOnFirstUpdate(Actor& actor, uint32_t message) {
    // child->entity doubles as the mark that the work is done. It is set only after creation and
    // data block both succeeded, so after a failure the next update tries again.
    auto* const child = static_cast<Actor*>(actor.context);
    if (message != ZARQMSG_UPDATE || child->entity != nullptr) return;
    zarQEntityRef* const e = actor.svc->zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, kActorDataSize, 0);
    void* const data = e != nullptr ? actor.svc->zarQWorld_GetEntityData(e) : nullptr;
    if (data == nullptr) return;
    child->entity = e;
    child->svc = actor.svc;
    // Copies the pointer itself and not the Actor: sizeof child is the size of a pointer. The
    // start of the data block is where an entity's actor pointer is kept, which is why
    // DataPersists leaves those bytes alone.
    std::memcpy(data, &child, sizeof child);
    // The child shares its parent's procedure. It is set last because messages can be delivered
    // once it is there, and by then the data block must already hold the actor pointer.
    e->proc = actor.entity->proc;
}

// An entity made during the update pass was not alive at the frame's start:
// no update in that frame; the render pass takes every entity alive after
// the updates, so it is drawn at once; from then on it is in the order.
void CreatedInUpdate(Case& c) {
    // Both actors must stay in place while the frames run: the parent's context and the child's
    // data block refer to child by address.
    Actor parent, child;
    parent.tag = 1;
    parent.react = SpawnOnFirstUpdate;
    parent.context = &child;
    child.tag = 2;
    if (Spawn(c, &parent) == nullptr) return;
    c.engine.step_frame();
    const std::string first = JournalText();
    // The first frame is copied out and the journal emptied, so each frame can be compared on its
    // own.
    ClearJournal();
    c.engine.step_frame();
    const std::string second = JournalText();
    c.Expect(first == "1:UPDATE 1:RENDER 2:RENDER",
             "the frame in which an update creates an entity gave %s, for 1:UPDATE 1:RENDER 2:RENDER", first.c_str());
    // The parent's second update finds child->entity set and creates nothing, so there are still
    // just two entities, now both in both passes.
    c.Expect(second == "1:UPDATE 2:UPDATE 1:RENDER 2:RENDER", "the frame after gave %s", second.c_str());
}

// Sends through a handle variable that the case fills in after spawning. Unlike DestroyOther it
// does not test for null, so the variable must be set before the first frame.
void SendToNext(Actor& actor, uint32_t message) {
    auto* const next = static_cast<zarQEntityRef**>(actor.context);
    if (message == ZARQMSG_UPDATE) actor.svc->zarQWorld_SendMessage(*next, 77u, 0, 0);
}

// A message sent from inside another entity's procedure is delivered inside
// that call, before the sender's procedure goes on.
void SendInUpdate(Case& c) {
    Actor a, b;
    zarQEntityRef* next = nullptr;
    a.tag = 1;
    a.react = SendToNext;
    a.context = &next;
    b.tag = 2;
    if (Spawn(c, &a) == nullptr || Spawn(c, &b) == nullptr) return;
    next = b.entity;
    c.engine.step_frame();
    // 2:77 has to stand directly after 1:UPDATE and before the second entity's own update. A
    // message held back until the end of the update pass would appear after 2:UPDATE.
    c.Expect(JournalText() == "1:UPDATE 2:77 2:UPDATE 1:RENDER 2:RENDER",
             "a frame in which the first update sends to the second entity gave %s, "
             "for 1:UPDATE 2:77 2:UPDATE 1:RENDER 2:RENDER",
             JournalText().c_str());
}

// Instructions for and results of one enumeration. Enumerate fills in the instructions, Collect
// acts on them and adds what it was offered, and the case reads the result.
struct Offered {
    std::vector<zarQEntityRef*> entities;
    // A negative value means no limit.
    int32_t stop_after = -1; // answer 0 once this many were offered
    bool bad_context = false;
    // Its own address while the enumeration runs, so that Collect can tell whether the context
    // arrived unchanged. It has no meaning in the object handed back, which may lie elsewhere.
    void* self = nullptr;
    std::vector<zarQEntityRef*> destroy_on_first; // destroyed by the first callback
    uint32_t create_on_first = 0;                  // nonzero: the first callback makes an entity of this type
    // Stays null when no entity was asked for or when its creation failed.
    zarQEntityRef* created = nullptr;
    const Services* svc = nullptr;
};

// The callback given to the engine. It records each entity offered, and in the first call it can
// also change the world while the enumeration is still going on.
int32_t Collect(zarQEntityRef* entity, void* context) {
    auto* const offered = static_cast<Offered*>(context);
    if (offered->self != offered) offered->bad_context = true;
    offered->entities.push_back(entity);
    // The entity has just been added, so a size of 1 marks the first call.
    if (offered->entities.size() == 1) {
        // The entity being offered is spared. Callers can therefore pass every entity of the type
        // without knowing which one comes first.
        for (zarQEntityRef* victim : offered->destroy_on_first)
            if (victim != entity) offered->svc->zarQWorld_DestroyEntity(victim);
        if (offered->create_on_first != 0) {
            offered->created = offered->svc->zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, kActorDataSize, 0);
            // The type is written into the record at once, so the new entity already matches when
            // the engine continues its walk.
            if (offered->created != nullptr) offered->created->type = offered->create_on_first;
        }
    }
    // With stop_after 1 the first call has size 1 and answers 0. With -1 the first test fails and
    // the answer is 1 each time.
    return offered->stop_after >= 0 && int32_t(offered->entities.size()) >= offered->stop_after ? 0 : 1;
}

// Runs one enumeration with Collect and returns what was offered. The last two arguments are for
// the cases in which the first callback destroys or creates entities.
Offered Enumerate(Case& c, uint32_t type, int32_t stop_after,
                  std::vector<zarQEntityRef*> destroy_on_first = std::vector<zarQEntityRef*>(),
                  uint32_t create_on_first = 0) {
    Offered offered;
    // Has to be set before the engine is called, because Collect compares it in every call.
    offered.self = &offered;
    offered.stop_after = stop_after;
    offered.destroy_on_first = std::move(destroy_on_first);
    offered.create_on_first = create_on_first;
    offered.svc = &c.svc;
    c.svc.zarQWorld_EnumerateEntities(type, Collect, &offered, 0);
    c.Expect(!offered.bad_context, "the enumeration callback got another context than the one passed");
    return offered;
}

// Type words with no bit in common, so that an engine comparing them for
// equality and one comparing bits answer alike (the documents allow both).
void EnumerateByType(Case& c) {
    constexpr uint32_t kType = 0x00001000u;
    constexpr uint32_t kOther = 0x00002000u;
    Actor actors[6];
    // kType is at indexes 0, 2, 3 and 4. Index 3 is destroyed below, which leaves three entities
    // that are not neighbours in creation order.
    const uint32_t types[6] = {kType, kOther, kType, kType, kType, ZARQTYPE_WEAPON_CLIENT};
    for (int i = 0; i < 6; ++i) {
        actors[i].tag = i + 1;
        if (Spawn(c, &actors[i]) == nullptr) return;
        // The type is written to the record after the spawn, so the engine has to go by the record
        // as it stands when it enumerates.
        actors[i].entity->type = types[i];
    }
    const D3DXVECTOR3 pos = {0.0f, 0.0f, 0.0f}, extent = {1.0f, 1.0f, 1.0f};
    // A target made by the engine's side, of yet another type, is in the world too and must not
    // turn up among the entities of kType.
    c.engine.spawn_target(ZARQTYPE_BURNABLE_A, &pos, &extent, 0);
    c.svc.zarQWorld_DestroyEntity(actors[3].entity);

    const std::vector<zarQEntityRef*> wanted = {actors[0].entity, actors[2].entity, actors[4].entity};
    const Offered all = Enumerate(c, kType, -1);
    // Size and set are both needed: a list with one entity twice and another left out also has 3
    // entries, but only 2 distinct ones. Order is left to the next check, so a wrong order alone
    // does not fail this one.
    c.Expect(all.entities.size() == 3 && std::set<zarQEntityRef*>(all.entities.begin(), all.entities.end()) ==
                                             std::set<zarQEntityRef*>(wanted.begin(), wanted.end()),
             "enumerating a type offered %zu entities, not the 3 live ones of that type once each",
             all.entities.size());
    c.Expect(all.entities == wanted, "the 3 entities of the type were not offered in creation order");
    // An entity a callback makes is not offered by the enumeration it was made in.
    const Offered growing = Enumerate(c, kType, -1, {}, kType);
    // The created entity is checked first, since without a fourth entity of the type the
    // comparison would prove nothing.
    c.Expect(growing.created != nullptr && growing.entities == wanted,
             "an enumeration whose first callback made an entity of the type offered %zu entities, not the 3 there "
             "when it began",
             growing.entities.size());
    // Four entities of the type are alive by now, the three wanted ones and the one made above, so
    // being offered just one shows that the answer 0 was obeyed.
    const Offered first = Enumerate(c, kType, 1);
    c.Expect(first.entities.size() == 1, "a callback answering 0 at once was offered %zu entities, not 1",
             first.entities.size());
    const Offered streams = Enumerate(c, ZARQTYPE_WEAPON_CLIENT, -1);
    c.Expect(streams.entities.size() == 1 && streams.entities[0] == actors[5].entity,
             "enumerating ZARQTYPE_WEAPON_CLIENT offered %zu entities, not the one stream", streams.entities.size());
    c.Expect(Enumerate(c, 0x00004000u, -1).entities.empty(), "a type nothing has was offered entities");
    // Live means live when offered: the first callback destroys the others.
    std::vector<zarQEntityRef*> victims = wanted;
    // The entity made during the growing enumeration is alive and of the same type. Left off this
    // list it would be offered as a second survivor.
    victims.push_back(growing.created);
    const Offered survivors = Enumerate(c, kType, -1, victims);
    // The first entity offered destroys the other three and is itself spared, so 1 remains. An
    // engine that enumerates from a list made beforehand must check again that each entry is still
    // alive.
    c.Expect(survivors.entities.size() == 1,
             "a callback destroying the other entities of the type at once was offered %zu entities, not 1",
             survivors.entities.size());
}

void DataPersists(Case& c) {
    Actor a;
    a.tag = 1;
    if (Spawn(c, &a) == nullptr) return;
    auto* const data = static_cast<uint8_t*>(c.svc.zarQWorld_GetEntityData(a.entity));
    // The pattern starts behind the actor pointer at the front of the block, which the procedure
    // needs during the frames. Neighbouring bytes differ: i = 8 gives 57, i = 9 gives 64.
    for (uint32_t i = sizeof(Actor*); i < kActorDataSize; ++i) data[i] = static_cast<uint8_t>(i * 7u + 1u);
    for (int frame = 0; frame < 3; ++frame) c.engine.step_frame();
    // Starts with the address and then adds every byte, so a moved block and changed contents both
    // end in the same single check.
    bool kept = c.svc.zarQWorld_GetEntityData(a.entity) == data;
    for (uint32_t i = sizeof(Actor*); i < kActorDataSize; ++i) kept = kept && data[i] == uint8_t(i * 7u + 1u);
    c.Expect(kept, "the data block moved or changed over three frames");
    for (const Received& r : Journal()) c.Expect(r.own_data, "message %u came with another data block", r.message);
}

// Compares each axis in both directions, which needs no absolute value. A coordinate that is not a
// number fails every comparison and so is not near anything.
bool Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const float tolerance = 1e-4f;
    return a.x - b.x <= tolerance && b.x - a.x <= tolerance && a.y - b.y <= tolerance && b.y - a.y <= tolerance &&
           a.z - b.z <= tolerance && b.z - a.z <= tolerance;
}

// Works out the wanted box from the entity's record at the time of the call, so it can be used
// again after the record has been changed.
void CheckBox(Case& c, zarQEntityRef* e, const char* what) {
    // Filled with a value far from the boxes used here, so a call that writes nothing to lo or hi
    // fails the comparison.
    D3DXVECTOR3 lo = {-999.0f, -999.0f, -999.0f}, hi = lo;
    c.svc.zarQWorld_GetEntityBox(e, &lo, &hi);
    const D3DXVECTOR3 want_lo = {e->pos.x - e->extent.x, e->pos.y - e->extent.y, e->pos.z - e->extent.z};
    const D3DXVECTOR3 want_hi = {e->pos.x + e->extent.x, e->pos.y + e->extent.y, e->pos.z + e->extent.z};
    c.Expect(Near(lo, want_lo) && Near(hi, want_hi),
             "%s's box is (%g %g %g)..(%g %g %g), its pos -+ extent (%g %g %g)..(%g %g %g)", what, double(lo.x),
             double(lo.y), double(lo.z), double(hi.x), double(hi.y), double(hi.z), double(want_lo.x),
             double(want_lo.y), double(want_lo.z), double(want_hi.x), double(want_hi.y), double(want_hi.z));
}

// The box follows the record: plug-ins move their entities by writing it.
void EntityBox(Case& c) {
    Actor a;
    if (Spawn(c, &a) == nullptr) return;
    a.entity->pos = {1.0f, 2.0f, 3.0f};
    a.entity->extent = {4.0f, 5.5f, 0.25f};
    // Wanted here is (-3 -3.5 2.75)..(5 7.5 3.25).
    CheckBox(c, a.entity, "an entity");
    // Only the position changes, with no call to tell the engine. The extent stays, so the box
    // becomes (-14 -5 6.75)..(-6 6 7.25); one remembered from the first query would fail.
    a.entity->pos = {-10.0f, 0.5f, 7.0f};
    CheckBox(c, a.entity, "a moved entity");
    const D3DXVECTOR3 pos = {20.0f, -3.0f, 4.0f}, extent = {2.0f, 3.0f, 4.0f};
    // The same rule for an entity made by the engine's side: the box wanted for the position and
    // extent given is (18 -6 0)..(22 0 8).
    zarQEntityRef* const target = c.engine.spawn_target(ZARQTYPE_BURNABLE_A, &pos, &extent, 0);
    if (c.Expect(target != nullptr, "the adapter made no target")) CheckBox(c, target, "a target");
}

} // namespace

// Appends to the list and leaves the cases already in it untouched. Each entry is a dotted name,
// the rule in one sentence and the function that checks it, so a new case needs its function above
// and its entry here.
void AddEntityCases(std::vector<CaseDef>* out) {
    out->insert(out->end(), {
        {"entity.create", "new entities are distinct, with zero-filled data blocks of their own", CreateEntities},
        {"entity.proc_set_late", "frames before the procedure is set deliver nothing; after it, the entity's messages",
         ProcSetLate},
        {"entity.send_message", "a message is handled before SendMessage returns, its parameters whole", SendMessage},
        {"entity.destroy_once", "DESTROY during DestroyEntity, exactly once, then no message; a dead target gives 0",
         DestroyOnce},
        {"entity.destroy_null", "DestroyEntity(null) does nothing", DestroyNull},
        {"entity.destroy_in_destroy", "destroying an entity again while it handles DESTROY: still once",
         DestroyInDestroy},
        {"entity.destroy_self_in_update", "an entity destroying itself in its update gets DESTROY once, nothing after",
         DestroySelfInUpdate},
        {"entity.destroy_other_in_update", "an entity destroyed by an earlier one's update: no message that frame",
         DestroyOtherInUpdate},
        {"entity.frame_order", "a frame: UPDATE to each entity in creation order, then RENDER to each", FrameOrder},
        {"entity.created_in_update", "an entity made during the update pass: no update that frame, its render",
         CreatedInUpdate},
        {"entity.send_in_update", "a message sent from inside a procedure is handled at once", SendInUpdate},
        {"entity.enumerate", "each entity of the type live when offered, once, in creation order, until 0",
         EnumerateByType},
        {"entity.data_persists", "the data block keeps its place and contents across frames", DataPersists},
        {"entity.box", "GetEntityBox is pos - extent .. pos + extent, following the record", EntityBox},
    });
}

} // namespace zarConformance
