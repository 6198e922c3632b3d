// param_catalog.h - the parameter catalog under the scene's names. It lives
// in the loader (<zarq/host/zarQParamCatalog.h>), which every host links.
#ifndef ZAR_SCENE_PARAM_CATALOG_H
#define ZAR_SCENE_PARAM_CATALOG_H

#include <zarq/host/zarQParamCatalog.h>

namespace zarScene {

using zarHost::CatalogTextCapacity;
using zarHost::CurrentCatalog;
using zarHost::ParamCatalog;
using zarHost::ParamMeta;

} // namespace zarScene

#endif // ZAR_SCENE_PARAM_CATALOG_H
