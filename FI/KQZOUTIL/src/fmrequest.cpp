/*
 * Carries one library request at a time for a session and owns its query reply. A submit drops the
 * previous reply and state, sends the request and turns a failed reply into an FM code; Count and
 * Walk then read the reply until Release, the next submit or the destructor frees it.
 */
#include "kqzfmrequest.h"

#include "kqzfmutil.h"

#include "kqzlcpart.h"

namespace kqz::fm {

Request::Request(QX3SESSION *s, RCSTRUCT *pRC) : s_(s), rc_(pRC), lib_(static_cast<PLIBSESSION>(GetLibSession(s, pRC)))
{
    info_.ulStruct = DOCSSRESPONSEINFO_STRUCT;
}

Request::~Request()
{
    // The reply goes first; then a request still marked open is aborted.
    FreeReply();
    if (open_)
        (void)LibAbortRequest(lib_);
}

USHORT Request::Refused(const char *pszApi, uint16_t rcLib)
{
    open_ = false; // the extended error aborts the open request
    (void)ReturnExtError(s_, FM_RC_LIBCLIENT_FAILED, pszApi, rcLib, rc_);
    return FM_RC_LIBCLIENT_FAILED;
}

// Any code but FM_RC_SUBMIT_REPLY_FAILED passes through unchanged. A nonzero usFailedReply
// replaces the translated code.
USHORT Request::Translated(USHORT rc, USHORT usFailedReply)
{
    if (rc != FM_RC_SUBMIT_REPLY_FAILED)
        return rc;
    failed_ = true;
    (void)LogDocSSError(&info_);
    return usFailedReply ? usFailedReply : static_cast<USHORT>(info_.lFMCode);
}

USHORT Request::Submit(USHORT usAction, ULONG ulFunction, USHORT usFailedReply)
{
    FreeReply();
    open_ = false;
    failed_ = false;
    info_ = DOCSSRESPONSEINFO{};
    info_.ulStruct = DOCSSRESPONSEINFO_STRUCT;
    return Translated(SubmitRequestBlockQuery(s_, usAction, ulFunction, &info_, rc_, &reply_), usFailedReply);
}

USHORT Request::SubmitOnly(USHORT usAction, ULONG ulFunction)
{
    FreeReply();
    open_ = false;
    failed_ = false;
    info_ = DOCSSRESPONSEINFO{};
    info_.ulStruct = DOCSSRESPONSEINFO_STRUCT;
    return Translated(SubmitRequestBlock(s_, usAction, ulFunction, &info_, rc_), 0);
}

USHORT Request::Release(USHORT rc)
{
    if (!reply_)
        return rc;
    const uint16_t rcFree = LibFreeItemPart(lib_, LIB_PART_FREE_FORCE, reply_);
    // Cleared even when the free failed, so the destructor does not free it again.
    reply_ = nullptr;
    // An error the caller already has wins over a failed free.
    if (rcFree != 0 && rc == 0) {
        (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, "LibFreeItemPart", rcFree, rc_);
        return FM_RC_LIBCLIENT_FAILED;
    }
    return rc;
}

void Request::FreeReply()
{
    if (reply_)
        (void)LibFreeItemPart(lib_, LIB_PART_FREE_FORCE, reply_);
    reply_ = nullptr;
}

USHORT Request::Count(SHORT sReply, USHORT usLimit, USHORT *pusRows, USHORT *pusColumns)
{
    *pusRows = 0;
    return ProcessQueryRows(sReply, reply_, usLimit, pusRows, pusColumns, nullptr, nullptr, rc_);
}

USHORT Request::Walk(SHORT sReply, USHORT usLimit, PFNQUERYROW pfn, void *pUser)
{
    return ProcessQueryRows(sReply, reply_, usLimit, nullptr, nullptr, pfn, pUser, rc_);
}

} // namespace kqz::fm
