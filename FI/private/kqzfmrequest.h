/*
 * One library request of an operation, on the operation's library session.
 *
 * The operation adds its orders through lib(), hands the request over with
 * Submit (the response kept for its rows) or SubmitOnly (the response freed
 * at once), walks the rows of the replies and ends with Release, which frees
 * the response and turns a failure to do so into 6288 when nothing failed
 * before. Whatever the call does, a response still held at the end is freed,
 * and a request that took orders (Added) but was never handed over is
 * aborted, so the next operation of the session starts a fresh one.
 */
#ifndef KQZFMREQUEST_H
#define KQZFMREQUEST_H

#include "kqzfmreply.h"
#include "kqzfmsess.h"

#include "kqzlc.h"

#ifdef __cplusplus
namespace kqz::fm {

class KQZAPI Request {
public:
    Request(QX3SESSION *s, RCSTRUCT *pRC);
    ~Request();
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    PLIBSESSION lib() const { return lib_; }
    const LSTELEMHANDLE *reply() const { return reply_; }
    RCSTRUCT *pRC() const { return rc_; }

    // Orders were added: the request is aborted at the end unless it is
    // handed over or refused first.
    void Added() { open_ = true; }
    // A library-client call that refused its order: 6288 naming it, with
    // the open request aborted.
    USHORT Refused(const char *pszApi, uint16_t rcLib);
    // Hands the request over and keeps the response for its rows (a response
    // held before is freed first). 0; a failing reply's translated code, its
    // record printed and kept (failed() is then true), or usFailedReply
    // instead when that is not 0; or the submission's own code.
    USHORT Submit(USHORT usAction, ULONG ulFunction, USHORT usFailedReply = 0);
    // As Submit, but the response is freed at once; a failure to free it
    // after success is 6288.
    USHORT SubmitOnly(USHORT usAction, ULONG ulFunction);
    // Whether a reply of the last hand-over failed, the library's code of
    // that reply (0 when none failed) and its whole record.
    bool failed() const { return failed_; }
    LONG libraryCode() const { return failed_ ? info_.lLibraryCode : 0; }
    const DOCSSRESPONSEINFO &info() const { return info_; }
    // Frees the response; a failure to do so turns a good rc into 6288.
    USHORT Release(USHORT rc);
    // Frees the response, whatever becomes of the freeing.
    void FreeReply();
    // Counts the rows of a reply (no reader): 0 or the walk's code.
    USHORT Count(SHORT sReply, USHORT usLimit, USHORT *pusRows, USHORT *pusColumns = nullptr);
    // Hands the rows of a reply below usLimit to the reader (ProcessQueryRows).
    USHORT Walk(SHORT sReply, USHORT usLimit, PFNQUERYROW pfn, void *pUser);

private:
    USHORT Translated(USHORT rc, USHORT usFailedReply);

    QX3SESSION *s_;
    RCSTRUCT *rc_;
    PLIBSESSION lib_;
    LSTELEMHANDLE *reply_ = nullptr;
    DOCSSRESPONSEINFO info_{};
    bool failed_ = false;
    bool open_ = false;
};

} // namespace kqz::fm
#endif

#endif
