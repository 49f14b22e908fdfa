// The remote migration order: another object server's migrator sends an
// object whole; this server catalogues it under its own collection,
// management class and storage class, stages it and commits both before it
// answers. A reply that cannot be sent removes row and file again, so the
// sender, which then keeps its own copy, never leaves two. The sender is an
// object server, not a library-server session: the work is final at once.
#include "ordwork.h"

#include "kqzlbord.h"

#include <string>

using namespace kqz::lbord;

extern "C" {

uint16_t LbsProcessRemoteMigrateOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody)
{
    if (!pContext || !pBody)
        return LBSRCOD_NULL_ARGUMENT;
    LBS_CONTROL *c = pContext->pControl;
    const Monitor mon{pContext->hwndMonitor, pContext->pidMonitor};
    LBS_MIGRATE_ORDER o{};
    uint16_t code = LbsUnpackMigrateOrder(pContext->hSession, pBody, cbBody, &o);
    Classes k;
    NewObject created;
    created.name = o.szObjectName;
    created.size = static_cast<double>(o.ulSize);
    if (code == 0)
        code = ResolveClasses(c, o.szCollection, o.szMgmtClass, o.szStorageClass, LBS_STC_LOCAL, true,
                              "StgClsId = 0 Obj = " + created.name, k);
    if (code == 0)
        code = created.CheckName(c);
    if (code == 0)
        code = created.Create(c, mon, pContext->hPurger, k, static_cast<int32_t>(o.ulRetention), o.pbPart, false);
    uint16_t rc = code;
    if (LbsSendMigrateOSReply(pContext->hSession, pBody, &o, code) != 0) {
        rc = kReplyFailed;
        if (code == 0)
            code = kReplyFailed;
    }
    if (code != 0)
        created.Remove(c);
    ReportCompletion(mon, kMsgMigrate, code, o.szObjectName);
    return rc;
}

} // extern "C"
