// host.cpp - loads the flamer into the reference engine, fires it at a crate
// and prints what the engine saw.   usage: flamer_host <prefix>/lib/zarq/wp_flamer.so
#include <cstdio>

#include <zarq/zarQHost.h>
#include <zarq/host/zarEngineHost.h>

int main(int argc, char** argv) {
    // Ask the engine first: a plug-in of another ABI would be refused anyway.
    const zarEngineVersion engine = zarEngine_GetVersion();
    if (engine.abi != ZARQ_ABI_VERSION) {
        std::fprintf(stderr, "engine ABI %u, this host was built for %d\n", engine.abi, ZARQ_ABI_VERSION);
        return 1;
    }
    zarHost::Reset(2024); // a fresh headless world, random seed 2024

    // dlopen, the ABI check and the CreateObjClass look-up in one call.
    zarHost::Plugin plugin = zarHost::LoadPlugin(argc > 1 ? argv[1] : "wp_flamer.so");
    zarObjClass* const made = zarHost::CreatePluginClass(plugin);
    if (made == nullptr || made->Identify("weapon") != 1) {
        std::fprintf(stderr, "%s\n", plugin.error.empty() ? "not a weapon" : plugin.error.c_str());
        return 1;
    }
    auto* const flamer = static_cast<zarWeaponClass*>(made);
    flamer->Setup("flamer", "flamer.txt", "weapons", nullptr);
    flamer->Create(); // sorts the parameter list

    // Fire does nothing until a flame shader names one the engine knows: the
    // class defaults name none, the shipped settings name flame1 and flame2.
    zarHost::RegisterShader("flame1");
    zarParam* const shader1 = flamer->GetParam("shader1");
    std::snprintf(static_cast<char*>(shader1->value), 32, "%s", "flame1"); // a 32-byte field
    flamer->ParamChanged(shader1); // tell the class
    zarParam* const velocity = flamer->GetParam("velocity"); // the class default is 0
    *static_cast<float*>(velocity->value) = 450.0f;
    flamer->ParamChanged(velocity);
    flamer->AddRef();              // first reference: loads shaders, pool, sound

    // A crate 60 units ahead; the muzzle fires along its row 2 (here +z) from row 3.
    zarQEntityRef* const crate = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {0, 0, 60}, {10, 10, 10});
    float muzzle[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    size_t most_sprites = 0;
    for (int frame = 0; frame < 40; ++frame) {
        if (frame < 20) flamer->Fire(muzzle, 7, 1.0f); // owner 7 holds the trigger
        zarHost::RunFrame();                           // updates, then draws
        if (zarHost::DrawList().size() > most_sprites) most_sprites = zarHost::DrawList().size();
    }
    size_t hits = 0;
    for (const zarHost::ReceivedMessage& m : zarHost::MessagesTo(crate)) hits += m.message == ZARQMSG_DAMAGE;
    std::printf("engine %u.%u.%u, ABI %u\n", engine.major, engine.minor, engine.patch, engine.abi);
    std::printf("most sprites in a frame: %zu\n", most_sprites);
    std::printf("damage messages to the crate: %zu\n", hits);

    flamer->Release(); // last reference: its streams, shaders, pool and sound go
    delete flamer;
    zarHost::UnloadPlugin(plugin);
    std::printf("tracker blocks left: %zu\n", zarHost::TrackerOutstanding());
    return zarHost::TrackerOutstanding() == 0 ? 0 : 1;
}
