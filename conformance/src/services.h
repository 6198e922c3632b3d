// services.h - the engine services of zarQEngine.h as the cases call them:
// one function pointer each, looked up in the process's global scope.
//
// The program is never linked against an engine, so a case cannot call a
// service by its plain name by mistake; every call goes through this table,
// filled from the same scope that binds a plug-in's imports.
#ifndef ZARQ_CONFORMANCE_SERVICES_H
#define ZARQ_CONFORMANCE_SERVICES_H

#include <string>
#include <vector>

#include <zarq/zarQEngine.h>

#define ZARQ_CONFORMANCE_SERVICES(X)                                                                               \
    X(zarQWorld_CreateEntity)                                                                                      \
    X(zarQWorld_GetEntityData)                                                                                     \
    X(zarQWorld_EnumerateEntities)                                                                                 \
    X(zarQWorld_DestroyEntity)                                                                                     \
    X(zarQWorld_SendMessage)                                                                                       \
    X(zarQWorld_FindIntersection)                                                                                  \
    X(zarQWorld_PickEntities)                                                                                      \
    X(zarQWorld_GetEntityBox)                                                                                      \
    X(zarQWorld_Explode)                                                                                           \
    X(zarQWorld_PrecacheMatWeapon)                                                                                 \
    X(zarQWorld_CreateFireWeaponEvent)                                                                             \
    X(zarConsole_Print)                                                                                            \
    X(zarConsole_UrgentPrint)                                                                                      \
    X(zarRandom_Rand)                                                                                              \
    X(zarTimer_GetDeltaTicks)                                                                                      \
    X(zarTimer_GetDeltaTime)                                                                                       \
    X(zarQObj_AllocVar)                                                                                            \
    X(zarQObj_GetVar)                                                                                              \
    X(zarQEffect_OmniLight2)                                                                                       \
    X(zarQSound_RegisterSound)                                                                                     \
    X(zarQSound_UnregisterSound)                                                                                   \
    X(zarQSound_QueryStream)                                                                                       \
    X(zarQSound_SetStreamPosition)                                                                                 \
    X(zarQSound_PlayStream)                                                                                        \
    X(zarQSound_ReleaseStream)                                                                                     \
    X(zarQShader_CreateShader)                                                                                     \
    X(zarQShader_DestroyShader)                                                                                    \
    X(zarQShader_SetTime)                                                                                          \
    X(zarQShader_DrawSprite)                                                                                       \
    X(zarMemLeak_Alloc)                                                                                            \
    X(zarMemLeak_AllocFailed)                                                                                      \
    X(zarMemLeak_Free)

namespace zarConformance {

struct Services {
#define ZARQ_CONFORMANCE_MEMBER(name) decltype(&::name) name;
    ZARQ_CONFORMANCE_SERVICES(ZARQ_CONFORMANCE_MEMBER)
#undef ZARQ_CONFORMANCE_MEMBER
};

// Fills every member from the global scope; the names not found go to
// *missing (their members stay null). True when all were found.
bool BindServices(Services* out, std::vector<std::string>* missing);

} // namespace zarConformance

#endif // ZARQ_CONFORMANCE_SERVICES_H
