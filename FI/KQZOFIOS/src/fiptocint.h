// What the table-of-contents, snapshot and folder operations share: one
// library request of a call, the columns of a described reply row read by
// name within their widths, and the item id written into a query text.
#ifndef KQZ_FIPTOCINT_H
#define KQZ_FIPTOCINT_H

#include "fipcache.h"
#include "kqzfmreply.h"
#include "kqzfmrequest.h"
#include "kqzfmtoc.h"
#include "kqzfmutil.h"

#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::fip::toc {

// Replies, counted from the first order of a request.
inline constexpr SHORT kReply1 = 1, kReply2 = 2, kReply3 = 3, kReply4 = 4;
inline constexpr USHORT kRowsAsked = 10000;
inline constexpr USHORT kRowsCounted = 64000;
inline constexpr USHORT kOneRow = 1;
inline constexpr uint16_t kItemInfoRow = 0; // the item-information query's kind
inline constexpr uint32_t kTextRows = 1;
inline constexpr size_t kIdChars = FM_ITEMID_SIZE - 1;
inline constexpr size_t kStampChars = FM_TS_SIZE - 1;

// What every call does first, and last.
inline void ClearResults(RCSTRUCT *pRC)
{
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
}
inline USHORT Done(RCSTRUCT *pRC, USHORT rc)
{
    pRC->ulRC = rc;
    return rc;
}

// One library request of a call, on the call's library session.
using kqz::fm::Request;

// The columns of one described reply row, found by name. Every value is read
// within the width its descriptor gives, so a short or odd row never leads a
// reader past it; a missing column reads as empty.
class Row {
public:
    static constexpr size_t kMaxColumns = 32;
    Row(const void *pRow, USHORT usColumns, const void *pColumns)
    {
        ForEachColumn(pRow, usColumns, pColumns, [&](const Column &c) {
            if (n_ == kMaxColumns)
                return false;
            cols_[n_++] = c;
            return true;
        });
    }
    size_t size() const { return n_; }
    const Column *Find(std::string_view name) const
    {
        for (size_t i = 0; i < n_; ++i)
            if (kqz::fm::SameColumnName(cols_[i].name, name))
                return &cols_[i];
        return nullptr;
    }
    const Column *At(size_t i) const { return i < n_ ? &cols_[i] : nullptr; }
    // A fixed text of at most n characters into a field of cb bytes, NUL-ended.
    static void Text(const Column *c, size_t n, char *pField, size_t cb)
    {
        std::string_view v;
        if (c && !c->fNull)
            v = std::string_view(c->pValue, std::min(c->cbValue, n));
        const size_t len = std::min({v.size(), cb - 1, strnlen(v.data(), v.size())});
        std::memcpy(pField, v.data(), len);
        std::memset(pField + len, 0, cb - len);
    }
    void Text(std::string_view name, size_t n, char *pField, size_t cb) const { Text(Find(name), n, pField, cb); }
    static long Number(const Column *c) { return c && !c->fNull ? ReadNumber(c->pValue, c->cbValue) : 0; }
    long Number(std::string_view name) const { return Number(Find(name)); }
    // The text of a VARCHAR column: its length word, then at most slot characters.
    static std::string_view Varchar(const Column *c)
    {
        if (!c || c->fNull || c->cbValue < rows_word)
            return {};
        return ReadVarchar(c->pValue, c->cbValue - rows_word);
    }
    std::string_view Varchar(std::string_view name) const { return Varchar(Find(name)); }
    // Compares a fixed text column with n characters of a NUL-ended field.
    bool Same(std::string_view name, const char *pField, size_t n) const
    {
        char buf[64] = {};
        Text(Find(name), n, buf, std::min(sizeof buf, n + 1));
        return std::strncmp(buf, pField, n) == 0;
    }

private:
    static constexpr size_t rows_word = 2;
    std::array<Column, kMaxColumns> cols_{};
    size_t n_ = 0;
};

// An item id as a literal of a query text: quoted, every quote doubled, so
// that the id never changes the form of the query. False (nothing appended)
// when the id holds a control character, which no id of the library has.
inline bool AppendIdLiteral(std::string &out, const char *pszId)
{
    const std::string_view id(pszId, strnlen(pszId, kIdChars));
    for (const char ch : id)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            return false;
    out += '\'';
    for (const char ch : id) {
        out += ch;
        if (ch == '\'')
            out += '\'';
    }
    out += '\'';
    return true;
}

// The item id of a caller's text, at most 16 characters, NUL-ended.
inline void CopyId(char *pField, const char *pszId)
{
    const size_t len = pszId ? strnlen(pszId, kIdChars) : 0;
    std::memcpy(pField, pszId ? pszId : "", len);
    std::memset(pField + len, 0, FM_ITEMID_SIZE - len);
}

// ---- shared within the module -------------------------------------------

// The item-information row a call reads of a container or an item.
struct ItemRow {
    bool fFound = false;
    long lType = -1;
    USHORT usIndexClass = 0;
    USHORT usWipStatus = 0;
    char szWip[kSmallWidth + 1] = {};
    char tsCreated[FM_TS_SIZE] = {};
    char tsChanged[FM_TS_SIZE] = {};
    char tsUser[FM_TS_SIZE] = {};
    char szName[51] = {};
};
// The row reader of an item-information reply (user data: ItemRow *); a row
// without columns leaves it not found.
USHORT ProcessItemRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns);

// Criteria of the statistics queries: a fixed text, a small integer.
inline constexpr int32_t kSqlChar = 452, kSqlSmall = 500;
inline ATTRVALUELIST CharCriterion(const char *pszText)
{
    ATTRVALUELIST v{};
    v.lAttrType = kSqlChar;
    v.sLength = -1;
    v.value.pszValue = pszText;
    return v;
}
inline ATTRVALUELIST SmallCriterion(int16_t sValue)
{
    ATTRVALUELIST v{};
    v.lAttrType = kSqlSmall;
    v.sLength = sizeof(int16_t);
    v.value.sValue = sValue;
    return v;
}

// The library's placeholder id where a row names no real flow or basket.
inline constexpr char kTopFolder[] = "Top Folder      ";

// An item's work-in-process row (statistics query 37).
struct WipItemRecord {
    char szWorkFlowID[FM_ITEMID_SIZE];
    char szWorkBasketID[FM_ITEMID_SIZE];
    ULONG ulWorkBasketOrder, ulWipStatus, ulWipFlag, ulIndexClass, ulBasePriority, ulCurrentPriority, ulItemStatus;
    char tsEnteredWB[FM_TS_SIZE];
    char tsEnteredWF[FM_TS_SIZE];
    char tsCreated[FM_TS_SIZE];
};
// The row reader of query 37 (user data: WipItemRecord **, moved on a record).
USHORT ProcessWipItemRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns);
// An affiliated part from a part row (user data: AFFTOCENTRYSTRUCT **, moved
// on an entry).
USHORT ProcessAffPartRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns);
// The parts of an item with one affiliation type (statistics query 53).
inline constexpr uint16_t kQueryAffiliated = 53;
// The suspension rows of an item (statistics query 51, or 52 for a folder's).
inline constexpr uint16_t kQuerySuspension = 51, kQueryFolderSuspension = 52;
USHORT QuerySuspension(Request &req, const char *pszItemID, uint16_t usQuery);

// ---- snapshots ------------------------------------------------------------

// One attribute of a snapshot while it is gathered: its entry, its value,
// and the room its value may take (0: as long as it is).
struct AttrVal {
    ATTRLISTSTRUCT a{};
    std::optional<std::string> value;
    size_t room = 0;
};

// One snapshot while it is gathered.
struct SnapBuild {
    bool fSkip = false;
    SNAPSHOTSTRUCT snap{};
    bool fWm = false;
    WMSNAPSHOTSTRUCT wm{};
    bool fView = true;
    ICVIEWSTRUCT view{};
    std::vector<AttrVal> attrs;
    void Init(const char *pszItemID, bool fWorkflow)
    {
        snap.ulStruct = SNAPSHOTSTRUCT_STRUCT;
        snap.ulOpenStatus = FM_OPEN_STATUS_CLOSED;
        CopyId(snap.szItemID, pszItemID);
        view.ulStruct = ICVIEWSTRUCT_STRUCT;
        fWm = fWorkflow;
        if (fWm)
            wm.ulStruct = WMSNAPSHOTSTRUCT_STRUCT;
    }
};

// The values of one item-search row into the attributes it names (user
// data: std::vector<AttrVal> *): attribute columns by their names, texts of
// types 3 and 4 written back as plain numbers, an empty or null value
// leaving the attribute without one.
USHORT ReadSnapAttrRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns);
// The snapshots laid out in one result block, each value cut at its room;
// null when memory is short.
void *PackSnapshots(std::vector<SnapBuild> &snaps);

// The position of an annotation from its part's description text: false
// (nothing written) when the text does not hold one that fits the record.
bool ParseAnnotation(std::string_view descr, ANNOTATIONSTRUCT &out);

// The contents query of a table of contents, as its text (exposed for the
// tests): 0, or FM_RC_TOC_QUERY_TOO_LONG when it does not fit the library's
// query text, or FM_RC_BAD_ITEM_ID_TEXT for an id that cannot stand in it.
USHORT BuildTOCQuery(USHORT usContainerType, const char *pszContainer, USHORT usItemType, USHORT usWipFilter,
                     USHORT usSuspendFilter, USHORT usNbrOfClasses, const USHORT *pusClassIdList, ULONG ulFunction,
                     std::string &out);

} // namespace kqz::fip::toc

#endif
