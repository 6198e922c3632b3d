// A flamer class on a fresh reference engine, for the white-box suites.
#ifndef ZAR_TEST_FLAMER_FIXTURE_H
#define ZAR_TEST_FLAMER_FIXTURE_H

#include <cstring>

#include "engine_fixture.h"
#include "wpFlamer.h"

// Reaches the flamer's private steps from the tests.
struct FlamerTestAccess {
    static int32_t GetShader(zarFlamerClass& f, int32_t n) { return f.GetShader(n); }
    static void ProcessBox(zarFlamerClass& f, flamer_client* c, zarQEntityRef* e) { f.ProcessBox(c, e); }
    static int32_t ProcessFire(zarFlamerClass& f, flamer_client* c, zarQEntityRef* e, float* m, float scale,
                               int32_t index) {
        return f.ProcessFire(c, e, m, scale, index);
    }
    // Returns nothing: the result comes back through dir, which is passed by reference, so a test
    // that needs the old direction copies it first.
    static void DeformDirection(zarFlamerClass& f, D3DXVECTOR3& dir, const D3DXVECTOR3& axis) {
        f.DeformDirection(dir, axis);
    }
    static void UpdateParticles(zarFlamerClass& f, flamer_client* c, zarQEntityRef* e) { f.UpdateParticles(c, e); }
    static void RenderParticles(zarFlamerClass& f, flamer_client* c) { f.RenderParticles(c); }
};

class FlamerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        zarHost::RegisterShader("flame_a");
        zarHost::RegisterShader("flame_b");
        zarHost::RegisterShader("smoke");
        zarHost::RegisterShader("frozen");
        flamer = static_cast<zarFlamerClass*>(CreateObjClass());
        ASSERT_NE(flamer, nullptr);
    }
    void TearDown() override {
        // Entities go while the flamer still exists, so destruction work that reaches the class
        // finds it alive. The loop then drops however many references the test left, so Load needs
        // no matching Release.
        zarHost::DestroyAllEntities();
        while (flamer->GetRefCount() > 0) flamer->Release();
        delete flamer;
        // Counted after the delete, so the flamer's own blocks are back, and before the base
        // resets the engine.
        EXPECT_EQ(zarHost::TrackerOutstanding(), 0u) << zarHost::LeakReport();
        EngineTest::TearDown();
    }

    static void SetText(char* field, size_t size, const char* text) {
        // strncpy adds no terminator when text fills the field, hence the explicit one: size 4 and
        // "flame" leave "fla". size must be at least 1, or size - 1 wraps.
        std::strncpy(field, text, size - 1);
        field[size - 1] = '\0';
    }
    // Names the first flame shader and takes the first reference.
    void Load(const char* shader1 = "flame_a") {
        SetText(flamer->shader_names[0], sizeof flamer->shader_names[0], shader1);
        flamer->AddRef();
    }
    // Identity muzzle at pos, firing along +z.
    static void Muzzle(float m[16], D3DXVECTOR3 pos = {0, 0, 0}) {
        // The translation sits in elements 12 to 14, so pos {1, 2, 3} gives m[12] = 1, m[13] = 2,
        // m[14] = 3.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, pos.x, pos.y, pos.z, 1};
        std::memcpy(m, identity, sizeof identity);
    }
    // The cast is unchecked: stream must be an entity whose data is a flamer_client.
    static flamer_client* Client(zarQEntityRef* stream) {
        return static_cast<flamer_client*>(zarQWorld_GetEntityData(stream));
    }

    zarFlamerClass* flamer = nullptr;
};

#endif // ZAR_TEST_FLAMER_FIXTURE_H
