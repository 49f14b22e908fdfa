// The administration entries of the catalogue definitions: attributes,
// index classes and views, and indexes. Each checks its session and the
// values listed for it, describes the records it hands on (an index class's
// attribute array and an index's attribute entries beside their records, so
// that an asynchronous call copies them), fills its block and dispatches.
#include "kqzentry.h"
#include "kqzfmdefs.h"

namespace {

using kqz::api::Describe;
using kqz::api::DispatchBlock;
using kqz::api::kString;
using kqz::api::PointerEntry;
using kqz::api::ValueEntry;

constexpr USHORT kNoCode = 0;
constexpr kqz::api::PointerArg kAttrRecord{ATTRINFOSTRUCT_SIZE, FM_RC_BAD_ATTR_RECORD, true};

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
    return PointerEntry("CreateAttr", FM_FN_CREATEATTR, hSession, &CREATEATTRDATA::pAttrInfo, pAttrInfo, kAttrRecord,
                        pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ModifyAttr(SIMSESSION *hSession, USHORT usAttributeId, ATTRINFOSTRUCT *pAttrInfo, ULONG fOperations,
                          ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    MODIFYATTRDATA block{};
    PARMDESC desc[] = {{}, Describe(kAttrRecord, &block.pAttrInfo)};
    return DispatchBlock(
        "ModifyAttr", FM_FN_MODIFYATTR, hSession, pAsyncCtl, pRC, block, desc, 2,
        [&]() -> USHORT {
            if (usAttributeId == 0)
                return FM_RC_ATTR_NOT_FOUND;
            if (fOperations != FM_ATTROP_RENAME && fOperations != FM_ATTROP_REPLACE)
                return FM_RC_BAD_ATTR_OPERATIONS;
            return 0;
        },
        [&] {
            block.usAttributeId = usAttributeId;
            block.pAttrInfo = pAttrInfo;
            block.fOperations = fOperations;
        });
}

KQZAPI LONG Qx3DeleteAttr(SIMSESSION *hSession, USHORT usAttributeId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return ValueEntry<DELETEATTRDATA>("DeleteAttr", FM_FN_DELETEATTR, hSession, pAsyncCtl, pRC,
                                      [&](DELETEATTRDATA &b) { b.usAttributeId = usAttributeId; });
}

KQZAPI LONG Qx3XrefAttr(SIMSESSION *hSession, USHORT usAttributeId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return ValueEntry<XREFATTRDATA>("XrefAttr", FM_FN_XREFATTR, hSession, pAsyncCtl, pRC,
                                    [&](XREFATTRDATA &b) { b.usAttributeId = usAttributeId; });
}

KQZAPI LONG Qx3CreateClass(SIMSESSION *hSession, CLASSINFOSTRUCT *pClassInfo, USHORT usIndexClass, USHORT usACL,
                           ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    CREATECLASSDATA block{};
    PARMDESC desc[] = {{},
                       Describe(CLASSINFOSTRUCT_SIZE, FM_RC_BAD_CLASS_RECORD, true, &block.pClassInfo),
                       Describe(0, FM_RC_BAD_CLASS_RECORD, false, &block.pClassAttrStruct)};
    // The attribute array is described beside the record when the record
    // can be read; the values are checked after the session.
    const bool fReadable = pClassInfo && sCheckPointer(pClassInfo, CLASSINFOSTRUCT_SIZE, FM_PTR_DATA) == 0;
    CLASSATTRSTRUCT *pAttrs = fReadable ? pClassInfo->pClassAttrStruct : nullptr;
    const USHORT usAttrs = fReadable ? pClassInfo->usNbrAttrIds : 0;
    desc[2].ulLength = ULONG{usAttrs} * CLASSATTRSTRUCT_SIZE;
    return DispatchBlock(
        "CreateClass", FM_FN_CREATECLASS, hSession, pAsyncCtl, pRC, block, desc, usAttrs != 0 ? 3 : 2,
        [&]() -> USHORT {
            if (!AclAllowed(usIndexClass != 0, usACL))
                return FM_RC_BAD_ACL_CHOICE;
            // An unreadable record is left to its descriptor.
            if (fReadable && (usAttrs == 0) != (pAttrs == nullptr))
                return FM_RC_BAD_CLASS_ATTRS;
            return 0;
        },
        [&] {
            block.pClassInfo = pClassInfo;
            block.usIndexClass = usIndexClass;
            block.usACL = usACL;
            block.pClassAttrStruct = pAttrs;
        });
}

KQZAPI LONG Qx3ModifyClass(SIMSESSION *hSession, CLASSINFOSTRUCT *pClassInfo, USHORT usClassType, USHORT usID,
                           ULONG fClassOperations, USHORT usACL, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    MODIFYCLASSDATA block{};
    PARMDESC desc[] = {{}, Describe(CLASSINFOSTRUCT_SIZE, FM_RC_BAD_CLASS_RECORD, true, &block.pClassInfo)};
    return DispatchBlock(
        "ModifyClass", FM_FN_MODIFYCLASS, hSession, pAsyncCtl, pRC, block, desc, 2,
        [&]() -> USHORT {
            if (const USHORT rc = CheckClassType(usClassType, usID); rc != 0)
                return rc;
            if (fClassOperations != FM_CLASSOP_RENAME && fClassOperations != FM_CLASSOP_REPLACE &&
                fClassOperations != FM_CLASSOP_KEEP_ATTRS)
                return FM_RC_BAD_CLASS_OPS;
            return AclAllowed(usClassType == FM_CLASSTYPE_VIEW, usACL) ? 0 : FM_RC_BAD_ACL_CHOICE;
        },
        [&] {
            block.pClassInfo = pClassInfo;
            block.usClassType = usClassType;
            block.usID = usID;
            block.fClassOperations = fClassOperations;
            block.usACL = usACL;
        });
}

KQZAPI LONG Qx3DeleteClass(SIMSESSION *hSession, USHORT usClassType, USHORT usID, ASYNCCTLSTRUCT *pAsyncCtl,
                           RCSTRUCT *pRC)
{
    return ValueEntry<DELETECLASSDATA>(
        "DeleteClass", FM_FN_DELETECLASS, hSession, pAsyncCtl, pRC, [&] { return CheckClassType(usClassType, usID); },
        [&](DELETECLASSDATA &b) {
            b.usClassType = usClassType;
            b.usID = usID;
        });
}

KQZAPI LONG Qx3GetIndexClassStatus(SIMSESSION *hSession, USHORT usIdxClassID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return ValueEntry<GETINDEXCLASSSTATUSDATA>("GetIndexClassStatus", FM_FN_GETINDEXCLASSSTATUS, hSession, pAsyncCtl,
                                               pRC, [&](GETINDEXCLASSSTATUSDATA &b) { b.usIdxClassID = usIdxClassID; });
}

KQZAPI LONG Qx3AddIndex(SIMSESSION *hSession, USHORT usIndexClass, CLASSINDEXSTRUCT *pClassIndex,
                        ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    ADDINDEXDATA block{};
    PARMDESC desc[] = {{},
                       Describe(CLASSINDEXSTRUCT_SIZE, FM_RC_NO_INDEX_RECORD, true, &block.pClassIndex),
                       Describe(0, FM_RC_NO_INDEX_RECORD, true, &block.pClassIndexAttr)};
    const bool fReadable = pClassIndex && sCheckPointer(pClassIndex, CLASSINDEXSTRUCT_SIZE, FM_PTR_DATA) == 0;
    const USHORT usAttrs = fReadable ? pClassIndex->usNbrAttrIds : 0;
    desc[2].ulLength = ULONG{usAttrs} * CLASSINDEXATTRSTRUCT_SIZE;
    // Without attributes the operation answers; there is nothing to describe.
    return DispatchBlock(
        "AddIndex", FM_FN_ADDINDEX, hSession, pAsyncCtl, pRC, block, desc, usAttrs != 0 ? 3 : 2,
        [&]() -> USHORT { return fReadable ? 0 : FM_RC_NO_INDEX_RECORD; },
        [&] {
            block.usIndexClass = usIndexClass;
            block.pClassIndex = pClassIndex;
            block.pClassIndexAttr = pClassIndex->pClassIndexAttr;
        });
}

KQZAPI LONG Qx3DeleteIndex(SIMSESSION *hSession, USHORT usIndexClass, char *pszIndexName, ASYNCCTLSTRUCT *pAsyncCtl,
                           RCSTRUCT *pRC)
{
    return PointerEntry("DeleteIndex", FM_FN_DELETEINDEX, hSession, &DELETEINDEXDATA::pszIndexName, pszIndexName,
                        {kString, kNoCode, false}, pAsyncCtl, pRC,
                        [&](DELETEINDEXDATA &b) { b.usIndexClass = usIndexClass; });
}

KQZ_END_C
