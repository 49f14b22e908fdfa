// The public entries that begin and end a session: ZarUdiLogon,
// ZarUdiLogoff and ZarUdiLogoffPatron.
//
// ZarUdiLogon has no session yet: it dispatches with a template handle that
// names only the platform type KQZLIB gives the library. The template is
// never written and lives as long as the process, so an asynchronous logon
// may read it after the entry has returned.
#include "kqzapi.h"
#include "kqzentry.h"
#include "kqzfmcore.h"
#include "kqzfmlogon.h"

#include "kqzprb.h"
#include "kqztrace.h"

#include <cstring>
#include <iterator>

namespace {

using kqz::api::Describe;
using kqz::api::DescribeBlock;
using kqz::api::EntryResult;
using kqz::api::RefuseEntry;

constexpr const char *kComponent = "KQZFM";
constexpr ULONG kTraceArguments = 0x10;

bool Empty(const char *psz)
{
    return !psz || !*psz;
}

// The template handles of the platform types sGetSystemType answers.
SIMSESSION *TemplateFor(const char *pszType)
{
    static SIMSESSION qx3{{'Q', 'X', '3', '\0'}, nullptr, nullptr, 0, 0, {}, {}};
    static SIMSESSION dux{{'D', 'U', 'X', '\0'}, nullptr, nullptr, 0, 0, {}, {}};
    static SIMSESSION zep{{'Z', 'E', 'P', '\0'}, nullptr, nullptr, 0, 0, {}, {}};
    for (SIMSESSION *t : {&qx3, &dux, &zep})
        if (std::strncmp(t->pszPlatformType, pszType, FM_SYSTYPE_SIZE) == 0)
            return t;
    return &qx3;
}

void TraceArgument(const char *pszText, const char *pszValue)
{
    CmnLogFunc(CMN_COMP_CLIENTAPI, "ZarUdiLogon", CMN_TRACE_TRACE, 0, "filogon", __LINE__, nullptr, CMN_TRACE_NO_RC,
               pszText, pszValue ? pszValue : "");
}

} // namespace

KQZ_BEGIN_C

KQZAPI LONG ZarUdiLogon(const char *pszDBName, const char *pszApplicationName, const char *pszUserID,
                        const char *pszPassword, const char *pszNewPassword, const char *pszProxyID,
                        const char *pszProxyScope, ULONG fSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    try {
        LOGONDATA block{};
        block.cbStruct = LOGONDATA_SIZE;
        block.pszDBName = pszDBName;
        block.pszApplicationName = pszApplicationName;
        block.pszUserID = pszUserID;
        block.pszPassword = pszPassword;
        block.pszNewPassword = pszNewPassword;
        block.pszProxyID = pszProxyID;
        block.pszProxyScope = pszProxyScope;
        block.fSession = fSession;
        block.pAsyncCtl = pAsyncCtl;
        block.pRC = pRC;
        PARMDESC desc[] = {
            DescribeBlock(block),
            Describe(0, FM_RC_BAD_DBNAME, false, &block.pszDBName),
            Describe(0, FM_RC_BAD_APPLNAME, false, &block.pszApplicationName),
            Describe(0, FM_RC_BAD_USERID, false, &block.pszUserID),
            Describe(0, FM_RC_BAD_PASSWORD, false, &block.pszPassword),
            Describe(0, FM_RC_BAD_PASSWORD, false, &block.pszNewPassword),
            Describe(0, FM_RC_BAD_PROXY, false, &block.pszProxyID),
            Describe(0, FM_RC_BAD_PROXY, false, &block.pszProxyScope),
        };
        const auto cDesc = static_cast<ULONG>(std::size(desc));

        (void)CmnInitLog(CMN_TRACE_KIND_CLIENT, pszDBName);
        // The strings are read only once they are known to be readable.
        if (pRC) {
            if (sCheckPointer(pRC, RCSTRUCT_SIZE, FM_PTR_WRITE) == 0) {
                ULONG level = 0;
                (void)UtlPrbStrt(kComponent, &level);
            }
            if (const USHORT rc = sCheckPointerList(desc, cDesc); rc != 0)
                return RefuseEntry(rc, pRC);
        } else if (sCheckPointerList(desc, cDesc) != 0) {
            return RefuseEntry(FM_RC_BAD_RCSTRUCT, pRC);
        }
        if (pCmnGlobalVarBlk && (pCmnGlobalVarBlk->ulLevelMask & kTraceArguments)) {
            TraceArgument("fip1lvl: ZarUdiLogon, pszDBName = <%s>", pszDBName);
            TraceArgument("fip1lvl: ZarUdiLogon, pszApplicationName = <%s>", pszApplicationName);
            TraceArgument("fip1lvl: ZarUdiLogon, pszUserID = <%s>", pszUserID);
            TraceArgument("fip1lvl: ZarUdiLogon, pszProxyID = <%s>", pszProxyID);
            TraceArgument("fip1lvl: ZarUdiLogon, pszProxyScope = <%s>", pszProxyScope);
        }
        USHORT rc = 0;
        if (Empty(pszDBName))
            rc = FM_RC_NO_DBNAME;
        else if (Empty(pszUserID))
            rc = FM_RC_NO_USERID;
        else if (Empty(pszPassword))
            rc = FM_RC_NO_PASSWORD;
        else if ((fSession & ~FM_SESSION_OPTIONS) != 0)
            rc = FM_RC_BAD_SESSION_OPT;
        char type[FM_SYSTYPE_SIZE] = {};
        if (rc == 0)
            rc = sGetSystemType(pszDBName, type);
        if (rc != 0)
            return RefuseEntry(rc, pRC);
        return EntryResult(RunFtn("Logon", FM_FN_LOGON, desc, cDesc, TemplateFor(type), pAsyncCtl, pRC));
    } catch (...) {
        return RefuseEntry(FM_RC_NO_MEMORY, pRC);
    }
}

KQZAPI LONG ZarUdiLogoff(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    LOGOFFDATA block{};
    PARMDESC desc[] = {DescribeBlock(block)};
    const LONG rc = kqz::api::RunEntry(
        "Logoff", FM_FN_LOGOFF, desc, 1, hSession, pAsyncCtl, pRC, kqz::api::SessionCheck::Ordinary,
        [] { return USHORT{0}; },
        [&] {
            block.cbStruct = LOGOFFDATA_SIZE;
            block.hSession = hSession;
            block.pAsyncCtl = pAsyncCtl;
            block.pRC = pRC;
        });
    (void)CmnTermLog();
    return rc;
}

KQZAPI LONG ZarUdiLogoffPatron(SIMSESSION *hSession, char *pszUserID, char *pszPassword, ASYNCCTLSTRUCT *pAsyncCtl,
                               RCSTRUCT *pRC)
{
    LOGOFFPATRONDATA block{};
    block.pszUserID = pszUserID;
    block.pszPassword = pszPassword;
    PARMDESC desc[] = {
        DescribeBlock(block),
        Describe(0, FM_RC_NO_USERID, true, &block.pszUserID),
        Describe(0, FM_RC_NO_PASSWORD, true, &block.pszPassword),
    };
    const auto cDesc = static_cast<ULONG>(std::size(desc));
    return kqz::api::RunEntry(
        "LogoffPatron", FM_FN_LOGOFFPATRON, desc, cDesc, hSession, pAsyncCtl, pRC, kqz::api::SessionCheck::Patron,
        [&] {
            // Only the half-open handle of a refused logon ends here.
            if (hSession->fHalfOpen == 0)
                return USHORT{FM_RC_BAD_SESSION};
            if (const USHORT rc = sCheckPointerList(desc, cDesc); rc != 0)
                return rc;
            if (Empty(pszUserID))
                return USHORT{FM_RC_NO_USERID};
            if (Empty(pszPassword))
                return USHORT{FM_RC_NO_PASSWORD};
            return USHORT{0};
        },
        [&] {
            block.cbStruct = LOGOFFPATRONDATA_SIZE;
            block.hSession = hSession;
            block.pAsyncCtl = pAsyncCtl;
            block.pRC = pRC;
        });
}

KQZ_END_C
