// Compiled with -m32 by the test suite: every header's static_asserts then
// check the documented 32-bit offsets and sizes, and these the rest.
#include <cstddef>

// The stream record first and alone: it is the header hosts compile against.
#include "flamer_stream_record.h"
#include "flamer_records.h"
#include "wpFlamer.h"
#include <zarq/zarBlockPool.h>
#include <zarq/zarFastMath.h>
#include <zarq/zarQEngine.h>
#include <zarq/zarQModule.h>
#include <zarq/zarQObjClass.h>

#if !ZARQ_POINTER_64
static_assert(sizeof(void*) == 4, "a 32-bit build");
static_assert(sizeof(zarQEntityRef) == 36, "zarQEntityRef on 32-bit");
static_assert(offsetof(zarQSurfaceInfo, entity) == 12, "zarQSurfaceInfo.entity on 32-bit");
static_assert(sizeof(flamer_client) == 32, "flamer_client on 32-bit");
static_assert(offsetof(flamer_client, owner) == 0 && offsetof(flamer_client, head) == 4 &&
                  offsetof(flamer_client, tail) == 8 && offsetof(flamer_client, num_particles) == 12 &&
                  offsetof(flamer_client, flamer) == 16 && offsetof(flamer_client, next_id) == 20 &&
                  offsetof(flamer_client, timer) == 24 && offsetof(flamer_client, sound_stream) == 28,
              "flamer_client fields on 32-bit");
#endif

int main() { return 0; }
