// The class and item lists of a pane and the attribute lists behind them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tccore.h"

namespace kqz::tc {
namespace {

constexpr size_t kPrivSize = 400;
constexpr size_t kUserShown = 8; // a checked-out holder shows this many characters

// The length of a display buffer for a library value of the type; 0: the
// value shows as a blank.
size_t DisplayBufferSize(const char *value, USHORT type)
{
    const size_t len = std::strlen(value);
    switch (type) {
    case 1:
    case 2: return len > 256 ? 257 : len + 1;
    case 3:
    case 4:
    case 6: return len + 1;
    case 5: return len + 4;
    case 7:
    case 8: return 11;
    case 9: return 27;
    default: return 0;
    }
}

std::string DisplayText(Services &svc, const ATTRLISTSTRUCT &a)
{
    if (!a.pszAttributeValue)
        return " ";
    const size_t size = DisplayBufferSize(a.pszAttributeValue, a.usAttrType);
    if (!size)
        return " ";
    std::string text = svc.FromOim(a.usAttrType, a.pszAttributeValue);
    if (text.size() >= size)
        text.resize(size - 1);
    return text.empty() ? std::string(" ") : text;
}

std::string CheckedOutText(const Model &m, const SNAPSHOTSTRUCT &snap)
{
    std::string holder(snap.useridCheckout, strnlen(snap.useridCheckout, sizeof snap.useridCheckout));
    if (holder.empty() && snap.ulOpenStatus == FM_OPEN_STATUS_OPEN)
        holder = m.userId;
    if (holder.empty())
        return m.texts.none;
    return holder.substr(0, kUserShown);
}

bool InWorkFlow(const WMSNAPSHOTSTRUCT *wm)
{
    return wm && (wm->usWIPStatus & 2) && wm->szWorkFlowID[0];
}

std::string SuspendText(const Model &m, const WMSNAPSHOTSTRUCT *wm)
{
    return wm && wm->usReleaseType == FM_RELEASE_NONE ? m.texts.suspended : m.texts.active;
}

std::string FlowText(Model &m, const WMSNAPSHOTSTRUCT *wm, bool cached)
{
    if (!InWorkFlow(wm))
        return m.texts.none;
    if (cached) {
        for (const FlowName &f : m.flows)
            if (!std::memcmp(f.id.data(), wm->szWorkFlowID, FM_ITEMID_SIZE - 1))
                return f.name;
    }
    std::string name;
    if (m.svc->WorkFlowName(wm->szWorkFlowID, &name) != 0)
        return m.texts.none;
    if (cached) {
        FlowName f;
        std::memcpy(f.id.data(), wm->szWorkFlowID, FM_ITEMID_SIZE);
        f.id.back() = 0;
        f.name = name;
        m.flows.push_back(std::move(f));
    }
    return name;
}

const std::string *CachedViewName(Shared &s, USHORT view)
{
    for (const ViewName &v : s.viewNames)
        if (v.view == view)
            return &v.name;
    return nullptr;
}

} // namespace

USHORT NormaliseFilter(USHORT filter)
{
    for (USHORT group : {kFilterTypes, kFilterStates, kFilterSuspend})
        if (!(filter & group))
            filter |= group;
    return filter & 0xFF;
}

Selections SelectionsFor(SHORT kind, USHORT f)
{
    if (kind == kKindFolder)
        return {FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH};
    Selections s{0, 0, 0};
    if ((f & kFilterTypes) == kFilterTypes)
        s.types = FM_TOC_TYPE_BOTH;
    else
        s.types =
            static_cast<USHORT>(((f & 0x01) ? FM_TOC_TYPE_DOCUMENTS : 0) | ((f & 0x02) ? FM_TOC_TYPE_FOLDERS : 0));
    if ((f & kFilterStates) == kFilterStates)
        s.states = FM_TOC_WIP_ALL;
    else
        s.states = static_cast<USHORT>(((f & 0x04) ? 2 : 0) | ((f & 0x08) ? 1 : 0) | ((f & 0x10) ? 8 : 0) |
                                       ((f & 0x20) ? 4 : 0));
    if ((f & kFilterSuspend) == kFilterSuspend)
        s.suspend = FM_TOC_BOTH;
    else
        s.suspend = static_cast<USHORT>(((f & 0x40) ? FM_TOC_ACTIVE : 0) | ((f & 0x80) ? FM_TOC_SUSPENDED : 0));
    return s;
}

int AttrList::IndexOf(USHORT code) const
{
    for (size_t i = 0; i < attrs.size(); ++i)
        if (attrs[i].code == code)
            return static_cast<int>(i);
    return -1;
}

int ItemIndexFromUID(const Model &m, const char *id)
{
    // A dead entry of the id may stand before the live one that replaced it
    // until the list is packed: it is passed over.
    for (size_t i = 0; i < m.items.size(); ++i)
        if (!m.items[i].deleted && !std::memcmp(m.items[i].id.data(), id, FM_ITEMID_SIZE - 1))
            return static_cast<int>(i);
    return -1;
}

USHORT InsertItem(Model &m, const SNAPSHOTSTRUCT &snap, const ATTRLISTSTRUCT *attrs, USHORT count)
{
    std::unique_lock lk(m.shared->items, std::defer_lock);
    if (!lk.try_lock_for(kListWait))
        return kRcMutex;
    int at = ItemIndexFromUID(m, snap.szItemID);
    if (at < 0) {
        const SHORT limit = m.svc->DisplayCount();
        if (static_cast<long>(m.items.size()) + 1 > limit) {
            m.limitReached = true;
            return 0;
        }
        m.items.emplace_back();
        at = static_cast<int>(m.items.size()) - 1;
    } else {
        // Refilled in place: the user's selection of the item stays.
        DeleteItem(m, snap.szItemID, false);
        const ItemEntry old = m.items[at];
        m.items[at] = ItemEntry{};
        m.items[at].selected = old.selected;
        m.items[at].selectionOrder = old.selectionOrder;
        m.items[at].classEntry = old.classEntry;
    }
    ItemEntry &e = m.items[at];
    std::memcpy(e.id.data(), snap.szItemID, FM_ITEMID_SIZE);
    e.id.back() = 0;
    e.type = snap.usItemType;
    const ICVIEWSTRUCT *view = snap.pICView;
    e.view = view ? view->usViewId : 0;
    e.indexClass = view ? view->usIndexClass : 0;
    const WMSNAPSHOTSTRUCT *wm = snap.pWmSnapshot;
    e.priority = wm ? wm->usPriority : 0;
    e.checkedOut = snap.useridCheckout[0] != 0 || snap.ulOpenStatus == FM_OPEN_STATUS_OPEN;

    Shared &s = *m.shared;
    if (e.view != s.privView || s.privString.empty()) {
        std::string priv;
        if (m.svc->ClassPriv(e.view, &priv) != 0) {
            e.deleted = true; // half-filled: never shown
            return kRcNoMemory;
        }
        s.privView = e.view;
        s.privString = priv;
    }
    e.priv = s.privString.substr(0, kPrivSize);

    e.texts.reserve(count + 1u);
    e.texts.push_back(std::to_string(e.priority));
    for (USHORT i = 0; i < count; ++i) {
        const ATTRLISTSTRUCT &a = attrs[i];
        switch (a.usAttrId) {
        case kAttrPriority: e.texts.push_back(std::to_string(e.priority)); break;
        case kAttrCheckedOutBy: e.texts.push_back(CheckedOutText(m, snap)); break;
        case kAttrSuspendState: e.texts.push_back(SuspendText(m, wm)); break;
        case kAttrWorkFlow: e.texts.push_back(FlowText(m, wm, true)); break;
        default: e.texts.push_back(DisplayText(*m.svc, a));
        }
    }
    lk.unlock();
    if (USHORT rc = BuildOIMAttributeList(m, snap, attrs, count)) {
        m.svc->Log(kMsgInsertItem, rc);
        return rc;
    }
    if (m.kind == kKindWorkBasket) {
        e.wbTexts.assign(kWbTexts, " ");
        e.wbTexts[kWbPriority] = std::to_string(e.priority);
        std::string date, time;
        if (wm && m.svc->FromTimestamp(wm->tsEnteredWB, &date, &time)) {
            e.wbTexts[kWbDate] = date.empty() ? " " : date;
            e.wbTexts[kWbTime] = time.empty() ? " " : time;
        }
        e.wbTexts[kWbCheckedOut] = CheckedOutText(m, snap);
        e.wbTexts[kWbSuspend] = SuspendText(m, wm);
        e.wbTexts[kWbFlow] = FlowText(m, wm, false);
    }
    return 0;
}

void DeleteItem(Model &m, const char *id, bool release)
{
    const int at = ItemIndexFromUID(m, id);
    if (at < 0)
        return;
    ItemEntry &e = m.items[at];
    if (release)
        m.svc->DropUse(e.id.data());
    e.deleted = true;
    e.texts.clear();
    e.texts.shrink_to_fit();
    e.wbTexts.clear();
    e.wbTexts.shrink_to_fit();
}

USHORT PackItemList(Model &m)
{
    std::erase_if(m.items, [](const ItemEntry &e) { return e.deleted; });
    return 0;
}

void DeleteClassList(Model &m)
{
    m.classes.clear();
    for (ItemEntry &e : m.items)
        e.classEntry = -1;
}

void DeleteItemList(Model &m)
{
    for (ItemEntry &e : m.items)
        if (!e.deleted)
            m.svc->DropUse(e.id.data());
    m.items.clear();
}

int InsertClass(Model &m, USHORT view, int *newIndex)
{
    std::unique_lock lk(m.shared->classes, std::defer_lock);
    if (!lk.try_lock_for(kListWait))
        return kRcMutex;
    ClassEntry c;
    c.view = view;
    Shared &s = *m.shared;
    c.name = CachedViewName(s, view);
    if (!c.name) {
        std::string name;
        std::vector<USHORT> attrs;
        if (LONG rc = m.svc->ViewInfo(view, &name, &attrs)) {
            m.svc->Log(kMsgLibraryCall, static_cast<ULONG>(rc));
            return static_cast<int>(rc);
        }
        s.viewNames.push_back({view, name});
        c.name = &s.viewNames.back().name;
    }
    for (size_t i = 0; i < m.attrLists.size(); ++i)
        if (m.attrLists[i].view == view)
            c.attrList = static_cast<int>(i);
    if (c.attrList < 0) {
        m.svc->Log(kMsgBuildClass, static_cast<ULONG>(-1));
        return -1;
    }
    m.classes.push_back(c);
    const int idx = static_cast<int>(m.classes.size()) - 1;
    if (m.kind == kKindWorkBasket)
        for (ItemEntry &e : m.items)
            if (!e.deleted && e.view == view && e.wbTexts.size() == kWbTexts)
                e.wbTexts[kWbClass] = *c.name;
    *newIndex = idx;
    return 0;
}

USHORT BuildClassList(Model &m)
{
    int keepSelected = -1, keepDisplayed = -1;
    for (const ClassEntry &c : m.classes) {
        if (c.selected)
            keepSelected = c.view;
        if (c.displayed)
            keepDisplayed = c.view;
    }
    DeleteClassList(m);
    for (ItemEntry &e : m.items) {
        if (e.deleted)
            continue;
        int ci = -1;
        for (size_t i = 0; i < m.classes.size(); ++i)
            if (m.classes[i].view == e.view)
                ci = static_cast<int>(i);
        if (ci < 0) {
            if (int rc = InsertClass(m, e.view, &ci)) {
                m.svc->Log(kMsgBuildClass, static_cast<ULONG>(rc));
                return static_cast<USHORT>(rc);
            }
            ClassEntry &c = m.classes[ci];
            c.selected = c.view == keepSelected;
            c.displayed = c.view == keepDisplayed;
        }
        e.classEntry = ci;
        ClassEntry &c = m.classes[ci];
        ++c.items;
        if (e.selected)
            ++c.selectedCount;
    }
    SetSort(m);
    SetLayout(m);
    return 0;
}

void SetSort(Model &m)
{
    for (ClassEntry &c : m.classes) {
        USHORT order = 0;
        ULONG got = 0;
        if (m.svc->CnfGet(kGroupUser, kSetSortOrder, &c.view, &order, sizeof order, &got) != 0)
            order = 0;
        // A stored order this client does not know sorts nothing.
        if (order > kSortDescending)
            order = kSortNone;
        if (order == kSortNone) {
            PFNSLSORTEXIT exit = nullptr;
            if (m.svc->SortExit(c.view, &exit) == 0 && exit)
                order = kSortByExit;
        }
        c.sortOrder = order;
        const AttrList *list = c.attrList >= 0 ? &m.attrLists[c.attrList] : nullptr;
        if (!list || list->attrs.empty())
            continue;
        USHORT code = 0;
        if (m.svc->CnfGet(kGroupUser, kSetSortColumn, &c.view, &code, sizeof code, &got) != 0)
            code = list->attrs.front().code;
        const int at = list->IndexOf(code);
        if (at >= 0)
            c.sortColumn = static_cast<USHORT>(at);
    }
}

void SetLayout(Model &m)
{
    if (m.kind == kKindWorkBasket) {
        ULONG flag = 0, got = 0;
        if (m.svc->CnfGet(kGroupUser, kSetWbLayout, nullptr, &flag, sizeof flag, &got) != 0)
            flag = 0;
        m.wbLayout = flag;
    }
    for (const ClassEntry &c : m.classes)
        BuildUserAttributeList(m, c.view);
}

USHORT ShownCount(const Model &m, const ClassEntry &c)
{
    USHORT n = 0;
    for (const ItemEntry &e : m.items)
        if (!e.deleted && !e.hidden && e.view == c.view)
            ++n;
    return n;
}

USHORT ShownItems(const Model &m)
{
    USHORT n = 0;
    for (const ItemEntry &e : m.items)
        if (!e.deleted && !e.hidden)
            ++n;
    return n;
}

USHORT BuildOIMAttributeList(Model &m, const SNAPSHOTSTRUCT &snap, const ATTRLISTSTRUCT *attrs, USHORT count)
{
    const USHORT view = snap.pICView ? snap.pICView->usViewId : 0;
    std::unique_lock lk(m.shared->attrs, std::defer_lock);
    if (!lk.try_lock_for(kListWait))
        return kRcMutex;
    if (GetOIMAttributeList(m, view))
        return 0;
    AttrList list;
    list.view = view;
    std::vector<USHORT> codes{kAttrPriority};
    for (USHORT i = 0; i < count; ++i)
        codes.push_back(attrs[i].usAttrId);
    Shared &s = *m.shared;
    for (USHORT code : codes) {
        const AttrListEntry *def = nullptr;
        for (const AttrListEntry &d : s.attrDefs)
            if (d.code == code)
                def = &d;
        if (!def) {
            AttrListEntry d{code, {}};
            if (LONG rc = m.svc->AttrInfo(code, &d.info)) {
                m.svc->Log(kMsgLibraryCall, static_cast<ULONG>(rc));
                return static_cast<USHORT>(rc);
            }
            s.attrDefs.push_back(d);
            def = &s.attrDefs.back();
        }
        list.attrs.push_back(*def);
    }
    m.attrLists.push_back(std::move(list));
    // The array may have moved: class entries find their list again.
    for (ClassEntry &c : m.classes)
        for (size_t i = 0; i < m.attrLists.size(); ++i)
            if (m.attrLists[i].view == c.view)
                c.attrList = static_cast<int>(i);
    return 0;
}

const AttrList *GetOIMAttributeList(const Model &m, USHORT view)
{
    for (const AttrList &l : m.attrLists)
        if (l.view == view)
            return &l;
    return nullptr;
}

std::vector<USHORT> AvailableColumns(const AttrList &l)
{
    std::vector<USHORT> out;
    for (size_t i = 1; i < l.attrs.size(); ++i)
        if (std::find(l.userColumns.begin(), l.userColumns.end(), l.attrs[i].code) == l.userColumns.end())
            out.push_back(l.attrs[i].code);
    return out;
}

USHORT BuildUserAttributeList(Model &m, USHORT view)
{
    AttrList *list = nullptr;
    for (AttrList &l : m.attrLists)
        if (l.view == view)
            list = &l;
    if (!list)
        return kRcNoColumnOrder;
    list->userColumns.clear();
    char buf[kColumnOrderMax + 1] = {};
    ULONG got = 0;
    const USHORT rc = m.svc->CnfGet(kGroupUser, kSetColumns, &view, buf, sizeof buf - 1, &got);
    ParsedList parsed;
    if (rc == 0) {
        parsed = ParseAttrList(std::string_view(buf, strnlen(buf, sizeof buf)));
        if (parsed.status != ListText::Ok)
            m.svc->Log(kMsgColumnsRewritten, static_cast<ULONG>(parsed.status));
    } else if (rc != kCnfNotSet) {
        return kRcNoColumnOrder;
    }
    if (parsed.status != ListText::Ok) {
        // None stored, or one that is no list of codes: the view's own order
        // is shown and stored in its place.
        std::string name;
        std::vector<USHORT> codes;
        if (m.svc->ViewInfo(view, &name, &codes) != 0 || codes.empty())
            return kRcNoMemory;
        const std::string text = FormatAttrList(codes);
        m.svc->CnfPut(kGroupUser, kSetColumns, &view, text.c_str(), static_cast<LONG>(text.size()));
        parsed = ParseAttrList(text, std::string::npos);
        if (parsed.status != ListText::Ok)
            return kRcNoColumnOrder;
    }
    list->userColumns = std::move(parsed.codes);
    return 0;
}

PaneSettings ReadPaneSettings(Services &svc)
{
    PaneSettings p;
    ULONG got = 0, v = 0;
    p.browse = svc.CnfGet(kGroupUser, kSetBrowse, nullptr, &v, sizeof v, &got) == 0 ? v : 0;
    v = 0;
    p.wbLayout = svc.CnfGet(kGroupUser, kSetWbLayout, nullptr, &v, sizeof v, &got) == 0 ? v : 0;
    unsigned char word[8] = {};
    USHORT filter = 0;
    if (svc.CnfGet(kGroupUser, kSetFilter, nullptr, word, sizeof word, &got) == 0)
        std::memcpy(&filter, word + 6, sizeof filter);
    p.filter = NormaliseFilter(filter);
    return p;
}

bool BuildCachedOimInfo(Services &svc, Shared &shared)
{
    std::vector<std::pair<USHORT, std::string>> views;
    if (LONG rc = svc.ListViews(&views)) {
        svc.Log(kMsgLibraryCall, static_cast<ULONG>(rc));
        return false;
    }
    for (auto &[code, name] : views)
        if (!CachedViewName(shared, code))
            shared.viewNames.push_back({code, name});
    const std::pair<USHORT, std::pair<USHORT, ULONG>> pseudo[] = {
        {kAttrPriority, {3, kStrPriority}},
        {kAttrCheckedOutBy, {2, kStrCheckedOutTitle}},
        {kAttrSuspendState, {2, kStrSuspendTitle}},
        {kAttrWorkFlow, {2, kStrWorkFlowTitle}},
    };
    for (const auto &[code, def] : pseudo) {
        AttrListEntry d{code, {}};
        d.info.usAttrType = def.first;
        const std::string title = svc.Text(def.second);
        std::snprintf(d.info.szAttributeName, sizeof d.info.szAttributeName, "%s", title.c_str());
        shared.attrDefs.push_back(d);
    }
    return true;
}

PaneTexts LoadPaneTexts(Services &svc)
{
    auto text = [&](ULONG id, size_t max) {
        std::string t = svc.Text(id);
        if (t.empty())
            return std::string(" ");
        return t.substr(0, max - 1);
    };
    return {text(kStrActive, 20), text(kStrSuspended, 20), text(kStrNone, 20), text(kStrPriority, 50)};
}

std::string GetObjectName(Model &m, const ItemEntry &item, size_t limit, const std::string &fallback)
{
    std::string name = fallback;
    USHORT code = 0;
    ULONG got = 0;
    if (m.svc->CnfGet(kGroupView, kSetNameAttr, &item.view, &code, sizeof code, &got) == 0) {
        if (const AttrList *l = GetOIMAttributeList(m, item.view)) {
            const int at = l->IndexOf(code);
            if (at >= 0 && static_cast<size_t>(at) < item.texts.size())
                name = item.texts[at];
        }
    }
    if (limit && name.size() >= limit)
        name.resize(limit - 1);
    return name;
}

} // namespace kqz::tc
