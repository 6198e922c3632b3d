/* The engine contract from C, with host macros of the constants' names. */
#define DEFAULT_TYPE 99
#define PICK_FILTER 98

#include <zarq/zarQEngine.h>

_Static_assert(DEFAULT_TYPE == 99, "the host's DEFAULT_TYPE is its own again after the header");
_Static_assert(PICK_FILTER == 98, "the host's PICK_FILTER is its own again after the header");
#undef DEFAULT_TYPE
#undef PICK_FILTER
_Static_assert(DEFAULT_TYPE == 4, "the engine's DEFAULT_TYPE is a constant");
_Static_assert(PICK_FILTER == 1, "the engine's PICK_FILTER is a constant");

int main(void) { return 0; }
