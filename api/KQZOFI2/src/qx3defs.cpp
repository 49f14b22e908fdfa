// The administration entries of the catalogue definitions: attributes,
// index classes and views, and indexes. Each checks its session and the
// values listed for it, describes the records it hands on (an index class's
// attribute array and an index's attribute entries beside their records, so
// that an asynchronous call copies them), fills its block and dispatches.
#include "fientblk.h"
#include "kqzfmdefs.h"

namespace {

using kqz::api::Describe;
using kqz::api::DescribeBlock;
using kqz::api::PlatformSession;
using kqz::api::RunBlockEntry;
using kqz::api::RunEntry;
using kqz::api::SessionCheck;

constexpr auto kNoChecks = []() -> USHORT { return 0; };
constexpr ULONG kString = 0;
constexpr ULONG kNoCode = 0;

QX3SESSION *SessionOf(SIMSESSION *hSession)
{
    return static_cast<QX3SESSION *>(PlatformSession(hSession));
}

// The access-list choices an index class (1, 3, 4, 5 and by name) and a view
// (by name, from the class, 5) allow.
bool AclAllowed(bool fView, USHORT usACL)
{
    if (fView)
        return usACL == FM_ACL_BY_NAME || usACL == FM_ACL_FROM_CLASS || usACL == FM_ACL_KEEP;
    return usACL == FM_ACL_BY_NAME || usACL == FM_ACL_CHOICE_1 || usACL == FM_ACL_CHOICE_3 ||
           usACL == FM_ACL_CHOICE_4 || usACL == FM_ACL_KEEP;
}

USHORT CheckClassType(USHORT usClassType, USHORT usID)
{
    if (usClassType != FM_CLASSTYPE_CLASS && usClassType != FM_CLASSTYPE_VIEW)
        return FM_RC_BAD_CLASS_TYPE;
    return usID == 0 ? FM_RC_CLASS_ID_ZERO : 0;
}

} // namespace

KQZ_BEGIN_C

KQZAPI LONG Qx3CreateAttr(SIMSESSION *hSession, ATTRINFOSTRUCT *pAttrInfo, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    CREATEATTRDATA block{};
    PARMDESC desc[] = {DescribeBlock(block),
                       Describe(ATTRINFOSTRUCT_SIZE, FM_RC_BAD_ATTR_RECORD, true, &block.pAttrInfo)};
    return RunEntry("CreateAttr", FM_FN_CREATEATTR, desc, 2, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary,
                    kNoChecks, [&] {
                        block.cbStruct = CREATEATTRDATA_SIZE;
                        block.pSession = SessionOf(hSession);
                        block.pAttrInfo = pAttrInfo;
                        block.pAsyncCtl = pAsyncCtl;
                        block.pRC = pRC;
                    });
}

KQZAPI LONG Qx3ModifyAttr(SIMSESSION *hSession, USHORT usAttributeId, ATTRINFOSTRUCT *pAttrInfo, ULONG fOperations,
                          ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    MODIFYATTRDATA block{};
    PARMDESC desc[] = {DescribeBlock(block),
                       Describe(ATTRINFOSTRUCT_SIZE, FM_RC_BAD_ATTR_RECORD, true, &block.pAttrInfo)};
    return RunEntry(
        "ModifyAttr", FM_FN_MODIFYATTR, desc, 2, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary,
        [&]() -> USHORT {
            if (usAttributeId == 0)
                return FM_RC_ATTR_NOT_FOUND;
            if (fOperations != FM_ATTROP_RENAME && fOperations != FM_ATTROP_REPLACE)
                return FM_RC_BAD_ATTR_OPERATIONS;
            return 0;
        },
        [&] {
            block.cbStruct = MODIFYATTRDATA_SIZE;
            block.pSession = SessionOf(hSession);
            block.usAttributeId = usAttributeId;
            block.pAttrInfo = pAttrInfo;
            block.fOperations = fOperations;
            block.pAsyncCtl = pAsyncCtl;
            block.pRC = pRC;
        });
}

KQZAPI LONG Qx3DeleteAttr(SIMSESSION *hSession, USHORT usAttributeId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<DELETEATTRDATA>("DeleteAttr", FM_FN_DELETEATTR, hSession, pAsyncCtl, pRC,
                                         [&](DELETEATTRDATA &b) { b.usAttributeId = usAttributeId; });
}

KQZAPI LONG Qx3XrefAttr(SIMSESSION *hSession, USHORT usAttributeId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<XREFATTRDATA>("XrefAttr", FM_FN_XREFATTR, hSession, pAsyncCtl, pRC,
                                       [&](XREFATTRDATA &b) { b.usAttributeId = usAttributeId; });
}

KQZAPI LONG Qx3CreateClass(SIMSESSION *hSession, CLASSINFOSTRUCT *pClassInfo, USHORT usIndexClass, USHORT usACL,
                           ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    CREATECLASSDATA block{};
    PARMDESC desc[] = {DescribeBlock(block),
                       Describe(CLASSINFOSTRUCT_SIZE, FM_RC_BAD_CLASS_RECORD, true, &block.pClassInfo),
                       Describe(0, FM_RC_BAD_CLASS_RECORD, false, &block.pClassAttrStruct)};
    // The attribute array is described beside the record when the record
    // can be read; the values are checked after the session.
    const bool fReadable = pClassInfo && sCheckPointer(pClassInfo, CLASSINFOSTRUCT_SIZE, FM_PTR_DATA) == 0;
    CLASSATTRSTRUCT *pAttrs = fReadable ? pClassInfo->pClassAttrStruct : nullptr;
    const USHORT usAttrs = fReadable ? pClassInfo->usNbrAttrIds : 0;
    desc[2].ulLength = ULONG{usAttrs} * CLASSATTRSTRUCT_SIZE;
    return RunEntry(
        "CreateClass", FM_FN_CREATECLASS, desc, usAttrs != 0 ? 3 : 2, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary,
        [&]() -> USHORT {
            if (!AclAllowed(usIndexClass != 0, usACL))
                return FM_RC_BAD_ACL_CHOICE;
            // An unreadable record is left to its descriptor.
            if (fReadable && (usAttrs == 0) != (pAttrs == nullptr))
                return FM_RC_BAD_CLASS_ATTRS;
            return 0;
        },
        [&] {
            block.cbStruct = CREATECLASSDATA_SIZE;
            block.pSession = SessionOf(hSession);
            block.pClassInfo = pClassInfo;
            block.usIndexClass = usIndexClass;
            block.usACL = usACL;
            block.pClassAttrStruct = pAttrs;
            block.pAsyncCtl = pAsyncCtl;
            block.pRC = pRC;
        });
}

KQZAPI LONG Qx3ModifyClass(SIMSESSION *hSession, CLASSINFOSTRUCT *pClassInfo, USHORT usClassType, USHORT usID,
                           ULONG fClassOperations, USHORT usACL, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    MODIFYCLASSDATA block{};
    PARMDESC desc[] = {DescribeBlock(block),
                       Describe(CLASSINFOSTRUCT_SIZE, FM_RC_BAD_CLASS_RECORD, true, &block.pClassInfo)};
    return RunEntry(
        "ModifyClass", FM_FN_MODIFYCLASS, desc, 2, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary,
        [&]() -> USHORT {
            if (const USHORT rc = CheckClassType(usClassType, usID); rc != 0)
                return rc;
            if (fClassOperations != FM_CLASSOP_RENAME && fClassOperations != FM_CLASSOP_REPLACE &&
                fClassOperations != FM_CLASSOP_KEEP_ATTRS)
                return FM_RC_BAD_CLASS_OPS;
            return AclAllowed(usClassType == FM_CLASSTYPE_VIEW, usACL) ? 0 : FM_RC_BAD_ACL_CHOICE;
        },
        [&] {
            block.cbStruct = MODIFYCLASSDATA_SIZE;
            block.pSession = SessionOf(hSession);
            block.pClassInfo = pClassInfo;
            block.usClassType = usClassType;
            block.usID = usID;
            block.fClassOperations = fClassOperations;
            block.usACL = usACL;
            block.pAsyncCtl = pAsyncCtl;
            block.pRC = pRC;
        });
}

KQZAPI LONG Qx3DeleteClass(SIMSESSION *hSession, USHORT usClassType, USHORT usID, ASYNCCTLSTRUCT *pAsyncCtl,
                           RCSTRUCT *pRC)
{
    return RunBlockEntry<DELETECLASSDATA>(
        "DeleteClass", FM_FN_DELETECLASS, hSession, pAsyncCtl, pRC, [&] { return CheckClassType(usClassType, usID); },
        [&](DELETECLASSDATA &b) {
            b.usClassType = usClassType;
            b.usID = usID;
        });
}

KQZAPI LONG Qx3GetIndexClassStatus(SIMSESSION *hSession, USHORT usIdxClassID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<GETINDEXCLASSSTATUSDATA>("GetIndexClassStatus", FM_FN_GETINDEXCLASSSTATUS, hSession, pAsyncCtl,
                                                  pRC,
                                                  [&](GETINDEXCLASSSTATUSDATA &b) { b.usIdxClassID = usIdxClassID; });
}

KQZAPI LONG Qx3AddIndex(SIMSESSION *hSession, USHORT usIndexClass, CLASSINDEXSTRUCT *pClassIndex,
                        ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    ADDINDEXDATA block{};
    PARMDESC desc[] = {DescribeBlock(block),
                       Describe(CLASSINDEXSTRUCT_SIZE, FM_RC_NO_INDEX_RECORD, true, &block.pClassIndex),
                       Describe(0, FM_RC_NO_INDEX_RECORD, true, &block.pClassIndexAttr)};
    const bool fReadable = pClassIndex && sCheckPointer(pClassIndex, CLASSINDEXSTRUCT_SIZE, FM_PTR_DATA) == 0;
    const USHORT usAttrs = fReadable ? pClassIndex->usNbrAttrIds : 0;
    desc[2].ulLength = ULONG{usAttrs} * CLASSINDEXATTRSTRUCT_SIZE;
    // Without attributes the operation answers; there is nothing to describe.
    return RunEntry(
        "AddIndex", FM_FN_ADDINDEX, desc, usAttrs != 0 ? 3 : 2, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary,
        [&]() -> USHORT { return fReadable ? 0 : FM_RC_NO_INDEX_RECORD; },
        [&] {
            block.cbStruct = ADDINDEXDATA_SIZE;
            block.pSession = SessionOf(hSession);
            block.usIndexClass = usIndexClass;
            block.pClassIndex = pClassIndex;
            block.pClassIndexAttr = pClassIndex->pClassIndexAttr;
            block.pAsyncCtl = pAsyncCtl;
            block.pRC = pRC;
        });
}

KQZAPI LONG Qx3DeleteIndex(SIMSESSION *hSession, USHORT usIndexClass, char *pszIndexName, ASYNCCTLSTRUCT *pAsyncCtl,
                           RCSTRUCT *pRC)
{
    DELETEINDEXDATA block{};
    PARMDESC desc[] = {DescribeBlock(block), Describe(kString, kNoCode, false, &block.pszIndexName)};
    return RunEntry("DeleteIndex", FM_FN_DELETEINDEX, desc, 2, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary,
                    kNoChecks, [&] {
                        block.cbStruct = DELETEINDEXDATA_SIZE;
                        block.pSession = SessionOf(hSession);
                        block.usIndexClass = usIndexClass;
                        block.pszIndexName = pszIndexName;
                        block.pAsyncCtl = pAsyncCtl;
                        block.pRC = pRC;
                    });
}

KQZ_END_C
