// The factory's name lacks its last letter; the version script still names
// CreateObjClass, so the link must fail.
#include <zarq/zarQHost.h>

ZARQ_PLUGIN_EXPORT zarObjClass* CreateObjClas(void) { return nullptr; }
