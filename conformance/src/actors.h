// actors.h - entities the cases make with zarQWorld_CreateEntity: each keeps
// the address of a case-side Actor in its data block, and every message it
// receives goes to one journal, in order, before the actor's own reaction.
#ifndef ZARQ_CONFORMANCE_ACTORS_H
#define ZARQ_CONFORMANCE_ACTORS_H

#include <cstdint>
#include <string>
#include <vector>

#include "case.h"

namespace zarConformance {

struct Actor;
// What an actor does with a message after it is journaled.
using ActorReaction = void (*)(Actor& actor, uint32_t message);

struct Actor {
    int32_t tag = 0;                 // names the actor in the journal
    ActorReaction react = nullptr;   // null: only journaled
    zarQEntityRef* entity = nullptr; // set by Spawn
    void* context = nullptr;         // the reaction's own data
    const Services* svc = nullptr;   // for the reaction's calls
};

struct Received {
    int32_t tag;
    uint32_t message;
    intptr_t param1;
    uint32_t param2;
    bool own_data; // the procedure got the entity's data block
};

// Every message received by an actor since the last ClearJournal.
std::vector<Received>& Journal();
void ClearJournal();
// The journal's messages to tag, in order.
std::vector<uint32_t> MessagesTo(int32_t tag);

// Size of an actor entity's data block.
constexpr uint32_t kActorDataSize = 32;

// Creates the entity (kind ZARQENTITY_KIND_CLIENT, the block above) and
// attaches actor; null when the engine made no entity (the case has failed).
zarQEntityRef* Spawn(Case& c, Actor* actor);
// Keeps actor in the entity's data block and sets its procedure, as a
// plug-in does after creating an entity; false when there is no data block.
bool Attach(Case& c, zarQEntityRef* entity, Actor* actor);
// The journal as text, "tag:MESSAGE" separated by spaces, for failure lines.
std::string JournalText();
// A message's name (UPDATE, RENDER, DAMAGE, DESTROY) or its number.
std::string MessageName(uint32_t message);

} // namespace zarConformance

#endif // ZARQ_CONFORMANCE_ACTORS_H
