// zarQObjClass.h - object classes and their objects, for plug-in code.
//
// zarObjClass and zarObj are declared with the rest of the host interface in
// zarQHost.h; their operations are defined in zarQObjClass.cpp.
#ifndef ZARQ_OBJCLASS_H
#define ZARQ_OBJCLASS_H

#include <zarq/zarQModule.h>

#endif // ZARQ_OBJCLASS_H
