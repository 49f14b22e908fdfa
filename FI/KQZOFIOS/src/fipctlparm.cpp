// The library's control parameters: the control row's decoder and reader,
// and the calls that list the control rows and create, change and delete one.
#include "fipctlparm.h"

#include "fipcache.h"
#include "fiprows.h"

#include "kqz/bytes.h"
#include "kqzfmcore.h"
#include "kqzfmrequest.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"
#include "kqzllreply.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::fip {

namespace {

using ctlrow::Field;

uint16_t Small(const uint8_t *row, Field f)
{
    return kqz::bytes::GetLe16(row + f.at);
}
uint32_t Wide(const uint8_t *row, Field f)
{
    return kqz::bytes::GetLe32(row + f.at);
}
void Text(const uint8_t *row, Field f, char *pField, size_t cbField)
{
    kqz::fi::rows::Fixed(row, f.at, f.width, pField, cbField);
}

// The row's width as its column descriptors give it.
size_t RowWidth(USHORT usColumns, const void *pColumns)
{
    if (!pColumns)
        return 0;
    namespace reply = kqz::ls::reply;
    size_t width = 0;
    for (USHORT i = 0; i < usColumns; ++i)
        width += reply::DecodeQueryColumn(reply::QueryColumnAt(pColumns, i)).width;
    return width;
}

} // namespace

bool DecodeControlRow(const void *pRow, size_t cbRow, CONTROLPARAMS *p)
{
    if (!pRow || cbRow < ctlrow::kSize)
        return false;
    const auto *r = static_cast<const uint8_t *>(pRow);
    using namespace ctlrow;
    *p = CONTROLPARAMS{};
    p->cbStruct = CONTROLPARAMS_STRUCT;
    Text(r, kConfigId, p->achConfigID, sizeof p->achConfigID);
    Text(r, kTablePrefix, p->achTablePrefix, sizeof p->achTablePrefix);
    Text(r, kLanguageCode, p->achLanguageCode, sizeof p->achLanguageCode);
    p->usColumnLimit = Small(r, kColumnLimit);
    p->ulRowLimit = Wide(r, kRowLimit);
    // The small numbers that fill 32-bit fields are taken without their sign.
    p->bTombstoneReq = Small(r, kTombstoneReq);
    p->ulCheckoutMin = Wide(r, kCheckoutMin);
    p->ulCheckoutMax = Wide(r, kCheckoutMax);
    p->sMaxFailedLogons = static_cast<SHORT>(Small(r, kMaxFailedLogons));
    p->usPasswordDuration = Small(r, kPasswordDuration);
    p->bOwnerEnabled = Small(r, kOwnerEnabled);
    p->bPubAccessEnabled = Small(r, kPubAccessEnabled);
    p->sAccessListChoice = Small(r, kAccessListChoice);
    // The access list's item id, which the list replaces by its name.
    std::memcpy(p->chAccessListName, r + kAccessListItemId.at, kAccessListItemId.width);
    p->chAccessListName[kAccessListItemId.width] = '\0';
    p->sSMSChoice = Small(r, kSmsChoice);
    p->usMaxVersions = Small(r, kMaxVersions);
    p->bAllowDynQuery = Small(r, kAllowDynQuery);
    p->usDLLThreshold = Small(r, kDllThreshold);
    p->usQueryThreshold = Small(r, kQueryThreshold);
    p->bCheckTessal = Small(r, kCheckTessal);
    p->bItemReferenceFlag = Small(r, kItemReferenceFlag);
    p->ulLibCodepage = Small(r, kLibCodepage);
    p->lClientTimeout = static_cast<LONG>(Wide(r, kClientTimeout));
    p->lObjServTimeout = static_cast<LONG>(Wide(r, kObjServTimeout));
    p->usProcessMax = Small(r, kProcessMax);
    p->usCacheTableFlags = Small(r, kCacheTableFlags);
    p->usRestrictLogons = Small(r, kRestrictLogons);
    p->ulControlFlags = Wide(r, kControlFlags);
    return true;
}

USHORT ProcessControlParamsRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto &walk = *static_cast<ControlRows *>(pUserData);
    if (!walk.pNext)
        return 0;
    if (DecodeControlRow(pRow, RowWidth(usColumns, pColumns), walk.pNext)) {
        ++walk.pNext;
        ++walk.ulRead;
    }
    return 0;
}

} // namespace kqz::fip

// ---- the calls ---------------------------------------------------------------

namespace kqz::fip {

namespace {

constexpr uint16_t kQueryItemByName = 1;
constexpr int16_t kSqlVarchar = 448;
constexpr ULONG kRows = 10000, kControlRows = 1000;
constexpr size_t kItemIdChars = 16;
constexpr const char *kConfigAll = ""; // every configuration identifier
enum Action : uint16_t { kCreate = 1, kChange = 2, kDelete = 3 };

// The name rows of the access lists: the item id, the name's length word
// counting itself, and the name.
constexpr size_t kNameRowName = kItemIdChars;
constexpr size_t kNameChars = FM_ACLNAME_SIZE;
constexpr size_t kNameRowSize = kNameRowName + kqz::fi::rows::kLengthWord + kNameChars;
constexpr const char *kNameQueryHead = "SELECT ITEMID, ITEMNAME FROM QDTITEMS WHERE ITEMID IN (";

USHORT Done(RCSTRUCT *pRC, USHORT rc)
{
    pRC->ulRC = rc;
    return rc;
}

void Clear(RCSTRUCT *pRC)
{
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
}

using kqz::fm::Request;

USHORT FirstItemId(USHORT usRow, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    if (usRow == 0)
        std::memcpy(static_cast<char *>(pUser), pRow, kItemIdChars);
    return 0;
}

// The access list's item id of its name: 0 or 8368, or the request's code.
USHORT LookUpAccessList(QX3SESSION *s, RCSTRUCT *pRC, ULONG ulFunction, const char *pszName, char *pszItemId)
{
    Request r(s, pRC);
    char name[FM_ACLNAME_SIZE];
    kqz::fi::rows::Chars(pszName, sizeof name - 1, name, sizeof name);
    ATTRVALUELIST value{};
    value.lAttrType = kSqlVarchar;
    value.sLength = -1;
    value.value.pszValue = name;
    if (const uint16_t rc = LibStatQuery(r.lib(), kQueryItemByName, kRows, 1, 0, 1, &value); rc != 0)
        return r.Refused("LibStatQuery", rc);
    USHORT rc = r.Submit(FM_SUBMIT_COMMIT, ulFunction);
    USHORT rows = 0;
    if (rc == 0)
        rc = ProcessQueryRows(1, r.reply(), static_cast<USHORT>(kRows), &rows, nullptr, FirstItemId, pszItemId, pRC);
    if (rc == FM_RC_TOO_MANY_ROWS)
        rc = 0; // the first row names it
    if (rc == 0 && rows == 0)
        rc = FM_RC_ACL_NOT_FOUND;
    return r.Release(rc);
}

// The writer of the three maintaining calls.
USHORT WriteControlParams(QX3SESSION *s, ULONG ulFunction, Action action, const CONTROLPARAMS &p, RCSTRUCT *pRC)
{
    LibControlParamsRecord rec{};
    if (action != kDelete) {
        char itemId[LIB_ITEMID_BUFFER] = {};
        bool fAccessList = false;
        const bool fNamed = p.chAccessListName[0] != '\0';
        if (!fNamed && p.sAccessListChoice == FM_ACL_CHOICE_NAMED)
            return FM_RC_ACL_NAME_REQUIRED;
        if (fNamed) {
            if (USHORT rc = LookUpAccessList(s, pRC, ulFunction, p.chAccessListName, itemId); rc != 0)
                return rc;
            fAccessList = true;
        } else if (action == kChange) {
            // A change without a name puts the row under the top folder's
            // access.
            std::snprintf(itemId, sizeof itemId, "%-16s", LIB_TOP_FOLDER_ID);
            fAccessList = true;
        }
        auto text = [](char *dst, size_t room, const char *src, size_t chars) {
            kqz::fi::rows::Chars(src, chars, dst, room);
        };
        rec.fTablePrefix = 1;
        text(rec.achTablePrefix, sizeof rec.achTablePrefix, p.achTablePrefix, sizeof p.achTablePrefix - 1);
        rec.fColumnLimit = 1;
        rec.usColumnLimit = p.usColumnLimit;
        rec.fRowLimit = 1;
        rec.ulRowLimit = p.ulRowLimit;
        rec.fTombstoneReq = 1;
        rec.bTombstoneReq = static_cast<uint32_t>(p.bTombstoneReq);
        rec.fCheckoutMin = 1;
        rec.ulCheckoutMin = p.ulCheckoutMin;
        rec.fCheckoutMax = 1;
        rec.ulCheckoutMax = p.ulCheckoutMax;
        rec.fMaxFailedLogons = 1;
        rec.sMaxFailedLogons = p.sMaxFailedLogons;
        rec.fPasswordDuration = 1;
        rec.usPasswordDuration = p.usPasswordDuration;
        rec.fOwnerEnabled = 1;
        rec.bOwnerEnabled = static_cast<uint32_t>(p.bOwnerEnabled);
        rec.fPubAccessEnabled = 1;
        rec.bPubAccessEnabled = static_cast<uint32_t>(p.bPubAccessEnabled);
        rec.fAccessListChoice = 1;
        rec.sAccessListChoice = p.sAccessListChoice;
        rec.fAccessListName = fAccessList ? 1 : 0;
        std::memcpy(rec.chAccessListName, itemId, sizeof rec.chAccessListName);
        rec.fSMSChoice = 1;
        rec.sSMSChoice = p.sSMSChoice;
        rec.fMaxVersions = 1;
        rec.usMaxVersions = p.usMaxVersions;
        rec.fAllowDynQuery = 1;
        rec.bAllowDynQuery = static_cast<uint32_t>(p.bAllowDynQuery);
        rec.fDLLThreshold = 1;
        rec.usDLLThreshold = p.usDLLThreshold;
        rec.fQueryThreshold = 1;
        rec.usQueryThreshold = p.usQueryThreshold;
        rec.fCheckTessal = 1;
        rec.bCheckTessal = static_cast<uint32_t>(p.bCheckTessal);
        rec.fItemReferenceFlag = 1;
        rec.bItemReferenceFlag = static_cast<uint32_t>(p.bItemReferenceFlag);
        rec.fLibCodepage = 1;
        rec.ulLibCodepage = p.ulLibCodepage;
        rec.fClientTimeout = 1;
        rec.lClientTimeout = p.lClientTimeout;
        rec.fObjServTimeout = 1;
        rec.lObjServTimeout = p.lObjServTimeout;
        rec.fProcessMax = 1;
        rec.usProcessMax = p.usProcessMax;
        rec.fCacheTableFlags = 1;
        rec.usCacheTableFlags = p.usCacheTableFlags;
        rec.fRestrictLogons = 1;
        rec.usRestrictLogons = p.usRestrictLogons;
        rec.fLanguageCode = 1;
        text(rec.achLanguageCode, sizeof rec.achLanguageCode, p.achLanguageCode, sizeof p.achLanguageCode - 1);
        rec.fControlFlags = 1;
        rec.ulControlFlags = p.ulControlFlags;
    }
    Request r(s, pRC);
    // The library client upper-cases the identifier where it lies: the
    // caller's record is left as it was. An identifier that fills its field
    // is one character too long, and goes whole, so that the library client
    // refuses it instead of its first 16 characters naming another row.
    char config[FM_CONFIGID_SIZE + 1];
    kqz::fi::rows::Chars(p.achConfigID, FM_CONFIGID_SIZE, config, sizeof config);
    if (const uint16_t rc = LibDefineControlParams(r.lib(), action, config, &rec); rc != 0)
        return r.Refused("LibDefineControlParams", rc);
    return r.Release(r.Submit(FM_SUBMIT_COMMIT, ulFunction));
}

// ---- the list --------------------------------------------------------------

struct NameRow {
    char achItemId[kItemIdChars + 1];
    char szName[kNameChars];
};

struct NameRows {
    NameRow *pNext;
};

USHORT ProcessNameRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT usColumns, const void *pColumns)
{
    auto &rows = *static_cast<NameRows *>(pUser);
    NameRow &n = *rows.pNext++;
    // A row narrower than an id and a name's length word names nothing.
    const size_t width = RowWidth(usColumns, pColumns);
    if (width < kNameRowName + kqz::fi::rows::kLengthWord)
        return 0;
    std::memcpy(n.achItemId, pRow, kItemIdChars);
    const size_t slot = std::min(width - kNameRowName - kqz::fi::rows::kLengthWord, kNameChars);
    kqz::fi::rows::Variable(pRow, kNameRowName, slot, n.szName, sizeof n.szName);
    return 0;
}

// The item id of a row without the blanks that pad it: the database keeps
// fixed-width texts without them.
std::string_view ItemId(const char *id)
{
    std::string_view v(id, strnlen(id, kItemIdChars));
    while (!v.empty() && v.back() == ' ')
        v.remove_suffix(1);
    return v;
}

// An item id as a literal of the query: quoted, every quote doubled. An id
// with a NUL or a control character is no item's and is left out.
bool AppendLiteral(std::string &text, std::string_view id)
{
    std::string lit = "'";
    for (size_t i = 0; i < id.size(); ++i) {
        const auto ch = static_cast<unsigned char>(id[i]);
        if (ch < 0x20 || ch == 0x7F)
            return false;
        lit += id[i];
        if (id[i] == '\'')
            lit += '\'';
    }
    lit += '\'';
    text += lit;
    return true;
}

// The access lists' name queries: one per text that the library client
// takes, each id once.
std::vector<std::string> NameQueries(const CONTROLPARAMS *p, ULONG n)
{
    std::vector<std::string> queries;
    std::vector<std::string> seen;
    std::string text;
    for (ULONG i = 0; i < n; ++i) {
        const std::string_view id = ItemId(p[i].chAccessListName);
        if (id.empty() || std::find(seen.begin(), seen.end(), id) != seen.end())
            continue;
        std::string next = text.empty() ? std::string(kNameQueryHead) : text + ", ";
        if (!AppendLiteral(next, id))
            continue;
        seen.emplace_back(id);
        if (next.size() + 1 > LIB_MAX_SELECT_TEXT && !text.empty()) {
            queries.push_back(text + ")");
            next = kNameQueryHead;
            (void)AppendLiteral(next, id);
        }
        text = std::move(next);
    }
    if (!text.empty())
        queries.push_back(text + ")");
    return queries;
}

USHORT ReplaceAccessListIds(QX3SESSION *s, RCSTRUCT *pRC, CONTROLPARAMS *p, ULONG n)
{
    const std::vector<std::string> queries = NameQueries(p, n);
    if (queries.empty())
        return 0;
    Request r(s, pRC);
    for (const std::string &q : queries)
        if (const uint16_t rc = LibDynQuery(r.lib(), kRows, q.c_str(), 1); rc != 0)
            return r.Refused("LibDynQuery", rc);
    if (USHORT rc = r.Submit(FM_SUBMIT_COMMIT, FM_FN_LISTCONTROLPARAMS); rc != 0)
        return r.Release(rc);
    for (SHORT reply = 1; reply <= static_cast<SHORT>(queries.size()); ++reply) {
        USHORT count = 0;
        if (USHORT rc = ProcessQueryRows(reply, r.reply(), 0, &count, nullptr, nullptr, nullptr, pRC); rc != 0)
            return r.Release(rc);
        std::vector<NameRow> names;
        names.resize(count);
        NameRows walk{names.data()};
        if (USHORT rc = ProcessQueryRowsL(reply, r.reply(), 0, nullptr, nullptr, ProcessNameRow, &walk, pRC); rc != 0)
            return r.Release(rc);
        for (ULONG i = 0; i < n; ++i)
            for (const NameRow &row : names)
                if (ItemId(row.achItemId) == ItemId(p[i].chAccessListName)) {
                    std::memcpy(p[i].chAccessListName, row.szName, sizeof p[i].chAccessListName);
                    break;
                }
    }
    return r.Release(0);
}

USHORT ListRows(QX3SESSION *s, RCSTRUCT *pRC)
{
    CONTROLPARAMS *list = nullptr;
    ULONG n = 0;
    {
        Request r(s, pRC);
        if (const uint16_t rc = LibQueryControlInfo(r.lib(), kConfigAll, kControlRows, 0); rc != 0)
            return r.Refused("LibQueryControlInfo", rc);
        if (USHORT rc = r.Submit(FM_SUBMIT_COMMIT, FM_FN_LISTCONTROLPARAMS); rc != 0)
            return r.Release(rc);
        USHORT count = 0;
        if (USHORT rc =
                ProcessQueryRows(1, r.reply(), static_cast<USHORT>(kRows), &count, nullptr, nullptr, nullptr, pRC);
            rc != 0)
            return r.Release(rc);
        if (count == 0)
            return r.Release(FM_RC_NO_CONTROL_ROWS);
        list = static_cast<CONTROLPARAMS *>(FmAllocResultBlock(size_t{count} * sizeof(CONTROLPARAMS)));
        if (!list)
            return r.Release(FM_RC_NO_MEMORY);
        ControlRows walk{list};
        USHORT rc = ProcessQueryRows(1, r.reply(), static_cast<USHORT>(kRows), nullptr, nullptr,
                                     ProcessControlParamsRow, &walk, pRC);
        rc = r.Release(rc);
        // A row too short to be a control row is left out.
        n = walk.ulRead;
        if (rc == 0 && n == 0)
            rc = FM_RC_NO_CONTROL_ROWS;
        if (rc != 0) {
            if (FmTakeResultBlock(list))
                std::free(list);
            return rc;
        }
    }
    if (USHORT rc = ReplaceAccessListIds(s, pRC, list, n); rc != 0) {
        if (FmTakeResultBlock(list))
            std::free(list);
        return rc;
    }
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(list);
    pRC->ulParam2 = n;
    return 0;
}

} // namespace

} // namespace kqz::fip

KQZ_BEGIN_C

KQZAPI USHORT CreateControlParams(void *pArgBlock)
{
    auto *d = static_cast<CREATECONTROLPARAMSDATA *>(pArgBlock);
    kqz::fip::Clear(d->pRC);
    return kqz::fip::Done(d->pRC, kqz::fip::WriteControlParams(d->pSession, FM_FN_CREATECONTROLPARAMS,
                                                               kqz::fip::kCreate, *d->pControlParams, d->pRC));
}

KQZAPI USHORT ModifyControlParams(void *pArgBlock)
{
    auto *d = static_cast<MODIFYCONTROLPARAMSDATA *>(pArgBlock);
    kqz::fip::Clear(d->pRC);
    return kqz::fip::Done(d->pRC, kqz::fip::WriteControlParams(d->pSession, FM_FN_MODIFYCONTROLPARAMS,
                                                               kqz::fip::kChange, *d->pControlParams, d->pRC));
}

KQZAPI USHORT DeleteControlParams(void *pArgBlock)
{
    auto *d = static_cast<DELETECONTROLPARAMSDATA *>(pArgBlock);
    kqz::fip::Clear(d->pRC);
    // At most the field's 17 bytes, unterminated when the identifier is
    // longer than the 16 the library takes.
    CONTROLPARAMS p{};
    if (d->pszConfigID)
        std::memcpy(p.achConfigID, d->pszConfigID, strnlen(d->pszConfigID, sizeof p.achConfigID));
    return kqz::fip::Done(
        d->pRC, kqz::fip::WriteControlParams(d->pSession, FM_FN_DELETECONTROLPARAMS, kqz::fip::kDelete, p, d->pRC));
}

KQZAPI USHORT ListControlParams(void *pArgBlock)
{
    auto *d = static_cast<LISTCONTROLPARAMSDATA *>(pArgBlock);
    kqz::fip::Clear(d->pRC);
    return kqz::fip::Done(d->pRC, kqz::fip::ListRows(d->pSession, d->pRC));
}

KQZ_END_C
