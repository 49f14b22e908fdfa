// The library-definitions folder, the attribute and index-class containers,
// and an index class's record with its views and indexes as children.
#include "sadefs.h"

#include "sadlg.h"

#include "kqzfmdefs.h"
#include "kqzfmlookup.h"

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kqz::sa {
namespace {

constexpr ULONG kStrAttributesFolder = 218, kStrNewAttribute = 219, kStrIndexClassesFolder = 220,
                kStrNewIndexClass = 221;
constexpr size_t kViewNameChars = 32, kIndexNameChars = 18;

std::array<KindFill, 12> &KindFills()
{
    static std::array<KindFill, 12> fills{};
    return fills;
}

std::map<ULONG, TypeSettings> &TypeSettingsTable()
{
    static std::map<ULONG, TypeSettings> table;
    return table;
}

LONG InsertNamed(CnrWindowData *wd, ULONG type, ULONG string)
{
    SaCnrRecord t{};
    t.type = type;
    const std::string name = SALoadString(string, kRecordNameChars);
    if (name.empty())
        return -1;
    std::strncpy(t.name, name.c_str(), kRecordNameChars);
    return SAInsertRecord(wd->cnr, t, nullptr, true) ? 0 : -1;
}

void FreeBlock(const RCSTRUCT &rc)
{
    if (!rc.ulParam1)
        return;
    RCSTRUCT freed{};
    freed.ulStruct = RCSTRUCT_STRUCT;
    ZarUdiFree(g.session, reinterpret_cast<void *>(rc.ulParam1), &freed);
}

// A class's views but its base view (the view with the class's own id).
bool ListViews(USHORT classId, std::vector<std::pair<USHORT, std::string>> *views)
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const LONG r = ZarUdiListClassViews(g.session, classId, nullptr, &rc);
    if (SASyncFailed(r, rc) || (rc.ulParam2 && !rc.ulParam1)) {
        FreeBlock(rc);
        return false;
    }
    const auto *v = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
    for (ULONG i = 0; i < rc.ulParam2; ++i)
        if (v[i].usID != classId)
            views->emplace_back(v[i].usID, SATrimmedField(v[i].szName, std::min(sizeof v[i].szName, kViewNameChars)));
    FreeBlock(rc);
    return true;
}

bool ListIndexes(USHORT classId, std::vector<std::string> *indexes)
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const LONG r = ZarUdiGetClassIndexes(g.session, classId, nullptr, &rc);
    if (SASyncFailed(r, rc) || (rc.ulParam2 && !rc.ulParam1)) {
        FreeBlock(rc);
        return false;
    }
    const auto *x = reinterpret_cast<const CLASSINDEXSTRUCT *>(rc.ulParam1);
    for (ULONG i = 0; i < rc.ulParam2; ++i)
        indexes->push_back(SATrimmedField(x[i].szIndexName, std::min(sizeof x[i].szIndexName, kIndexNameChars)));
    FreeBlock(rc);
    return true;
}

SaCnrRecord Child(ULONG type, const std::string &name, ULONG id)
{
    SaCnrRecord t{};
    t.type = type;
    t.extra = id;
    std::strncpy(t.name, name.c_str(), kRecordNameChars);
    return t;
}

void *VoidOf(MRESULT mr)
{
    return reinterpret_cast<void *>(mr);
}

SaCnrRecord *ChildOf(HWND cnr, SaCnrRecord *parent, SaCnrRecord *after)
{
    return static_cast<SaCnrRecord *>(
        VoidOf(WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(after ? after : parent),
                          MPFROM2SHORT(after ? CMA_NEXT : CMA_FIRSTCHILD, CMA_ITEMORDER))));
}

void SetClassIcon(HWND cnr, SaCnrRecord *rec, bool children)
{
    const HPOINTER icon = SACachedIcon(cnr, children ? kIconClassWithChildren : kIconClassAlone);
    if (icon)
        rec->core.hptrIcon = icon;
    // The tree view is there to show a class's views and indexes: a class
    // that has some shows them.
    if (children)
        WinSendMsg(cnr, CM_EXPANDTREE, MPFROMP(rec), MPVOID);
    WinSendMsg(cnr, CM_INVALIDATERECORD, MPFROMP(&rec), MPFROM2SHORT(1, CMA_REPOSITION));
}

LONG OpenClassRecord(SaCnrRecord *rec, HWND client)
{
    if (rec->type == kTypeClassIndex || rec->openMode == kOpenClassIndex)
        return SAOpenIndexDialog(rec, client);
    if (rec->type == kTypeIndexClass && rec->openMode == kOpenClassViews) {
        const TypeSettings views = SATypeSettings(kTypeClassView);
        return views ? views(rec, client) : 0;
    }
    return SAOpenIndexClassNotebook(rec, client);
}

const bool kClassSettings = SASetTypeSettings(kTypeIndexClass, OpenClassRecord) &&
                            SASetTypeSettings(kTypeClassIndex, OpenClassRecord) &&
                            SASetTypeSettings(kTypeNewIndexClass, OpenClassRecord);

} // namespace

LONG SAInsertFixedRecord(CnrWindowData *wd, ULONG type, ULONG string)
{
    return InsertNamed(wd, type, string);
}

bool SASetKindFill(LONG kind, KindFill fill)
{
    if (kind > 0 && static_cast<size_t>(kind) < KindFills().size())
        KindFills()[static_cast<size_t>(kind)] = fill;
    return true;
}

bool SASetTypeSettings(ULONG type, TypeSettings open)
{
    TypeSettingsTable()[type] = open;
    return true;
}

KindFill SAKindFill(LONG kind)
{
    return kind > 0 && static_cast<size_t>(kind) < KindFills().size() ? KindFills()[static_cast<size_t>(kind)]
                                                                      : nullptr;
}

TypeSettings SATypeSettings(ULONG type)
{
    const auto it = TypeSettingsTable().find(type);
    return it == TypeSettingsTable().end() ? nullptr : it->second;
}

LONG SAFillLibDefFolder(CnrWindowData *wd)
{
    if ((g.privFlags & kPrivAttributes) && InsertNamed(wd, kTypeAttributesFolder, kStrAttributesFolder) != 0)
        return -1;
    if ((g.privFlags & kPrivIndexClasses) && InsertNamed(wd, kTypeIndexClassesFolder, kStrIndexClassesFolder) != 0)
        return -1;
    return 0;
}

LONG SAFillAttrCnr(CnrWindowData *wd)
{
    if (InsertNamed(wd, kTypeNewAttribute, kStrNewAttribute) != 0)
        return -1;
    return SAStartTaskThread(wd);
}

LONG SAFillIndexClassCnr(CnrWindowData *wd)
{
    if (InsertNamed(wd, kTypeNewIndexClass, kStrNewIndexClass) != 0)
        return -1;
    return SAStartTaskThread(wd);
}

bool SAListIndexClassChildren(USHORT classId, std::vector<SaCnrRecord> *kids)
{
    std::vector<std::pair<USHORT, std::string>> views;
    if (!ListViews(classId, &views))
        return false;
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        kids->push_back(Child(kTypeClassView, it->second, it->first));
    // A class whose indexes cannot be read still shows with its views.
    std::vector<std::string> indexes;
    if (ListIndexes(classId, &indexes))
        for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
            kids->push_back(Child(kTypeClassIndex, *it, classId));
    return true;
}

SaCnrRecord *SAInsertIndexClassRecord(HWND cnr, const SaCnrRecord &tmpl, bool redraw)
{
    std::vector<SaCnrRecord> kids;
    if (!SAListIndexClassChildren(static_cast<USHORT>(tmpl.extra), &kids))
        return nullptr;
    SaCnrRecord *rec = SAInsertRecord(cnr, tmpl, nullptr, redraw);
    if (!rec)
        return nullptr;
    // The children go in as one chain: the container lives on the window
    // thread, and each insertion is a round trip to it.
    if (!kids.empty() && SAInsertChildren(cnr, kids, rec, false))
        SetClassIcon(cnr, rec, true);
    return rec;
}

LONG SARefreshClassViews(HWND cnr, SaCnrRecord *rec)
{
    if (!cnr || !rec)
        return -1;
    std::vector<std::pair<USHORT, std::string>> views;
    if (!ListViews(static_cast<USHORT>(rec->extra), &views))
        return -1;
    std::vector<bool> shown(views.size(), false);
    bool children = false;
    std::vector<SaCnrRecord *> gone;
    for (SaCnrRecord *c = ChildOf(cnr, rec, nullptr); c; c = ChildOf(cnr, rec, c)) {
        if (c->type != kTypeClassView) {
            children = true;
            continue;
        }
        bool found = false;
        for (size_t i = 0; i < views.size(); ++i)
            if (!shown[i] && views[i].first == c->extra) {
                shown[i] = found = true;
                break;
            }
        if (found)
            children = true;
        else
            gone.push_back(c);
    }
    // Removed after the walk, which must not step from a freed record.
    for (SaCnrRecord *c : gone)
        if (SARemoveRecord(cnr, c, false) != 0)
            children = true;
    LONG result = 0;
    for (size_t i = views.size(); i-- > 0;) {
        if (shown[i])
            continue;
        if (!SAInsertRecord(cnr, Child(kTypeClassView, views[i].second, views[i].first), rec, false)) {
            result = -1;
            break;
        }
        children = true;
    }
    SetClassIcon(cnr, rec, children);
    return result;
}

} // namespace kqz::sa
