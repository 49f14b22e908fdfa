/*
 * Answers the service calls from maps and vectors that a test fills directly or through Put and
 * Set. Items, classes and attributes are joined by lookup: an item's indexClass finds a view, and
 * the view's attribute codes find their types and names. GetTOC and Snapshot hand out pointers
 * into storage this object keeps, so each has a matching call, CloseTOC or FreeSnapshot.
 * ModelFixture fills a library with two classes and ties a model to it before a test opens the
 * contents.
 */
#include "fakelibrary.h"
#include "kqzfmsettings.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

namespace kqz::tc::test {

// One snapshot with all the storage its pointers lead to, so that erasing the one object releases
// everything together.
struct FakeLibrary::Snap {
    SNAPSHOTSTRUCT s{};
    WMSNAPSHOTSTRUCT wm{};
    ICVIEWSTRUCT v{};
    std::vector<ATTRLISTSTRUCT> attrs;
    std::vector<std::string> values;
};

// Defined here because the map of unique_ptr<Snap> needs the complete Snap type to destroy its
// entries.
FakeLibrary::FakeLibrary() = default;
FakeLibrary::~FakeLibrary() = default;

// A null key is written as "-", which keeps it apart from a key of 0: group 3, item 7 gives
// "3/7/-" and "3/7/0".
std::string FakeLibrary::Key(USHORT group, USHORT item, const USHORT *key)
{
    return std::to_string(group) + "/" + std::to_string(item) + "/" + (key ? std::to_string(*key) : "-");
}

void FakeLibrary::Set(USHORT group, USHORT item, const USHORT *key, const void *data, size_t len)
{
    settings[Key(group, item, key)] = std::string(static_cast<const char *>(data), len);
}

// A setting that is missing and one stored with no bytes both come back as an empty string.
std::string FakeLibrary::Get(USHORT group, USHORT item, const USHORT *key) const
{
    auto it = settings.find(Key(group, item, key));
    return it == settings.end() ? std::string() : it->second;
}

bool FakeLibrary::Logged(ULONG msg) const
{
    return std::any_of(logs.begin(), logs.end(), [msg](auto &l) { return l.first == msg; });
}

FakeItem *FakeLibrary::Item(const std::string &id)
{
    for (FakeItem &i : items)
        if (i.id == id)
            return &i;
    return nullptr;
}

// The reference points into the items vector, so it holds only until the next Put may move the
// elements.
FakeItem &FakeLibrary::Put(const std::string &id, USHORT indexClass, std::vector<std::string> values, bool inFolder)
{
    FakeItem i;
    i.id = id;
    i.indexClass = indexClass;
    i.values = std::move(values);
    items.push_back(i);
    if (inFolder)
        folder.push_back(id);
    return items.back();
}

// An id that is not in the library still gets an entry, with class and type left at zero.
TOCENTRYSTRUCT FakeLibrary::Entry(const std::string &id, USHORT action) const
{
    TOCENTRYSTRUCT e{};
    e.ulStruct = TOCENTRYSTRUCT_STRUCT;
    e.usItemStatus = action;
    for (const FakeItem &i : items)
        if (i.id == id) {
            e.usIndexClass = i.indexClass;
            e.usItemType = i.type;
        }
    std::snprintf(e.szItemID, sizeof e.szItemID, "%s", id.c_str());
    return e;
}

// Copies at most len bytes, adds no terminator and reports the count copied. A missing setting
// leaves buf and got untouched.
USHORT FakeLibrary::CnfGet(USHORT group, USHORT item, const USHORT *key, void *buf, LONG len, ULONG *got)
{
    auto it = settings.find(Key(group, item, key));
    if (it == settings.end())
        return kCnfNotSet;
    const size_t n = std::min(it->second.size(), static_cast<size_t>(len));
    std::memcpy(buf, it->second.data(), n);
    *got = static_cast<ULONG>(n);
    return 0;
}

USHORT FakeLibrary::CnfPut(USHORT group, USHORT item, const USHORT *key, const void *data, LONG len)
{
    // Counts only writes made through the service; values a test stores with Set do not show here.
    ++puts;
    Set(group, item, key, data, static_cast<size_t>(len));
    return 0;
}

// The handle and the entries both refer to the single toc_ vector, so another call replaces what
// an earlier one returned.
LONG FakeLibrary::GetTOC(const char *, Selections, void **toc, const TOCENTRYSTRUCT **entries, ULONG *count)
{
    ++getTocCalls;
    toc_.clear();
    for (const std::string &id : folder)
        toc_.push_back(Entry(id));
    ++openTocs;
    *toc = &toc_;
    *entries = toc_.data();
    *count = static_cast<ULONG>(toc_.size());
    return 0;
}

void FakeLibrary::CloseTOC(void *)
{
    --openTocs;
}

// Hands over the waiting updates once; a second call gives an empty list until the test adds more.
LONG FakeLibrary::GetTOCUpdates(void *, std::vector<TOCENTRYSTRUCT> *updates)
{
    *updates = std::move(pendingUpdates);
    pendingUpdates.clear();
    return 0;
}

// The view with the lowest code decides when several share the class, since the map is walked in
// code order.
LONG FakeLibrary::IndexClassView(USHORT indexClass, USHORT *view)
{
    ++indexClassViewCalls;
    for (auto &[code, v] : views)
        if (v.indexClass == indexClass) {
            if (v.noView)
                return 6227;
            *view = code;
            return 0;
        }
    return 6227;
}

LONG FakeLibrary::ClassPriv(USHORT view, std::string *priv)
{
    auto it = views.find(view);
    char buf[FM_PRIVSTRING_BYTES];
    // Fills with the character '0', not zero bytes, so the string keeps its full length as a
    // std::string. A view that is not known ends up with this string and no privileges.
    std::memset(buf, '0', FM_PRIVSTRING_CHARS);
    buf[FM_PRIVSTRING_CHARS] = 0;
    if (it != views.end() && it->second.see)
        Qx3SetPrivBuffer(buf, kPrivSeeItems);
    if (it != views.end())
        for (USHORT g : it->second.grants)
            Qx3SetPrivBuffer(buf, g);
    *priv = buf;
    return 0;
}

LONG FakeLibrary::HasPriv(const std::string &priv, USHORT code, bool *granted)
{
    RCSTRUCT rc{};
    const LONG r = Qx3QueryPrivBuffer(priv.c_str(), code, &rc);
    *granted = r == 0 && rc.usParam == 1;
    return r;
}

LONG FakeLibrary::ItemIndexClass(const char *id, USHORT *indexClass)
{
    // The id may fill its 16 characters without a terminator, so the length is capped there.
    FakeItem *i = Item(std::string(id, strnlen(id, 16)));
    if (!i)
        return 6010;
    *indexClass = i->indexClass;
    return 0;
}

LONG FakeLibrary::ViewInfo(USHORT view, std::string *name, std::vector<USHORT> *attrs)
{
    auto it = views.find(view);
    if (it == views.end())
        return 6034;
    *name = it->second.name;
    *attrs = it->second.attrs;
    return 0;
}

LONG FakeLibrary::AttrInfo(USHORT code, ATTRINFOSTRUCT *info)
{
    auto it = attrDefs.find(code);
    if (it == attrDefs.end())
        return 6040;
    *info = {};
    info->usAttrType = it->second.first;
    std::snprintf(info->szAttributeName, sizeof info->szAttributeName, "%s", it->second.second.c_str());
    return 0;
}

LONG FakeLibrary::ListViews(std::vector<std::pair<USHORT, std::string>> *out)
{
    ++listViewsCalls;
    for (auto &[code, v] : views)
        out->emplace_back(code, v.name);
    return 0;
}

LONG FakeLibrary::WorkFlowName(const char *flowId, std::string *name)
{
    auto it = flows.find(std::string(flowId, strnlen(flowId, 16)));
    if (it == flows.end())
        return 1;
    *name = it->second;
    return 0;
}

USHORT FakeLibrary::Snapshot(const char *id, bool, SNAPSHOTSTRUCT **out, ULONG *detail)
{
    ++snapshotCalls;
    FakeItem *i = Item(std::string(id, strnlen(id, 16)));
    if (!i)
        return 15;
    auto snap = std::make_unique<Snap>();
    snap->s.ulStruct = SNAPSHOTSTRUCT_STRUCT;
    snap->s.usItemType = i->type;
    snap->s.ulOpenStatus = i->openStatus;
    std::snprintf(snap->s.szItemID, sizeof snap->s.szItemID, "%s", i->id.c_str());
    std::snprintf(snap->s.useridCheckout, sizeof snap->s.useridCheckout, "%s", i->checkout.c_str());
    snap->wm.usPriority = i->priority;
    snap->wm.usWIPStatus = i->wip;
    snap->wm.usReleaseType = i->release;
    std::snprintf(snap->wm.szWorkFlowID, sizeof snap->wm.szWorkFlowID, "%s", i->flow.c_str());
    std::snprintf(snap->wm.tsEnteredWB, sizeof snap->wm.tsEnteredWB, "%s", i->enteredWB.c_str());
    USHORT view = 0;
    const FakeView *fv = nullptr;
    // Runs on to the end, so the highest view code of the class wins, and noView plays no part.
    for (auto &[code, v] : views)
        if (v.indexClass == i->indexClass) {
            view = code;
            fv = &v;
        }
    snap->v.usIndexClass = i->indexClass;
    snap->v.usViewId = view;
    // The attribute pointers set below lead into this copy, so it must not change size afterwards.
    snap->values = i->values;
    if (fv) {
        for (size_t k = 0; k < fv->attrs.size(); ++k) {
            ATTRLISTSTRUCT a{};
            a.usAttrId = fv->attrs[k];
            auto d = attrDefs.find(a.usAttrId);
            a.usAttrType = d == attrDefs.end() ? 1 : d->second.first;
            // A value that is missing or empty leaves the pointer null: three attributes with
            // values "A" and "" give "A", null, null.
            if (k < snap->values.size() && !snap->values[k].empty())
                a.pszAttributeValue = snap->values[k].data();
            snap->attrs.push_back(a);
        }
    }
    // Taken only after the loop, because push_back can move the array.
    snap->v.PATTRLISTSTRUCT = snap->attrs.data();
    snap->v.usNumAttributes = static_cast<USHORT>(snap->attrs.size());
    snap->s.pICView = &snap->v;
    snap->s.pWmSnapshot = &snap->wm;
    *detail = 0;
    *out = &snap->s;
    // The map takes ownership under the address the caller received. Moving the unique_ptr does
    // not move the Snap, so that address stays valid until FreeSnapshot.
    snaps_[&snap->s] = std::move(snap);
    return 0;
}

void FakeLibrary::FreeSnapshot(SNAPSHOTSTRUCT *snap)
{
    snaps_.erase(snap);
}

std::string FakeLibrary::Text(ULONG id)
{
    switch (id) {
    case kStrActive: return "Active";
    case kStrSuspended: return "Suspended";
    case kStrNone: return "None";
    case kStrPriority: return "Priority";
    default: return "T" + std::to_string(id);
    }
}

// "a" comes before "B" here, while byte order puts "B" (66) before "a" (97); "a" and "A" compare
// equal.
int FakeLibrary::CompareNational(const char *a, const char *b)
{
    // Collation that ignores case, unlike the byte order.
    std::string x(a), y(b);
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (char &c : x)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char &c : y)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return x < y ? -1 : x > y ? 1 : 0;
}

// Only type 6 is changed: with decimal set to ',', "12.50" becomes "12,50". ToOim turns it back.
std::string FakeLibrary::FromOim(USHORT type, const char *value)
{
    std::string t(value);
    if (type == 6)
        std::replace(t.begin(), t.end(), '.', decimal);
    return t;
}

std::string FakeLibrary::ToOim(USHORT type, const char *text)
{
    std::string t(text);
    if (type == 6)
        std::replace(t.begin(), t.end(), decimal, '.');
    return t;
}

// Cuts by position: "2026-03-01-10.00.00.000000" gives "2026-03-01" and "10.00.00". The time ends
// at 11 + 8 = 19, the least length accepted; anything shorter leaves both outputs untouched.
bool FakeLibrary::FromTimestamp(const char *ts, std::string *date, std::string *time)
{
    const std::string t(ts);
    if (t.size() < 19)
        return false;
    *date = t.substr(0, 10);
    *time = t.substr(11, 8);
    return true;
}

// The definitions go in first because the library is then passed on to build the texts and the
// cached class information.
ModelFixture::ModelFixture()
{
    lib.attrDefs = {{101, {1, "Name"}}, {102, {7, "Date"}}, {103, {6, "Amount"}}, {104, {3, "Number"}}};
    lib.views = {{501, {11, "Invoice", {101, 102, 103}}}, {502, {12, "Letter", {101, 104}}}};
    m.svc = &lib;
    m.shared = &shared;
    m.userId = "CLERK1";
    m.texts = LoadPaneTexts(lib);
    std::snprintf(m.objectId.data(), m.objectId.size(), "%s", "FOLDER0000000001");
    BuildCachedOimInfo(lib, shared);
}

void ModelFixture::Open(SHORT kind)
{
    m.kind = kind;
    // A failed assertion returns from Open alone; the calling test goes on unless it checks for
    // the failure.
    ASSERT_EQ(LoadContents(m), 0);
}

// Hidden records are left out, so a test compares only the visible lines. A failed build is
// reported but does not stop the test.
std::vector<std::string> ModelFixture::Lines(int classIndex, bool allItems)
{
    std::vector<SortRecord> r;
    EXPECT_EQ(BuildSortedItemList(m, classIndex, allItems, &r), 0);
    std::vector<std::string> ids;
    for (const SortRecord &s : r)
        if (!(s.flags & SLSORT_HIDDEN))
            ids.emplace_back(s.id.data());
    return ids;
}

} // namespace kqz::tc::test
