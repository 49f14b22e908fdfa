/*
 * The migration of an object to another object server: the object is sent
 * whole to the server its storage class lives on (remote migration order),
 * the library server is told its new location and the transaction ended, and
 * only then is the local change committed: a staged-only object loses its
 * row, an archived one is marked discarded so that a later pass removes its
 * volume file. Until that commit a staged copy exists only under its ".DEL!"
 * name, which recovery knows; a failure after the send rolls the local change
 * back, withdraws the other server's copy with a discard order and gives the
 * staged file its name back.
 *
 * Sessions. The pass owns one library-server session while remote candidates
 * follow each other, and one session per run of candidates for the same
 * other object server (the batch order puts them together). A session that
 * cannot be opened sets its error flag: the library's makes the pass skip
 * every later remote candidate (they stay due), the other server's skips the
 * candidates of that run; the flags clear at the first remote candidate of
 * the next pass. The library session is ended, with the disconnect kind of the
 * connect order, after the last remote candidate of a run (the next one is
 * local, or none follows), and whatever a pass that stopped early leaves open
 * is ended with it (RemoteMigration::EndPass).
 */
#ifndef KQZ_MIGREMOTE_H
#define KQZ_MIGREMOTE_H

#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzli.h"
#include "migmove.h"

#include <cstdint>

#define LBS_MSG_REMOTE_MOVED    9792u /* one object moved, or not (severity 2 or 3) */
#define LBS_MSG_REMOTE_SESSION  9793u /* the other object server's session, or the library disconnect */
#define LBS_RC_NO_OBJSERVER     9794u /* the object server's id is not in the control block */
#define LBS_MSG_LIBRARY_STEP    9750u /* a step of the library session */
#define LBS_MSG_LIBRARY_FAILED  9875u /* the library session could not be opened */
#define LBS_RC_REMOTE_NO_VOLUME 9881u /* neither a staged file nor a volume in the table */
#define LBS_RC_REMOTE_NO_FILE   9883u /* the object's file could not be opened */
#define LBS_RC_REMOTE_FILE      9927u /* the staged file could not be renamed or removed */

namespace kqz::mig {

// The sessions and flags of one pass's remote candidates (see above).
struct RemoteSessions {
    ISOSESSION *library = nullptr;
    ISOSESSION *server = nullptr;
    char serverName[LBS_SERVERNAME_SIZE] = {};
    bool newPass = true;
    bool libraryError = false;
    bool serverError = false;
};

// What one remote move needs besides its candidate.
struct RemoteContext {
    MoveContext *move = nullptr;
    ISOCONNECTION *conn = nullptr;
    RemoteSessions *sessions = nullptr;
};

// Ends the sessions a pass left open (the library's with its disconnect).
void EndRemoteSessions(RemoteContext &rc);

} // namespace kqz::mig

/* One remote candidate, its row fetched and claimed: 0 or the code of a
 * session step (the move's own outcome is reported 9792, not returned). */
uint16_t LbsMigrateObjectToRemoteServer(kqz::mig::RemoteContext &rc, uint16_t usRemoteServer,
                                        uint16_t usNextRemoteServer, uint16_t usTargetStgClassId, LBS_OBJECTROW &row);
/* Opens a client session to the library server and sends the connect kinds
 * "0" and then "2": 0 with *ppSession open, or the failing step's code and
 * no session. */
uint16_t LbsInitializeLibrarySession(ISOCONNECTION *pConn, const char *pszLibrary, const char *pszPatron,
                                     const char *pszPassword, ULONG ulTimeout, ISOSESSION **ppSession);
/* Opens a client session to the object server of that id: 0 with the
 * session and its name (LBS_SERVERNAME_SIZE), 9794 for an unknown id, 9889. */
uint16_t LbsInitObjectServerSession(ISOCONNECTION *pConn, const LBS_CONTROL *pControl, uint16_t usServerId,
                                    ISOSESSION **ppSession, char *pszName);
/* Moves one object over open sessions; its outcome is reported (9792) and
 * returned (0 when the local change was committed). */
uint16_t LbsProcessRemoteMigration(kqz::mig::RemoteContext &rc, uint16_t usTargetStgClassId, LBS_OBJECTROW &row);

#endif
