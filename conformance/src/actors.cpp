// actors.cpp - the actors' one procedure and their journal.
#include "actors.h"

#include <cstring>

namespace zarConformance {

namespace {

// Entities made here share one procedure, which finds its Actor through a pointer stored in the
// entity's data block. Each message is added to this one journal, which the cases read back whole,
// by tag or as text. It lasts across calls until ClearJournal.
std::vector<Received> g_journal;

int32_t ActorProc(zarQEntityRef* entity, void* data, uint32_t message, intptr_t param1, uint32_t param2) {
    Actor* actor = nullptr;
    // Copied out with memcpy, since the block is raw bytes with no Actor* object declared in it.
    if (data != nullptr) std::memcpy(&actor, data, sizeof actor);
    if (actor == nullptr) return 0;
    const bool own_data = data == actor->svc->zarQWorld_GetEntityData(entity);
    g_journal.push_back({actor->tag, message, param1, param2, own_data});
    // Runs after the push, so messages the reaction itself sets off are journaled behind this one.
    if (actor->react != nullptr) actor->react(*actor, message);
    return 0;
}

} // namespace

std::vector<Received>& Journal() { return g_journal; }
void ClearJournal() { g_journal.clear(); }

std::vector<uint32_t> MessagesTo(int32_t tag) {
    std::vector<uint32_t> out;
    for (const Received& r : g_journal)
        if (r.tag == tag) out.push_back(r.message);
    return out;
}

bool Attach(Case& c, zarQEntityRef* entity, Actor* actor) {
    void* const data = c.svc.zarQWorld_GetEntityData(entity);
    if (!c.Expect(data != nullptr, "zarQWorld_GetEntityData gave no data block for a new entity")) return false;
    actor->entity = entity;
    actor->svc = &c.svc;
    // Stores the address, not the Actor, so the actor must outlive the entity's last message.
    std::memcpy(data, &actor, sizeof actor);
    entity->proc = ActorProc;
    return true;
}

zarQEntityRef* Spawn(Case& c, Actor* actor) {
    zarQEntityRef* const e = c.svc.zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, kActorDataSize, 0);
    if (!c.Expect(e != nullptr, "zarQWorld_CreateEntity made no entity")) return nullptr;
    return Attach(c, e, actor) ? e : nullptr;
}

std::string MessageName(uint32_t message) {
    switch (message) {
    case ZARQMSG_UPDATE: return "UPDATE";
    case ZARQMSG_RENDER: return "RENDER";
    case ZARQMSG_DAMAGE: return "DAMAGE";
    case ZARQMSG_DESTROY: return "DESTROY";
    default: return std::to_string(message);
    }
}

std::string JournalText() {
    std::string text;
    // Gives, for example, "1:UPDATE 2:DAMAGE".
    for (const Received& r : g_journal)
        text += (text.empty() ? "" : " ") + std::to_string(r.tag) + ':' + MessageName(r.message);
    return text.empty() ? "(nothing)" : text;
}

} // namespace zarConformance
