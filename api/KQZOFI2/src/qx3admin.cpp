// The public entries of content classes, object servers, their collections
// and national languages.
#include "kqzentry.h"
#include "kqzfmadmin.h"

namespace {

using kqz::api::BareEntry;
using kqz::api::Describe;
using kqz::api::DispatchBlock;
using kqz::api::kNoChecks;
using kqz::api::kString;
using kqz::api::PointerEntry;
using kqz::api::ValueEntry;

constexpr bool kRequired = true, kOptional = false;

} // namespace

KQZ_BEGIN_C

KQZAPI LONG Qx3AddContentClass(SIMSESSION *hSession, CONTENTCLASSINFO *pContentClsInfo, ASYNCCTLSTRUCT *pAsyncCtl,
                               RCSTRUCT *pRC)
{
    // The add may be given no record (the operation answers that), the
    // change must.
    return PointerEntry("AddContentClass", FM_FN_ADDCONTENTCLASS, hSession, &ADDCONTENTCLASSDATA::pContentClsInfo,
                        pContentClsInfo, {CONTENTCLASSINFO_SIZE, FM_RC_BAD_CC_RECORD, kOptional}, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ModifyContentClass(SIMSESSION *hSession, CONTENTCLASSINFO *pContentClsInfo, ASYNCCTLSTRUCT *pAsyncCtl,
                                  RCSTRUCT *pRC)
{
    return PointerEntry("ModifyContentClass", FM_FN_MODIFYCONTENTCLASS, hSession,
                        &MODIFYCONTENTCLASSDATA::pContentClsInfo, pContentClsInfo,
                        {CONTENTCLASSINFO_SIZE, FM_RC_BAD_CC_RECORD, kRequired}, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3DeleteContentClass(SIMSESSION *hSession, USHORT usContentClsID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return ValueEntry<DELETECONTENTCLASSDATA>("DeleteContentClass", FM_FN_DELETECONTENTCLASS, hSession, pAsyncCtl, pRC,
                                              [&](DELETECONTENTCLASSDATA &b) { b.usContentClsID = usContentClsID; });
}

KQZAPI LONG Qx3ListContentClasses(SIMSESSION *hSession, USHORT usContentClsType, ASYNCCTLSTRUCT *pAsyncCtl,
                                  RCSTRUCT *pRC)
{
    return ValueEntry<LISTCONTENTCLASSDATA>("ListContentClasses", FM_FN_LISTCONTENTCLASSES, hSession, pAsyncCtl, pRC,
                                            [&](LISTCONTENTCLASSDATA &b) { b.usContentClsType = usContentClsType; });
}

KQZAPI LONG Qx3ListObjServ(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return BareEntry<LISTOBJSERVDATA>("ListObjServ", FM_FN_LISTOBJSERV, hSession, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListNatLang(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return BareEntry<LISTNATLANGDATA>("ListNatLang", FM_FN_LISTNATLANG, hSession, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListObjServColl(SIMSESSION *hSession, char *pszObjServName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("ListObjServColl", FM_FN_LISTOBJSERVCOLL, hSession, &LISTOBJSERVCOLLDATA::pszObjServName,
                        pszObjServName, {kString, FM_RC_BAD_OS_ARGUMENT, kOptional}, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3DefineObjServColl(SIMSESSION *hSession, ULONG action, char *pszObjectServerName,
                                 char *pszSMSCollectionName, char *pszNewSMSCollectionName, ASYNCCTLSTRUCT *pAsyncCtl,
                                 RCSTRUCT *pRC)
{
    DFNOBJSERVCOLLDATA block{};
    PARMDESC desc[] = {{},
                       Describe(kString, FM_RC_BAD_OS_ARGUMENT, kRequired, &block.pszObjectServerName),
                       Describe(kString, FM_RC_NO_NEW_COLL_NAME, kRequired, &block.pszSMSCollectionName),
                       Describe(kString, FM_RC_NO_NEW_COLL_NAME, kOptional, &block.pszNewSMSCollectionName)};
    return DispatchBlock("DefineObjServColl", FM_FN_DEFINEOBJSERVCOLL, hSession, pAsyncCtl, pRC, block, desc, 4,
                         kNoChecks, [&] {
                             block.action = action;
                             block.pszObjectServerName = pszObjectServerName;
                             block.pszSMSCollectionName = pszSMSCollectionName;
                             block.pszNewSMSCollectionName = pszNewSMSCollectionName;
                         });
}

KQZAPI LONG Qx3DefineNatLang(SIMSESSION *hSession, ULONG action, char *pszLanguageCode, char *pszLanguageName,
                             ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return kqz::api::TwoPointerEntry(
        "DefineNatLang", FM_FN_DEFINENATLANG, hSession, &DEFINENATLANGDATA::pszLanguageCode, pszLanguageCode,
        {kString, FM_RC_BAD_LANGUAGE_CODE_AR, kRequired}, &DEFINENATLANGDATA::pszLanguageName, pszLanguageName,
        {kString, FM_RC_BAD_LANGUAGE_NAME_AR, kRequired}, pAsyncCtl, pRC,
        [&](DEFINENATLANGDATA &b) { b.action = action; });
}

KQZAPI LONG Qx3DefineObjServ(SIMSESSION *hSession, OBJSERVINFOSTRUCT *pObjServInfo, char *pszNewObjectServerName,
                             USHORT usOSAction, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    DFNOBJSERVDATA block{};
    PARMDESC desc[] = {{},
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
    return DispatchBlock("DefineObjServ", FM_FN_DEFINEOBJSERV, hSession, pAsyncCtl, pRC, block, desc, 7, checks, [&] {
        block.pszObjectServerName = pObjServInfo->szObjServName;
        block.pszNewObjectServerName = pszNewObjectServerName;
        block.pszSysID = pObjServInfo->szSysID;
        block.pszTxnName = pObjServInfo->szTxnName;
        block.pszHLQ = pObjServInfo->szHlqName;
        // The connection type goes as its character, not as the address of
        // the record's field.
        block.ulConnType = static_cast<unsigned char>(pObjServInfo->chConnType);
        block.pszInetAddr = pObjServInfo->szInetAddr;
        block.ulPort = pObjServInfo->ulPort;
        block.ulFlags = pObjServInfo->usObjServFlags;
        block.usOSAction = usOSAction;
    });
}

KQZ_END_C
