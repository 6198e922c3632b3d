// main.cpp - loads the installed flamer, reads the shipped settings into it
// with the host-side settings loader, fires a burst and prints what it saw.
#include <cstdio>
#include <string>

#include <zarq/host/zarEngineHost.h>
#include <zarq/host/zarQSettingsLoader.h>
#include <zarq/zarQHost.h>
#include <zarq/zarQVersion.h>

int main() {
    zarHost::Reset(1);
    // The flamer draws only with shaders the engine knows: those the shipped settings name.
    for (const char* name : {"flame1", "flame2", "smoke", "frozen"}) zarHost::RegisterShader(name);
    zarHost::Plugin plugin = zarHost::LoadPlugin(ZARQ_FLAMER_SO);
    zarObjClass* const made = plugin.create_obj_class != nullptr ? zarHost::CreatePluginClass(plugin) : nullptr;
    if (made == nullptr) {
        std::fprintf(stderr, "cmake_host: %s\n", plugin.error.c_str());
        return 1;
    }
    zarWeaponClass* const flamer = static_cast<zarWeaponClass*>(made);
    flamer->Setup("flamer", "flamer.txt", "weapons", nullptr);
    flamer->Create();
    std::string error;
    if (!zarLoadSettings(flamer, ZARQ_FLAMER_SETTINGS, nullptr, &error)) {
        std::fprintf(stderr, "cmake_host: %s\n", error.c_str());
        return 1;
    }
    flamer->AddRef();
    float muzzle[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int frame = 0; frame < 30; ++frame) {
        flamer->Fire(muzzle, 7, 1.0f);
        zarHost::RunFrame();
    }
    const size_t live = zarHost::LiveEntityCount();
    zarHost::DestroyAllEntities();
    flamer->Release();
    delete flamer;
    zarHost::UnloadPlugin(plugin);
    std::printf("zarq %d.%d.%d: %zu entities after the burst, %zu blocks outstanding\n", ZARQ_VERSION_MAJOR,
                ZARQ_VERSION_MINOR, ZARQ_VERSION_PATCH, live, zarHost::TrackerOutstanding());
    return live > 0 && zarHost::TrackerOutstanding() == 0 ? 0 : 1;
}
