/*
 * Storage-management administration orders: the 1813 order that the
 * storage-management interface of the clients sends to an object server's
 * storage-management server, and its execution (LbsProcessSMSOrder).
 *
 * The order is one or more records of SMS_RECORD_SIZE bytes (a management
 * class is followed by one record per transition); a reply is one record, or
 * one per row of a query. Every field of a record has a name below (its
 * offset, kind and width); the fields are read and written only through
 * kqz::smso::Record, which converts numbers between this machine and the
 * partner of the session the order came on (the isolator tells which byte
 * order and which floating-point form the partner keeps). A partner writes
 * every number of its order in its own form and reads every number of the
 * reply in its own form. Texts are NUL-terminated; a text field of width n
 * takes n + 1 bytes, and a text of an order that fills them all is cut to n.
 * A partner of another code page writes and reads the texts in its page, as
 * in every order: Record converts them too.
 *
 * Who may change what. Orders that change the configuration (create, update,
 * delete, associate and disassociate, of every entity) run only on a session
 * that has passed a logon check (operation 8) naming a library patron and its
 * password; on any other session they are answered SMS_RC_NOT_LOGGED_ON and
 * change nothing. While the database holds no library patron at all, a logon
 * check lets its session define the configuration (the first administrator
 * has nobody to log on as); its reply still says that no patron matched. The
 * check compares the password in constant time, and no password ever goes
 * into a reply, a trace or a problem report.
 *
 * Results. The outcome of an order travels in the reply's result field: 0, a
 * code of the statements (kqzlbsms.h) or one of the codes below.
 * LbsProcessSMSOrder answers the result of sending the reply.
 */
#ifndef KQZ_LBSMSO_H
#define KQZ_LBSMSO_H

#include "kqz/dos_base.h"
#include "kqzli.h"

#include <stdint.h>

#define SMS_ORDER_CODE  1813u
#define SMS_RECORD_SIZE 2620u

/* Codes of the orders. */
#define SMS_RC_CTL_PERCENT         9797u /* CTL_PERCENT outside 1 to 100 */
#define SMS_RC_CTL_ISOTIMEOUT      9864u
#define SMS_RC_CTL_PROCTIMEOUT     9865u
#define SMS_RC_CTL_PURGETIMEOUT    9866u
#define SMS_RC_CTL_MOUNTTIMEOUT    9867u /* below -1, or 0 to 29 999 */
#define SMS_RC_CTL_PURGEINTERVAL   9868u
#define SMS_RC_CTL_DESTAGEINTERVAL 9869u
#define SMS_RC_CTL_BATCHSIZE       9870u
#define SMS_RC_CTL_LIMIT2          9871u
#define SMS_RC_NAME_LIST_MEMORY    9886u /* no memory for an association query's names */
#define SMS_RC_CTL_MIGRATEINTERVAL 9903u
#define SMS_RC_STAGE_COPY          9946u /* the staging directory could not be copied */
#define SMS_RC_STAGE_DIRECTORY \
    9947u                             /* the new staging directory could not be made, is not usable, or the old one
           * could not be removed */
#define SMS_RC_SERVER_SEM_CLOSE 9948u /* the server-active semaphore could not be closed */
#define SMS_RC_STAGE_DRIVE      9949u /* no drive C to Z, or the drive cannot be queried */
#define SMS_RC_ORDER_MEMORY     9956u /* no memory for a volume or stager record, or no server name */
#define SMS_RC_NOT_LOGGED_ON    9961u /* a change on a session without a logon check */
#define SMS_RC_WORK_MEMORY      9969u /* no memory for the working record */
#define SMS_RC_SERVER_RUNNING   9970u /* the object server runs: volumes and staging stay */
#define SMS_RC_CTL_PROCESSORS   9975u /* fewer than one processor */
#define SMS_RC_BAD_ORDER        9974u /* an order shorter than its records, or of no operation */
#define SMS_RC_DRIVE_QUERY      9985u
#define SMS_RC_STAGE_TOO_LARGE  9996u /* the staging size exceeds the drive */

KQZ_BEGIN_C

/* Executes one storage-management order that came on session hResp (the
 * whole isolator message, header included) for the object server pszServer
 * (its short name) and sends the reply on hResp. The caller frees the order.
 * 0, or the code of the failed send. */
KQZAPI uint16_t LbsProcessSMSOrder(HISO hResp, void *pOrder, const char *pszServer);

/* A new session began on hResp (or one ended): whatever an earlier session
 * of that handle was allowed is forgotten. */
KQZAPI void LbsForgetSMSSession(HISO hResp);

KQZ_END_C

#ifdef __cplusplus
#include "kqzsmswire.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kqz::smso {

enum class Operation : uint32_t {
    kUpdate = 1,
    kDelete = 2,
    kCreate = 3,
    kAssociate = 4,
    kDisassociate = 5,
    kQuery = 6,
    kQueryAssociated = 7,
    kLogonCheck = 8,
    kValidate = 9,
    kQueryDrives = 10,
};

enum class Entity : uint32_t {
    kCollection = 1,
    kStgGroup = 2,
    kStgClass = 3,
    kVolume = 4,
    kDevMgr = 5,
    kMgtClass = 6,
    kControl = 7,
    kStager = 8,
    kLogon = 9,
    kLibServer = 10,
    kObjServer = 11,
};

// The record's fields by name: the one table of the order's layout.
using smswire::Field;
using smswire::Kind;
using smswire::Size;
namespace field = smswire::field;

// One record of an order or a reply, over SMS_RECORD_SIZE bytes that the caller keeps,
// read and written in the partner's form. The one place where a record's bytes are
// read or written.
class KQZAPI Record {
public:
    Record(void *bytes, HISO partner);
    Record(const void *bytes, HISO partner); // read only

    uint32_t U32(const Field &f) const; // kU16, kU32 and kChar fields
    int32_t S32(const Field &f) const { return static_cast<int32_t>(U32(f)); }
    int16_t S16(const Field &f) const { return static_cast<int16_t>(U32(f)); }
    double F64(const Field &f) const;
    std::string Text(const Field &f) const; // kText, cut at the terminator or the width
    // Copies a text field into a buffer of width + 1 bytes, terminated.
    void TextTo(const Field &f, char *out) const;

    void Put(const Field &f, uint32_t v);
    void PutF64(const Field &f, double v);
    void PutText(const Field &f, const char *text); // cut to the width, NUL-padded

private:
    const unsigned char *in_;
    unsigned char *out_;
    HISO partner_;
};

// One reply message: whole records, and whether more messages of the exchange follow.
struct Reply {
    std::vector<unsigned char> bytes;
    bool more = false;
};

// What a session has shown of itself: whether it may change the configuration.
struct Session {
    bool may_change = false;
};

// Executes an order of cb bytes (isolator header included) from a partner of the
// given form for the object server pszServer, as LbsProcessSMSOrder does, and hands
// back the reply messages in the order they are to be sent instead of sending them.
// An order that cannot be read is answered with one record carrying the code.
KQZAPI void Execute(Session &session, HISO partner, const void *order, std::size_t cb, const char *pszServer,
                    std::vector<Reply> &replies);

} // namespace kqz::smso
#endif

#endif
