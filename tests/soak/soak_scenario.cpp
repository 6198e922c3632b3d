// soak_scenario.cpp - one seeded stress scenario: a host doing everything it
// may do to two flamer classes, with the pools, chains, lights, sounds and
// shaders checked against each other after every frame.
#include "soak_scenario.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "wpFlamer.h"
#include "wpFlamerParams.h"
#include "internal/zarTrackedHeap.h"
#include "read_file.h"
#include "scratch_folder.h"
#include <zarq/host/zarEngineHost.h>
#include <zarq/host/zarQSettingsLoader.h>
#include <zarq/host/zarRenderer.h>

namespace soak {

// ---- inputs --------------------------------------------------------------------

uint32_t SoakInput::Below(uint32_t n) {
    // A range with one value or none draws nothing, so it leaves the later choices unshifted.
    // Otherwise 1, 2 or 4 bytes are taken, whichever is enough: one for 256, two for 257. The
    // remainder favours low values a little: with n at 101 one byte gives 0 to 53 in three ways
    // and 54 to 100 in two.
    if (n <= 1) return 0;
    const int bytes = n <= 0x100u ? 1 : n <= 0x10000u ? 2 : 4;
    return static_cast<uint32_t>(Take(bytes) % n);
}

namespace {

// Advances x through the reference, so that calls on one variable give a sequence; SeededInput
// turns a single seed into its whole state this way.
uint64_t SplitMix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// k has to lie between 1 and 63: a k of 0 would shift by 64, which is undefined.
inline uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

} // namespace

// Nearby seeds such as 7 and 8 get unrelated states, and a seed of 0 works like any other. The
// state may not be all zero, or Take would return 0 forever; SplitMix64 maps different counters to
// different words, so at most one word can be 0.
SeededInput::SeededInput(uint64_t seed) {
    uint64_t x = seed;
    for (uint64_t& s : state_) s = SplitMix64(x);
}

// Advances the state by one step however many bytes are asked for and keeps the low ones: Take(2)
// masks with 0xFFFF. Eight bytes or more return the whole word, since a shift by 64 would be
// undefined. A change to the steps here changes what a given seed does.
uint64_t SeededInput::Take(int bytes) {
    const uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    return bytes >= 8 ? result : result & ((uint64_t{1} << (8 * bytes)) - 1);
}

// Puts the first byte lowest: 0x34 then 0x12 gives 0x1234. After the last byte the draws read
// zeros and pos_ stays at size_, so a scenario can finish the operation it is in.
uint64_t ByteInput::Take(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const uint64_t b = pos_ < size_ ? data_[pos_] : 0;
        if (pos_ < size_) ++pos_;
        v |= b << (8 * i);
    }
    return v;
}

// ---- text capacities -------------------------------------------------------------

uint32_t FlamerTextCapacity(const char* name) {
    // The field sizes a host knows from the parameter tables.
#define ZAR_SOAK_TEXT_CAPACITY(member, text_name, kind, capacity, ...) \
    if ((kind) == PARAM_STRING && zarCompareNames(text_name, name) == 0) return static_cast<uint32_t>(capacity);
    // Each row of the two tables becomes one test that returns the capacity on a name match, the
    // weapon table first. A name that is unknown or not a string falls through to 0, which
    // WriteParam takes as a field to leave alone.
    ZAR_WEAPON_PARAMS(ZAR_SOAK_TEXT_CAPACITY)
    WP_FLAMER_PARAMS(ZAR_SOAK_TEXT_CAPACITY)
#undef ZAR_SOAK_TEXT_CAPACITY
    return 0;
}

namespace {

// Gives the settings loader the same field sizes that WriteParam uses; a null record counts as
// unknown.
uint32_t LoaderCapacity(const zarParam* param) { return param ? FlamerTextCapacity(param->name) : 0; }

} // namespace

// ---- the scenario ----------------------------------------------------------------

namespace {

// Tracked memory that runs out on request: the next g_spare requests are
// granted, the g_refused after them refused, then memory is there again.
uint32_t g_spare = 0;
uint32_t g_refused = 0;
// With g_spare at 2 and g_refused at 1, the first two requests succeed, the third gets null and
// the fourth succeeds again. With both at 0 this is plain zeroed memory.
void* ScriptedAlloc(uint32_t bytes) {
    if (g_spare > 0) {
        --g_spare;
    } else if (g_refused > 0) {
        --g_refused;
        return nullptr;
    }
    return std::calloc(1, bytes);
}
void ScriptedRelease(void* block) { std::free(block); }
const zarTrackedHeap kScriptedHeap = {ScriptedAlloc, ScriptedRelease};
// Has to be read before the call under test: the last refusal brings g_refused back to 0, and the
// null it caused would then look like a failure.
bool MemoryShort() { return g_refused > 0; }

const char* const kShaderNames[] = {"flame_a", "flame_b", "smoke", "frozen"};
// The first is the shipped flame loop, so that the mixer has something to play; the second has no file.
const char* const kSoundNames[] = {"flamer_loop", "burner"};

// Burnable and plain host entity types.
const uint32_t kVictimTypes[] = {ZARQTYPE_BURNABLE_A, ZARQTYPE_BURNABLE_B, 0x00000001u};
// Owners that fire: 0 (nobody) included, and the ends of the range.
const uint32_t kOwners[] = {0u, 1u, 2u, 3u, 4u, 0x7FFFFFFFu, 0xFFFFFFFFu};

const int32_t kIntEdges[] = {0,      1,       -1,      2,       3,          7,           10,         16,
                             25,     50,      100,     255,     256,        257,         500,        1000,
                             2500,   65535,   65536,   -100,    INT32_MAX,  INT32_MIN,   INT32_MAX - 1,
                             INT32_MIN + 1, 1 << 30, -(1 << 30)};
// A pool writes every element when it is made, so its capacity stays where
// that takes no noticeable memory; 0 and below give an empty pool.
const int32_t kPoolEdges[] = {INT32_MIN, -1, 0, 1, 2, 3, 8, 64, 256, 1000, 4096};
// Holds both zeros, both infinities, NaN with either sign, 1e-40 below the normal range and 2.5e9,
// which is too large for a 32-bit integer.
const float kFloatEdges[] = {0.0f,     -0.0f,   1.0f,     -1.0f,   0.5f,     0.016f,  10.0f,    100.0f,
                             300.0f,   1000.0f, 1e6f,     -1e6f,   1e30f,    -1e30f,  FLT_MAX,  -FLT_MAX,
                             FLT_MIN,  1e-40f,  INFINITY, -INFINITY, NAN,    -NAN,    2.5e9f,   -2.5e9f};
const float kScales[] = {1.0f, 0.0f, -1.0f, 0.5f, 2.0f, 1e6f, -1e6f, 1e30f, FLT_MAX, INFINITY, -INFINITY, NAN};
const uint32_t kTickEdges[] = {0u, 1u, 8u, 16u, 33u, 100u, 500u, 1000u, 5000u, 65535u, 0x7FFFFFFFu, 0xFFFFFFFFu};
const float kStepEdges[] = {0.0f, 0.016f, 1.0f, 100.0f, 1e6f, -0.016f, 1e30f};
// Text lengths at the edges of the 32- and 64-byte fields.
const uint32_t kTextLengths[] = {0, 1, 31, 32, 63, 64, 300};

template <typename T, size_t N>
constexpr uint32_t Count(const T (&)[N]) {
    return static_cast<uint32_t>(N);
}

// Depends on order: mixing a then b in general gives another value than b then a, so two particles
// swapped in a chain change the hash.
uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0x100000001B3ull;
}
// Bits of f for the frame hash. Every NaN hashes alike: which operand's NaN
// an addition passes on (and so its sign) depends on the compiler's operand
// order, not on the behaviour.
uint64_t FloatBits(float f) {
    // Only NaN differs from itself. The other values hash by their bits, so 0 and -0 count as
    // different.
    if (f != f) return 0x7FC00000u;
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The host's own account of one class, kept beside it so that CheckWorld and RetireClass can
// compare the class with what it should be. A null flamer marks an empty slot.
struct ClassSlot {
    zarFlamerClass* flamer = nullptr;
    int32_t host_refs = 0; // references the host took with AddRef, less its Releases (below 0 after too many)
    // Whether the resources are loaded: a reference that leaves the count at 1
    // or below loads them, a Release that leaves it at 0 or below frees them.
    bool loaded = false;
    // The pool could not be had when the resources were loaded last.
    bool pool_refused = false;
    // Each object holds one reference on the class, dropped when the object is deleted; these are
    // not counted in host_refs.
    std::vector<zarObj*> objs;
    std::string file;
};

// Each operation draws its choices from in_, calls the class or the engine, brings the ClassSlot
// model up to date where references change, and leaves it to CheckWorld to compare the two. The
// draws have to come in an order that depends on nothing but the input and earlier results, since
// a seed must repeat its scenario. Once Fail has cleared result_.ok, the loop in Run stops and
// only the cleanup follows.
class Scenario {
public:
    Scenario(SoakInput& in, uint64_t seed, const ScenarioOptions& options) : in_(in), seed_(seed), options_(options) {}

    ScenarioResult Run();

private:
    // ---- reporting ----
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // ---- choices ----
    float AnyFloat();
    int32_t AnyInt(const zarParam* param);
    std::string AnyText();

    // ---- host operations ----
    void NewClass(int slot);
    void RetireClass(int slot);
    void WriteParam(ClassSlot& c, zarParam* param);
    void SetParam();
    void Preset(ClassSlot& c);
    void Muzzle(float m[16]);
    void Fire(bool burst);
    void Frame();
    void AddRef();
    void Release();
    void ReleaseTooMany();
    // Keep the model of loaded resources after the class took or dropped a reference.
    static void Took(ClassSlot& c) {
        // Called after the count went up. Above 1 the resources were loaded already; at 1 or below
        // they were loaded just now, as when a count of -1 rises to 0. A pool missing at that
        // moment is noted as refused, so that CheckWorld does not report it.
        if (c.flamer->ref_count > 1) return;
        c.loaded = true;
        c.pool_refused = c.flamer->particle_pool == nullptr;
    }
    static void Dropped(ClassSlot& c) {
        // Called after the count went down. The resources stay loaded only above 0, and a refused
        // pool is forgotten with the load it belonged to.
        c.loaded = c.loaded && c.flamer->ref_count > 0;
        c.pool_refused = c.pool_refused && c.loaded;
    }
    void MemoryOut();
    void CreateObj();
    void DeleteObj();
    void SaveLoad();
    void LoadDamaged();
    void Backup();
    void DestroyStream();
    void SpawnVictim();
    void DestroyVictim();
    void Toggles();
    void SendToStream();
    void DestroyParticles();
    void WeaponOps();
    D3DXVECTOR3 SomePoint();

    // ---- checks ----
    std::vector<std::string> ValueTexts(zarFlamerClass* f);
    bool CheckWorld(bool after_frame);
    bool CheckPool(const zarFlamerClass* f, const char* which);
    bool CheckBalanced();
    void MixAndCheck();
    std::vector<float> audio_; // the last frame's block
    uint64_t FrameHash();

    // Compares addresses without reading through f, so it also works for the pointer a stream kept
    // to a class already deleted.
    ClassSlot* Live(zarFlamerClass* f) {
        for (ClassSlot& c : classes_)
            if (c.flamer == f && f != nullptr) return &c;
        return nullptr;
    }
    // May return an empty slot, so callers have to test flamer for null.
    ClassSlot& AnyClass() { return classes_[in_.Below(2)]; }

    SoakInput& in_;
    const uint64_t seed_;
    // Held by reference, like in_; the caller's objects must outlive the scenario.
    const ScenarioOptions& options_;
    ScenarioResult result_;
    uint64_t op_ = 0;
    ClassSlot classes_[2];
    std::vector<zarQEntityRef*> victims_;
    size_t messages_seen_ = 0;
    // Scratch of CheckWorld, kept to spare allocations: one mark per pool
    // element of each class, and the lights the chains hold.
    std::vector<uint8_t> marks_[2];
    std::vector<const zarQEntityRef*> lights_;
};

void Scenario::Log(const char* format, ...) {
    // Takes no draws, so a run with --verbose makes the same choices as the failing run it
    // repeats.
    if (!options_.verbose) return;
    std::fprintf(stderr, "  [%" PRIu64 "] ", op_);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// Always returns false, so a check can end by returning the result of Fail. Texts over 1023
// characters, such as a long leak report, are cut.
bool Scenario::Fail(const char* format, ...) {
    if (!result_.ok) return false; // the first broken rule is the one reported
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char where[96];
    std::snprintf(where, sizeof where, "operation %" PRIu64 " (frame %" PRIu64 "): ", op_, result_.frames);
    result_.ok = false;
    result_.failure = std::string(where) + text;
    return false;
}

// One draw in four is any bit pattern, NaN and denormals included, one is a multiple of 0.25 from
// -250 to 250, and two come from the edge table.
float Scenario::AnyFloat() {
    switch (in_.Below(4)) {
    case 0: {
        const uint32_t bits = static_cast<uint32_t>(in_.Take(4));
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    case 1: return static_cast<float>(static_cast<int32_t>(in_.Below(2001)) - 1000) * 0.25f;
    default: return kFloatEdges[in_.Below(Count(kFloatEdges))];
    }
}

// max_particles takes its values from kPoolEdges alone; a free 32-bit draw could ask for a pool of
// billions of elements. Other integers are split like AnyFloat: a quarter any bits, a quarter
// -1000 to 1000, half from the edges.
int32_t Scenario::AnyInt(const zarParam* param) {
    if (zarCompareNames(param->name, "max_particles") == 0) return kPoolEdges[in_.Below(Count(kPoolEdges))];
    switch (in_.Below(4)) {
    case 0: return static_cast<int32_t>(static_cast<uint32_t>(in_.Take(4)));
    case 1: return static_cast<int32_t>(in_.Below(2001)) - 1000;
    default: return kIntEdges[in_.Below(Count(kIntEdges))];
    }
}

std::string Scenario::AnyText() {
    if (in_.Chance(60)) return kShaderNames[in_.Below(Count(kShaderNames))];
    if (in_.Chance(20)) return kSoundNames[in_.Below(Count(kSoundNames))];
    const uint32_t length = kTextLengths[in_.Below(Count(kTextLengths))];
    std::string text;
    // Printable bytes and bytes above 127 as a host's editor may give them;
    // no control characters, which no text field is meant to carry.
    for (uint32_t i = 0; i < length; ++i) {
        // Of the 116 values, 0 to 94 give the characters 0x20 to 0x7E, 95 to 99 add weight to a to
        // e, and 100 to 115 give bytes from 0x80 to 0xE9 in steps of 7.
        const uint32_t r = in_.Below(100 + 16);
        text += static_cast<char>(r < 95 ? 0x20 + r : r < 100 ? 'a' + (r - 95) : 0x80 + 7 * (r - 100));
    }
    return text;
}

// ---- classes -------------------------------------------------------------------------

void Scenario::NewClass(int slot) {
    ClassSlot& c = classes_[slot];
    // Forgets everything about the former class, so the slot must have gone through RetireClass
    // first.
    c = ClassSlot();
    const bool short_of_memory = MemoryShort();
    c.flamer = static_cast<zarFlamerClass*>(CreateObjClass());
    ++result_.calls;
    if (c.flamer == nullptr) {
        if (!short_of_memory) Fail("CreateObjClass gave null");
        Log("class %d: CreateObjClass gave null, memory is out", slot);
        return;
    }
    c.file = options_.folder + "/flamer" + std::to_string(slot) + ".txt";
    if (in_.Chance(25)) {
        // A settings path near the longest whose time-stamped backup name
        // still fits its 256-byte buffer (234 characters with a 4-digit year).
        const size_t length = 225 + in_.Below(26);
        const size_t fixed = options_.folder.size() + std::strlen("/flamer0_.txt");
        // With a folder path of 20 characters fixed is 33, so a length of 234 takes 201 x's. When
        // the folder path is too long for that, the short name stays.
        if (length > fixed) c.file = options_.folder + "/flamer" + std::to_string(slot) + "_" +
                                     std::string(length - fixed, 'x') + ".txt";
    }
    c.flamer->Setup(slot == 0 ? "flamer" : "flamer_b", c.file.c_str(), "weapons", nullptr);
    c.flamer->Create();
    result_.calls += 2;
    Log("class %d created", slot);
}

// Takes the host's side apart in order: objects, then references, then shaders left over, then the
// class. Dropped follows each lost reference, because the loop over the references ends on the
// modelled load state.
void Scenario::RetireClass(int slot) {
    ClassSlot& c = classes_[slot];
    if (c.flamer == nullptr) return;
    zarFlamerClass* const f = c.flamer;
    for (zarObj* obj : c.objs) {
        delete obj;
        Dropped(c);
    }
    result_.calls += c.objs.size();
    c.objs.clear();
    // After a Release too many the resources can be loaded at a count of 0:
    // one more Release frees them.
    while (c.host_refs > 0 || c.loaded) {
        // With two references this runs twice. After one Release too many and an AddRef the count
        // is 0 with the resources loaded; one pass brings it to -1 and frees them.
        f->Release();
        --c.host_refs;
        ++result_.calls;
        Dropped(c);
    }
    // The objects are gone by now, so the host's references alone make up the count, and it can be
    // negative.
    if (f->GetRefCount() != c.host_refs)
        Fail("class %d: reference count %d, the host's references add up to %d", slot, f->GetRefCount(), c.host_refs);
    for (zarQEntityRef* e : zarHost::Entities(ZARQTYPE_WEAPON_CLIENT)) {
        if (StreamOf(e, f) != nullptr) Fail("class %d: a stream outlived the last Release", slot);
    }
    if (f->particle_pool != nullptr || f->sound_handle != 0)
        Fail("class %d: pool or sound still held after the last Release", slot);
    // A shader reloaded by ParamChanged while no reference was held stays
    // loaded (the destructor frees only memory); a host that wants it back
    // loads and frees the resources once more before deleting the class.
    bool stale = f->smoke_shader_handle != nullptr || f->frozen_shader_handle != nullptr;
    for (zarQShader* s : f->shader_handle) stale = stale || s != nullptr;
    if (stale) {
        // The pair leaves the count where it was: the first call loads, the second frees, shaders
        // included. The model ends in the same state, so Took and Dropped are not needed.
        f->AddRef();
        f->Release();
        result_.calls += 2;
    }
    delete f;
    ++result_.calls;
    c.flamer = nullptr;
    Log("class %d deleted", slot);
}

// Writes straight into the field the record points at, as a host's editor does, and then tells the
// class. A kind that is not handled returns before ParamChanged.
void Scenario::WriteParam(ClassSlot& c, zarParam* param) {
    char before[ZAR_PATH_SIZE];
    param->GetValueText(before);
    switch (param->kind) {
    case PARAM_STRING: {
        const uint32_t capacity = FlamerTextCapacity(param->name);
        if (capacity == 0) return;
        const std::string text = AnyText();
        // A host cuts a text to the field it knows.
        char* const field = static_cast<char*>(param->value);
        // strncpy adds no terminator when the text is longer than the room, so the last byte is
        // set by hand: a 32-byte field keeps 31 characters of a 64-character text.
        std::strncpy(field, text.c_str(), capacity - 1);
        field[capacity - 1] = '\0';
        break;
    }
    case PARAM_INT: *static_cast<int32_t*>(param->value) = AnyInt(param); break;
    case PARAM_FLOAT: *static_cast<float*>(param->value) = AnyFloat(); break;
    case PARAM_COLOR: *static_cast<uint32_t*>(param->value) = static_cast<uint32_t>(in_.Take(4)); break;
    default: return;
    }
    // Now and then a host writes a value and never says so: a shader keeps the
    // name it was loaded with until its next load.
    if (in_.Chance(90)) {
        c.flamer->ParamChanged(param);
        ++result_.calls;
    }
    if (options_.verbose) {
        char after[ZAR_PATH_SIZE];
        param->GetValueText(after);
        // The index comes from subtracting pointers, so c has to be one of the two slots.
        Log("class %d: %s = %s (was %s)", static_cast<int>(&c - classes_), param->name, after, before);
    }
}

void Scenario::SetParam() {
    ClassSlot& c = AnyClass();
    if (c.flamer == nullptr) return;
    zarParam* const param = c.flamer->GetParam(static_cast<int32_t>(in_.Below(static_cast<uint32_t>(c.flamer->param_count))));
    ++result_.calls;
    if (param != nullptr) WriteParam(c, param);
}

// A working flamethrower to start from, so that streams fly, hit, freeze,
// smoke and light up before the edge values arrive.
void Scenario::Preset(ClassSlot& c) {
    // Sets the fields without calling ParamChanged, so new shader names wait for the next load.
    // Run therefore does this before it takes the first reference.
    zarFlamerClass* const f = c.flamer;
    if (f == nullptr) return;
    std::snprintf(f->shader_names[0], sizeof f->shader_names[0], "flame_a");
    if (in_.Chance(50)) std::snprintf(f->shader_names[1], sizeof f->shader_names[1], "flame_b");
    if (in_.Chance(70)) std::snprintf(f->smoke_shader, sizeof f->smoke_shader, "smoke");
    if (in_.Chance(50)) std::snprintf(f->frozen_shader, sizeof f->frozen_shader, "frozen");
    if (in_.Chance(60)) std::snprintf(f->flame_sound, sizeof f->flame_sound, "flamer_loop");
    f->velocity = 200.0f + static_cast<float>(in_.Below(400));
    f->count = 1 + static_cast<int32_t>(in_.Below(4));
    f->master_rate = 1 + static_cast<int32_t>(in_.Below(4));
    f->duration = 100 + static_cast<int32_t>(in_.Below(1500));
    f->smoke_duration = 50 + static_cast<int32_t>(in_.Below(500));
    f->spread = static_cast<float>(in_.Below(30));
    f->dlight_size = in_.Chance(60) ? 40.0f : 0.0f;
    f->dlight_rate = 1 + static_cast<int32_t>(in_.Below(8));
    // Skips the first three entries, INT32_MIN, -1 and 0, so the pool has 1 to 4096 elements.
    f->max_particles = kPoolEdges[3 + in_.Below(Count(kPoolEdges) - 3)];
    f->damage = 1 + static_cast<int32_t>(in_.Below(50));
}

// ---- firing and frames ---------------------------------------------------------------

void Scenario::Muzzle(float m[16]) {
    // Starts x at -200 to 200, y at -50 to 50 and z at -100 to 0; victims appear at z 50 or more,
    // so the default direction along z faces their side.
    D3DXVECTOR3 pos = {static_cast<float>(in_.Below(401)) - 200.0f, static_cast<float>(in_.Below(101)) - 50.0f,
                       static_cast<float>(in_.Below(101)) - 100.0f};
    D3DXVECTOR3 dir = {0.0f, 0.0f, 1.0f};
    if (!victims_.empty() && in_.Chance(60)) {
        // Aim at a victim so that masters hit and burn.
        const zarQEntityRef* v = victims_[in_.Below(static_cast<uint32_t>(victims_.size()))];
        if (zarHost::IsAlive(v)) dir = {v->pos.x - pos.x, v->pos.y - pos.y, v->pos.z - pos.z};
    } else if (in_.Chance(50)) {
        dir = {static_cast<float>(in_.Below(201)) - 100.0f, static_cast<float>(in_.Below(201)) - 100.0f,
               static_cast<float>(in_.Below(201)) - 100.0f};
    }
    if (in_.Chance(3)) dir = {0.0f, 0.0f, 0.0f}; // a degenerate muzzle
    if (in_.Chance(2)) pos = {AnyFloat(), AnyFloat(), AnyFloat()};
    // A length of 0 or NaN fails the test and leaves dir unscaled, so these cases reach Fire as
    // they are.
    float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if (len > 0.0f) dir = {dir.x / len, dir.y / len, dir.z / len};
    // x axis: up x dir, or any axis when dir is vertical or zero.
    D3DXVECTOR3 x = {dir.z, 0.0f, -dir.x};
    len = std::sqrt(x.x * x.x + x.z * x.z);
    x = len > 1e-6f ? D3DXVECTOR3{x.x / len, 0.0f, x.z / len} : D3DXVECTOR3{1.0f, 0.0f, 0.0f};
    // y is dir cross x. For dir 0,0,1 this gives x 1,0,0 and y 0,1,0, a muzzle without rotation.
    const D3DXVECTOR3 y = {dir.y * x.z - dir.z * x.y, dir.z * x.x - dir.x * x.z, dir.x * x.y - dir.y * x.x};
    // One axis per row, and the position in the last row, as Direct3D lays out a row-vector
    // matrix.
    const float rows[16] = {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, dir.x, dir.y, dir.z, 0, pos.x, pos.y, pos.z, 1};
    std::memcpy(m, rows, sizeof rows);
}

void Scenario::Fire(bool burst) {
    ClassSlot& c = AnyClass();
    if (c.flamer == nullptr) return;
    // A burst is 20 to 219 shots, an ordinary fire 1 to 3, all with the same muzzle, owner and
    // scale. Bursts help to run small pools empty.
    const uint32_t shots = burst ? 20 + in_.Below(200) : 1 + in_.Below(3);
    float m[16];
    Muzzle(m);
    const uint32_t owner = kOwners[in_.Below(Count(kOwners))];
    const float scale = in_.Chance(70) ? 1.0f : kScales[in_.Below(Count(kScales))];
    Log("class %d: Fire x%u owner %u scale %g%s", static_cast<int>(&c - classes_), shots, owner,
        static_cast<double>(scale), burst ? " (burst)" : "");
    for (uint32_t i = 0; i < shots && result_.ok; ++i) {
        zarQEntityRef* const stream = c.flamer->Fire(m, owner, scale);
        ++result_.calls;
        // Null is an accepted answer, and the only one for owner 0 or without a pool. An entity
        // has to prove that it is a stream of this class and of the asked owner.
        if (stream == nullptr) continue;
        if (c.flamer->particle_pool == nullptr) Fail("Fire without a pool gave a stream");
        if (owner == 0) Fail("Fire for owner 0 gave a stream");
        const flamer_client* const client = StreamOf(stream, c.flamer);
        if (client == nullptr) {
            Fail("Fire gave an entity that is no stream of its class");
        } else if (client->owner != owner) {
            Fail("Fire for owner %u gave the stream of owner %u", owner, client->owner);
        }
    }
    CheckWorld(false);
}

void Scenario::Frame() {
    // Ticks are milliseconds and the step is seconds: 16 ticks give 0.016. The next draw can
    // replace the step alone, so that ticks and step disagree.
    uint32_t ticks = in_.Chance(60) ? 1 + in_.Below(50) : kTickEdges[in_.Below(Count(kTickEdges))];
    float dt = static_cast<float>(ticks) * 0.001f;
    if (in_.Chance(10)) dt = kStepEdges[in_.Below(Count(kStepEdges))];
    zarHost::SetFrameStep(ticks, dt);
    Log("frame %" PRIu64 ": %u ticks, step %g", result_.frames, ticks, static_cast<double>(dt));
    zarHost::RunFrame();
    // Counted before the checks, so a failure in the first frame names frame 1, while its log line
    // above says frame 0.
    ++result_.frames;
    CheckWorld(true);
    MixAndCheck();
    if (options_.hash_frames) {
        const uint64_t h = FrameHash();
        // The list lets RunScenarios name the first frame that differs; the running hash is the
        // single number HashLine prints.
        result_.frame_hashes.push_back(h);
        result_.hash = Mix(result_.hash, h);
    }
}

// ---- references and objects ------------------------------------------------------------

void Scenario::AddRef() {
    ClassSlot& c = AnyClass();
    if (c.flamer == nullptr) return;
    c.flamer->AddRef();
    ++c.host_refs;
    ++result_.calls;
    Took(c);
    Log("class %d: AddRef -> %d", static_cast<int>(&c - classes_), c.flamer->GetRefCount());
    // A load with no pool was just noted as refused, so this catches a pool lost from a class that
    // was loaded before.
    if (c.loaded && c.flamer->particle_pool == nullptr && !c.pool_refused) Fail("a loaded class has no pool");
}

void Scenario::Release() {
    ClassSlot& c = AnyClass();
    if (c.flamer == nullptr || c.host_refs == 0) return;
    c.flamer->Release();
    --c.host_refs;
    ++result_.calls;
    Dropped(c);
    Log("class %d: Release -> %d", static_cast<int>(&c - classes_), c.flamer->GetRefCount());
    if (!c.loaded) {
        for (zarQEntityRef* e : zarHost::Entities(ZARQTYPE_WEAPON_CLIENT))
            if (StreamOf(e, c.flamer) != nullptr) Fail("a stream outlived the last Release");
    }
    CheckWorld(false);
}

// A host's mistake the module allows: a Release with no reference left. The
// count goes below 0, and the references after it load again before it is
// back above 0.
void Scenario::ReleaseTooMany() {
    ClassSlot& c = AnyClass();
    // Needs a count made of host references alone: with an object alive, this Release would take
    // the object's reference away. host_refs may be 0, -1 or -2 here.
    if (c.flamer == nullptr || !c.objs.empty() || c.host_refs > 0 || c.host_refs < -2) return;
    c.flamer->Release();
    --c.host_refs;
    ++result_.calls;
    Dropped(c);
    Log("class %d: a Release too many -> %d", static_cast<int>(&c - classes_), c.flamer->GetRefCount());
    CheckWorld(false);
}

void Scenario::CreateObj() {
    ClassSlot& c = AnyClass();
    if (c.flamer == nullptr || c.objs.size() >= 4) return;
    const bool short_of_memory = MemoryShort();
    // A failed CreateObj has to give back any reference it took, or the resources would stay
    // loaded after the host's last Release.
    const int32_t before = c.flamer->ref_count;
    zarObj* const obj = c.flamer->CreateObj();
    ++result_.calls;
    if (obj == nullptr) {
        if (!short_of_memory) Fail("CreateObj gave null");
        if (c.flamer->ref_count != before) Fail("a CreateObj that made nothing took a reference");
        return;
    }
    c.objs.push_back(obj);
    Took(c);
    Log("class %d: CreateObj -> %d", static_cast<int>(&c - classes_), c.flamer->GetRefCount());
}

void Scenario::DeleteObj() {
    ClassSlot& c = AnyClass();
    if (c.flamer == nullptr || c.objs.empty()) return;
    const size_t i = in_.Below(static_cast<uint32_t>(c.objs.size()));
    delete c.objs[i];
    c.objs.erase(c.objs.begin() + static_cast<std::ptrdiff_t>(i));
    ++result_.calls;
    Dropped(c);
    Log("class %d: object deleted -> %d", static_cast<int>(&c - classes_), c.flamer->GetRefCount());
    CheckWorld(false);
}

// ---- settings files ---------------------------------------------------------------------

std::vector<std::string> Scenario::ValueTexts(zarFlamerClass* f) {
    // One name=value text per parameter, sorted, so two classes compare equal whatever order their
    // lists are in.
    std::vector<std::string> texts;
    for (int32_t i = 0; i < f->param_count; ++i) {
        const zarParam* const p = f->GetParam(i);
        char text[ZAR_PATH_SIZE];
        if (p == nullptr) {
            texts.push_back("(null)");
            continue;
        }
        p->GetValueText(text);
        texts.push_back(std::string(p->name) + "=" + text);
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

void Scenario::SaveLoad() {
    // A round trip in two steps: the target must end up with the source's values after loading,
    // and saving it again must give the same bytes as the first file. Source and target may be the
    // same class.
    const int from = static_cast<int>(in_.Below(2));
    int to = in_.Chance(50) ? from : 1 - from;
    // A class made while memory ran out may lack records the other has.
    if (classes_[from].flamer != nullptr && classes_[to].flamer != nullptr) {
        zarFlamerClass* const a = classes_[from].flamer;
        zarFlamerClass* const b = classes_[to].flamer;
        bool same = a->param_count == b->param_count;
        for (int32_t i = 0; same && i < a->param_count; ++i)
            same = std::strcmp(a->GetParam(i)->name, b->GetParam(i)->name) == 0;
        // A file from a class with other records could not give equal value lists, so the class
        // loads its own file instead.
        if (!same) to = from;
    }
    zarFlamerClass* const source = classes_[from].flamer;
    zarFlamerClass* const target = classes_[to].flamer;
    if (source == nullptr || target == nullptr) return;
    const std::string saved = options_.folder + "/saved.txt";
    const std::string again = options_.folder + "/again.txt";
    const bool own_file = in_.Chance(30);
    // Save(nullptr) writes to the class's own settings path, which classes_[from].file remembers
    // from Setup.
    const int32_t ok = own_file ? source->Save(nullptr) : source->Save(saved.c_str());
    ++result_.calls;
    const std::string& path = own_file ? classes_[from].file : saved;
    Log("class %d saved to %s, loaded into class %d", from, path.c_str(), to);
    if (ok != 1) {
        Fail("Save to %s failed", path.c_str());
        return;
    }
    std::string error;
    if (!zarLoadSettings(target, path.c_str(), LoaderCapacity, &error)) {
        Fail("a file Save wrote does not load: %s", error.c_str());
        return;
    }
    if (ValueTexts(target) != ValueTexts(source)) {
        Fail("class %d after loading class %d's file differs from it", to, from);
        return;
    }
    if (target->Save(again.c_str()) != 1) {
        Fail("Save to %s failed", again.c_str());
        return;
    }
    std::string first, second;
    if (!zarTest::ReadFile(path, &first) || !zarTest::ReadFile(again, &second)) {
        Fail("cannot read the saved files back");
        return;
    }
    if (first != second) Fail("a loaded file saves back to other bytes");
    CheckWorld(false);
}

void Scenario::LoadDamaged() {
    ClassSlot& c = AnyClass();
    if (c.flamer == nullptr) return;
    const std::string path = options_.folder + "/damaged.txt";
    if (c.flamer->Save(path.c_str()) != 1) {
        Fail("Save to %s failed", path.c_str());
        return;
    }
    std::string bytes;
    if (!zarTest::ReadFile(path, &bytes) || bytes.empty()) {
        Fail("cannot read %s back", path.c_str());
        return;
    }
    const uint32_t changes = 1 + in_.Below(3);
    for (uint32_t i = 0; i < changes; ++i) {
        const size_t at = in_.Below(static_cast<uint32_t>(bytes.size()));
        switch (in_.Below(3)) {
        case 0: bytes[at] = static_cast<char>(in_.Take(1)); break;
        case 1: bytes.erase(at, 1); break;
        default: bytes.insert(at, 1, static_cast<char>(in_.Take(1))); break;
        }
    }
    const std::vector<std::string> before = ValueTexts(c.flamer);
    std::string error;
    const bool loaded = zarLoadSettingsText(c.flamer, "damaged.txt", bytes, LoaderCapacity, &error);
    ++result_.calls;
    Log("class %d: damaged file %s", static_cast<int>(&c - classes_), loaded ? "loaded" : error.c_str());
    // Loading is all or nothing: a refused text may not leave some values changed. A damaged text
    // that still loads may change them.
    if (!loaded && ValueTexts(c.flamer) != before) Fail("a refused file changed values: %s", error.c_str());
    CheckWorld(false);
}

void Scenario::Backup() {
    ClassSlot& c = AnyClass();
    if (c.flamer == nullptr) return;
    // Without this Save the file may never have been written, which tests Backup on a missing
    // file.
    if (in_.Chance(50)) {
        c.flamer->Save(nullptr);
        ++result_.calls;
    }
    struct stat st;
    const bool exists = stat(c.file.c_str(), &st) == 0;
    const int32_t made = c.flamer->Backup();
    ++result_.calls;
    Log("class %d: Backup -> %d", static_cast<int>(&c - classes_), made);
    // A backup name beyond its buffer is refused, not cut. A stamp already
    // taken in this second gets "_2" or more, which may no longer fit: then
    // it is refused too rather than replacing the earlier copy.
    const bool fits = c.file.size() + std::strlen(".2026y12m24d_10_00_00") < ZAR_PATH_SIZE;
    // The plain stamp has 21 characters, so with a 256-byte buffer a path of 234 still fits: 255
    // and the terminator. The two characters of a copy number lower the limit to 232, so for paths
    // of 233 and 234 either answer is accepted.
    const bool copy_fits = c.file.size() + std::strlen(".2026y12m24d_10_00_00_2") < ZAR_PATH_SIZE;
    if (made == 0 && exists && fits && !copy_fits) return;
    // Apart from that case the answer must match the file's state exactly: a copy made when the
    // file exists and the name fits, none otherwise.
    if ((made != 0) != (exists && fits))
        Fail("Backup of a %zu-character path gave %d for a file that %s", c.file.size(), made,
             exists ? "exists" : "does not exist");
}

// ---- the engine's side -----------------------------------------------------------------

void Scenario::DestroyStream() {
    const std::vector<zarQEntityRef*> streams = zarHost::Entities(ZARQTYPE_WEAPON_CLIENT);
    if (streams.empty()) return;
    Log("engine destroys a stream");
    // The class does not start this one, so its entity procedure has to see that particles, lights
    // and sound are given back; CheckWorld counts them afterwards.
    zarQWorld_DestroyEntity(streams[in_.Below(static_cast<uint32_t>(streams.size()))]);
    CheckWorld(false);
}

void Scenario::SpawnVictim() {
    if (victims_.size() >= 12) return;
    const uint32_t type = kVictimTypes[in_.Below(Count(kVictimTypes))];
    const D3DXVECTOR3 pos = {static_cast<float>(in_.Below(401)) - 200.0f, static_cast<float>(in_.Below(81)) - 40.0f,
                             50.0f + static_cast<float>(in_.Below(300))};
    const float e = 5.0f + static_cast<float>(in_.Below(40));
    const uint32_t owner = in_.Chance(20) ? kOwners[in_.Below(Count(kOwners))] : 0u;
    victims_.push_back(zarHost::SpawnEntity(type, pos, {e, e, e}, owner));
    Log("victim of type %#x at %.0f %.0f %.0f", type, static_cast<double>(pos.x), static_cast<double>(pos.y),
        static_cast<double>(pos.z));
}

void Scenario::DestroyVictim() {
    if (victims_.empty()) return;
    const size_t i = in_.Below(static_cast<uint32_t>(victims_.size()));
    Log("engine destroys a victim");
    // The count goes with the entity, so it is read first; Run adds those of the victims still
    // there at the end.
    result_.damage_messages += zarHost::DamageMessagesReceived(victims_[i]);
    zarQWorld_DestroyEntity(victims_[i]);
    victims_.erase(victims_.begin() + static_cast<std::ptrdiff_t>(i));
    CheckWorld(false);
}

void Scenario::Toggles() {
    switch (in_.Below(3)) {
    case 0: zarHost::SetVar("n_LocalOnly", in_.Chance(50) ? 1 : 0); break;
    case 1: zarHost::SetSoundsAvailable(in_.Chance(70)); break;
    default: zarHost::SetStreamsAvailable(in_.Chance(70)); break;
    }
}

// A message a host or another entity may send a stream between frames: the
// second update (which may end the stream inside the call), a render, damage,
// and one no stream knows.
void Scenario::SendToStream() {
    const std::vector<zarQEntityRef*> streams = zarHost::Entities(ZARQTYPE_WEAPON_CLIENT);
    if (streams.empty()) return;
    zarQEntityRef* const e = streams[in_.Below(static_cast<uint32_t>(streams.size()))];
    const uint32_t kMessages[] = {ZARQMSG_UPDATE, ZARQMSG_UPDATE2, ZARQMSG_RENDER, ZARQMSG_DAMAGE, 99u};
    const uint32_t message = kMessages[in_.Below(Count(kMessages))];
    zarQDamageInfo info{};
    info.damage = static_cast<int32_t>(static_cast<uint32_t>(in_.Take(4)));
    info.point = SomePoint();
    // info stays on this stack for the length of the call; the other messages get 0 and no
    // pointer.
    const intptr_t param1 = message == ZARQMSG_DAMAGE ? reinterpret_cast<intptr_t>(&info) : 0;
    Log("message %u to a stream", message);
    zarQWorld_SendMessage(e, message, param1, kOwners[in_.Below(Count(kOwners))]);
    ++result_.calls;
    CheckWorld(false);
}

// The flamer's own added operation, called by a host on a live stream: the
// chain goes back to the pool and the empty stream ends on its next update.
void Scenario::DestroyParticles() {
    const std::vector<zarQEntityRef*> streams = zarHost::Entities(ZARQTYPE_WEAPON_CLIENT);
    if (streams.empty()) return;
    zarQEntityRef* const e = streams[in_.Below(static_cast<uint32_t>(streams.size()))];
    if (e->proc != FlamerEntityProc) return;
    flamer_client* const client = static_cast<flamer_client*>(zarQWorld_GetEntityData(e));
    ClassSlot* const c = Live(client->flamer);
    if (c == nullptr) return; // CheckWorld reports the orphan
    Log("class %d: DestroyParticles of owner %u", static_cast<int>(c - classes_), client->owner);
    c->flamer->DestroyParticles(client);
    ++result_.calls;
    // The emptied stream is still alive here, and CheckWorld(false) accepts it; only a frame has
    // to end it.
    if (client->num_particles != 0 || client->head != nullptr || client->tail != nullptr)
        Fail("DestroyParticles left %d particles in the chain", client->num_particles);
    CheckWorld(false);
}

D3DXVECTOR3 Scenario::SomePoint() {
    if (!victims_.empty() && in_.Chance(70)) {
        const zarQEntityRef* v = victims_[in_.Below(static_cast<uint32_t>(victims_.size()))];
        return {v->pos.x + static_cast<float>(in_.Below(41)) - 20.0f, v->pos.y, v->pos.z};
    }
    // Braces evaluate their parts from left to right, so the three draws come in the same order
    // with every compiler.
    if (in_.Chance(10)) return {AnyFloat(), AnyFloat(), AnyFloat()};
    return {static_cast<float>(in_.Below(401)) - 200.0f, 0.0f, static_cast<float>(in_.Below(400))};
}

// The weapon base's operations on the flamer class: identity, material,
// explosion with its splash, the console listings and the class ID.
void Scenario::WeaponOps() {
    ClassSlot& c = AnyClass();
    zarFlamerClass* const f = c.flamer;
    if (f == nullptr) return;
    const int ci = static_cast<int>(&c - classes_);
    switch (in_.Below(6)) {
    case 0:
        if (f->Identify("weapon") != 1 || f->Identify("WEAPON") != 1 || f->Identify("flamer") != 0)
            Fail("class %d: Identify does not name it a weapon alone", ci);
        result_.calls += 3;
        break;
    case 1:
        f->LoadEffects();
        if (f->GetMat() != f->mat_weapon) Fail("class %d: GetMat is not mat_weapon", ci);
        result_.calls += 2;
        break;
    case 2: {
        D3DXVECTOR3 point = SomePoint();
        D3DXVECTOR3 vec1 = {0.0f, 1.0f, 0.0f};
        D3DXVECTOR3 vec2 = {AnyFloat(), AnyFloat(), AnyFloat()};
        zarQSurfaceInfo surface{};
        surface.kind = ZARQSURF_ENTITY;
        surface.material = -1;
        surface.entity = victims_.empty() ? nullptr : victims_[in_.Below(static_cast<uint32_t>(victims_.size()))];
        const float scale = kScales[in_.Below(Count(kScales))];
        Log("class %d: Explode at %g %g %g", ci, static_cast<double>(point.x), static_cast<double>(point.y),
            static_cast<double>(point.z));
        // One draw per statement: the order in which a call's arguments are
        // evaluated differs between compilers, and so would the scenario.
        zarQSurfaceInfo* const struck = in_.Chance(50) ? &surface : nullptr;
        const uint32_t owner = kOwners[in_.Below(Count(kOwners))];
        f->Explode(point, vec1, vec2, struck, owner, scale);
        ++result_.calls;
        break;
    }
    case 3: {
        D3DXVECTOR3 point = SomePoint();
        zarQEntityRef* const skip =
            victims_.empty() || in_.Chance(50) ? nullptr : victims_[in_.Below(static_cast<uint32_t>(victims_.size()))];
        Log("class %d: SplashDamage", ci);
        const uint32_t owner = kOwners[in_.Below(Count(kOwners))];
        const float scale = kScales[in_.Below(Count(kScales))];
        f->SplashDamage(point, owner, skip, scale);
        ++result_.calls;
        break;
    }
    case 4:
        f->PrintParams();
        f->PrintInfo();
        result_.calls += 2;
        break;
    default: {
        const uint32_t id = in_.Chance(20) ? 0u : static_cast<uint32_t>(in_.Take(4));
        const uint32_t before = f->GetClassID();
        f->SetClassID(id);
        // An ID of 0 must leave the old one in place; any other value must read back unchanged.
        if (f->GetClassID() != (id != 0 ? id : before)) Fail("class %d: SetClassID(%u) gave %u", ci, id, f->GetClassID());
        result_.calls += 3;
        break;
    }
    }
    CheckWorld(false);
}

// Tracked memory runs out for a few requests, a little after the next
// operation begins: a load without a pool, an object or class not made, a
// class with a shorter parameter list.
void Scenario::MemoryOut() {
    // Up to three requests still succeed, then one to three fail, so the shortage strikes at
    // different points inside the operation chosen below.
    g_spare = in_.Below(4);
    g_refused = 1 + in_.Below(3);
    Log("memory runs out after %u requests, for %u", g_spare, g_refused);
    switch (in_.Below(4)) {
    case 0: AddRef(); break;
    case 1: CreateObj(); break;
    case 2: {
        const int slot = static_cast<int>(in_.Below(2));
        RetireClass(slot);
        if (result_.ok) NewClass(slot);
        if (result_.ok && classes_[slot].flamer != nullptr && in_.Chance(50)) Preset(classes_[slot]);
        break;
    }
    default: Fire(false); break;
    }
    // Refusals not used up are dropped, or a later operation would fail with nobody expecting it.
    g_spare = 0;
    g_refused = 0;
    CheckWorld(false);
}

// ---- checks ------------------------------------------------------------------------------

bool Scenario::CheckPool(const zarFlamerClass* f, const char* which) {
    // CheckWorld calls this only for a class that holds a pool. The free list and the used list
    // must each have as many elements as their counter says, and the two counters must add up to
    // the capacity.
    const zarBlockPool* const pool = f->particle_pool;
    if (pool->free_count + pool->used_count != pool->capacity)
        return Fail("%s: pool counts %u free + %u used != capacity %u", which, pool->free_count, pool->used_count,
                    pool->capacity);
    const uintptr_t start = reinterpret_cast<uintptr_t>(pool->block);
    const uintptr_t end = start + static_cast<uintptr_t>(pool->capacity) * pool->element_size;
    // Accepts only the start of an element inside the block: with 64-byte elements an offset of
    // 128 passes and 100 does not.
    auto inside = [&](const zarBlockPoolElement* e) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(e);
        return at >= start && at < end && (at - start) % pool->element_size == 0;
    };
    uint32_t n = 0;
    for (const zarBlockPoolElement* e = pool->free_head; e != nullptr; e = e->next) {
        // Counting against the capacity ends the walk even when the links form a ring.
        if (++n > pool->capacity) return Fail("%s: free list longer than the pool", which);
        // The address is tested first, so is_free is not read through a pointer that leads out of
        // the block.
        if (!inside(e) || e->is_free != 1) return Fail("%s: free list holds an element not free in the pool", which);
    }
    if (n != pool->free_count) return Fail("%s: free list has %u elements, free_count %u", which, n, pool->free_count);
    n = 0;
    const zarBlockPoolElement* last = nullptr;
    for (const zarBlockPoolElement* e = pool->used_head; e != nullptr; e = e->next) {
        if (++n > pool->capacity) return Fail("%s: used list longer than the pool", which);
        if (!inside(e) || e->is_free != 0) return Fail("%s: used list holds an element not in use", which);
        if (e->prev != last) return Fail("%s: used list back link broken", which);
        last = e;
    }
    if (n != pool->used_count) return Fail("%s: used list has %u elements, used_count %u", which, n, pool->used_count);
    // last is still null after an empty list, and used_tail has to be null then too.
    if (pool->used_tail != last) return Fail("%s: used_tail is not the last used element", which);
    return true;
}

// Compares three accounts of the same things: the model in classes_, the pools and chains of the
// flamer, and the engine's counts of lights, sounds and shaders. After a frame it also adds to the
// statistics and asks that no stream is empty; between frames an empty one is allowed. Returns
// false when a rule is broken or was broken earlier.
bool Scenario::CheckWorld(bool after_frame) {
    if (!result_.ok) return false;
    uint32_t chained[2] = {0, 0};
    size_t loaded_shaders = 0;
    size_t sounds = 0;
    for (int i = 0; i < 2; ++i) {
        const zarFlamerClass* const f = classes_[i].flamer;
        if (f == nullptr) continue;
        for (const zarQShader* s : f->shader_handle) loaded_shaders += s != nullptr;
        loaded_shaders += static_cast<size_t>(f->smoke_shader_handle != nullptr) + static_cast<size_t>(f->frozen_shader_handle != nullptr);
        sounds += f->sound_handle != 0;
        // Loaded resources mean a pool, unless memory refused it at the load; freed ones mean
        // none.
        if (classes_[i].loaded != (f->particle_pool != nullptr || classes_[i].pool_refused))
            return Fail("class %d: reference count %d, resources %s, but pool %s", i, f->ref_count,
                        classes_[i].loaded ? "loaded" : "freed", f->particle_pool ? "held" : "missing");
        if (!classes_[i].loaded && f->particle_pool != nullptr) return Fail("class %d: a pool with nothing loaded", i);
        if (f->particle_pool != nullptr && !CheckPool(f, i == 0 ? "class 0" : "class 1")) return false;
    }
    std::vector<const zarQEntityRef*>& lights = lights_;
    lights.clear();
    for (int i = 0; i < 2; ++i) {
        const zarFlamerClass* const f = classes_[i].flamer;
        // One cleared mark per pool element, none for a class without a pool. assign can reuse the
        // memory of the last check.
        marks_[i].assign(f != nullptr && f->particle_pool != nullptr ? f->particle_pool->capacity : 0, 0);
    }
    size_t sound_streams = 0;
    for (zarQEntityRef* e : zarHost::Entities(ZARQTYPE_WEAPON_CLIENT)) {
        if (e->proc != FlamerEntityProc) continue;
        const flamer_client* const client = static_cast<const flamer_client*>(zarQWorld_GetEntityData(e));
        ClassSlot* const owner_class = Live(client->flamer);
        // Tested before anything is read through client->flamer, which would point at a deleted
        // class.
        if (owner_class == nullptr) return Fail("a stream outlived its class");
        const zarFlamerClass* const f = owner_class->flamer;
        const int ci = static_cast<int>(owner_class - classes_);
        if (f->particle_pool == nullptr) return Fail("class %d: a stream lives while its class holds no pool", ci);
        if (client->owner == 0) return Fail("class %d: a stream of owner 0", ci);
        if (client->sound_stream != nullptr) ++sound_streams;
        const zarBlockPool* const pool = f->particle_pool;
        int32_t n = 0;
        const flamer_particle* last = nullptr;
        for (const flamer_particle* p = client->head; p != nullptr; p = p->stream_next) {
            if (static_cast<uint32_t>(++n) > pool->capacity)
                return Fail("class %d: chain of owner %u longer than the pool", ci, client->owner);
            // Owns has to accept the address before the state, light and next link are read from
            // it.
            if (!pool->Owns(reinterpret_cast<const zarBlockPoolElement*>(p)))
                return Fail("class %d: chain of owner %u holds a particle not in use in its pool", ci, client->owner);
            // The offset into the block divided by the element size is the element's index, so 128
            // in 64-byte elements is mark 2. A mark already set can also mean a chain that comes
            // back to itself.
            uint8_t& mark = marks_[ci][static_cast<size_t>(reinterpret_cast<const uint8_t*>(p) - pool->block) /
                                       pool->element_size];
            if (mark != 0) return Fail("class %d: a particle is in two chains", ci);
            mark = 1;
            if (p->state < PARTICLE_MASTER || p->state > PARTICLE_SMOKE)
                return Fail("class %d: particle in state %u", ci, p->state);
            if (p->shader_slot > 3) return Fail("class %d: particle with shader slot %u", ci, p->shader_slot);
            if (after_frame) {
                // Adds 1 per particle and frame: one frozen particle seen in 10 frames counts as
                // 10.
                result_.frozen += p->state == PARTICLE_FROZEN || p->state == PARTICLE_FROZEN_FOLLOWER;
                result_.smoke += p->state == PARTICLE_SMOKE;
            }
            if (p->light != nullptr) {
                // IsAlive comes first, so that type is not read from an entity that is gone.
                if (!zarHost::IsAlive(p->light) || p->light->type != ZARQTYPE_LIGHT)
                    return Fail("class %d: particle holds a light that is gone", ci);
                lights.push_back(p->light);
            }
            last = p;
        }
        if (n != client->num_particles)
            return Fail("class %d: chain of owner %u has %d particles, num_particles %d", ci, client->owner, n,
                        client->num_particles);
        if (client->tail != last) return Fail("class %d: tail of owner %u is not the chain's last particle", ci,
                                              client->owner);
        if ((client->head == nullptr) != (client->tail == nullptr))
            return Fail("class %d: head and tail disagree on an empty chain", ci);
        if (after_frame && n == 0) return Fail("class %d: an empty stream survived a frame", ci);
        chained[ci] += static_cast<uint32_t>(n);
    }
    for (int i = 0; i < 2; ++i) {
        const zarFlamerClass* const f = classes_[i].flamer;
        // Each chained particle was found in use above, so equal numbers mean that no used element
        // lies outside the chains.
        if (f != nullptr && f->particle_pool != nullptr && f->particle_pool->used_count != chained[i])
            return Fail("class %d: pool has %u particles in use, chains hold %u", i, f->particle_pool->used_count,
                        chained[i]);
    }
    if (after_frame) {
        result_.lights += lights.size();
        for (int i = 0; i < 2; ++i) {
            const zarFlamerClass* const f = classes_[i].flamer;
            // A pool of capacity 0 has no free element either, but is not counted as exhausted.
            result_.pools_exhausted += f != nullptr && f->particle_pool != nullptr &&
                                       f->particle_pool->capacity > 0 && f->particle_pool->free_count == 0;
        }
    }
    std::sort(lights.begin(), lights.end());
    if (std::adjacent_find(lights.begin(), lights.end()) != lights.end()) return Fail("two particles hold one light");
    if (zarHost::LiveLightCount() != 0) {
        for (const zarHost::LightInfo& light : zarHost::Lights()) {
            // Every engine light has to be in the held list; with no duplicates there and equal
            // numbers below, the two sets are then the same.
            if (!std::binary_search(lights.begin(), lights.end(), light.entity))
                return Fail("a light belongs to no particle of a live stream");
        }
    }
    if (zarHost::LiveLightCount() != lights.size())
        return Fail("%zu live lights, particles hold %zu", zarHost::LiveLightCount(), lights.size());
    if (zarHost::LiveStreamCount() != sound_streams)
        return Fail("%zu sound streams, flame streams hold %zu", zarHost::LiveStreamCount(), sound_streams);
    // Each handle counts once, so a shader held by both classes has to be live twice.
    if (zarHost::LiveShaderCount() != loaded_shaders)
        return Fail("%zu live shaders, classes hold %zu", zarHost::LiveShaderCount(), loaded_shaders);
    if (zarHost::RegisteredSoundCount() != sounds)
        return Fail("%zu registered sounds, classes hold %zu", zarHost::RegisteredSoundCount(), sounds);
    return true;
}

// The frame's block of sound: never beyond full scale, whatever the frame did.
void Scenario::MixAndCheck() {
    if (!result_.ok) return;
    audio_.clear();
    zarHost::MixFrame(&audio_);
    // The test is a negated comparison, so that a NaN sample fails it as well.
    for (float v : audio_)
        if (!(std::fabs(v) <= 1.0f)) {
            Fail("mixed sample %g beyond full scale", static_cast<double>(v));
            return;
        }
}

// Runs after both classes are retired, when the engine should hold nothing of theirs. A block of
// kMixFadeFrames has to be mixed before the voices are counted, or streams still fading out would
// be reported.
bool Scenario::CheckBalanced() {
    if (!result_.ok) return false;
    // Released streams fade out and their voices go.
    audio_.clear();
    zarHost::MixBlock(zarHost::kMixFadeFrames, &audio_);
    if (zarHost::MixerVoices() != 0) return Fail("%zu voices still sounding a fade after the end", zarHost::MixerVoices());
    if (!zarHost::Entities(ZARQTYPE_WEAPON_CLIENT).empty()) return Fail("stream entities left after every class went");
    if (zarHost::TrackerOutstanding() != 0)
        return Fail("%zu tracked blocks outstanding:\n%s", zarHost::TrackerOutstanding(), zarHost::LeakReport().c_str());
    if (zarHost::LiveLightCount() != 0) return Fail("%zu lights left", zarHost::LiveLightCount());
    if (zarHost::LiveStreamCount() != 0) return Fail("%zu sound streams left", zarHost::LiveStreamCount());
    if (zarHost::LiveShaderCount() != 0) return Fail("%zu shaders left", zarHost::LiveShaderCount());
    if (zarHost::RegisteredSoundCount() != 0) return Fail("%zu sounds left", zarHost::RegisteredSoundCount());
    return true;
}

uint64_t Scenario::FrameHash() {
    // Addresses are left out, as they differ between processes. Entities, chains and lights are
    // mixed in the order they are listed, so a change of order alone also shows up as a
    // difference.
    uint64_t h = 0xCBF29CE484222325ull;
    for (zarQEntityRef* e : zarHost::Entities(ZARQTYPE_WEAPON_CLIENT)) {
        if (e->proc != FlamerEntityProc) continue;
        const flamer_client* const client = static_cast<const flamer_client*>(zarQWorld_GetEntityData(e));
        h = Mix(h, client->owner);
        h = Mix(h, static_cast<uint64_t>(client->num_particles));
        h = Mix(h, (FloatBits(e->pos.x) << 32) ^ FloatBits(e->pos.y) ^ (FloatBits(e->pos.z) << 16));
        for (const flamer_particle* p = client->head; p != nullptr; p = p->stream_next) {
            h = Mix(h, (FloatBits(p->position.x) << 32) | FloatBits(p->position.y));
            h = Mix(h, (FloatBits(p->position.z) << 32) | (static_cast<uint64_t>(p->state) << 8) | p->id);
            h = Mix(h, (static_cast<uint64_t>(static_cast<uint32_t>(p->age)) << 32) |
                           static_cast<uint32_t>(p->lifetime));
        }
    }
    for (const zarHost::LightInfo& light : zarHost::Lights()) {
        h = Mix(h, (FloatBits(light.pos.x) << 32) | FloatBits(light.pos.y));
        h = Mix(h, (FloatBits(light.pos.z) << 32) | FloatBits(light.radius));
        h = Mix(h, light.color);
    }
    const std::vector<zarHost::ReceivedMessage>& messages = zarHost::Messages();
    // messages_seen_ carries over, so each message is hashed once; those sent between frames fall
    // into the next frame's hash.
    for (; messages_seen_ < messages.size(); ++messages_seen_) {
        const zarHost::ReceivedMessage& m = messages[messages_seen_];
        h = Mix(h, (static_cast<uint64_t>(m.message) << 32) | m.param2);
        if (!m.has_damage) continue;
        const zarQDamageInfo& d = m.damage;
        h = Mix(h, (static_cast<uint64_t>(static_cast<uint32_t>(d.damage)) << 32) | d.flags);
        h = Mix(h, (FloatBits(d.point.x) << 32) | FloatBits(d.point.y));
        h = Mix(h, (FloatBits(d.point.z) << 32) | FloatBits(d.dir.x));
        h = Mix(h, (FloatBits(d.dir.y) << 32) | FloatBits(d.dir.z));
        h = Mix(h, (FloatBits(d.impulse) << 32) | FloatBits(d.rot_impulse));
    }
    return h;
}

// ---- the run ---------------------------------------------------------------------------

enum Operation {
    // The order has to match kWeights; a new entry needs a weight there and a case in Run.
    kSetParam,
    kFire,
    kBurst,
    kFrame,
    kAddRef,
    kRelease,
    kCreateObj,
    kDeleteObj,
    kSaveLoad,
    kLoadDamaged,
    kBackup,
    kRenewClass,
    kDestroyStream,
    kSpawnVictim,
    kDestroyVictim,
    kToggles,
    kSendToStream,
    kDestroyParticles,
    kWeaponOps,
    kReleaseTooMany,
    kMemoryOut,
    kOperationCount
};
// Relative frequencies, in the order of Operation.
const uint32_t kWeights[kOperationCount] = {18, 22, 2, 30, 4, 4, 2, 2, 1, 1, 1, 1, 2, 2, 1, 1, 2, 1, 2, 1, 1};

// Draws below the sum of the weights, 101, and takes them off one by one. A draw of 45 loses 18,
// 22 and 2, and the remaining 3 is below 30, so it picks kFrame.
Operation PickOperation(SoakInput& in) {
    uint32_t total = 0;
    for (uint32_t w : kWeights) total += w;
    uint32_t r = in.Below(total);
    for (int i = 0; i < kOperationCount; ++i) {
        if (r < kWeights[i]) return static_cast<Operation>(i);
        r -= kWeights[i];
    }
    return kFrame;
}

ScenarioResult Scenario::Run() {
    // Folds both halves of the seed into 32 bits, so that the upper half counts too: 0x100000002
    // gives 3, while 2 gives 2.
    zarHost::Reset(static_cast<uint32_t>(seed_ ^ (seed_ >> 32)));
    zarHost::SetSoundFolder(ZAR_SOAK_SOUNDS);
    // The engine's records cost an allocation per call; only the frame hash
    // reads one of them (the damage messages).
    zarHost::SetRecording(options_.hash_frames);
    g_spare = g_refused = 0;
    // In place before the first class is made, because each block has to be released by the heap
    // it came from.
    zarSetTrackedHeap(&kScriptedHeap);
    for (const char* name : kShaderNames) zarHost::RegisterShader(name);
    zarHost::AddWorldBox({-2000.0f, -120.0f, -2000.0f}, {2000.0f, -100.0f, 2000.0f}); // floor
    zarHost::AddWorldBox({-2000.0f, -120.0f, 700.0f}, {2000.0f, 500.0f, 720.0f});     // far wall
    // Files of an earlier scenario would make Backup find a settings file that this one never
    // saved.
    zarTest::RemoveFilesIn(options_.folder);

    for (int i = 0; i < 2 && result_.ok; ++i) {
        NewClass(i);
        if (result_.ok && in_.Chance(85)) Preset(classes_[i]);
    }
    const uint32_t victims = in_.Below(6);
    for (uint32_t i = 0; i < victims; ++i) SpawnVictim();
    // Most scenarios start loaded and firing; the rest begin cold.
    for (ClassSlot& c : classes_) {
        if (c.flamer != nullptr && in_.Chance(80)) {
            c.flamer->AddRef();
            ++c.host_refs;
            ++result_.calls;
            Took(c);
        }
    }

    while (result_.ok && result_.frames < options_.frames && op_ < options_.max_ops && !in_.Exhausted()) {
        ++op_;
        switch (PickOperation(in_)) {
        case kSetParam: SetParam(); break;
        case kFire: Fire(false); break;
        case kBurst: Fire(true); break;
        case kFrame: Frame(); break;
        case kAddRef: AddRef(); break;
        case kRelease: Release(); break;
        case kCreateObj: CreateObj(); break;
        case kDeleteObj: DeleteObj(); break;
        case kSaveLoad: SaveLoad(); break;
        case kLoadDamaged: LoadDamaged(); break;
        case kBackup: Backup(); break;
        case kRenewClass: {
            const int slot = static_cast<int>(in_.Below(2));
            RetireClass(slot);
            if (result_.ok) NewClass(slot);
            if (result_.ok && in_.Chance(50)) Preset(classes_[slot]);
            CheckWorld(false);
            break;
        }
        case kDestroyStream: DestroyStream(); break;
        case kSpawnVictim: SpawnVictim(); break;
        case kDestroyVictim: DestroyVictim(); break;
        case kToggles: Toggles(); break;
        case kSendToStream: SendToStream(); break;
        case kDestroyParticles: DestroyParticles(); break;
        case kWeaponOps: WeaponOps(); break;
        case kReleaseTooMany: ReleaseTooMany(); break;
        case kMemoryOut: MemoryOut(); break;
        default: break;
        }
    }

    // A seeded scenario runs all its frames; a short byte input may stop
    // first. Either way the classes go as a host ends them.
    if (result_.ok) {
        // Gives the teardown an operation number of its own, so that its failures are told apart
        // from the last operation's.
        ++op_;
        RetireClass(0);
        RetireClass(1);
        CheckBalanced();
    }
    // Whatever happened, the engine is left empty for the next scenario.
    for (int i = 0; i < 2; ++i) {
        ClassSlot& c = classes_[i];
        if (c.flamer == nullptr) continue;
        // After a passed teardown both slots are empty already; this serves the scenarios that
        // failed and makes no checks.
        for (zarObj* obj : c.objs) delete obj;
        c.objs.clear();
        while (c.flamer->GetRefCount() > 0) c.flamer->Release();
        if (c.flamer->particle_pool != nullptr) c.flamer->Release(); // loaded at a count of 0 or below
        delete c.flamer;
        c.flamer = nullptr;
    }
    // The victims must still exist to be asked, so this comes before DestroyAllEntities.
    for (const zarQEntityRef* v : victims_) result_.damage_messages += zarHost::DamageMessagesReceived(v);
    zarHost::DestroyAllEntities();
    zarTest::RemoveFilesIn(options_.folder);
    // Comes after the classes are deleted, so that their blocks go back through ScriptedRelease.
    zarSetTrackedHeap(nullptr);
    return result_;
}

} // namespace

// The host engine, the tracked heap and the g_ counters are shared by the whole process, so
// scenarios have to run one after another. Run sets them up anew at the start, and the same seed
// and options are meant to give the same result.
ScenarioResult RunScenario(SoakInput& input, uint64_t seed, const ScenarioOptions& options) {
    Scenario scenario(input, seed, options);
    return scenario.Run();
}

} // namespace soak
