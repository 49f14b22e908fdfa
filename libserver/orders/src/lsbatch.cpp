// The batch of deferred work that a child runs when its client session
// ends: module generation asked for during the session goes to the jobber
// as one job, and the flag stays set until the job was handed over, so a
// failed hand-over is tried again at the next session's end.
#include "lsint.h"

#include "kqzllcm.h"

extern "C" KQZAPI APIRET LLsBatch(LS_SESSION_DATA *pSession)
{
    if (!pSession)
        return LLS_RC_MISSING_ARGUMENT;
    if (!pSession->fBatchPending)
        return 0;
    uint8_t data[LLS_JOB_DATA_SIZE] = {};
    APIRET rc = LLsSubmitJob(LLS_JOB_GENERATE_CLASSES, data, pSession);
    if (rc)
        return rc;
    pSession->fBatchPending = 0;
    return 0;
}
