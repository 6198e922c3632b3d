// zarQLoader.h - the plug-in loader, what a host of any engine includes.
//
// libzarq_loader (CMake zarq::loader, pkg-config zarq-loader) opens a weapon
// plug-in, checks its ELF header and ABI version node, makes its class and
// brings the weapon up (Setup, Create, the description file, the settings
// file). It links nothing of the reference engine: any library that provides
// the services of zarQEngine.h can host the weapons it loads.
#ifndef ZARQ_LOADER_H
#define ZARQ_LOADER_H

#include <zarq/host/zarQParamCatalog.h>
#include <zarq/host/zarQPluginLibrary.h>
#include <zarq/host/zarQWeaponLoader.h>

#endif // ZARQ_LOADER_H
