// The public entries of content classes, object servers, their collections
// and national languages.
#include "kqzentry.h"
#include "kqzfmadmin.h"

namespace {

using kqz::api::Describe;
using kqz::api::DescribeBlock;
using kqz::api::PlatformSession;
using kqz::api::RunEntry;
using kqz::api::SessionCheck;

constexpr ULONG kString = 0; // a NUL-terminated string
constexpr bool kRequired = true, kOptional = false;

constexpr auto kNoChecks = []() -> USHORT { return 0; };

QX3SESSION *SessionOf(SIMSESSION *hSession)
{
    return static_cast<QX3SESSION *>(PlatformSession(hSession));
}

// The common ends of every block.
template <typename Block>
void Frame(Block &block, USHORT cbStruct, SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    block.cbStruct = cbStruct;
    block.pSession = SessionOf(hSession);
    block.pAsyncCtl = pAsyncCtl;
    block.pRC = pRC;
}

// A call whose block carries only the session: the lists.
template <typename Block>
LONG BareEntry(const char *pszName, ULONG ulFunction, USHORT cbStruct, SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl,
               RCSTRUCT *pRC)
{
    Block block{};
    PARMDESC desc[] = {DescribeBlock(block)};
    return RunEntry(pszName, ulFunction, desc, 1, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary, kNoChecks,
                    [&] { Frame(block, cbStruct, hSession, pAsyncCtl, pRC); });
}

// Add and change take the same block under their own names; the add may be
// given no record (the operation answers that), the change must.
template <typename Block>
LONG ClassEntry(const char *pszName, ULONG ulFunction, USHORT cbStruct, bool fRequired, SIMSESSION *hSession,
                CONTENTCLASSINFO *pContentClsInfo, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    Block block{};
    PARMDESC desc[] = {DescribeBlock(block),
                       Describe(CONTENTCLASSINFO_SIZE, FM_RC_BAD_CC_RECORD, fRequired, &block.pContentClsInfo)};
    return RunEntry(pszName, ulFunction, desc, 2, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary, kNoChecks, [&] {
        Frame(block, cbStruct, hSession, pAsyncCtl, pRC);
        block.pContentClsInfo = pContentClsInfo;
    });
}

// Delete and list take one 16-bit value.
template <typename Block, typename Set>
LONG ValueEntry(const char *pszName, ULONG ulFunction, USHORT cbStruct, SIMSESSION *hSession, Set &&set,
                ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    Block block{};
    PARMDESC desc[] = {DescribeBlock(block)};
    return RunEntry(pszName, ulFunction, desc, 1, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary, kNoChecks, [&] {
        Frame(block, cbStruct, hSession, pAsyncCtl, pRC);
        set(block);
    });
}

} // namespace

KQZ_BEGIN_C

KQZAPI LONG Qx3AddContentClass(SIMSESSION *hSession, CONTENTCLASSINFO *pContentClsInfo, ASYNCCTLSTRUCT *pAsyncCtl,
                               RCSTRUCT *pRC)
{
    return ClassEntry<ADDCONTENTCLASSDATA>("AddContentClass", FM_FN_ADDCONTENTCLASS, ADDCONTENTCLASSDATA_SIZE,
                                           kOptional, hSession, pContentClsInfo, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ModifyContentClass(SIMSESSION *hSession, CONTENTCLASSINFO *pContentClsInfo, ASYNCCTLSTRUCT *pAsyncCtl,
                                  RCSTRUCT *pRC)
{
    return ClassEntry<MODIFYCONTENTCLASSDATA>("ModifyContentClass", FM_FN_MODIFYCONTENTCLASS,
                                              MODIFYCONTENTCLASSDATA_SIZE, kRequired, hSession, pContentClsInfo,
                                              pAsyncCtl, pRC);
}

KQZAPI LONG Qx3DeleteContentClass(SIMSESSION *hSession, USHORT usContentClsID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return ValueEntry<DELETECONTENTCLASSDATA>(
        "DeleteContentClass", FM_FN_DELETECONTENTCLASS, DELETECONTENTCLASSDATA_SIZE, hSession,
        [&](DELETECONTENTCLASSDATA &b) { b.usContentClsID = usContentClsID; }, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListContentClasses(SIMSESSION *hSession, USHORT usContentClsType, ASYNCCTLSTRUCT *pAsyncCtl,
                                  RCSTRUCT *pRC)
{
    return ValueEntry<LISTCONTENTCLASSDATA>(
        "ListContentClasses", FM_FN_LISTCONTENTCLASSES, LISTCONTENTCLASSDATA_SIZE, hSession,
        [&](LISTCONTENTCLASSDATA &b) { b.usContentClsType = usContentClsType; }, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListObjServ(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return BareEntry<LISTOBJSERVDATA>("ListObjServ", FM_FN_LISTOBJSERV, LISTOBJSERVDATA_SIZE, hSession, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListNatLang(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return BareEntry<LISTNATLANGDATA>("ListNatLang", FM_FN_LISTNATLANG, LISTNATLANGDATA_SIZE, hSession, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListObjServColl(SIMSESSION *hSession, char *pszObjServName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    LISTOBJSERVCOLLDATA block{};
    PARMDESC desc[] = {DescribeBlock(block),
                       Describe(kString, FM_RC_BAD_OS_ARGUMENT, kOptional, &block.pszObjServName)};
    return RunEntry("ListObjServColl", FM_FN_LISTOBJSERVCOLL, desc, 2, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary,
                    kNoChecks, [&] {
                        Frame(block, LISTOBJSERVCOLLDATA_SIZE, hSession, pAsyncCtl, pRC);
                        block.pszObjServName = pszObjServName;
                    });
}

KQZAPI LONG Qx3DefineObjServColl(SIMSESSION *hSession, ULONG action, char *pszObjectServerName,
                                 char *pszSMSCollectionName, char *pszNewSMSCollectionName, ASYNCCTLSTRUCT *pAsyncCtl,
                                 RCSTRUCT *pRC)
{
    DFNOBJSERVCOLLDATA block{};
    PARMDESC desc[] = {DescribeBlock(block),
                       Describe(kString, FM_RC_BAD_OS_ARGUMENT, kRequired, &block.pszObjectServerName),
                       Describe(kString, FM_RC_NO_NEW_COLL_NAME, kRequired, &block.pszSMSCollectionName),
                       Describe(kString, FM_RC_NO_NEW_COLL_NAME, kOptional, &block.pszNewSMSCollectionName)};
    return RunEntry("DefineObjServColl", FM_FN_DEFINEOBJSERVCOLL, desc, 4, hSession, pAsyncCtl, pRC,
                    SessionCheck::Ordinary, kNoChecks, [&] {
                        Frame(block, DFNOBJSERVCOLLDATA_SIZE, hSession, pAsyncCtl, pRC);
                        block.action = action;
                        block.pszObjectServerName = pszObjectServerName;
                        block.pszSMSCollectionName = pszSMSCollectionName;
                        block.pszNewSMSCollectionName = pszNewSMSCollectionName;
                    });
}

KQZAPI LONG Qx3DefineNatLang(SIMSESSION *hSession, ULONG action, char *pszLanguageCode, char *pszLanguageName,
                             ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    DEFINENATLANGDATA block{};
    PARMDESC desc[] = {DescribeBlock(block),
                       Describe(kString, FM_RC_BAD_LANGUAGE_CODE_AR, kRequired, &block.pszLanguageCode),
                       Describe(kString, FM_RC_BAD_LANGUAGE_NAME_AR, kRequired, &block.pszLanguageName)};
    return RunEntry("DefineNatLang", FM_FN_DEFINENATLANG, desc, 3, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary,
                    kNoChecks, [&] {
                        Frame(block, DEFINENATLANGDATA_SIZE, hSession, pAsyncCtl, pRC);
                        block.action = action;
                        block.pszLanguageCode = pszLanguageCode;
                        block.pszLanguageName = pszLanguageName;
                    });
}

KQZAPI LONG Qx3DefineObjServ(SIMSESSION *hSession, OBJSERVINFOSTRUCT *pObjServInfo, char *pszNewObjectServerName,
                             USHORT usOSAction, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    DFNOBJSERVDATA block{};
    PARMDESC desc[] = {DescribeBlock(block),
                       Describe(kString, FM_RC_BAD_OS_ARGUMENT, kRequired, &block.pszObjectServerName),
                       Describe(kString, FM_RC_BAD_OS_ARGUMENT, kOptional, &block.pszNewObjectServerName),
                       Describe(kString, FM_RC_BAD_OS_ARGUMENT, kOptional, &block.pszSysID),
                       Describe(kString, FM_RC_BAD_OS_ARGUMENT, kOptional, &block.pszTxnName),
                       Describe(kString, FM_RC_NO_NEW_COLL_NAME, kOptional, &block.pszHLQ),
                       Describe(kString, FM_RC_BAD_OS_ARGUMENT, kOptional, &block.pszInetAddr)};
    // The record is read before any of its fields is taken.
    const auto checks = [&]() -> USHORT {
        return pObjServInfo && sCheckPointer(pObjServInfo, OBJSERVINFOSTRUCT_SIZE, FM_PTR_DATA) == 0
                   ? 0
                   : FM_RC_BAD_OS_ARGUMENT;
    };
    return RunEntry("DefineObjServ", FM_FN_DEFINEOBJSERV, desc, 7, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary,
                    checks, [&] {
                        Frame(block, DFNOBJSERVDATA_SIZE, hSession, pAsyncCtl, pRC);
                        block.pszObjectServerName = pObjServInfo->szObjServName;
                        block.pszNewObjectServerName = pszNewObjectServerName;
                        block.pszSysID = pObjServInfo->szSysID;
                        block.pszTxnName = pObjServInfo->szTxnName;
                        block.pszHLQ = pObjServInfo->szHlqName;
                        // The connection type goes as its character, not
                        // as the address of the record's field.
                        block.ulConnType = static_cast<unsigned char>(pObjServInfo->chConnType);
                        block.pszInetAddr = pObjServInfo->szInetAddr;
                        block.ulPort = pObjServInfo->ulPort;
                        block.ulFlags = pObjServInfo->usObjServFlags;
                        block.usOSAction = usOSAction;
                    });
}

KQZ_END_C
