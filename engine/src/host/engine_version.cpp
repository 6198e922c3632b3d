// engine_version.cpp - the reference engine's version, asked for by hosts before anything else.
#include <zarq/host/zarEngineHost.h>
#include <zarq/zarQVersion.h>

zarEngineVersion zarEngine_GetVersion(void) {
    return zarEngineVersion{ZARQ_VERSION_MAJOR, ZARQ_VERSION_MINOR, ZARQ_VERSION_PATCH, ZARQ_ABI_VERSION};
}
