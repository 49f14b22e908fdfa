/*
 * What the two work-flow utilities share inside KQZOUTUA: the activity-log
 * transition (utactlog.cpp) moves items' history events into an activity-log
 * part of each item, the expired-suspension check (utexpck.cpp) puts
 * suspended items back into their work baskets. Both talk to the library
 * through the run's library session and through a session of the public
 * interface of their own, and both walk the items in batches of at most
 * UTIL_WF_BATCH rows, keeping the last item id of a full batch for the next
 * step.
 *
 * The SQL texts they send are built from constants and from one value read
 * back from the library, an item id. Before an item id goes into a statement
 * it must have the item-id form (UtilIsItemIdForm) and is written with its
 * quotes doubled (UtilQuoteSqlText), so no row the library hands back can
 * change a statement.
 *
 * The activity log is a sequence of 420-byte event records, built from the
 * 416-byte rows of the event query by one encoder (UtilEncodeActLogRecord);
 * the offsets of both records are named below.
 */
#ifndef KQZ_UTWF_H
#define KQZ_UTWF_H

#include "utrun.h"

#include "kqzapi.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

/* The flags of the request helpers. */
#define UTIL_WF_YES 1u
#define UTIL_WF_NO  0u

/* Rows a step asks for and the count that keeps the state for another step. */
#define UTIL_WF_BATCH 100u
/* Where the first batch starts: "A" and 14 blanks. */
#define UTIL_WF_FIRST_ITEMID "A              "
#define UTIL_WF_ITEMID_CHARS 16u

/* The interface codes a logon accepts besides 0 (password expiring soon). */
#define UTIL_WF_LOGON_WARN1 3355u
#define UTIL_WF_LOGON_WARN2 3356u

/* The route's answer for an item that no work process holds (no workslip). */
#define UTIL_WF_RC_NO_WORKSLIP 6066u

/* Problem reports and usage records of the two utilities. */
#define UTIL_PRB_CALL_FAILED        8002u
#define UTIL_PRB_NO_MEMORY          8014u
#define UTIL_PRB_MISSING            8035u /* a block a call should have handed back is missing */
#define UTIL_PRB_ACTLOG_ITEM        8061u
#define UTIL_PRB_EXPIRED_ITEM       8062u
#define UTIL_USAGE_ACTLOG_STORED    2007u
#define UTIL_USAGE_ACTLOG_NO_EVENTS 2008u
#define UTIL_USAGE_ACTLOG_WITH_LOG  2009u
#define UTIL_USAGE_ACTLOG_FAILED    2010u
#define UTIL_USAGE_EXPIRED_LISTED   2011u
#define UTIL_USAGE_EXPIRED_FAILED   2012u
#define UTIL_USAGE_EXPIRED_RELEASED 2013u
/* Result of a step when memory is short. */
#define UTIL_RC_STEP_NO_MEMORY 10u
/* A row read back from the library that is not what its query gives. */
#define UTIL_RC_BAD_ROW 8035u

/* The event row of the event query (binary form), by column. */
#define UTIL_EVROW_SESSIONTS   0u
#define UTIL_EVROW_EVENTCODE   26u
#define UTIL_EVROW_CREATED     28u
#define UTIL_EVROW_USERID      54u
#define UTIL_EVROW_ITEMID      58u
#define UTIL_EVROW_REPTYPE     74u
#define UTIL_EVROW_PARTNUM     82u
#define UTIL_EVROW_VERSIONNUM  86u
#define UTIL_EVROW_UNITOFMEASR 88u
#define UTIL_EVROW_MEASURE     90u
#define UTIL_EVROW_LOCATION    94u
#define UTIL_EVROW_EVENTDATA   194u
#define UTIL_EVROW_SIZE        416u
/* Widths of its text columns; LOCATION and EVENTDATA keep their length word. */
#define UTIL_EV_STAMP_CHARS     26u
#define UTIL_EV_REPTYPE_CHARS   8u
#define UTIL_EV_LOCATION_BYTES  100u
#define UTIL_EV_EVENTDATA_BYTES 222u

/* The activity-log record (an event of a history-log part), by field. */
#define UTIL_ACTREC_SESSIONTS   0u
#define UTIL_ACTREC_EVENTCODE   27u
#define UTIL_ACTREC_CREATED     29u
#define UTIL_ACTREC_USERID      56u
#define UTIL_ACTREC_ITEMID      60u
#define UTIL_ACTREC_REPTYPE     77u
#define UTIL_ACTREC_PARTNUM     86u
#define UTIL_ACTREC_VERSIONNUM  90u
#define UTIL_ACTREC_UNITOFMEASR 92u
#define UTIL_ACTREC_MEASURE     94u
#define UTIL_ACTREC_LOCATION    98u
#define UTIL_ACTREC_EVENTDATA   198u
#define UTIL_ACTREC_SIZE        420u
static_assert(UTIL_EVROW_EVENTDATA + UTIL_EV_EVENTDATA_BYTES == UTIL_EVROW_SIZE, "event row layout");
static_assert(UTIL_ACTREC_EVENTDATA + UTIL_EV_EVENTDATA_BYTES == UTIL_ACTREC_SIZE, "activity-log record layout");
static_assert(UTIL_ACTREC_SIZE == FM_EVENT_RECORD_SIZE, "the record of a history-log part");

/* The affiliation of an item's activity log, and the content class it is made with. */
#define UTIL_ACTLOG_AFFILIATION   FM_HISTORY_AFFILIATION_TYPE
#define UTIL_ACTLOG_CONTENT_CLASS 401u

/* Event codes that open and close what goes into the activity log. */
#define UTIL_EVENT_OPEN1  FM_EVENT_WF_START
#define UTIL_EVENT_OPEN2  FM_EVENT_WF_CHANGE
#define UTIL_EVENT_CLOSE1 FM_EVENT_WF_START_LOG
#define UTIL_EVENT_CLOSE2 FM_EVENT_WF_CHANGE_LOG

/* Whether n bytes at p are an item id as the library makes them: 16
 * characters of "#$@", capital letters and digits. */
bool UtilIsItemIdForm(const char *p, size_t n);
/* The text with every single quote doubled, for a quoted SQL literal. */
std::string UtilQuoteSqlText(std::string_view text);

/* The statements of the two utilities; false (nothing built) when the item id
 * is not of the item-id form. The start value of a run is the one exception,
 * a constant of ours. */
std::string UtilActLogCountSql();
std::string UtilActLogPlacementSql();
bool UtilActLogBatchSql(const char *pszLastItemId, std::string &sql);
bool UtilWipStatusSql(const char *pszItemId, std::string &sql);

/* One event row into one activity-log record (every text field terminated). */
void UtilEncodeActLogRecord(const unsigned char *pRow, unsigned char *pRecord);
/* The records of the event rows (newest first, cbRow bytes apart) that go
 * into the activity log, in the rows' order: *ppRecords a malloc'ed area the
 * caller frees (null when none), *pusCount its record count. 10 when memory
 * is short; UTIL_RC_BAD_ROW for rows narrower than the event row. */
APIRET UtilMakeActLog(const void *pRows, USHORT cbRow, USHORT *pusCount, unsigned char **ppRecords, HLOG hLog);

/* The work state the activity-log transition leaves an item in. */
USHORT UtilActLogNewWipStatus(USHORT usOld);
/* The work state a released suspended item gets. */
USHORT UtilUnsuspendedWipStatus(USHORT usOld);
/* The item's work state read back from the library, flipped as a release
 * leaves it, into *pusWip; each failure reported. */
APIRET UtilUnsuspendWIPStatus(PLIBSESSION pSession, const char *pszItemId, HLOG hLog, USHORT *pusWip);

/* ---- shared by both steps (utwf.cpp) ------------------------------------ */

/* A failed library or interface call: problem report 8002 and log entry 2. */
void UtilReportCall(HLOG hLog, const char *pszSource, ULONG ulLine, const char *pszCall, ULONG ulCode);
/* Memory short: problem report 8014 and log entry 10 with what was short. */
void UtilReportNoMemory(HLOG hLog, const char *pszSource, ULONG ulLine, const char *pszWhat);
/* The public-interface session of a step, as user id 2 of the execution. */
APIRET UtilWfLogon(HLOG hLog, const char *pszSource, const UTILEXECUTION *pExec, SIMSESSION **phSession);
APIRET UtilWfLogoff(HLOG hLog, const char *pszSource, SIMSESSION *hSession);
/* Frees a block an interface call handed back (0 is none). */
void UtilWfFree(SIMSESSION *hSession, uintptr_t block);

/* A query reply kept with what LibGetQueryReplyInfo read of it. */
struct UtilQueryReply {
    void *pResponse = nullptr;
    USHORT usColumns = 0;
    const void *pColumns = nullptr;
    USHORT cbRow = 0;
    USHORT usRows = 0;
    const void *pRows = nullptr;
    const unsigned char *Row(USHORT i) const
    {
        return static_cast<const unsigned char *>(pRows) + static_cast<size_t>(i) * cbRow;
    }
};
/* Completes the queued query (reply kept) and reads its first reply; each
 * failure reported. */
APIRET UtilCompleteQuery(HLOG hLog, const char *pszSource, PLIBSESSION pSession, UtilQueryReply &q);
/* Frees the reply (a failure reported as "LibFreeItemPart"); safe twice. */
APIRET UtilFreeQuery(HLOG hLog, const char *pszSource, PLIBSESSION pSession, UtilQueryReply &q);
/* Completes the queued one-row query and reads its first column as a number
 * of text; the reply freed. Each failure reported. */
APIRET UtilCompleteNumber(HLOG hLog, const char *pszSource, PLIBSESSION pSession, long *plValue);
/* Column i of row r as a decimal number of text; false when the row has no
 * such column. */
bool UtilColumnNumber(const UtilQueryReply &q, USHORT r, size_t i, long *plValue);
/* Column i of row r as a fixed text of at most n characters, NUL-terminated
 * in a field of cb bytes; false when the row has no such column. Blanks stay. */
bool UtilColumnText(const UtilQueryReply &q, USHORT r, size_t i, char *pField, size_t cb);
/* A named column as above. */
bool UtilNamedNumber(const UtilQueryReply &q, USHORT r, std::string_view name, long *plValue);
bool UtilNamedText(const UtilQueryReply &q, USHORT r, std::string_view name, char *pField, size_t cb);

/* The course of a step, the same for both utilities: with the stop flag the
 * run's work ends; the first step starts the run (a failure ends it at once);
 * every step does one batch, and the state stays only when a full batch left
 * items for the next one. Every end frees the state through cleanup. */
template <typename State>
struct UtilWfCourse {
    const char *pszStepName; /* what a short memory names */
    APIRET (*start)(HLOG, PLIBSESSION, State &, const UTILEXECUTION *);
    APIRET (*batch)(HLOG, PLIBSESSION, State &, const UTILEXECUTION *, bool *pfMore);
    APIRET (*cleanup)(State *, PLIBSESSION, const char *pszServer, HLOG);
};
template <typename State>
APIRET UtilWfStep(const UtilWfCourse<State> &course, const char *pszSource, HLOG hLog, PLIBSESSION pSession,
                  void **ppState, UTILEXECUTION *pExec, BOOL32 fStop)
{
    auto *s = static_cast<State *>(*ppState);
    const char *pszServer = pExec->request.szServer;
    if (fStop) {
        *ppState = nullptr;
        return s ? course.cleanup(s, pSession, pszServer, hLog) : 0;
    }
    if (!s) {
        s = new (std::nothrow) State;
        if (!s) {
            UtilReportNoMemory(hLog, pszSource, __LINE__, course.pszStepName);
            return UTIL_RC_STEP_NO_MEMORY;
        }
        if (const APIRET rc = course.start(hLog, pSession, *s, pExec); rc != 0) {
            (void)course.cleanup(s, pSession, pszServer, hLog);
            return rc;
        }
        *ppState = s;
    }
    bool fMore = false;
    const APIRET rc = course.batch(hLog, pSession, *s, pExec, &fMore);
    if (rc == 0 && fMore)
        return 0;
    *ppState = nullptr;
    const APIRET rcClean = course.cleanup(s, pSession, pszServer, hLog);
    return rc != 0 ? rc : rcClean;
}

#endif
