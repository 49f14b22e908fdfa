// The entries of the document-part calls that add parts (create, catalog,
// store from memory), copy, delete, stage and query them and change their
// storage data. Each checks the session and what the table of the call
// refuses before anything is sent, describes its pointer arguments and
// hands its block to the operation of the same name.
#include "fopartent.h"

#include <algorithm>

using kqz::api::Describe;
using namespace kqz::fo::entry;

// Turns flat C argument lists into operation blocks and passes them on through RunPartEntry. Each
// entry gives it three callables: describe, checks and set. The frame calls set before describe,
// and describe passes the addresses of block fields, so the descriptors cover the values that set
// has just stored. An entry keeps no state between calls. The return code of a refused pointer is
// the one named in its Describe call.
KQZ_BEGIN_C

KQZAPI LONG ZarUdiCreateObject(SIMSESSION *hSession, OBJ *pObj, ULONG ulConCls, SMS *pSMS, ULONG ulPriority,
                               ULONG fCreateControl, ULONG ulVersion, LONG lSeqAfterPart, ULONG ulAffiliatedType,
                               void *pAffiliatedData, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    // The 4 counts the block itself, which the frame puts in d[0], plus the three pointers below.
    // A new pointer argument needs both a higher count and a Describe line; an index at or past
    // the count would write outside the array.
    return RunPartEntry<CREATEOBJECTDATA, 4>(
        "CreateObject", FM_FN_CREATEOBJECT, hSession, pAsyncCtl, pRC,
        [](CREATEOBJECTDATA &b, auto &d) {
            d[1] = Describe(kObjLength, FM_RC_OBJ_NO_OBJ, false, &b.pObj);
            // The false marks the pointer as optional: a null SMS goes through to the operation,
            // while a non-null one must be readable over kSmsLength bytes.
            d[2] = Describe(kSmsLength, FM_RC_OBJ_BAD_SMS, false, &b.pSMS);
            d[3] = Describe(kAffiliatedLength, FM_RC_OBJ_BAD_AFFILIATED, false, &b.pAffiliatedData);
        },
        NoChecks,
        [&](CREATEOBJECTDATA &b) {
            b.pObj = pObj;
            b.ulConCls = ulConCls;
            b.pSMS = pSMS;
            b.ulPriority = ulPriority;
            b.fCreateControl = fCreateControl;
            b.ulVersion = ulVersion;
            b.lSeqAfterPart = lSeqAfterPart;
            b.ulAffiliatedType = ulAffiliatedType;
            // The filter runs before the descriptor check. With another type, say 3, the field
            // becomes null and passes as optional, so a stray caller pointer is neither checked
            // nor handed on.
            b.pAffiliatedData = AffiliatedOf(ulAffiliatedType, pAffiliatedData);
        });
}

KQZAPI LONG ZarUdiCatalogObject(SIMSESSION *hSession, OBJ *pObj, ULONG ulConCls, SMS *pSMS, const char *pszFullFileName,
                                ULONG ulPriority, ULONG fCreateControl, ULONG ulVersion, LONG lSeqAfterPart,
                                ULONG ulAffiliatedType, void *pAffiliatedData, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    // Five descriptors: the block, three fixed-size records and the file name.
    return RunPartEntry<CATALOGOBJECTDATA, 5>(
        "CatalogObject", FM_FN_CATALOGOBJECT, hSession, pAsyncCtl, pRC,
        [](CATALOGOBJECTDATA &b, auto &d) {
            d[1] = Describe(kObjLength, FM_RC_OBJ_NO_OBJ, false, &b.pObj);
            d[2] = Describe(kSmsLength, FM_RC_OBJ_BAD_SMS, false, &b.pSMS);
            // kString is length 0, which tells the checks to treat the argument as a string
            // instead of a record of fixed size. The name is optional here, so a null name is left
            // to the operation.
            d[3] = Describe(kString, FM_RC_OBJ_NO_FILENAME, false, &b.pszFullFileName);
            d[4] = Describe(kAffiliatedLength, FM_RC_OBJ_BAD_AFFILIATED, false, &b.pAffiliatedData);
        },
        NoChecks,
        [&](CATALOGOBJECTDATA &b) {
            b.pObj = pObj;
            b.ulConCls = ulConCls;
            b.pSMS = pSMS;
            b.pszFullFileName = pszFullFileName;
            b.ulPriority = ulPriority;
            b.fCreateControl = fCreateControl;
            b.ulVersion = ulVersion;
            b.lSeqAfterPart = lSeqAfterPart;
            b.ulAffiliatedType = ulAffiliatedType;
            b.pAffiliatedData = AffiliatedOf(ulAffiliatedType, pAffiliatedData);
        });
}

KQZAPI LONG ZarUdiStoreNewObject(SIMSESSION *hSession, OBJ *hObj, ULONG ulConCls, SMS *pSMS, const void *pBuffer,
                                 ULONG ulSize, LONG lSeqAfterPart, ULONG ulAffiliatedType, void *pAffiliatedData,
                                 ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    // Part and buffer are both marked as required, unlike the part in create and catalog, so a
    // null in either is refused before dispatch with the code of its descriptor.
    return RunPartEntry<STORENEWOBJECTDATA, 5>(
        "StoreNewObject", FM_FN_STORENEWOBJECT, hSession, pAsyncCtl, pRC,
        [ulSize](STORENEWOBJECTDATA &b, auto &d) {
            d[1] = Describe(kObjLength, FM_RC_OBJ_NO_OBJ, true, &b.hObj);
            d[2] = Describe(kSmsLength, FM_RC_OBJ_BAD_SMS, false, &b.pSMS);
            // The buffer is checked over its whole size; a length of 0
            // would mean a string to the checks, so an empty buffer is
            // checked for one byte.
            d[3] = Describe(std::max<ULONG>(ulSize, 1), FM_RC_OBJ_NO_BUFFER, true, &b.pBuffer);
            d[4] = Describe(kAffiliatedLength, FM_RC_OBJ_BAD_AFFILIATED, false, &b.pAffiliatedData);
        },
        NoChecks,
        [&](STORENEWOBJECTDATA &b) {
            b.hObj = hObj;
            b.ulConCls = ulConCls;
            b.pSMS = pSMS;
            b.pBuffer = pBuffer;
            // The block carries the caller's size unchanged. For ulSize 0 the check above covers
            // one byte, but the operation still sees 0.
            b.ulSize = ulSize;
            b.lSeqAfterPart = lSeqAfterPart;
            b.ulAffiliatedType = ulAffiliatedType;
            b.pAffiliatedData = AffiliatedOf(ulAffiliatedType, pAffiliatedData);
        });
}

KQZAPI LONG ZarUdiCopyObject(SIMSESSION *hSession, OBJ *pDestObj, OBJ *pSrcObj, SMS *pSMS, ULONG ulPriority,
                             BOOL32 fDelete, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    // Both parts share FM_RC_OBJ_NO_OBJ, so the return code does not tell a caller which of the
    // two was unreadable.
    return RunPartEntry<COPYOBJECTDATA, 4>(
        "CopyObject", FM_FN_COPYOBJECT, hSession, pAsyncCtl, pRC,
        [](COPYOBJECTDATA &b, auto &d) {
            d[1] = Describe(kObjLength, FM_RC_OBJ_NO_OBJ, false, &b.pDestObj);
            d[2] = Describe(kObjLength, FM_RC_OBJ_NO_OBJ, false, &b.pSrcObj);
            d[3] = Describe(kSmsLength, FM_RC_OBJ_BAD_SMS, false, &b.pSMS);
        },
        NoChecks,
        [&](COPYOBJECTDATA &b) {
            b.pDestObj = pDestObj;
            b.pSrcObj = pSrcObj;
            b.pSMS = pSMS;
            b.ulPriority = ulPriority;
            // The entry has no parameter for this field; callers cannot influence it, and the
            // operation receives 0.
            b.cmdPriority = 0;
            b.fDelete = fDelete;
        });
}

KQZAPI LONG ZarUdiDeleteObject(SIMSESSION *hSession, OBJ *pObj, ULONG ulDeleteOption, ASYNCCTLSTRUCT *pAsyncCtl,
                               RCSTRUCT *pRC)
{
    // One pointer argument, so two descriptors. A null part passes the optional check and is left
    // to the operation.
    return RunPartEntry<DELETEOBJECTDATA, 2>(
        "DeleteObject", FM_FN_DELETEOBJECT, hSession, pAsyncCtl, pRC,
        [](DELETEOBJECTDATA &b, auto &d) { d[1] = Describe(kObjLength, FM_RC_OBJ_NO_OBJ, false, &b.pObj); }, NoChecks,
        [&](DELETEOBJECTDATA &b) {
            b.pObj = pObj;
            b.ulDeleteOption = ulDeleteOption;
        });
}

KQZAPI LONG ZarUdiDeleteObjectReference(SIMSESSION *hSession, OBJ *pObj, const char *pszFullFileName,
                                        ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunPartEntry<DELETEOBJECTREFERENCEDATA, 3>(
        "DeleteObjectReference", FM_FN_DELETEOBJECTREFERENCE, hSession, pAsyncCtl, pRC,
        [](DELETEOBJECTREFERENCEDATA &b, auto &d) {
            d[1] = Describe(kObjLength, FM_RC_OBJ_NO_OBJ, false, &b.pObj);
            // The file name has a code of its own here, not the FM_RC_OBJ_NO_FILENAME that catalog
            // uses for the same kind of argument.
            d[2] = Describe(kString, FM_RC_OBJ_BAD_REF_FILENAME, false, &b.pszFullFileName);
        },
        NoChecks,
        [&](DELETEOBJECTREFERENCEDATA &b) {
            b.pObj = pObj;
            b.pszFullFileName = pszFullFileName;
        });
}

KQZAPI LONG ZarUdiStageObject(SIMSESSION *hSession, OBJ *pObj, ULONG ulPriority, ULONG fStageControl,
                              ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    // Priority and control flags are forwarded without a range check; what this entry can refuse
    // is a bad session or an unreadable argument.
    return RunPartEntry<STAGEOBJECTDATA, 2>(
        "StageObject", FM_FN_STAGEOBJECT, hSession, pAsyncCtl, pRC,
        [](STAGEOBJECTDATA &b, auto &d) { d[1] = Describe(kObjLength, FM_RC_OBJ_NO_OBJ, false, &b.pObj); }, NoChecks,
        [&](STAGEOBJECTDATA &b) {
            b.pObj = pObj;
            b.ulPriority = ulPriority;
            b.fStageControl = fStageControl;
        });
}

KQZAPI LONG ZarUdiQueryObject(SIMSESSION *hSession, OBJ *pObj, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    // Null is refused twice over: by the entry's own check and by the required descriptor. Both
    // give FM_RC_OBJ_NO_OBJ, so the caller sees one code whichever acts. The descriptor
    // additionally covers a non-null address that cannot be read.
    return RunPartEntry<QUERYOBJECTDATA, 2>(
        "QueryObject", FM_FN_QUERYOBJECT, hSession, pAsyncCtl, pRC,
        [](QUERYOBJECTDATA &b, auto &d) { d[1] = Describe(kObjLength, FM_RC_OBJ_NO_OBJ, true, &b.pObj); },
        [pObj]() -> USHORT { return pObj ? 0 : FM_RC_OBJ_NO_OBJ; }, [&](QUERYOBJECTDATA &b) { b.pObj = pObj; });
}

KQZAPI LONG ZarUdiChangeObjectSMS(SIMSESSION *hSession, OBJ *pObj, SMS *pSMS, ULONG fChangeControl,
                                  ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    // A missing SMS and an unreadable one get different codes. The check answers null with
    // FM_RC_OBJ_NO_SMS; the descriptor stays optional and answers a bad address with
    // FM_RC_OBJ_BAD_SMS. Marking the descriptor as required would not replace the check, since its
    // code is the other one.
    return RunPartEntry<CHANGEOBJECTSMSDATA, 3>(
        "ChangeObjectSMS", FM_FN_CHANGEOBJECTSMS, hSession, pAsyncCtl, pRC,
        [](CHANGEOBJECTSMSDATA &b, auto &d) {
            d[1] = Describe(kObjLength, FM_RC_OBJ_NO_OBJ, false, &b.pObj);
            d[2] = Describe(kSmsLength, FM_RC_OBJ_BAD_SMS, false, &b.pSMS);
        },
        [pSMS]() -> USHORT { return pSMS ? 0 : FM_RC_OBJ_NO_SMS; },
        [&](CHANGEOBJECTSMSDATA &b) {
            b.pObj = pObj;
            b.fChangeControl = fChangeControl;
            b.pSMS = pSMS;
        });
}

KQZ_END_C
