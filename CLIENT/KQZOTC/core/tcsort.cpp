// Sorting the items of a class: by a column, by the class's sort exit, or in
// the work-basket layout by priority and then oldest first.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kqzauoim.h"
#include "tccore.h"

namespace kqz::tc {
namespace {

// Records for one class, or for every live item in the work-basket layout, are collected by
// BuildSortedItemList and ordered either by QsortItemList or by the site's exit through
// CallSortExit. A record refers back to its item by index and, for text columns, by a pointer into
// the item's texts, so m.items must not change while records are in use. SubSort refines an order
// that already exists and therefore runs after the main sort. SortEachClass keeps only the hidden
// flags of the result and drops the order.
bool IsTextType(USHORT t)
{
    return t == 1 || t == 2 || t == 9;
}

// Code pages whose texts compare by their bytes.
bool BytewiseCodePage(ULONG cp)
{
    return cp == 942 || cp == 948 || cp == 949;
}

// Turns a shown text into a number that can be compared. Text that atof cannot read counts as 0,
// and so does every type outside 3 to 8, which makes such items equal.
double NumberKey(Model &m, USHORT type, const std::string &text)
{
    switch (type) {
    case 3:
    case 4:
    case 5: return std::atof(text.c_str());
    case 6: {
        std::string t = text;
        // atof gets a point in place of the local separator: with a comma as separator, "3,5"
        // becomes "3.5" instead of being cut to 3.
        if (const size_t at = t.find(m.svc->DecimalSeparator()); at != std::string::npos)
            t[at] = '.';
        return std::atof(t.c_str());
    }
    case 7: return OimDateToLong(m.svc->ToOim(7, text.c_str()).c_str());
    case 8: return OimTimeToLong(m.svc->ToOim(8, text.c_str()).c_str());
    default: return 0;
    }
}

// Without an exit, or when the exit breaks the order, the records stay exactly as they were
// collected.
void CallSortExit(Model &m, const ClassEntry &c, std::vector<SortRecord> &records)
{
    PFNSLSORTEXIT exit = nullptr;
    if (m.svc->SortExit(c.view, &exit) != 0 || !exit) {
        m.svc->Log(kMsgNoSortExit, c.view);
        return;
    }
    const AttrList *list = c.attrList >= 0 ? &m.attrLists[c.attrList] : nullptr;
    std::vector<USHORT> codes;
    if (list)
        for (const AttrListEntry &a : list->attrs)
            codes.push_back(a.code);
    // The exit sees the texts as C strings; they stay in place during the call.
    std::vector<std::vector<const char *>> texts(records.size()), wb(records.size());
    // The packed records hold bare pointers into texts, wb and the items' own strings. The outer
    // vectors have their full size from the start, so the inner arrays do not move while they are
    // filled.
    std::vector<SLSORTEXITREC> packed(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const SortRecord &r = records[i];
        const ItemEntry &e = m.items[r.index];
        for (const std::string &t : e.texts)
            texts[i].push_back(t.c_str());
        for (const std::string &t : e.wbTexts)
            wb[i].push_back(t.c_str());
        SLSORTEXITREC &p = packed[i];
        p.usItemType = r.type;
        p.usViewCode = r.view;
        std::memcpy(p.szItemID, r.id.data(), FM_ITEMID_SIZE);
        p.usPriority = r.priority;
        p.ppszAttrTexts = texts[i].data();
        p.ppszWbTexts = wb[i].empty() ? nullptr : wb[i].data();
        p.pusAttrCodes = codes.data();
        // The smaller of the two counts keeps the exit inside both arrays: 5 codes with 4 texts
        // give 4.
        p.usAttrCount = static_cast<USHORT>(std::min(codes.size(), texts[i].size()));
        p.fCheckedOut = r.checkedOut;
        p.fsFlags = r.flags;
        p.usIndex = static_cast<USHORT>(i); // its place, so that the order can be checked
    }
    const USHORT rc = exit(m.session, m.pane, packed.data(), static_cast<USHORT>(packed.size()), m.userId.c_str(),
                           static_cast<USHORT>(m.kind));
    // A nonzero answer is only logged; the returned order still goes through the check below.
    if (rc)
        m.svc->Log(kMsgSortExitFailed, rc);
    std::vector<uint16_t> places(packed.size());
    for (size_t i = 0; i < packed.size(); ++i)
        places[i] = packed[i].usIndex;
    // This check also guards the indexing below. For three records, 2,0,1 is taken, while 2,2,0
    // names one record twice and is refused.
    if (!IsWholeOrder(places, records.size())) {
        // Site code that lost or doubled records: its order is not taken.
        m.svc->Log(kMsgSortExitBroken, c.view);
        return;
    }
    std::vector<SortRecord> sorted;
    sorted.reserve(records.size());
    for (size_t i = 0; i < packed.size(); ++i) {
        // The record is taken from our own copy and only the hidden bit from the exit's, so its
        // changes to other fields have no effect. Places 2,0,1 give records[2], records[0],
        // records[1].
        SortRecord r = records[places[i]];
        r.flags = packed[i].fsFlags & SLSORT_HIDDEN;
        sorted.push_back(r);
    }
    records = std::move(sorted);
}

} // namespace

// Sorts by text for text types and by number for the rest. std::sort is not stable, so records
// with equal keys may come out in any order. If the lock is not free within kListWait, the records
// keep the order they came in.
void QsortItemList(Model &m, USHORT order, USHORT attrType, std::vector<SortRecord> &records)
{
    if (records.empty())
        return;
    Shared &s = *m.shared;
    {
        std::unique_lock lk(s.collation, std::defer_lock);
        if (!lk.try_lock_for(kListWait))
            return;
        // The code page is asked for once and then shared. Each sort passes through this lock
        // before it reads the value, so it sees the finished one.
        if (!s.collationReady) {
            s.codePage = m.svc->CodePage();
            s.collationReady = true;
        }
    }
    const bool desc = order != kSortAscending;
    if (IsTextType(attrType)) {
        const bool bytes = BytewiseCodePage(s.codePage);
        // Equal texts must answer false in both directions, as std::sort requires; hence the
        // strict comparisons instead of a negated ascending result.
        auto cmp = [&](const SortRecord &a, const SortRecord &b) {
            const char *ta = a.text ? a.text->c_str() : "";
            const char *tb = b.text ? b.text->c_str() : "";
            int r = bytes ? std::strcmp(ta, tb) : m.svc->CompareNational(ta, tb);
            return desc ? r > 0 : r < 0;
        };
        std::sort(records.begin(), records.end(), cmp);
    } else {
        std::sort(records.begin(), records.end(), [desc](const SortRecord &a, const SortRecord &b) {
            return desc ? a.number > b.number : a.number < b.number;
        });
    }
}

// Orders each run of neighbours with the same number and priority by date (column 1) or time.
// Equal keys must already stand together: priorities 5,5,3 give the runs 0-1 and 2.
void SubSort(Model &m, std::vector<SortRecord> &records, int column)
{
    const int wbColumn = column == 1 ? kWbDate : kWbTime;
    const USHORT type = column == 1 ? 7 : 8;
    size_t start = 0;
    while (start < records.size()) {
        size_t end = start + 1;
        while (end < records.size() && records[end].number == records[start].number &&
               records[end].priority == records[start].priority)
            ++end;
        std::vector<SortRecord> run(records.begin() + start, records.begin() + end);
        for (SortRecord &r : run) {
            const ItemEntry &e = m.items[r.index];
            const std::string text = e.wbTexts.size() == kWbTexts ? e.wbTexts[wbColumn] : std::string();
            const std::string oim = m.svc->ToOim(type, text.c_str());
            // The new key replaces the old one and is copied back with the run, so the next call
            // finds its runs by this key.
            r.number = type == 7 ? OimDateToLong(oim.c_str()) : OimTimeToLong(oim.c_str());
        }
        // Type 3 only selects the numeric comparison; ascending puts the smallest date or time
        // first.
        QsortItemList(m, kSortAscending, 3, run);
        std::copy(run.begin(), run.end(), records.begin() + start);
        start = end;
    }
}

// Answers 0 in every case; a class index out of range gives an empty list, also when allItems is
// set.
USHORT BuildSortedItemList(Model &m, int classIndex, bool allItems, std::vector<SortRecord> *out)
{
    out->clear();
    if (classIndex < 0 || classIndex >= static_cast<int>(m.classes.size()))
        return 0;
    const ClassEntry &c = m.classes[classIndex];
    const USHORT order = allItems ? kSortDescending : c.sortOrder;
    const AttrList *list = c.attrList >= 0 ? &m.attrLists[c.attrList] : nullptr;
    USHORT type = 3;
    if (!allItems && list && c.sortColumn < list->attrs.size())
        type = list->attrs[c.sortColumn].info.usAttrType;
    USHORT taken = 0;
    for (size_t i = 0; i < m.items.size(); ++i) {
        const ItemEntry &e = m.items[i];
        if (e.deleted)
            continue;
        // Deleted items were passed over before this count, so they do not use up the class's
        // share of c.items.
        if (!allItems && (e.view != c.view || taken >= c.items))
            continue;
        ++taken;
        SortRecord r{e.type,
                     e.view,
                     e.id,
                     e.priority,
                     e.checkedOut,
                     static_cast<USHORT>(e.hidden ? SLSORT_HIDDEN : 0),
                     static_cast<USHORT>(i)};
        if (allItems) {
            r.number = e.priority;
        } else if (order == kSortAscending || order == kSortDescending) {
            if (c.sortColumn < e.texts.size()) {
                if (IsTextType(type))
                    r.text = &e.texts[c.sortColumn];
                else
                    r.number = NumberKey(m, type, e.texts[c.sortColumn]);
            }
        }
        out->push_back(r);
    }
    // Any order other than these three leaves the records as they stand in m.items.
    if (order == kSortAscending || order == kSortDescending)
        QsortItemList(m, order, allItems ? USHORT(3) : type, *out);
    else if (order == kSortByExit)
        CallSortExit(m, c, *out);
    // The date pass must come first: it splits equal priorities by date, and the time pass then
    // finds runs with equal priority and date.
    if (allItems) {
        SubSort(m, *out, 1);
        SubSort(m, *out, 2);
    }
    return 0;
}

void SortEachClass(Model &m, int displayedClass)
{
    // Classes sorted by exit are all run, displayed or not, because their exit decides which items
    // are hidden. A column sort returns the flags as it got them.
    for (size_t i = 0; i < m.classes.size(); ++i) {
        if (m.classes[i].sortOrder != kSortByExit && static_cast<int>(i) != displayedClass)
            continue;
        std::vector<SortRecord> records;
        if (BuildSortedItemList(m, static_cast<int>(i), false, &records))
            continue;
        for (const SortRecord &r : records)
            m.items[r.index].hidden = (r.flags & SLSORT_HIDDEN) != 0;
    }
}

} // namespace kqz::tc
