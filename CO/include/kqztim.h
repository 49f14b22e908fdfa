/*
 * Common services: timers.
 *
 * A timer has its own thread, which calls each scheduled event's callback
 * once when its delay has passed, in the order the events fall due. Delays are
 * unsigned milliseconds: TimScheduleEvent takes up to about 49 days, and
 * TimScheduleEvent64 any 64-bit count, for schedules that lie months ahead. Destroying a timer drops the events not yet due and ends its thread;
 * a callback that runs at that moment is let finish first.
 */
#ifndef KQZTIM_H
#define KQZTIM_H

#include "kqz/dos_base.h"

typedef struct TIMERBLOCK *HTIMER;

/* Called on the timer's thread with the event's id and its data. */
typedef void (*PFNTIMEREVENT)(ULONG idEvent, void *pData);

KQZ_BEGIN_C

/* 0, or 8 when memory or the thread could not be had; *phtimer is then null. */
KQZAPI APIRET TimCreateTimer(HTIMER *phtimer);

/* Schedules one call of pfn(id, pData) after ulMilliseconds; *pidEvent
 * (when given) receives the event's id, never 0. 6 for a null or ended timer,
 * 87 for a null callback. */
KQZAPI APIRET TimScheduleEvent(HTIMER htimer, ULONG ulMilliseconds, PFNTIMEREVENT pfn, void *pData, ULONG *pidEvent);
/* TimScheduleEvent with a 64-bit delay; a delay beyond what the clock can
 * reach stays pending until the timer is destroyed. */
KQZAPI APIRET TimScheduleEvent64(HTIMER htimer, uint64_t ullMilliseconds, PFNTIMEREVENT pfn, void *pData,
                                 ULONG *pidEvent);

/* Drops the events not yet due, ends the thread and frees the timer. A
 * callback may destroy its own timer. */
KQZAPI APIRET TimDestroyTimer(HTIMER htimer);

KQZ_END_C

#endif
