// A plug-in whose factory makes nothing: hosts must refuse it, not crash.
#include <zarq/zarQHost.h>

ZARQ_PLUGIN_EXPORT zarObjClass* CreateObjClass(void) { return nullptr; }
