// zarLocalTime.h - the clock of settings backups (framework-private).
#ifndef ZAR_LOCAL_TIME_H
#define ZAR_LOCAL_TIME_H

#include <cstdint>

struct zarLocalTime {
    int32_t year, month, day, hour, minute, second;
};
// Source of the local time used in backup names; replaceable for tests.
// Returns 0 when the time cannot be read. Null restores the system clock.
typedef int32_t (*zarLocalTimeProc)(zarLocalTime* now);
void zarSetLocalTimeSource(zarLocalTimeProc source);

#endif // ZAR_LOCAL_TIME_H
