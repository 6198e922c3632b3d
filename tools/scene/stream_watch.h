// stream_watch.h - following what a weapon's Fire hands back, frame by frame:
// the particles its flame streams emit (each stream counts them in its record)
// or, for any other weapon, its shots; the streams made, alive and ended.
// Engine-free: it reads only the engine contract and the flamer's stream
// record, so every engine's programs count alike.
#ifndef ZAR_SCENE_STREAM_WATCH_H
#define ZAR_SCENE_STREAM_WATCH_H

#include <cstdint>
#include <vector>

#include <zarq/zarQHost.h>

namespace zarScene {

// Whether the class is a flamer: its records include max_particles and the
// flame shaders, and the entity its Fire returns carries flamer_client.
bool HasFlameStream(zarObjClass* cls);

// Whether an entity still lives, as the engine at hand says it.
using EntityAlive = bool (*)(const zarQEntityRef* entity);

class StreamWatch {
public:
    StreamWatch(bool flame_stream, EntityAlive alive) : flame_(flame_stream), alive_(alive) {}
    // What one Fire call returned (null for none).
    void Fired(zarQEntityRef* stream);
    // After a frame step: the live particles of the streams still alive; the
    // ones that ended are counted and forgotten.
    uint32_t AfterFrame();
    // The streams that ended since the count started, of those watched; then forgets them all.
    uint32_t EndAll();

    // Particles emitted, or for a weapon without flame streams the entities Fire handed back.
    uint64_t Emitted() const { return emitted_; }
    uint32_t Created() const { return created_; }
    uint32_t Ended() const { return ended_; }

private:
    bool flame_;
    EntityAlive alive_;
    zarQEntityRef* stream_ = nullptr; // the owner's stream as Fire last returned it
    int32_t counted_ = 0;             // its emission counter then
    std::vector<zarQEntityRef*> live_;
    uint64_t emitted_ = 0;
    uint32_t created_ = 0;
    uint32_t ended_ = 0;
};

} // namespace zarScene

#endif // ZAR_SCENE_STREAM_WATCH_H
