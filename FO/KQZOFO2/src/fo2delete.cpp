// Parts at the library that are not opened: DeleteObject (a part with its
// pieces), DeleteObjectReference (the content saved into a local file, then
// the part removed), StageObject, QueryObject and ChangeObjectSMS.
//
// A delete of a part stored in pieces discards the map first and the pieces
// after it: a delete that stops half-way leaves pieces that nothing names,
// never a map that names pieces which are gone. A piece that is not there
// any more counts as discarded. DeleteObjectReference writes the local file
// whole and flushes it before the part goes, so that a file that cannot be
// written leaves the part stored.
#include "fo2req.h"
#include "fo2shared.h"

#include "kqz/bytes.h"
#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzlcpart.h"
#include "kqzllreply.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

namespace {

using namespace kqz::fo;

constexpr size_t kFileNameCopySize = 256;

USHORT Done(RCSTRUCT *pRC, USHORT rc)
{
    pRC->ulRC = rc;
    return rc;
}

void ClearResults(RCSTRUCT *pRC)
{
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
}

// A retrieve's failure that counts as done: 7227, and 7736 (a part without
// stored content) where *pfNoContent is given.
bool RetrieveDone(const PartRequest &req, bool *pfNoContent)
{
    if (req.libraryCode() == kLibRetrieveAccepted)
        return true;
    if (pfNoContent && req.libraryCode() == kLibNoContent) {
        *pfNoContent = true;
        return true;
    }
    return false;
}

// Discards one part or piece in a request of its own. A part that is not
// there counts as discarded where fMissingDone says so.
USHORT Discard(QX3SESSION *s, RCSTRUCT *pRC, const char *pszItem, const RepType &rep, ULONG ulPart, uint32_t fFlag2,
               ULONG ulFunction, bool fMissingDone)
{
    PartRequest req(s, pRC);
    RepType r = rep;
    if (const uint16_t rc = LibDiscardBlobs(req.lib(), kDiscardPart, 0, fFlag2, pszItem, r.sz, ulPart, 0, 1); rc != 0)
        return req.Refused("LibDiscardBlobs", rc);
    const USHORT rc = req.Send(FM_SUBMIT_COMMIT, ulFunction);
    if (rc != 0 && fMissingDone && req.libraryCode() == kLibPartMissing)
        return 0;
    return rc;
}

// The pieces a part's stored content names: none when the content is no
// map; a map that does not hold together gives its code.
USHORT FindPieces(QX3SESSION *s, RCSTRUCT *pRC, const OBJ &obj, PieceMap *pMap)
{
    const ItemId item(obj);
    RepType rep(obj);
    PartRequest req(s, pRC);
    const uint16_t option = CacheFetchesCached() ? kRetrieveCached : kRetrieveToWorkstation;
    if (const uint16_t rc = LibRetrieveItemPart(req.lib(), option, item.sz, rep.sz, obj.ulPart, 0); rc != 0)
        return req.Refused("LibRetrieveItemPart", rc);
    bool fNoContent = false;
    if (USHORT rc = req.Send(FM_SUBMIT_COMMIT, FM_FN_OPENOBJECT); rc != 0) {
        // A part without content has no pieces; it is deleted all the same.
        if (RetrieveDone(req, &fNoContent))
            return 0;
        req.Attach();
        return rc;
    }
    LSTELEMHANDLE *element = nullptr;
    if (const uint16_t rc = LibFindItemPart(req.lib(), item.sz, rep.sz, obj.ulPart, 0, 1, 2, &element); rc != 0)
        return rc;
    void *storage = nullptr;
    ULONG cb = 0;
    USHORT rc = 0;
    if (const uint16_t lib = LibXtractItemPartStorage(element, &storage); lib != 0)
        rc = req.Refused("LibXtractItemPartStorage", lib);
    else if (const uint16_t lib2 = LibXtractItemPartLength(element, &cb); lib2 != 0)
        rc = req.Refused("LibXtractItemPartLength", lib2);
    if (rc == 0) {
        const std::span<const uint8_t> content(static_cast<const uint8_t *>(storage), cb);
        if (IsPieceMap(content))
            rc = DecodePieceMap(content, pMap);
    }
    if (const uint16_t lib = LibFreeItemPart(req.lib(), 0, element); lib != 0 && rc == 0)
        rc = req.Refused("LibFreeItemPart", lib);
    return rc;
}

USHORT Delete(DELETEOBJECTDATA &d, ITEMCHECKOUTLIST **ppEntry, BOOL32 *pfFound)
{
    const OBJ &obj = *d.pObj;
    const ItemId item(obj);
    const RepType rep(obj);
    if (USHORT rc = FmCheckOutStatus(d.pSession, item.sz, ppEntry, pfFound, d.pRC); rc != 0)
        return rc;
    if (*pfFound) {
        if (PartOpenInEntry(*ppEntry, obj.ulPart))
            return FM_RC_OBJ_OPEN_IN_SESSION;
    } else if (USHORT rc = CheckHolder(d.pSession, item.sz, d.pRC); rc != 0) {
        return rc;
    }
    PieceMap map;
    if (USHORT rc = FindPieces(d.pSession, d.pRC, obj, &map); rc != 0)
        return rc;
    const uint32_t fKeepItem = d.ulDeleteOption == FM_DELETE_OPTION_3 ? 0 : 1;
    if (USHORT rc = Discard(d.pSession, d.pRC, item.sz, rep, obj.ulPart, fKeepItem, FM_FN_DELETEOBJECT, false); rc != 0)
        return rc;
    for (const PieceEntry &e : map.entries)
        if (USHORT rc = Discard(d.pSession, d.pRC, item.sz, RepType{std::string_view(e.name)}, obj.ulPart, 1,
                                FM_FN_DELETEOBJECT, true);
            rc != 0)
            return rc;
    return 0;
}

// A local file written whole and flushed, or removed again.
struct LocalFile {
    std::FILE *f = nullptr;
    ~LocalFile()
    {
        if (f)
            std::fclose(f);
    }
    USHORT WriteAll(const void *p, size_t cb)
    {
        const bool ok = std::fwrite(p, 1, cb, f) == cb && std::fflush(f) == 0;
        const bool closed = std::fclose(f) == 0;
        f = nullptr;
        return ok && closed ? 0 : FM_RC_OBJ_FILE_WRITE;
    }
};

USHORT DeleteReference(DELETEOBJECTREFERENCEDATA &d, char *pszCopy)
{
    const OBJ &obj = *d.pObj;
    const ItemId item(obj);
    RepType rep(obj);
    LocalFile file;
    if (!(file.f = std::fopen(d.pszFullFileName, "wb")))
        return FM_RC_OBJ_FILE_OPEN;
    PartRequest req(d.pSession, d.pRC);
    if (const uint16_t rc = LibRetrieveItemPart(req.lib(), kRetrieveToWorkstation, item.sz, rep.sz, obj.ulPart, 0);
        rc != 0)
        return req.Refused("LibRetrieveItemPart", rc);
    bool fNoContent = false;
    if (USHORT rc = req.Send(FM_SUBMIT_COMMIT, FM_FN_DELETEOBJECTREFERENCE);
        rc != 0 && !RetrieveDone(req, &fNoContent)) {
        req.Attach();
        return rc;
    }
    if (fNoContent) {
        static const UCHAR kZero = 0;
        if (USHORT rc = file.WriteAll(&kZero, 1); rc != 0)
            return rc;
    } else {
        MutexHold lock(SessionMutex(d.pSession), kSessionMutexWait, __LINE__);
        if (USHORT rc = lock.rc(); rc != 0)
            return rc;
        LSTELEMHANDLE *element = nullptr;
        if (const uint16_t rc = LibFindItemPart(req.lib(), item.sz, rep.sz, obj.ulPart, 0, 1, 2, &element); rc != 0)
            return req.Refused("LibFindItemPart", rc);
        void *storage = nullptr;
        ULONG cb = 0;
        USHORT rc = 0;
        if (const uint16_t lib = LibXtractItemPartStorage(element, &storage); lib != 0)
            rc = req.Refused("LibXtractItemPartStorage", lib);
        else if (const uint16_t lib2 = LibXtractItemPartLength(element, &cb); lib2 != 0)
            rc = req.Refused("LibXtractItemPartLength", lib2);
        if (rc == 0)
            rc = file.WriteAll(storage, cb);
        if (const uint16_t lib = LibFreeItemPart(req.lib(), LIB_PART_FREE_FORCE, element); lib != 0 && rc == 0)
            rc = req.Refused("LibFreeItemPart", lib);
        if (rc != 0)
            return rc;
    }
    // The content is safe in the file: only now does the part go.
    if (USHORT rc = Discard(d.pSession, d.pRC, item.sz, rep, obj.ulPart, 1, FM_FN_DELETEOBJECTREFERENCE, false);
        rc != 0)
        return rc;
    std::strncpy(pszCopy, d.pszFullFileName, kFileNameCopySize);
    pszCopy[kFileNameCopySize - 1] = '\0';
    return 0;
}

// ---- the part information row ----------------------------------------------

// Offsets of the part-information row, and its text widths.
namespace info {
constexpr size_t kSize = 28;
constexpr size_t kCreate = 34;
constexpr size_t kModify = 60;
constexpr size_t kContentClass = 86;
constexpr size_t kMgtCls = 88;
constexpr size_t kStgCls = 96;
constexpr size_t kDataCls = 104;
constexpr size_t kRetention = 112;
constexpr size_t kEstimate = 116;
constexpr size_t kAvail = 120;
constexpr size_t kPage = 124;
constexpr size_t kExpiration = 126;
constexpr size_t kLastRef = 152;
constexpr size_t kEnterSC = 178;
constexpr size_t kObjectName = 204;
constexpr size_t kStoreSite = 248;
constexpr size_t kCollectionLength = 274;
constexpr size_t kCollection = 276;
constexpr size_t kStampChars = 26;
constexpr size_t kClassChars = 8;
constexpr size_t kNameChars = 44;
constexpr size_t kSiteChars = 26;
constexpr size_t kLengthWord = 2;
} // namespace info

struct InfoRow {
    OBJINFOSTRUCT *pInfo;
    bool fFilled = false;
};

void Text(const uint8_t *row, size_t at, size_t n, char *field, size_t cbField)
{
    const size_t len = std::min(strnlen(reinterpret_cast<const char *>(row + at), n), cbField - 1);
    std::memcpy(field, row + at, len);
    field[len] = '\0';
}

USHORT ProcessPartInfoRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto *out = static_cast<InfoRow *>(pUserData);
    if (!pRow || !pColumns || usColumns == 0)
        return 0;
    size_t cbRow = 0;
    for (USHORT i = 0; i < usColumns; ++i)
        cbRow += kqz::ls::reply::DecodeQueryColumn(kqz::ls::reply::QueryColumnAt(pColumns, i)).width;
    // A row too short for its fields is not read.
    if (cbRow < info::kCollection)
        return 0;
    const auto *row = static_cast<const uint8_t *>(pRow);
    OBJINFOSTRUCT &o = *out->pInfo;
    o.ulObjSize = kqz::bytes::GetLe32(row + info::kSize);
    o.lSMSRetention = static_cast<LONG>(kqz::bytes::GetLe32(row + info::kRetention));
    o.lEstimateRetrieveTime = static_cast<LONG>(kqz::bytes::GetLe32(row + info::kEstimate));
    o.ulAvail = kqz::bytes::GetLe32(row + info::kAvail);
    o.ulObjConCls =
        static_cast<ULONG>(static_cast<LONG>(static_cast<int16_t>(kqz::bytes::GetLe16(row + info::kContentClass))));
    o.usPageNum = kqz::bytes::GetLe16(row + info::kPage);
    Text(row, info::kCreate, info::kStampChars, o.tsCreate, sizeof o.tsCreate);
    Text(row, info::kExpiration, info::kStampChars, o.tsExpiration, sizeof o.tsExpiration);
    Text(row, info::kLastRef, info::kStampChars, o.tsLastRef, sizeof o.tsLastRef);
    Text(row, info::kModify, info::kStampChars, o.tsModify, sizeof o.tsModify);
    Text(row, info::kEnterSC, info::kStampChars, o.tsEnterSC, sizeof o.tsEnterSC);
    Text(row, info::kObjectName, info::kNameChars, o.szObjectName, sizeof o.szObjectName);
    Text(row, info::kMgtCls, info::kClassChars, o.szMgtCls, sizeof o.szMgtCls);
    Text(row, info::kStgCls, info::kClassChars, o.szStgCls, sizeof o.szStgCls);
    Text(row, info::kDataCls, info::kClassChars, o.szDataCls, sizeof o.szDataCls);
    Text(row, info::kStoreSite, info::kSiteChars, o.szStoreSite, sizeof o.szStoreSite);
    const size_t word = kqz::bytes::GetLe16(row + info::kCollectionLength);
    size_t len = word > info::kLengthWord ? word - info::kLengthWord : 0;
    len = std::min({len, info::kNameChars, cbRow - info::kCollection});
    Text(row, info::kCollection, len, o.szCollectionName, sizeof o.szCollectionName);
    out->fFilled = true;
    return 0;
}

} // namespace

KQZ_BEGIN_C

KQZAPI USHORT DeleteObject(void *pArgBlock)
{
    auto *d = static_cast<DELETEOBJECTDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    if (!d->pObj)
        return Done(pRC, FM_RC_OBJ_NO_OBJ);
    if (d->ulDeleteOption != FM_DELETE_OPTION_0 && d->ulDeleteOption != FM_DELETE_OPTION_3)
        return Done(pRC, FM_RC_OBJ_BAD_DELETE);
    ITEMCHECKOUTLIST *entry = nullptr;
    BOOL32 fFound = 0;
    USHORT rc = Delete(*d, &entry, &fFound);
    if (fFound) {
        const ItemId item(*d->pObj);
        const USHORT rcRelease = FmCheckOutStatusRelease(d->pSession, item.sz, entry, pRC);
        if (rc == 0)
            rc = rcRelease;
    }
    return Done(pRC, rc);
}

KQZAPI USHORT DeleteObjectReference(void *pArgBlock)
{
    auto *d = static_cast<DELETEOBJECTREFERENCEDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    if (!d->pszFullFileName)
        return Done(pRC, FM_RC_OBJ_BAD_REF_FILENAME);
    if (!d->pObj)
        return Done(pRC, FM_RC_OBJ_NO_OBJ);
    ResultBlock<char> copy(kFileNameCopySize);
    if (!copy.get())
        return Done(pRC, FM_RC_NO_MEMORY);
    const USHORT rc = DeleteReference(*d, copy.get());
    if (rc != 0) {
        ClearResults(pRC);
        return Done(pRC, rc);
    }
    pRC->usParam = 1;
    copy.HandOut(pRC);
    return Done(pRC, 0);
}

KQZAPI USHORT StageObject(void *pArgBlock)
{
    auto *d = static_cast<STAGEOBJECTDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    if (!d->pObj)
        return Done(pRC, FM_RC_OBJ_NO_OBJ);
    if (d->fStageControl > FM_STAGE_CONTROL_MAX)
        return Done(pRC, FM_RC_OBJ_BAD_STAGE);
    const ItemId item(*d->pObj);
    RepType rep(*d->pObj);
    const bool fCache = LibQueryCache() != 0;
    const uint16_t option = d->fStageControl == 1 && fCache ? kRetrieveCache : kRetrieveStage;
    PartRequest req(d->pSession, pRC);
    if (const uint16_t rc = LibRetrieveItemPart(req.lib(), option, item.sz, rep.sz, d->pObj->ulPart, 0); rc != 0)
        return Done(pRC, req.Refused("LibRetrieveItemPart", rc));
    USHORT rc = req.Send(FM_SUBMIT_COMMIT, FM_FN_STAGEOBJECT);
    if (rc != 0) {
        if (req.libraryCode() == kLibRetrieveAccepted) {
            rc = 0;
        } else if (req.libraryCode() == kLibNoContent && fCache) {
            LSTELEMHANDLE *element = nullptr;
            const uint16_t lib =
                LibAllocateItemPart(req.lib(), 1, LIB_PART_KIND_STORE, static_cast<ULONG>(kElementValue), &element);
            rc = lib == 0 ? 0 : req.Refused("LibAllocateItemPart", lib);
        } else {
            req.Attach();
        }
    }
    return Done(pRC, rc);
}

KQZAPI USHORT QueryObject(void *pArgBlock)
{
    auto *d = static_cast<QUERYOBJECTDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    if (!d->pObj)
        return Done(pRC, FM_RC_OBJ_NO_OBJ);
    ResultBlock<OBJINFOSTRUCT> record(OBJINFOSTRUCT_SIZE);
    if (!record.get())
        return Done(pRC, FM_RC_NO_MEMORY);
    const ItemId item(*d->pObj);
    RepType rep(*d->pObj);
    USHORT rc = 0;
    InfoRow row{record.get()};
    {
        PartRequest req(d->pSession, pRC);
        if (const uint16_t lib = LibQueryPartObjectInfo(req.lib(), item.sz, rep.sz, d->pObj->ulPart, 0); lib != 0) {
            rc = lib;
        } else if ((rc = req.Send(FM_SUBMIT_COMMIT, FM_FN_QUERYOBJECT, true)) == 0) {
            rc = ProcessQueryRows(kFirstReply, req.reply(), 1, nullptr, nullptr, ProcessPartInfoRow, &row, pRC);
            if (rc == FM_RC_TOO_MANY_ROWS)
                rc = 0;
            if (rc == 0 && !row.fFilled)
                rc = FM_RC_OBJ_NO_PART_INFO;
        }
        rc = req.Release(rc);
    }
    if (rc != 0)
        return Done(pRC, rc);
    record.get()->ulStruct = OBJINFOSTRUCT_STRUCT;
    pRC->usParam = 1;
    record.HandOut(pRC);
    return Done(pRC, 0);
}

KQZAPI USHORT ChangeObjectSMS(void *pArgBlock)
{
    auto *d = static_cast<CHANGEOBJECTSMSDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    if (!d->pObj)
        return Done(pRC, FM_RC_OBJ_NO_OBJ);
    if (d->pObj->szItemID[0] == '\0')
        return Done(pRC, FM_RC_OBJ_NO_ITEM);
    LibSmsUpdateRecord change{};
    bool fAny = false;
    if (const SMS *sms = d->pSMS) {
        struct Wish {
            const char *value;
            uint32_t *flag;
            char *field;
            size_t chars;
        };
        const Wish wishes[] = {
            {sms->szCollectionName, &change.fCollection, change.achCollection, FM_SMS_COLLECTION_SIZE - 1},
            {sms->szMgtCls, &change.fManagementClass, change.achManagementClass, FM_SMS_CLASS_SIZE - 1},
            {sms->szStgCls, &change.fStorageClass, change.achStorageClass, FM_SMS_CLASS_SIZE - 1},
        };
        for (const Wish &w : wishes) {
            if (w.value[0] == '\0')
                continue;
            const size_t n = strnlen(w.value, w.chars);
            std::memcpy(w.field, w.value, n);
            w.field[n] = '\0';
            if (NLSstrupr(w.field) != 0)
                return Done(pRC, Report(FM_RC_OBJ_UPPER_FAILED, __LINE__));
            *w.flag = 1;
            fAny = true;
        }
        if (sms->lSMSRetention != 0) {
            change.fRetention = 1;
            change.lRetention = sms->lSMSRetention;
            fAny = true;
        }
    }
    if (!fAny)
        return Done(pRC, 0);
    const ItemId item(*d->pObj);
    RepType rep(*d->pObj);
    PartRequest req(d->pSession, pRC);
    if (const uint16_t rc = LibUpdateSMSInfo(req.lib(), item.sz, rep.sz, d->pObj->ulPart, &change); rc != 0)
        return Done(pRC, req.Refused("LibUpdateSMSInfo", rc));
    return Done(pRC, req.Send(FM_SUBMIT_COMMIT, FM_FN_CREATEOBJECT));
}

KQZ_END_C
