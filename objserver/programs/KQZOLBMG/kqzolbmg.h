/*
 * KQZOLBMG, the migrator: its process around the passes. The monitor starts
 * it with "SERVER USER PASSWORD" (the object-server database's user) through
 * the start handshake; it reports enabled, disabled and active to the
 * monitor's consumer and runs one migration pass (migpass.h) each time the
 * timer's event handler sends it LBSOPCODE_MIGRATE on its own endpoint
 * "<server>MIGRATOR". The timer is armed for the next migration window
 * (kqzmigsched.h) and, within a window, after the migration interval.
 *
 * Start-up. Every step is taken before the handshake, so a migrator that
 * cannot serve never joins: a start-up failure ends the program with its code
 * and sends the monitor nothing (the monitor's handshake wait expires). The
 * purger's endpoint must be registered before the migrator starts, as the
 * monitor starts its children in that order.
 *
 * The end. The timer is destroyed before the event handler's session is
 * closed, so no event is sent on a closing session; a shutdown request is
 * echoed with its opcode to the session it came on, a receive error ends the
 * program with LBSOPCODE_ABORT on the consumer session.
 *
 * Waits. The first receive waits one minute; the setting KQZLBSPASSWAIT
 * (milliseconds), as the destager reads it, replaces that wait for tests.
 * The setting KQZLBSMIGINTERVAL (milliseconds) replaces the wait between two
 * passes of an open window (migloop.h), so that a test sees the timer bring
 * the next pass; the windows and the first wait stay as they are.
 */
#ifndef KQZ_OLBMG_H
#define KQZ_OLBMG_H

#include "kqzolbde.h"

#include "kqzlbctl.h"
#include "kqzli.h"
#include "kqzomt.h"
#include "migtimer.h"

#include <stdint.h>

#include <memory>

#define LBS_MIGRATOR_NAME    "MIGRATOR"
#define LBS_EVENTHANDLER     "EVENTHANDLER"
#define LBS_MIG_INTERVAL_ENV "KQZLBSMIGINTERVAL"

/* Event types of the timer's handler. */
#define EVENT_INITIALIZE 0
#define EVENT_NOTIFY     1
#define EVENT_TERMINATE  2

#define LBS_EVENT_SERVER_SIZE  36u
#define LBS_EVENT_PROCESS_SIZE 38u

/* What the timer's handler is given; it never leaves the process. */
typedef struct LBS_EVENT {
    uint8_t bType;   /* EVENT_* */
    int16_t sResult; /* written by the handler */
    char szServer[LBS_EVENT_SERVER_SIZE];
    char szProcess[LBS_EVENT_PROCESS_SIZE];
} LBS_EVENT;

/* The migrator's record: what it holds from start-up to its end. */
struct LBS_MIGRATOR {
    LBS_CHILD_LINKS links; /* level word, connection, consumer, endpoint, control block */
    ISOSESSION *pPurger = nullptr;
    MNT_CLIENTAREA *pArea = nullptr;
    bool fDatabase = false;
    bool fMounter = false;
    std::unique_ptr<kqz::mig::MigrationTimer> timer;
    PID pidMonitor = 0;
    ULONG hwndMonitor = 0;
};

/* Start-up (see above): 0 or the failing step's code. */
uint16_t LbsInitializeMigrator(const char *pszServer, const char *pszUserId, const char *pszPassword,
                               const char *pszProcess, LBS_MIGRATOR *pRecord);
/* The end: every step is taken, its failures counted; the closing opcode is
 * sent on hReply when one is given. 1 when any step failed, else 0. */
ULONG LbsTerminateMigrator(LBS_MIGRATOR *pRecord, HISO hReply, uint16_t usOpcode);

/* The timer's handler: EVENT_INITIALIZE opens its connection and its session
 * to the migrator's endpoint, EVENT_NOTIFY sends LBSOPCODE_MIGRATE on it,
 * EVENT_TERMINATE ends both (the result: the failures). */
void LbsEventHandler(ULONG ulEventId, LBS_EVENT *pEvent);

/* One timer event after ulMilliseconds: 0 or the timer's code. */
uint16_t LbsScheduleTimerEvent(kqz::mig::MigrationTimer &timer, uint32_t ulMilliseconds);
/* The next migration window's event; *psDay receives the new migration day.
 * 0, LBS_RC_NO_TIME or the timer's code. */
uint16_t LbsScheduleMigrationEvent(kqz::mig::MigrationTimer &timer, const LBS_SCHEDULE *pSchedule, int16_t *psDay);

/* A status report or a closing message with the text at the name field. */
uint16_t LbsNotifyMonitor(const char *pszText, HISO hSession, uint16_t usOpcode);

#endif
