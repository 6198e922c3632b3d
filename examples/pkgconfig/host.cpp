// host.cpp - a host on the reference engine: loads a weapon plug-in, fires it
// at a wall with a target in front, runs frames, and prints what the engine saw.
// usage: host PLUGIN.so
#include <cstdio>

#include <zarq/host/zarEngineHost.h>
#include <zarq/zarQHost.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PLUGIN.so\n", argv[0]);
        return 2;
    }
    zarHost::Reset(1);
    zarHost::AddWorldBox({-100.0f, -100.0f, 200.0f}, {100.0f, 100.0f, 210.0f});
    zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {0.0f, 0.0f, 190.0f}, {5.0f, 5.0f, 5.0f});

    zarHost::Plugin plugin = zarHost::LoadPlugin(argv[1]);
    zarObjClass* const made = plugin.create_obj_class != nullptr ? zarHost::CreatePluginClass(plugin) : nullptr;
    if (made == nullptr || made->Identify("weapon") != 1) {
        std::fprintf(stderr, "%s: %s\n", argv[0], plugin.error.empty() ? "not a weapon" : plugin.error.c_str());
        return 1;
    }
    zarWeaponClass* const weapon = static_cast<zarWeaponClass*>(made);
    weapon->Setup("weapon", "weapon.txt", "weapons", nullptr);
    weapon->Create();
    weapon->AddRef();
    float muzzle[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // at the origin, along +z
    weapon->Fire(muzzle, 7, 1.0f);
    for (int frame = 0; frame < 200; ++frame) zarHost::RunFrame();
    zarHost::DestroyAllEntities();
    weapon->Release();
    delete weapon;
    zarHost::UnloadPlugin(plugin);

    const size_t outstanding = zarHost::TrackerOutstanding();
    std::printf("fire events %zu, explosions %zu, blocks outstanding %zu\n", zarHost::FireWeaponEvents().size(),
                zarHost::Explosions().size(), outstanding);
    return outstanding == 0 && !zarHost::FireWeaponEvents().empty() ? 0 : 1;
}
