// The shared pieces of fopreq.h.
#include "fo2req.h"

#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzfmitem.h"
#include "kqzfmrows.h"
#include "kqzfmtoc.h"
#include "kqzlcpart.h"
#include "kqzprb.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace kqz::fo {
namespace {

constexpr size_t kItemIdChars = FM_OBJ_ITEMID_SIZE - 1;
constexpr size_t kRepTypeChars = FM_OBJ_REPTYPE_SIZE - 1;

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    return s;
}

// Copies a name of at most cbField - 1 characters and upper-cases it; false
// when the kernel cannot.
bool UpperInto(const char *pszName, char *pField, size_t cbField)
{
    const size_t n = strnlen(pszName, cbField - 1);
    std::memcpy(pField, pszName, n);
    std::memset(pField + n, 0, cbField - n);
    return NLSstrupr(pField) == 0;
}

USHORT UpperFailed(ULONG ulLine)
{
    return Report(FM_RC_OBJ_UPPER_FAILED, ulLine);
}

} // namespace

RepType::RepType(const OBJ &obj)
{
    const size_t n = strnlen(obj.chRepType, kRepTypeChars);
    if (n == 0) {
        std::snprintf(sz, sizeof sz, "%s", FM_OBJ_NULL_REPTYPE);
        return;
    }
    std::memcpy(sz, obj.chRepType, n);
    std::memset(sz + n, 0, sizeof sz - n);
}

RepType::RepType(std::string_view name)
{
    const size_t n = std::min(name.size(), kRepTypeChars);
    std::memcpy(sz, name.data(), n);
    std::memset(sz + n, 0, sizeof sz - n);
}

ItemId::ItemId(const OBJ &obj)
{
    const size_t n = strnlen(obj.szItemID, kItemIdChars);
    std::memcpy(sz, obj.szItemID, n);
    std::memset(sz + n, 0, sizeof sz - n);
}

void PartRequest::Attach()
{
    if (failed())
        (void)ReturnExtError(nullptr, FM_RC_LIB_REQUEST_FAILED, "DocSSResponseInfo",
                             reinterpret_cast<uintptr_t>(&info()), pRC());
}

void PartRequest::RemoveAfterFailedStore()
{
    if (!IsUnresolvedServerCode(libraryCode()))
        return;
    if (const uint16_t rc = LibRemoveItemPart(); rc != 0)
        (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, "LibRemoveItemPart", rc, pRC());
}

std::string AnnotationText(const void *pAffiliatedData)
{
    // The annotation's 20 bytes: its size, part and page (32 bits each),
    // then its place and type (16 bits each).
    struct Annotation {
        ULONG ulStruct, ulPart, ulPageNumber;
        USHORT usX, usY, usT, usUnused;
    } a{};
    static_assert(sizeof(Annotation) == FM_AFFILIATED_DATA_SIZE, "an annotation is 20 bytes");
    std::memcpy(&a, pAffiliatedData, sizeof a);
    char text[LIB_PARTATTR_RECORD_SIZE];
    std::snprintf(text, sizeof text, "ANNOT:SIZE:%lu PART:%lu PAGE:%lu X:%u Y:%u T:%u",
                  static_cast<unsigned long>(a.ulStruct), static_cast<unsigned long>(a.ulPart),
                  static_cast<unsigned long>(a.ulPageNumber), a.usX, a.usY, a.usT);
    return text;
}

USHORT BuildStoreOptions(ULONG ulConCls, const SMS *pSMS, ULONG ulAffiliatedType, const void *pAffiliatedData,
                         LibPartAttrRecord *pOptions)
{
    LibPartAttrRecord &o = *pOptions;
    o = LibPartAttrRecord{};
    // Both travel as 16-bit values. A part given no affiliated type is a
    // content part, and the item's listing of content parts asks for 128.
    o.fContentClass = 1;
    o.usContentClass = static_cast<uint16_t>(ulConCls);
    o.fAffiliatedType = 1;
    o.usAffiliatedType = static_cast<uint16_t>(ulAffiliatedType == 0 ? FM_AFF_CONTENT : ulAffiliatedType);
    if (pSMS) {
        struct Wish {
            const char *value;
            uint32_t *flag;
            char *field;
            size_t cb;
        };
        const Wish wishes[] = {
            {pSMS->szStoreSite, &o.fObjectServer, o.achObjectServer, sizeof o.achObjectServer},
            {pSMS->szCollectionName, &o.fCollection, o.achCollection, sizeof o.achCollection},
            {pSMS->szMgtCls, &o.fManagementClass, o.achManagementClass, sizeof o.achManagementClass},
            {pSMS->szStgCls, &o.fStorageClass, o.achStorageClass, sizeof o.achStorageClass},
        };
        for (const Wish &w : wishes) {
            if (w.value[0] == '\0')
                continue;
            if (!UpperInto(w.value, w.field, w.cb))
                return UpperFailed(__LINE__);
            *w.flag = 1;
        }
    }
    if (ulAffiliatedType == FM_AFFILIATED_TYPE_DATA) {
        if (!pAffiliatedData || sCheckPointer(pAffiliatedData, FM_AFFILIATED_DATA_SIZE, FM_PTR_DATA) != 0)
            return FM_RC_OBJ_BAD_AFFILIATED;
        const std::string text = AnnotationText(pAffiliatedData);
        std::snprintf(o.achDescription, sizeof o.achDescription, "%s", text.c_str());
        o.fDescription = 1;
    }
    return 0;
}

bool SameUser(std::string_view holder, std::string_view user)
{
    return Trimmed(holder) == Trimmed(user);
}

USHORT CheckHolder(QX3SESSION *s, const char *pszItemID, RCSTRUCT *pRC)
{
    PartRequest req(s, pRC);
    // A query the library client refuses leaves no half-built request behind.
    req.Added();
    if (USHORT rc = kqz::fm::QueryCheckOutRows(req.lib(), pszItemID, pRC); rc != 0)
        return rc;
    // The holder query waits as a delete does, for copies too.
    USHORT rc = req.Send(FM_SUBMIT_COMMIT_LAST, FM_FN_DELETEOBJECT, true);
    if (rc != 0)
        return req.Release(rc);
    char holder[SIM_USERID_SIZE] = {};
    USHORT usRows = 0;
    rc = ProcessQueryRows(kFirstReply, req.reply(), 1, &usRows, nullptr, kqz::fm::ReadCheckOutHolder, holder, pRC);
    if (rc == FM_RC_TOO_MANY_ROWS)
        rc = 0;
    if (rc == 0 && usRows > 0 && holder[0] != '\0' && !SameUser(holder, s->pszUserIDSession)) {
        auto *record = static_cast<USERACCESSSTRUCT *>(FmAllocResultBlock(USERACCESSSTRUCT_SIZE));
        if (!record) {
            rc = FM_RC_NO_MEMORY;
        } else {
            record->ulStruct = USERACCESSSTRUCT_STRUCT;
            std::snprintf(record->useridCheckout, sizeof record->useridCheckout, "%s", holder);
            std::snprintf(record->szItemID, sizeof record->szItemID, "%.16s", pszItemID);
            pRC->usParam = 1;
            pRC->ulParam1 = reinterpret_cast<uintptr_t>(record);
            pRC->ulParam2 = usRows;
            rc = FM_RC_OBJ_CHECKED_OUT;
        }
    }
    return req.Release(rc);
}

std::string SqlLiteral(const char *pszText, size_t n)
{
    std::string out = "'";
    for (size_t i = 0; i < n && pszText[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(pszText[i]);
        if (c < 0x20 || c == 0x7F)
            return {};
        out += pszText[i];
        if (pszText[i] == '\'')
            out += '\'';
    }
    out += '\'';
    return out;
}

bool PartOpenInEntry(const ITEMCHECKOUTLIST *pEntry, ULONG ulPart)
{
    if (!pEntry || !pEntry->pObjParts)
        return false;
    for (SHORT i = 0; i < pEntry->sNumOfParts; ++i) {
        const uintptr_t slot = pEntry->pObjParts[i];
        if (slot == FM_EMPTY_PART_SLOT || slot == 0)
            continue;
        auto *h = reinterpret_cast<OBJACC *>(slot);
        kqz::fm::HandleUse use(FM_HANDLE_OBJACC, h);
        if (use.ok() && h->Obj.ulPart == ulPart)
            return true;
    }
    return false;
}

} // namespace kqz::fo
