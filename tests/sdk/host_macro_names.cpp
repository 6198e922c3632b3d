// A host whose own macros share names with constants the engine's calls fix.
// It must compile warning-free, keep its macros, and still reach the constants.
#define DEFAULT_TYPE 99
#define PICK_FILTER "the host's own"

#include <zarq/zarBlockPool.h>
#include <zarq/zarFastMath.h>
#include <zarq/zarParamTable.h>
#include <zarq/zarQEngine.h>
#include <zarq/zarQHost.h>
#include <zarq/zarQModule.h>
#include <zarq/zarQObjClass.h>
#include <zarq/zarQVersion.h>
#include <zarq/zarWeaponClass.h>
#include <zarq/zarWeaponParams.h>
#include <zarq/host/zarEngineHost.h>
#include <zarq/host/zarQSettingsLoader.h>
#include <zarq/host/zarRenderer.h>

#include <cstring>

static_assert(DEFAULT_TYPE == 99, "the host's DEFAULT_TYPE is its own again after the headers");
static const char* const kHostFilter = PICK_FILTER;

#undef DEFAULT_TYPE
#undef PICK_FILTER
static_assert(DEFAULT_TYPE == 4, "the engine's DEFAULT_TYPE is a constant");
static_assert(PICK_FILTER == 1, "the engine's PICK_FILTER is a constant");
static_assert(ZARQ_PICK_MODE == 4, "the pick mode carries the prefix");

int main() { return std::strcmp(kHostFilter, "the host's own") == 0 ? 0 : 1; }
