// stream_watch.cpp - the counts of what Fire hands back, for every engine's programs.
#include "scene/stream_watch.h"

#include <algorithm>

// The one record of the flamer a host reads: its stream's counters.
#include "wpFlamer/flamer_stream_record.h"

namespace zarScene {

namespace {

const flamer_client* StreamRecord(zarQEntityRef* stream) {
    return static_cast<const flamer_client*>(zarQWorld_GetEntityData(stream));
}

const zarParam* ParamOfKind(zarObjClass* cls, const char* name, int32_t kind) {
    const zarParam* p = cls->GetParam(name);
    return p != nullptr && p->kind == kind ? p : nullptr;
}

} // namespace

bool HasFlameStream(zarObjClass* cls) {
    return ParamOfKind(cls, "max_particles", PARAM_INT) != nullptr && ParamOfKind(cls, "shader1", PARAM_STRING) != nullptr;
}

void StreamWatch::Fired(zarQEntityRef* stream) {
    if (stream == nullptr) return;
    if (stream != stream_) {
        // A stream the owner did not have before: its count starts at 0.
        stream_ = stream;
        counted_ = 0;
        if (std::find(live_.begin(), live_.end(), stream) == live_.end()) {
            live_.push_back(stream);
            ++created_;
        }
    }
    if (!flame_) {
        // Without a stream record, each entity Fire hands back is one shot.
        if (counted_ == 0) ++emitted_;
        counted_ = 1;
        return;
    }
    // Particles are counted by the stream itself as it emits them.
    const int32_t emitted = StreamRecord(stream)->next_id;
    emitted_ += static_cast<uint32_t>(emitted - counted_);
    counted_ = emitted;
}

uint32_t StreamWatch::AfterFrame() {
    uint32_t live = 0;
    for (auto it = live_.begin(); it != live_.end();) {
        if (alive_(*it)) {
            if (flame_) live += static_cast<uint32_t>(std::max(0, StreamRecord(*it)->num_particles));
            ++it;
        } else {
            // Ended during the frame; the owner's next shot makes a new one.
            ++ended_;
            if (*it == stream_) stream_ = nullptr;
            it = live_.erase(it);
        }
    }
    return live;
}

uint32_t StreamWatch::EndAll() {
    uint32_t gone = 0;
    for (zarQEntityRef* stream : live_)
        if (!alive_(stream)) ++gone;
    live_.clear();
    stream_ = nullptr;
    return gone;
}

} // namespace zarScene
