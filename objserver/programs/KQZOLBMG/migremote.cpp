// The migration of an object to another object server (migremote.h).
#include "migremote.h"

#include "kqzlbco.h"
#include "kqzlbfile.h"
#include "kqzlbord.h"
#include "kqzlbstage.h"
#include "kqzlbtrace.h"
#include "kqzlbwork.h"
#include "kqzolbde.h"
#include "kqzomt.h"
#include "kqzprb.h"
#include "kqztrace.h"

#include "kqz/dos_file.h"

#include <cstdio>
#include <string>

using kqz::mig::RemoteContext;
using kqz::mig::RemoteSessions;

namespace {

// The numbers are not ordered by gravity: 1 warns, 2 informs and 3 marks a failure, so severities
// must not be compared with less or greater.
constexpr ULONG kSevWarn = 1, kSevInfo = 2, kSevFailed = 3;

void Trace(const std::string &text)
{
    // Nothing is written unless lLBSTrace is set, so a condition the operator has to learn of also
    // needs Report or Announce.
    if (lLBSTrace)
        XLBSTrace(LBS_TRACE_DATA, text.c_str(), 0);
}

void TraceError(const char *function, uint16_t rc, const std::string &text)
{
    // The text goes in as the argument of "%s", so a percent sign in a name is not read as a
    // format. File and line are those of this helper; the function argument is what names the
    // caller.
    CmnLogFunc(CMN_COMP_OBJSERVER, function, CMN_TRACE_ERROR, 0, __FILE__, __LINE__, nullptr, rc, "%s", text.c_str());
}

void Report(ULONG msg, ULONG severity, const std::string &a, const std::string &b = {}, const std::string &c = {})
{
    // Omitted inserts arrive as empty strings, not as null pointers. The logged line is this one
    // for each caller, so the message number and the inserts have to tell the cases apart.
    UtlPrbMsg(msg, severity, nullptr, __FILE__, __LINE__, 0, nullptr, a.c_str(), b.c_str(), c.c_str());
}

// A report to the error log and the same inserts to the monitor's window.
void Announce(const kqz::mig::MoveContext &ctx, ULONG msg, ULONG severity, const std::string &a, const std::string &b,
              const std::string &c = {})
{
    // The error log is written first, and the result of the window message is dropped: a move
    // neither fails nor changes course because the monitor could not be told.
    Report(msg, severity, a, b, c);
    (void)LbsSendOperatorMsg(ctx.hwndMonitor, ctx.pidMonitor, msg, severity, a.c_str(), b.c_str(),
                             c.empty() ? nullptr : c.c_str(), nullptr);
}

std::string Name(const LBS_OBJECTROW &row)
{
    // The length is bounded, so a name that fills all LBS_OBJNAME_LEN characters is taken whole
    // without relying on a terminating zero behind it.
    return std::string(row.szObjectName, strnlen(row.szObjectName, LBS_OBJNAME_LEN));
}

const char *LibraryName(const LBS_CONTROL *c)
{
    // The first entry of the table is the library server used. With a count of 0 the table is not
    // asked for and the name is empty, never null, so it can be passed on as a string.
    const LBS_SERVER *lib = c->usLibServerCount ? LbsLibServerTable(c) : nullptr;
    return lib ? lib->szName : "";
}

ULONG Timeout(const LBS_CONTROL *c)
{
    return static_cast<ULONG>(c->lIsoTimeout);
}

// A step of the library session, reported 9750.
void LibraryStep(ULONG severity, const char *format, uint16_t rc, const char *what)
{
    // The format must hold exactly one %d. The longest text in use, such as "SpLog1 rc=65535",
    // takes 15 characters and its zero, well within the 32.
    char text[32];
    std::snprintf(text, sizeof text, format, rc);
    Report(LBS_MSG_LIBRARY_STEP, severity, text, what);
}

// Ends the library session after the last remote candidate of a run: the
// disconnect kind, then the session.
uint16_t EndLibrary(RemoteContext &rc)
{
    RemoteSessions &s = *rc.sessions;
    // Having no session counts as success, so calling this again after the session has ended does
    // nothing.
    if (!s.library)
        return 0;
    const LBS_CONTROL *c = rc.move->control;
    uint16_t result = 0;
    // Kind '1' is the disconnect and needs the session still open, hence its place before
    // LbsIsoEndClient. A failure here is only noted in result: the client session is ended all the
    // same.
    if (LbsSendLSConnectOrder('1', s.library, LibraryName(c), c->szLibPatron, c->szLibPassword, Timeout(c)) != 0) {
        Trace("failure terminating communication to library server");
        Report(LBS_MSG_REMOTE_SESSION, kSevWarn, s.serverName, "Library disconnect failed");
        result = LBS_RC_ISO_FAILED;
    }
    if (LbsIsoEndClient(rc.conn, s.library) != 0) {
        Trace("failure ending client session to library server");
        result = LBS_RC_ISO_FAILED;
    }
    // Cleared even when a step failed, so the old session is not ended twice and the next remote
    // candidate opens a new one.
    s.library = nullptr;
    return result;
}

// Ends the other server's session without a disconnect order before it, unlike EndLibrary. With no
// session open it returns 0.
uint16_t EndServer(RemoteContext &rc)
{
    RemoteSessions &s = *rc.sessions;
    if (!s.server)
        return 0;
    const uint16_t ended = LbsIsoEndClient(rc.conn, s.server);
    // Cleared before the result is looked at: after a failed end the pointer must not be used
    // again either.
    s.server = nullptr;
    if (ended != 0) {
        Trace("failure terminating communication to object server");
        return LBS_RC_ISO_FAILED;
    }
    return 0;
}

} // namespace

namespace kqz::mig {

void EndRemoteSessions(RemoteContext &rc)
{
    if (!rc.sessions)
        return;
    (void)EndServer(rc);
    (void)EndLibrary(rc);
    // Makes the next remote candidate count as the first of a pass, which lets
    // LbsMigrateObjectToRemoteServer drop the error flags and try both sessions again.
    rc.sessions->newPass = true;
}

} // namespace kqz::mig

uint16_t LbsInitializeLibrarySession(ISOCONNECTION *pConn, const char *pszLibrary, const char *pszPatron,
                                     const char *pszPassword, ULONG ulTimeout, ISOSESSION **ppSession)
{
    *ppSession = nullptr;
    ISOSESSION *s = nullptr;
    // Nothing is connected yet, so there is no disconnect to send. The call's own code appears
    // only in the report; the caller gets LBS_RC_ISO_FAILED.
    if (uint16_t rc = LbsIsoInitClient(pszLibrary, pConn, &s)) {
        LibraryStep(kSevWarn, "SpLog1 rc=%d", rc, "LbsIsoInitClient");
        return LBS_RC_ISO_FAILED;
    }
    // Shared way out once the client session exists: reports the failed step, sends the
    // disconnect, ends the session. *ppSession stays null, as it is set only after both orders
    // have succeeded.
    auto give_up = [&](uint16_t rc, const char *step, const char *what) {
        LibraryStep(kSevWarn, step, rc, what);
        // Index 5 of the step text is its digit. A failed connect, "SpLog2 rc=%d", has '2' there
        // and a failing disconnect is then reported as SpLog4; a failed request, "SpLog3 rc=%d",
        // leads to SpLog5.
        if (uint16_t d = LbsSendLSConnectOrder('1', s, pszLibrary, pszPatron, pszPassword, ulTimeout))
            LibraryStep(kSevWarn, step[5] == '2' ? "SpLog4 rc=%d" : "SpLog5 rc=%d", d, "DISCONNECT_BLOCK");
        (void)LbsIsoEndClient(pConn, s);
        // The code of the step that failed first is returned; a disconnect that fails after it is
        // reported but does not replace it.
        return rc;
    };
    const uint16_t connected = LbsSendLSConnectOrder('0', s, pszLibrary, pszPatron, pszPassword, ulTimeout);
    LibraryStep(kSevInfo, "SpLog2 rc=%d", connected, "CONNECT_BLOCK");
    if (connected != 0)
        return give_up(connected, "SpLog2 rc=%d", "CONNECT_BLOCK");
    if (uint16_t rc = LbsSendLSConnectOrder('2', s, pszLibrary, pszPatron, pszPassword, ulTimeout))
        return give_up(rc, "SpLog3 rc=%d", "REQUEST_BLOCK");
    *ppSession = s;
    return 0;
}

uint16_t LbsInitObjectServerSession(ISOCONNECTION *pConn, const LBS_CONTROL *pControl, uint16_t usServerId,
                                    ISOSESSION **ppSession, char *pszName)
{
    *ppSession = nullptr;
    const LBS_SERVER *server =
        LbsFindObjectServerByID(usServerId, pControl->usObjServerCount, LbsObjServerTable(pControl));
    if (!server)
        return LBS_RC_NO_OBJSERVER;
    // Copied before the session is opened, so the caller can name the server in its report when
    // the opening fails.
    std::snprintf(pszName, LBS_SERVERNAME_SIZE, "%s", server->szName);
    if (LbsIsoInitClient(server->szName, pConn, ppSession) != 0) {
        *ppSession = nullptr;
        return LBS_RC_ISO_FAILED;
    }
    return 0;
}

// Both sessions must be open on entry. The outcome travels in result and no step returns early, so
// each path reaches the closing of the file, the report, the undoing and the dismount at the end.
uint16_t LbsProcessRemoteMigration(RemoteContext &rc, uint16_t usTargetStgClassId, LBS_OBJECTROW &row)
{
    kqz::mig::MoveContext &ctx = *rc.move;
    RemoteSessions &s = *rc.sessions;
    LBS_CONTROL *c = ctx.control;
    const std::string name = Name(row);
    char path[LBS_MAX_PATH + 1] = {};
    const LBS_STAGING *staging = LbsStaging(c);
    (void)LbsBuildStagedObjectFileName(staging->szPath, static_cast<uint16_t>(row.sCollectionId), row.szObjectName,
                                       path);
    const std::string staged = path, deleting = staged + LBS_SUFFIX_DELETE;
    // A volume id of 0 means the object has no volume, and the table is not searched.
    LBS_VOLUME *volume = row.lVolumeId
                             ? LbsFindVolumeByID(row.lVolumeId, c->hmtxVolumeTable, c->ulVolumeCount, LbsVolumeTable(c))
                             : nullptr;
    kqz::stage::Mounted mounted;
    kqz::lbfile::ReadOnlyFile file;
    bool renamed = false, sent = false;
    uint16_t result = 0, answer = 0;
    FILESTATUS3 info{};
    // A staged file is preferred to the volume, which spares a mount. An empty path counts as no
    // staged file.
    if (path[0] && DosQueryPathInfo(staged.c_str(), FIL_STANDARD, &info, sizeof info) == NO_ERROR) {
        if (LbsRenameFile(staged.c_str(), deleting.c_str()) != 0) {
            Report(LBS_RC_REMOTE_FILE, kSevWarn, deleting);
            Trace("Could not rename file " + staged);
            result = LBS_RC_REMOTE_FILE;
        } else {
            // Set before the file is opened: if the opening fails, the clean-up below still knows
            // that the staged name has to be given back.
            renamed = true;
            if (!file.Open(deleting.c_str())) {
                Trace("Could not open file " + deleting);
                result = LBS_RC_REMOTE_NO_FILE;
            }
        }
    } else if (volume) {
        result = kqz::mig::LbsCheckVolumeAvailable(ctx, *volume, static_cast<uint16_t>(row.sStgClassId));
        if (result == 0) {
            const uint16_t m = kqz::stage::MountOne(c, ctx.area, volume, mounted);
            // Only an operator's cancel marks the volume unavailable; other mount failures end
            // this move and leave the volume's state alone.
            if (m == MNT_RC_OPERATOR_CANCELLED) {
                Report(LBS_RC_VOLUME_UNAVAILABLE, kSevWarn, volume->szLabel,
                       " ID = " + std::to_string(row.sStgClassId));
                kqz::mig::LbsMarkVolumeUnavailable(ctx, *volume);
                result = LBS_RC_VOLUME_UNAVAILABLE;
            } else if (m != 0) {
                result = LBS_RC_REMOTE_NO_FILE;
            }
        }
        // Tested again because the check and the mount above can both have failed;
        // mounted.location is used only after a successful mount.
        if (result == 0) {
            char archived[LBS_MAX_PATH + 1] = {};
            if (LbsBuildArchivedObjectFileName(static_cast<uint16_t>(row.sAttributes), row.szObjectName,
                                               mounted.location.c_str(), c->szVolumeRootPath,
                                               static_cast<uint16_t>(row.sCollectionId), row.lPathId, row.szFileName,
                                               archived) != 0 ||
                !file.Open(archived)) {
                Trace(std::string("Could not open file ") + archived);
                result = LBS_RC_REMOTE_NO_FILE;
            }
        }
    } else {
        result = LBS_RC_REMOTE_NO_VOLUME;
    }
    char cacheName[LBS_SERVERNAME_SIZE + 1] = {};
    if (result == 0) {
        LBS_COLLECTION *coll = nullptr;
        LBS_MGTCLASS *mgt = nullptr;
        LBS_STGCLASS *target = nullptr;
        // Collection and management class are the row's own, but the storage class is the
        // target's: it supplies the collection and class names under which the other server stores
        // the object.
        if (LbsLookupObjectSMSInfo(c, static_cast<uint16_t>(row.sCollectionId), static_cast<uint16_t>(row.sMgtClassId),
                                   usTargetStgClassId, &coll, &mgt, &target) != 0) {
            Trace("invalid collection, management class or storage class " + name);
            result = LBS_RC_INTERNAL;
        } else if ((result = LbsSendObjectToRemoteServer(s.server, s.serverName, file.h, row.szObjectName, row.dSize,
                                                         static_cast<uint32_t>(row.lRetention), coll->szName,
                                                         target->szRemoteCollection, target->szRemoteMgtClass,
                                                         target->szRemoteStgClass, Timeout(c))) != 0) {
            Trace("error occurred sending object to remote server");
        } else {
            // Set before the local rows are touched, so that a failing database step also leads to
            // the discard order for the copy just sent.
            sent = true;
            // The row's status decides, not the file that was read: an archived object sent from
            // its staged copy is still marked, not deleted.
            const int16_t local = row.chStatus == LBS_OBJ_STAGED ? LbsDeleteObjectRow(row.szObjectName)
                                                                 : LbsUpdateObjectMigrateDiscard(row.sStgClassId);
            if (local != 0)
                result = LBS_RC_MOVE_DATABASE;
        }
        // A result of 0 here also guarantees that the lookup filled coll and target.
        if (result == 0) {
            answer = LbsSendNewLocationToLibrary(s.library, LibraryName(c), c->szLibPatron, Timeout(c), s.serverName,
                                                 row.szObjectName, coll->szName, target->szRemoteCollection, cacheName);
            // LBS_LSLOCATION_ASKED is a success with a request: the library server wants a cached
            // copy. The transaction is ended as after a plain 0, and answer keeps the request
            // until the staged file is dealt with.
            if (answer != 0 && answer != LBS_LSLOCATION_ASKED)
                result = answer;
            else if (uint16_t ended = LbsSendEndTransToLibrary(s.library, LibraryName(c), c->szLibPatron, Timeout(c)))
                result = ended;
        }
    }
    // Closed before the steps that rename or remove the file, and before its volume is dismounted.
    file.Close();
    if (result == 0 && LbsCommitUnitOfWork() != 0)
        result = LBS_RC_MOVE_DATABASE;
    // Reported before the staged file is cleaned up: from the commit on the object counts as
    // moved, whatever becomes of the leftover file.
    Announce(ctx, LBS_MSG_REMOTE_MOVED, result == 0 ? kSevInfo : kSevFailed, name, std::to_string(result));
    if (result == 0 && renamed) {
        // Kept as a cached copy when the library server asks for one, else gone.
        char cached[LBS_MAX_PATH + 1] = {};
        const bool keep = answer == LBS_LSLOCATION_ASKED;
        bool done = false;
        if (keep) {
            // The steps stop at the first failure. The attributes are set to read and write before
            // the rename, and cacheName was filled by the library server's answer above.
            done = LbsBuildCachedObjectFileName(staging->szPath, cacheName, row.szObjectName, cached) == 0 &&
                   LbsSetFileAttributes(deleting.c_str(), LBS_MODE_READ | LBS_MODE_WRITE) == 0 &&
                   LbsRenameFile(deleting.c_str(), cached) == 0;
        } else {
            (void)LbsUpdateCachedStageSpaceUsed(LbsStaging(c), -row.dSize, nullptr, 0);
            // The staging space is given back only in this branch; a file kept as a cached copy
            // goes on occupying it.
            done = kqz::stage::RemoveFile(deleting);
        }
        // Too late to undo anything: the failure is reported as a warning, result stays 0 and the
        // file may remain under its deletion name.
        if (!done) {
            Report(LBS_RC_REMOTE_FILE, kSevWarn, deleting);
            Trace("object access failure " + deleting);
        }
    } else if (result != 0) {
        (void)LbsRollbackUnitOfWork();
        // Without a completed send there is nothing to withdraw, so a missing file or a failed
        // mount sends no discard order.
        if (sent) {
            Trace("discarding " + name);
            (void)LbsSendDiscardOSOrder(s.server, s.serverName, row.szObjectName, Timeout(c));
        }
        if (renamed)
            (void)LbsRenameFile(deleting.c_str(), staged.c_str());
    }
    // Reached by all paths, including those that mounted nothing and pass mounted as it was
    // constructed.
    kqz::stage::DismountOne(c, mounted);
    return result;
}

uint16_t LbsMigrateObjectToRemoteServer(RemoteContext &rc, uint16_t usRemoteServer, uint16_t usNextRemoteServer,
                                        uint16_t usTargetStgClassId, LBS_OBJECTROW &row)
{
    RemoteSessions &s = *rc.sessions;
    const LBS_CONTROL *c = rc.move->control;
    // Read before newPass is cleared; it tells this candidate whether error flags left from an
    // earlier pass may be dropped.
    const bool first = s.newPass;
    s.newPass = false;
    // An earlier candidate of this pass already failed to open the library session. Returning 0
    // leaves this row unmoved without reporting the same failure for each candidate.
    if (s.libraryError && !first) {
        Trace("library session error and not new cycle");
        return 0;
    }
    s.libraryError = false;
    uint16_t result = 0;
    // A session left open by the previous remote candidate is used again.
    if (!s.library) {
        Trace("calling LbsInitializeLibrarySession");
        result = LbsInitializeLibrarySession(rc.conn, LibraryName(c), c->szLibPatron, c->szLibPassword, Timeout(c),
                                             &s.library);
        if (result != 0) {
            s.libraryError = true;
            Announce(*rc.move, LBS_MSG_LIBRARY_FAILED, kSevWarn, LibraryName(c), c->szLibPatron,
                     std::to_string(result));
        }
        // The library session comes first because a move cannot be completed without it; no
        // connection to the other server is tried when it is missing.
        if (!s.library)
            return result;
    }
    bool skipServer = false;
    if (s.serverError && !first) {
        Trace("object server session error and not new cycle");
        skipServer = true;
    } else {
        s.serverError = false;
        if (!s.server) {
            Trace("connecting to object server");
            const uint16_t opened = LbsInitObjectServerSession(rc.conn, c, usRemoteServer, &s.server, s.serverName);
            // The flag spares the following candidates another attempt. This one goes on below
            // with no server session, so no move is made, but the library session can still be
            // ended.
            if (opened != 0) {
                s.serverError = true;
                TraceError("LbsMigrateObjectToRemoteServer", opened,
                           "failure connecting to object server id " + std::to_string(usRemoteServer));
                Announce(*rc.move, LBS_MSG_REMOTE_SESSION, kSevWarn, s.serverName, std::to_string(opened));
                result = opened;
            }
        }
    }
    if (!skipServer) {
        if (s.server)
            (void)LbsProcessRemoteMigration(rc, usTargetStgClassId, row);
        // The session is kept only while the next candidate goes to the same server. With server 3
        // now, a next of 3 keeps it, while 5 or 0 ends it.
        if (usNextRemoteServer != usRemoteServer && s.server && EndServer(rc) != 0)
            result = LBS_RC_ISO_FAILED;
    }
    // A next server of 0 means no remote candidate follows directly. This stands outside the
    // skipServer test, so the library is disconnected even when the last candidate was skipped.
    if (usNextRemoteServer == 0 && EndLibrary(rc) != 0)
        result = LBS_RC_ISO_FAILED;
    return result;
}
