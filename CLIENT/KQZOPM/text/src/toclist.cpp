/*
 * The printed table of contents of a folder: one page for each index class
 * among the items the user may see, in the order of the class names, each
 * with the columns and the order of the user's settings for that class.
 *
 * Columns are attribute ids; five ids name columns the listing fills itself
 * (type, priority, work flow, suspension, check-out holder). One attribute
 * node serves every class that shows the attribute, so a column is equally
 * wide on every page.
 *
 * Items whose snapshot has no view part (their class cannot be read) are
 * listed under a class of their own without a name, with the type column
 * only.
 */
#include "toclist.h"

#include "kqzaucf.h"
#include "kqzaustr.h"
#include "kqzauoim.h"
#include "kqzauux.h"

#include "kqz/win_nls.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace kqz::pmtext;

namespace {

constexpr size_t kColumnsSetting = 254;
constexpr size_t kListingValueMax = 99;
constexpr USHORT kSnapAll = FM_SNAP_MASK;
constexpr const char *kDefaultWorkflow = "Workflow", *kDefaultSuspended = "Suspended",
                     *kDefaultCheckout = "Checkout id";
constexpr size_t kCheckoutChars = 8;
constexpr const char *kColumnDelimiters = " ,";

// A client string, or the default when it cannot be read.
std::string StringOr(uint32_t id, const char *fallback)
{
    std::string s;
    if (!String(id, &s))
        s = fallback;
    return s;
}

// Logs and returns the code in one step, so that a caller can leave with a single statement. Where
// a call answered 0 but delivered no data, callers pass a not-found code instead, as 0 would read
// as success further up.
USHORT LibError(int line, const char *call, LONG r)
{
    LogCall(line, call, Code(r));
    return Code(r);
}

USHORT NoMemory(int line)
{
    LogNoMemory(line);
    return kRcNoMemory;
}

bool IsListingColumn(USHORT id)
{
    return id == kColType || id == kColPriority || id == kColWorkflow || id == kColSuspended || id == kColCheckout;
}

// ---- collecting ----

USHORT Snapshots(SIMSESSION *h, TOCLIST *list)
{
    for (USHORT i = 0; i < list->usNumItems; ++i) {
        TOCITEM &it = list->pItems[i];
        RCSTRUCT rc{};
        const LONG r = ZarUdiGetItemSnapshot(h, it.szItemID, kSnapAll, nullptr, &rc);
        // Stored before the result is judged, so that FreeTocList releases the block even when the
        // call is then treated as failed.
        it.pSnap = reinterpret_cast<SNAPSHOTSTRUCT *>(rc.ulParam1);
        // Two codes are accepted if a snapshot came with them; the later steps test pWmSnapshot
        // and pICView for null. Once this loop has ended well every item has a pSnap, which
        // ValueOf and Values use without a test.
        const USHORT code = Code(r);
        if (r != 0 && !(it.pSnap && (code == FM_RC_NO_WORKFLOW || code == FM_RC_SNAPSHOT_NO_CLASS)))
            return LibError(__LINE__, "ZarUdiGetItemSnapshot", r);
        if (!it.pSnap)
            return LibError(__LINE__, "ZarUdiGetItemSnapshot", FM_RC_NO_ITEM_ROW);
    }
    return 0;
}

// Code 0 marks an item without a class view. The other steps use the same 0 to recognise the
// nameless class, for which neither class information nor settings are read.
USHORT ClassOf(const TOCITEM &it)
{
    return it.pSnap && it.pSnap->pICView ? it.pSnap->pICView->usIndexClass : 0;
}

// Gathers the distinct class codes in order of first appearance: items with the codes 7, 0, 7, 9
// give the classes 7, 0, 9. The snapshots must be there already, and there is at least one item
// because FormatTOCList returns early for an empty folder.
USHORT Classes(SIMSESSION *h, TOCLIST *list)
{
    std::vector<USHORT> codes;
    for (USHORT i = 0; i < list->usNumItems; ++i)
        if (std::find(codes.begin(), codes.end(), ClassOf(list->pItems[i])) == codes.end())
            codes.push_back(ClassOf(list->pItems[i]));
    list->pClasses = static_cast<TOCCLASS *>(Alloc(sizeof(TOCCLASS) * codes.size()));
    if (!list->pClasses)
        return NoMemory(__LINE__);
    // The count is set before the entries are filled, so after an error in the loop FreeTocList
    // also visits entries not yet reached. That relies on Alloc returning zeroed memory, as do the
    // fields left unset for class 0.
    list->usNumClasses = static_cast<USHORT>(codes.size());
    for (USHORT c = 0; c < list->usNumClasses; ++c) {
        TOCCLASS &cls = list->pClasses[c];
        cls.usClass = codes[c];
        if (cls.usClass == 0)
            continue;
        RCSTRUCT rc{};
        const LONG r = ZarUdiGetClassInfo(h, FM_CLASSTYPE_CLASS, cls.usClass, nullptr, &rc);
        cls.pInfo = reinterpret_cast<CLASSINFOSTRUCT *>(rc.ulParam1);
        if (r != 0 || !cls.pInfo)
            return LibError(__LINE__, "ZarUdiGetClassInfo", r ? r : FM_RC_CLASS_NOT_FOUND);
        // Exits of kind 1 are settings of a view: the class's exit is its view's.
        RCSTRUCT vrc{};
        // A failure here is not an error of the listing: usView stays 0, and Preferences then
        // looks for no exit.
        if (ZarUdiGetIndexClassView(h, cls.usClass, nullptr, &vrc) == 0)
            cls.usView = static_cast<USHORT>(vrc.ulParam1 & 0xFFFFu);
    }
    return 0;
}

const char *NameOf(const TOCCLASS &c)
{
    return c.pInfo ? c.pInfo->szClassName : "";
}

// Settles the class order first and then gives each item usClassPos, its index in pClasses. Moving
// the classes after this point would tie the items to the wrong columns and headings. A class
// without information compares as an empty name.
void SortClasses(TOCLIST *list)
{
    TOCCLASS *b = list->pClasses, *e = b + list->usNumClasses;
    std::stable_sort(b, e, [](const TOCCLASS &x, const TOCCLASS &y) {
        return WinCompareStrings(0, 0, 0, NameOf(x), NameOf(y), 0) == WCS_LT;
    });
    for (USHORT i = 0; i < list->usNumItems; ++i) {
        TOCITEM &it = list->pItems[i];
        for (USHORT c = 0; c < list->usNumClasses; ++c)
            if (list->pClasses[c].usClass == ClassOf(it))
                it.usClassPos = c;
    }
}

// The ids of a column setting: as many as its commas plus one, empty tokens skipped.
std::vector<USHORT> ColumnIds(const char *setting)
{
    std::vector<USHORT> ids;
    // The comma count also limits the result: "12, 15" has one comma and gives 12 and 15, while
    // "12 15" has none and gives 12 alone. "12,,15" allows three ids but yields two.
    const USHORT wanted = CountTokens(setting);
    // The tokenizer works on a private copy, as it takes a writable buffer and the setting is
    // const.
    std::string text(setting);
    for (char *tok = PlixStrTok(text.data(), kColumnDelimiters); tok && ids.size() < wanted;
         tok = PlixStrTok(nullptr, kColumnDelimiters))
        ids.push_back(static_cast<USHORT>(std::strtoul(tok, nullptr, 10)));
    return ids;
}

// An empty id list is no error here; the class keeps a column count of 0, which Preferences turns
// into PMTEXT_RC_NO_COLUMNS.
USHORT SetColumns(TOCCLASS &cls, const std::vector<USHORT> &ids)
{
    if (ids.empty())
        return 0;
    cls.pusColumns = static_cast<USHORT *>(Alloc(sizeof(USHORT) * ids.size()));
    if (!cls.pusColumns)
        return NoMemory(__LINE__);
    std::copy(ids.begin(), ids.end(), cls.pusColumns);
    cls.usNumColumns = static_cast<USHORT>(ids.size());
    return 0;
}

// Picks the columns from one of three sources: the type column alone for class 0, the class's own
// attributes when the user has stored no layout, or the type column followed by the stored ids.
USHORT Columns(SIMSESSION *h, TOCCLASS &cls)
{
    if (cls.usClass == 0)
        return SetColumns(cls, {kColType});
    // The array is one byte longer than the size passed to AuCnfGetVal and starts zeroed, so a
    // value that fills all 254 bytes is still terminated.
    char setting[kColumnsSetting + 1] = {};
    RCSTRUCT rc{};
    const USHORT key = cls.usClass;
    const USHORT r = AuCnfGetVal(h, AUCF_GROUP_USER, AUCF_VIEW_LIST_LAYOUT, &key, nullptr, setting,
                                 static_cast<LONG>(kColumnsSetting), &rc);
    std::vector<USHORT> ids;
    if (r == AUCF_RC_NOT_SET) {
        for (USHORT i = 0; cls.pInfo && i < cls.pInfo->usNbrAttrIds; ++i)
            ids.push_back(cls.pInfo->pClassAttrStruct[i].usAttrId);
    } else if (r != 0) {
        LogSettings(__LINE__, "AuCnfGetVal", r);
        return r;
    } else {
        // A layout stored as empty is refused, unlike one that was not stored at all, which falls
        // back to the class's attributes above.
        if (!setting[0])
            return PMTEXT_RC_NO_COLUMNS;
        ids.push_back(kColType);
        const std::vector<USHORT> set = ColumnIds(setting);
        ids.insert(ids.end(), set.begin(), set.end());
    }
    return SetColumns(cls, ids);
}

// Any failure, not just a missing setting, yields the fallback, so an unreadable sort setting does
// not stop the listing.
USHORT ReadShort(SIMSESSION *h, USHORT item, USHORT key, USHORT fallback)
{
    USHORT value = 0;
    RCSTRUCT rc{};
    return AuCnfGetVal(h, AUCF_GROUP_USER, item, &key, nullptr, &value, sizeof value, &rc) == 0 ? value : fallback;
}

// Needs the class information and usView from Classes. It leaves each class with at least one
// column, so pusColumns[0] can be read below and Values has no empty value array to allocate.
USHORT Preferences(SIMSESSION *h, TOCLIST *list)
{
    for (USHORT c = 0; c < list->usNumClasses; ++c) {
        TOCCLASS &cls = list->pClasses[c];
        if (const USHORT r = Columns(h, cls); r != 0)
            return r;
        if (cls.usNumColumns == 0)
            return PMTEXT_RC_NO_COLUMNS;
        if (cls.usClass == 0)
            continue;
        cls.usSortAttr = ReadShort(h, AUCF_VIEW_SORT_FIELD, cls.usClass, 0);
        if (cls.usSortAttr == 0)
            cls.usSortAttr = cls.pusColumns[0];
        cls.usSortDir = ReadShort(h, AUCF_VIEW_SORT_DIR, cls.usClass, kSortNone);
        // An exit comes into play here when the user has no sort direction for the class and the
        // class's view has an exit. The entry point is merely tested; RunSortExits loads it again
        // when it is called.
        if (cls.usSortDir == kSortNone) {
            PFN exit = nullptr;
            if (cls.usView && UxLoadUserExit(h, UX_KIND_TOC_SORT, cls.usView, &exit) == 0 && exit)
                cls.usSortDir = kSortByExit;
        }
        // Items are compared by a value they print, so a sort attribute outside the columns
        // switches sorting off, for an exit-ordered class too. With the columns 3, 12, 15 and sort
        // attribute 15, usSortColumn becomes 2.
        if (cls.usSortDir != kSortNone) {
            const USHORT *begin = cls.pusColumns, *end = begin + cls.usNumColumns;
            const USHORT *at = std::find(begin, end, cls.usSortAttr);
            if (at == end)
                cls.usSortDir = kSortNone;
            else
                cls.usSortColumn = static_cast<USHORT>(at - cls.pusColumns);
        }
    }
    return 0;
}

// ---- attributes ----

USHORT OwnInfo(USHORT id, TOCATTR &node)
{
    std::string name;
    USHORT type = FM_ATTR_SMALLINT;
    switch (id) {
    case kColType: {
        std::string folder, document;
        String(kStrFolder, &folder);
        String(kStrDocument, &document);
        // The heading of the type column is blank but as wide as the longer of the two words, so
        // the column has room for either. Words of 6 and 8 characters give 8 blanks, and Widths
        // then makes the column 9 wide.
        name.assign(std::max(CharsIn(folder), CharsIn(document)), ' ');
        type = FM_ATTR_VARCHAR;
        break;
    }
    case kColPriority: name = StringOr(kStrPriority, " "); break;
    case kColWorkflow: name = StringOr(kStrWorkflowHead, kDefaultWorkflow); break;
    case kColSuspended: name = StringOr(kStrSuspendedHead, kDefaultSuspended); break;
    default: name = StringOr(kStrCheckoutHead, kDefaultCheckout); break;
    }
    node.pInfo = static_cast<ATTRINFOSTRUCT *>(Alloc(sizeof(ATTRINFOSTRUCT)));
    if (!node.pInfo)
        return NoMemory(__LINE__);
    // Tells FreeTocList that pInfo came from Alloc; the nodes without this mark hold library
    // blocks and are released through LibFree.
    node.fOwn = 1;
    node.pInfo->ulStruct = ATTRINFOSTRUCT_STRUCT;
    node.pInfo->usAttrType = type;
    StrCopy(node.pInfo->szAttributeName, name.c_str(), sizeof node.pInfo->szAttributeName);
    return 0;
}

// Works in three passes: one node per distinct column id, then the information for each node, then
// the sort type of each class, which can be looked up once the node types are known.
USHORT Attributes(SIMSESSION *h, TOCLIST *list)
{
    TOCATTR **tail = &list->pAttrs;
    for (USHORT c = 0; c < list->usNumClasses; ++c)
        for (USHORT k = 0; k < list->pClasses[c].usNumColumns; ++k) {
            const USHORT id = list->pClasses[c].pusColumns[k];
            if (FindAttr(list, id))
                continue;
            auto *node = static_cast<TOCATTR *>(Alloc(sizeof(TOCATTR)));
            if (!node)
                return NoMemory(__LINE__);
            // The node joins the list before its information is fetched, so FindAttr meets it for
            // the next class and FreeTocList reaches it after an error.
            node->usAttrId = id;
            *tail = node;
            tail = &node->pNext;
        }
    for (TOCATTR *a = list->pAttrs; a; a = a->pNext) {
        if (IsListingColumn(a->usAttrId)) {
            if (const USHORT r = OwnInfo(a->usAttrId, *a); r != 0)
                return r;
        } else {
            RCSTRUCT rc{};
            const LONG r = ZarUdiGetAttrInfo(h, a->usAttrId, nullptr, &rc);
            a->pInfo = reinterpret_cast<ATTRINFOSTRUCT *>(rc.ulParam1);
            if (r != 0 || !a->pInfo)
                return LibError(__LINE__, "ZarUdiGetAttrInfo", r ? r : FM_RC_ATTR_NOT_FOUND);
        }
        a->usAttrType = a->pInfo->usAttrType;
    }
    for (USHORT c = 0; c < list->usNumClasses; ++c) {
        TOCCLASS &cls = list->pClasses[c];
        if (cls.usSortDir != kSortNone)
            if (const TOCATTR *a = FindAttr(list, cls.usSortAttr))
                cls.usSortType = a->usAttrType;
    }
    return 0;
}

// ---- values ----

USHORT WorkflowName(SIMSESSION *h, const WMSNAPSHOTSTRUCT *wm, std::string *out)
{
    // An item outside a work flow is an ordinary case and prints a text of its own; the library is
    // asked when the status bit is set and an id is present.
    if (!wm || !(wm->usWIPStatus & 2u) || !wm->szWorkFlowID[0]) {
        *out = StringOr(kStrNoWorkflow, " ");
        return 0;
    }
    // At most FM_ITEMID_SIZE - 1 bytes go into a zeroed buffer, so the id is terminated even if
    // the snapshot's field is filled to its end.
    char id[FM_ITEMID_SIZE] = {};
    std::memcpy(id, wm->szWorkFlowID, strnlen(wm->szWorkFlowID, FM_ITEMID_SIZE - 1));
    RCSTRUCT rc{};
    const LONG r = Qx3GetWorkFlowInfo(h, id, 0, nullptr, &rc);
    const auto *wf = reinterpret_cast<const WFINFOSTRUCT *>(rc.ulParam1);
    if (r != 0 || !wf) {
        LibFree(h, wf);
        return LibError(__LINE__, "Qx3GetWorkFlowInfo", r ? r : FM_RC_NO_ITEM_ROW);
    }
    *out = wf->szWorkFlowName;
    LibFree(h, wf);
    return 0;
}

// Produces the text of one column for one item. Missing data is no error: without a work-flow
// snapshot the priority is "0", and an attribute the item's view lacks gives an empty text. The
// failure that can come back is that of the work-flow lookup.
USHORT ValueOf(SIMSESSION *h, const TOCITEM &it, USHORT id, std::string *out)
{
    const SNAPSHOTSTRUCT *s = it.pSnap;
    const WMSNAPSHOTSTRUCT *wm = s->pWmSnapshot;
    out->clear();
    switch (id) {
    case kColType: String(s->usItemType == PMTEXT_TYPE_FOLDER ? kStrFolder : kStrDocument, out); break;
    case kColPriority: *out = std::to_string(wm ? wm->usPriority : 0u); break;
    case kColWorkflow:
        if (const USHORT r = WorkflowName(h, wm, out); r != 0)
            return r;
        break;
    case kColSuspended:
        // The library marks an item without suspension rows with FM_RELEASE_NONE.
        *out = wm && wm->usReleaseType != FM_RELEASE_NONE ? StringOr(kStrSuspended, " ") : StringOr(kStrActive, " ");
        break;
    case kColCheckout: {
        char holder[kCheckoutChars + 1] = {};
        StrCopy(holder, s->useridCheckout, sizeof holder);
        *out = holder;
        break;
    }
    default: {
        const ICVIEWSTRUCT *v = s->pICView;
        for (USHORT i = 0; v && i < v->usNumAttributes; ++i) {
            const ATTRLISTSTRUCT &a = v->PATTRLISTSTRUCT[i];
            if (a.usAttrId != id)
                continue;
            if (a.pszAttributeValue) {
                auto buf = std::make_unique<char[]>(kWorkBufferSize);
                *out = ConvertAttrToAscii(a.pszAttributeValue, a.usAttrType, buf.get(), kWorkBufferSize, nullptr);
            }
            break;
        }
        // Attribute values leave here at full length; the cut to kListingValueMax below applies to
        // the columns the listing fills itself.
        return 0;
    }
    }
    if (out->size() > kListingValueMax) {
        char cut[kListingValueMax + 1];
        StrCopy(cut, out->c_str(), sizeof cut);
        *out = cut;
    }
    return 0;
}

// Needs the columns from Preferences and usClassPos from SortClasses. Value k of an item belongs
// to column k of its class, a pairing on which Widths, Line and the sort exit depend.
USHORT Values(SIMSESSION *h, TOCLIST *list)
{
    for (USHORT i = 0; i < list->usNumItems; ++i) {
        TOCITEM &it = list->pItems[i];
        const TOCCLASS &cls = list->pClasses[it.usClassPos];
        it.ppszValues = static_cast<char **>(Alloc(sizeof(char *) * cls.usNumColumns));
        if (!it.ppszValues)
            return NoMemory(__LINE__);
        // Set before the texts are made, so that after an error FreeTocList frees those already
        // stored; the slots not yet filled must be null, which again rests on zeroed memory.
        it.usNumValues = cls.usNumColumns;
        for (USHORT k = 0; k < cls.usNumColumns; ++k) {
            std::string text;
            if (const USHORT r = ValueOf(h, it, cls.pusColumns[k], &text); r != 0)
                return r;
            it.ppszValues[k] = Copy(text);
            if (!it.ppszValues[k])
                return NoMemory(__LINE__);
        }
        const WMSNAPSHOTSTRUCT *wm = it.pSnap->pWmSnapshot;
        // Priority and check-out state are kept apart from the printed texts because the sort exit
        // is given them as numbers, whatever columns the class shows.
        it.ulPriority = wm ? wm->usPriority : 0;
        it.fCheckedOut = it.pSnap->useridCheckout[0] ? 1 : 0;
    }
    return 0;
}

// A sort text read as a long integer: leading blanks, a sign, digits; nothing readable is 0.
float AsNumber(const char *text)
{
    return static_cast<float>(std::strtol(text, nullptr, 10));
}

float AsOim(const char *text, USHORT type)
{
    char buf[OIM_TIMESTAMP_SIZE] = {};
    char *p = buf;
    uint16_t size = sizeof buf;
    // A text that cannot be converted counts as 0 instead of failing, so such items tie with one
    // another.
    if (!ConvertToOim(text, type, &p, &size))
        return 0;
    return static_cast<float>(type == FM_ATTR_DATE ? OimDateToLong(buf) : OimTimeToLong(buf));
}

template <typename T>
int Order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// ---- pages ----

std::string Padded(const char *text, USHORT width)
{
    // Widths count characters, not bytes, so multi-byte texts line up as well. A text of 2
    // characters in width 5 gets 3 blanks; one that already reaches the width is returned
    // unchanged.
    std::string s(text ? text : "");
    const size_t n = CharsIn(s);
    if (n < width)
        s.append(width - n, ' ');
    return s;
}

USHORT Piece(PSZLIST **list, const std::string &text)
{
    char *p = Copy(text);
    if (!p)
        return NoMemory(__LINE__);
    // On success the list owns the string and p is null; on failure p still belongs to this
    // function and has to be freed here.
    if (const USHORT r = PM_MoveStringToList(list, &p, PSZ_OWNED); r != 0) {
        Free(p);
        return r;
    }
    return 0;
}

// Builds the top of a page as one piece: page heading, class heading, column names and the rule
// beneath them. A heading text that cannot be read ends the printing with PMTEXT_RC_NO_HEADING.
USHORT Heading(const TOCLIST *list, const TOCCLASS &cls, const ASCIISNAPSHOT *folder, USHORT page, PSZLIST **pieces)
{
    std::string text = "\r\n", line;
    const std::string number = std::to_string(page), count = std::to_string(list->usNumClasses);
    if (!String(kStrPageHeading, &line, folder && folder->pszItemType ? folder->pszItemType : "",
                folder && folder->pszItemName ? folder->pszItemName : "", number.c_str(), count.c_str()))
        return PMTEXT_RC_NO_HEADING;
    text += line + "\r\n\r\n\r\n";
    if (!String(kStrClassHeading, &line, NameOf(cls)))
        return PMTEXT_RC_NO_HEADING;
    text += line + "\r\n\r\n";
    std::string names, rules;
    for (USHORT k = 0; k < cls.usNumColumns; ++k) {
        // The cast is needed because FindAttr takes a non-const list; nothing is changed through
        // the result.
        const TOCATTR *a = FindAttr(const_cast<TOCLIST *>(list), cls.pusColumns[k]);
        const USHORT width = a ? a->usWidth : 1;
        names += Padded(a ? a->pInfo->szAttributeName : "", width);
        // The dashes stop one short of the width, leaving the blank that separates columns: width
        // 9 gives 8 dashes and a blank.
        rules += std::string(width > 0 ? width - 1u : 0u, '-') + " ";
    }
    text += names + "\r\n" + rules + "\r\n\r\n";
    return Piece(pieces, text);
}

// Pads each value to the same node width Heading used, which keeps values under their names. The
// double line end leaves an empty line between items.
USHORT Line(const TOCLIST *list, const TOCITEM &it, PSZLIST **pieces)
{
    const TOCCLASS &cls = list->pClasses[it.usClassPos];
    std::string text;
    for (USHORT k = 0; k < it.usNumValues; ++k) {
        const TOCATTR *a = FindAttr(const_cast<TOCLIST *>(list), cls.pusColumns[k]);
        text += Padded(it.ppszValues[k], a ? a->usWidth : 1);
    }
    text += "\r\n\r\n";
    return Piece(pieces, text);
}

USHORT StorePage(const PMTEXTREQ *req, ULONG hWorkingSet, PSZLIST **pieces, ULONG *handles)
{
    char *text = nullptr;
    USHORT r = PM_FlattenPszList(*pieces, &text);
    // The pieces are given up whether or not joining them worked, and the head becomes null, so
    // the next page starts with an empty list.
    PM_FreeStringList(pieces);
    if (r == 0 && text && req && req->pfnPutText) {
        ULONG page = 0;
        // The length passed on includes the terminating zero.
        r = req->pfnPutText(req->pPutTextContext, hWorkingSet, text, static_cast<ULONG>(std::strlen(text) + 1), &page);
        // handles[0] is the number of pages stored and the handles follow from index 1: the first
        // page raises the count to 1 and lands in handles[1]. A page that could not be stored
        // leaves both untouched.
        if (r == 0)
            handles[++handles[0]] = page;
    }
    Free(text);
    return r;
}

} // namespace

namespace kqz::pmtext {

// Copies the class's sort settings to each item, so that the comparison in SortItems needs nothing
// but the two items.
void SortKeys(TOCLIST *list)
{
    for (USHORT i = 0; i < list->usNumItems; ++i) {
        TOCITEM &it = list->pItems[i];
        const TOCCLASS &cls = list->pClasses[it.usClassPos];
        it.usSortDir = cls.usSortDir;
        it.usSortType = cls.usSortType;
        // Borrowed from ppszValues or a literal, so pszSortValue must not be freed, and it is
        // valid as long as the item's values are.
        it.pszSortValue = cls.usSortColumn < it.usNumValues ? it.ppszValues[cls.usSortColumn] : "";
    }
}

// Each width starts as the length of the name plus one blank and grows with the longest value of
// any class showing the attribute. A name of 4 characters starts at 5; a value of 10 raises it to
// 11.
void Widths(TOCLIST *list)
{
    for (TOCATTR *a = list->pAttrs; a; a = a->pNext)
        a->usWidth = static_cast<USHORT>(CharsIn(a->pInfo->szAttributeName) + 1);
    for (USHORT i = 0; i < list->usNumItems; ++i) {
        const TOCITEM &it = list->pItems[i];
        const TOCCLASS &cls = list->pClasses[it.usClassPos];
        for (USHORT k = 0; k < it.usNumValues; ++k)
            if (TOCATTR *a = FindAttr(list, cls.pusColumns[k]))
                a->usWidth = static_cast<USHORT>(std::max<size_t>(a->usWidth, CharsIn(it.ppszValues[k]) + 1));
    }
}

// Returns null for an id without a node. Attributes uses that to detect a new column, so it must
// hold while the list is still being built.
TOCATTR *FindAttr(TOCLIST *pList, USHORT usAttrId)
{
    for (TOCATTR *a = pList->pAttrs; a; a = a->pNext)
        if (a->usAttrId == usAttrId)
            return a;
    return nullptr;
}

// Returns -1, 0 or 1. Number, date and time types are converted from the printed text before
// comparing, so "9" comes before "10"; other types go by the collation of WinCompareStrings.
int CompareSortValues(const char *a, const char *b, USHORT usSortType)
{
    switch (usSortType) {
    case FM_ATTR_SMALLINT:
    case FM_ATTR_INTEGER:
    case FM_ATTR_FLOAT:
    case FM_ATTR_DECIMAL: return Order(AsNumber(a), AsNumber(b));
    case FM_ATTR_DATE:
    case FM_ATTR_TIME: return Order(AsOim(a, usSortType), AsOim(b, usSortType));
    default: {
        const ULONG c = WinCompareStrings(0, 0, 0, a, b, 0);
        return c == WCS_LT ? -1 : (c == WCS_GT ? 1 : 0);
    }
    }
}

// Brings the items of a class together in page order, then sorts within the class. Both
// RunSortExits and PutTOCListInWs depend on this grouping.
void SortItems(TOCLIST *pList)
{
    TOCITEM *b = pList->pItems, *e = b + pList->usNumItems;
    std::stable_sort(b, e, [](const TOCITEM &x, const TOCITEM &y) {
        if (x.usClassPos != y.usClassPos)
            return x.usClassPos < y.usClassPos;
        // Calling the items equal makes the stable sort keep the folder's order. Both belong to
        // the same class here, so x's settings hold for y too.
        if (x.usSortDir == kSortNone)
            return false;
        const int c = CompareSortValues(x.pszSortValue, y.pszSortValue, x.usSortType);
        // A class ordered by an exit is sorted upwards at this stage, and that is the order its
        // exit receives.
        return x.usSortDir == kSortDown ? c > 0 : c < 0;
    });
}

} // namespace kqz::pmtext

KQZ_BEGIN_C

USHORT FormatTOCList(USHORT usResult, const PMTEXTREQ *pReq, SIMSESSION *hSession, const char *pszFolderID,
                     TOCLIST **ppList)
{
    *ppList = nullptr;
    // A stop request returns the incoming 0 with a null list, which PutTOCListInWs and FreeTocList
    // both accept.
    if (usResult != 0 || Stopped(pReq ? pReq->pfStop : nullptr))
        return usResult;
    auto *list = static_cast<TOCLIST *>(Alloc(sizeof(TOCLIST)));
    if (!list)
        return NoMemory(__LINE__);
    *ppList = list;
    TOCENTRYSTRUCT *entries = nullptr;
    USHORT count = 0;
    if (const USHORT r = GetItemsInFolder2(hSession, pszFolderID, &entries, &count); r != 0)
        return r;
    // An empty folder succeeds with a list that has no items, from which no page is made.
    if (count == 0)
        return 0;
    list->pItems = static_cast<TOCITEM *>(Alloc(sizeof(TOCITEM) * count));
    if (!list->pItems) {
        FreeFolderList2(entries);
        return NoMemory(__LINE__);
    }
    list->usNumItems = count;
    for (USHORT i = 0; i < count; ++i)
        std::memcpy(list->pItems[i].szItemID, entries[i].szItemID, strnlen(entries[i].szItemID, FM_ITEMID_SIZE - 1));
    FreeFolderList2(entries);
    // The order of the steps is fixed: classes come from the snapshots, columns from the classes,
    // attributes from the columns and values from all of them. After a failure the partly built
    // list stays in *ppList for FreeTocList.
    USHORT r = Snapshots(hSession, list);
    if (r == 0)
        r = Classes(hSession, list);
    if (r == 0) {
        SortClasses(list);
        r = Preferences(hSession, list);
    }
    if (r == 0)
        r = Attributes(hSession, list);
    if (r == 0)
        r = Values(hSession, list);
    if (r != 0)
        return r;
    Widths(list);
    SortKeys(list);
    SortItems(list);
    for (USHORT c = 0; c < list->usNumClasses; ++c)
        if (list->pClasses[c].usSortDir == kSortByExit)
            list->fExit = 1;
    // Exits run last, since they need the finished values and the grouping done by SortItems.
    if (list->fExit)
        RunSortExits(hSession, pReq ? pReq->hwndProgress : 0, list);
    return 0;
}

USHORT PutTOCListInWs(USHORT usResult, const PMTEXTREQ *pReq, TOCLIST *pList, const ASCIISNAPSHOT *pFolder,
                      ULONG hWorkingSet, SIMSESSION *, ULONG **ppHandles)
{
    *ppHandles = nullptr;
    if (usResult != 0 || !pList)
        return usResult;
    if (pList->usNumItems == 0)
        return 0;
    // Room for the count, one page per class and one further element: 3 classes give 5. StorePage
    // raises handles[0] without setting it first, so the memory must come zeroed.
    auto *handles = static_cast<ULONG *>(Alloc(sizeof(ULONG) * (pList->usNumClasses + 2u)));
    if (!handles)
        return NoMemory(__LINE__);
    PSZLIST *pieces = nullptr;
    USHORT page = 0, r = 0;
    // Class positions start at 0, so -1 makes the first printed item open a page.
    int current = -1;
    for (USHORT i = 0; i < pList->usNumItems && r == 0; ++i) {
        const TOCITEM &it = pList->pItems[i];
        // Skipped before the class is compared, so a class whose items are all excluded gets
        // neither a heading nor a page number.
        if (it.fExcluded)
            continue;
        if (it.usClassPos != current) {
            if (pieces)
                r = StorePage(pReq, hWorkingSet, &pieces, handles);
            current = it.usClassPos;
            if (r == 0)
                r = Heading(pList, pList->pClasses[it.usClassPos], pFolder, ++page, &pieces);
        }
        if (r == 0)
            r = Line(pList, it, &pieces);
    }
    // A page is stored when the next class begins, which leaves the last one to be stored here.
    if (r == 0 && pieces)
        r = StorePage(pReq, hWorkingSet, &pieces, handles);
    // Pieces remain at this point after an error. The handles are passed out in that case too, so
    // the caller learns of the pages stored before it.
    PM_FreeStringList(&pieces);
    *ppHandles = handles;
    return r;
}

// Takes a list in any state FormatTOCList can leave it in, hence the null tests on the arrays
// before their counts are used.
void FreeTocList(SIMSESSION *hSession, TOCLIST *pList)
{
    if (!pList)
        return;
    for (USHORT i = 0; pList->pItems && i < pList->usNumItems; ++i) {
        TOCITEM &it = pList->pItems[i];
        for (USHORT k = 0; it.ppszValues && k < it.usNumValues; ++k)
            Free(it.ppszValues[k]);
        Free(it.ppszValues);
        LibFree(hSession, it.pSnap);
    }
    Free(pList->pItems);
    for (USHORT c = 0; pList->pClasses && c < pList->usNumClasses; ++c) {
        LibFree(hSession, pList->pClasses[c].pInfo);
        Free(pList->pClasses[c].pusColumns);
    }
    Free(pList->pClasses);
    for (TOCATTR *a = pList->pAttrs; a;) {
        // The successor is read first because the node is freed before the loop moves on.
        TOCATTR *next = a->pNext;
        if (a->fOwn)
            Free(a->pInfo);
        else
            LibFree(hSession, a->pInfo);
        Free(a);
        a = next;
    }
    Free(pList);
}

KQZ_END_C
