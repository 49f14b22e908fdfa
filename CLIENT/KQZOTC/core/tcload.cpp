// Loading a folder's or work basket's table of contents into the lists, and
// applying the library's updates to it.
#include <algorithm>
#include <cstring>

#include "tccore.h"

namespace kqz::tc {
namespace {

constexpr ULONG kDetailNoWorkFlow = 6066; // a snapshot without work-flow data is whole

bool SameUid(const char *a, const char *b)
{
    return !std::memcmp(a, b, FM_ITEMID_SIZE - 1);
}

// Reads an item's snapshot under the loading rule: a read that answers for
// another view than the entry's is read again once the cache forgot it.
USHORT ReadSnapshot(Model &m, const char *id, USHORT view, SNAPSHOTSTRUCT **snap)
{
    for (int pass = 0; pass < 2; ++pass) {
        ULONG detail = 0;
        *snap = nullptr;
        const USHORT rc = m.svc->Snapshot(id, true, snap, &detail);
        if (rc && detail != kDetailNoWorkFlow) {
            m.svc->Log(kMsgLibraryCall, rc);
            m.svc->Log(kMsgLibraryCall, detail);
            return rc ? rc : 1;
        }
        if (!*snap)
            return 1;
        if (!(*snap)->pICView || (*snap)->pICView->usViewId == view || pass == 1)
            return 0;
        m.svc->FreeSnapshot(*snap);
        *snap = nullptr;
        if (USHORT inv = m.svc->Invalidate(id))
            return inv;
    }
    return 1;
}

} // namespace

int LoadFolderToc(Model &m, Selections sel, std::vector<TOCENTRYSTRUCT> *out)
{
    out->clear();
    void *toc = nullptr;
    const TOCENTRYSTRUCT *entries = nullptr;
    ULONG count = 0;
    if (m.toc) {
        m.svc->CloseTOC(m.toc);
        m.toc = nullptr;
    }
    if (LONG rc = m.svc->GetTOC(m.objectId.data(), sel, &toc, &entries, &count)) {
        m.svc->Log(kMsgLibraryCall, static_cast<ULONG>(rc));
        return kLoadFailed;
    }
    const SHORT limit = m.svc->DisplayCount();
    if (limit >= 0 && count > static_cast<ULONG>(limit)) {
        count = static_cast<ULONG>(limit);
        m.limitReached = true;
    }
    m.kept = m.listed = static_cast<USHORT>(count);
    m.toc = toc;
    if (!count)
        return 0;
    std::vector<TOCENTRYSTRUCT> copy(entries, entries + count);
    struct ViewRow {
        USHORT view;
        bool include;
    };
    std::vector<ViewRow> views;
    auto known = [&](USHORT v) {
        return std::any_of(views.begin(), views.end(), [v](const ViewRow &r) { return r.view == v; });
    };
    auto fail = [&] {
        m.svc->CloseTOC(m.toc);
        m.toc = nullptr;
        return kLoadFailed;
    };
    for (size_t i = 0; i < copy.size(); ++i) {
        TOCENTRYSTRUCT &e = copy[i];
        // The view code takes the place of the status: the later steps read it there.
        if (i > 0 && e.usIndexClass == copy[i - 1].usIndexClass) {
            e.usItemStatus = copy[i - 1].usItemStatus;
            continue;
        }
        USHORT view = 0;
        const LONG rc = m.svc->IndexClassView(e.usIndexClass, &view);
        if (rc == 6227) {
            e.usItemStatus = e.usIndexClass;
            if (!known(e.usIndexClass))
                views.push_back({e.usIndexClass, false});
            continue;
        }
        if (rc)
            return fail();
        e.usItemStatus = view;
        std::string priv;
        if (m.svc->ClassPriv(view, &priv))
            return fail();
        if (known(view))
            continue;
        bool see = false, results = true;
        if (m.svc->HasPriv(priv, kPrivSeeItems, &see))
            return fail();
        if (m.resultFolder && m.svc->HasPriv(priv, kPrivResultFolder, &results))
            return fail();
        views.push_back({view, see && results});
    }
    for (const TOCENTRYSTRUCT &e : copy) {
        const auto row =
            std::find_if(views.begin(), views.end(), [&](const ViewRow &r) { return r.view == e.usItemStatus; });
        if (row != views.end() && row->include) {
            out->push_back(e);
            m.svc->Invalidate(e.szItemID);
        }
    }
    m.kept = m.listed = static_cast<USHORT>(out->size());
    if (out->empty())
        return 0;
    std::stable_sort(out->begin(), out->end(),
                     [](const TOCENTRYSTRUCT &a, const TOCENTRYSTRUCT &b) { return a.usItemStatus < b.usItemStatus; });
    if (m.svc->PrefetchTOC(out->data(), static_cast<ULONG>(out->size()))) {
        out->clear();
        return fail();
    }
    return 0;
}

int LoadFolderItems(Model &m, const std::vector<SNAPSHOTSTRUCT *> &snaps)
{
    const bool saved = m.limitReached;
    m.limitReached = false;
    int result = 0;
    for (SNAPSHOTSTRUCT *s : snaps) {
        if (s->usItemType != FM_ITEMTYPE_DOCUMENT && s->usItemType != FM_ITEMTYPE_FOLDER)
            continue;
        const ICVIEWSTRUCT *v = s->pICView;
        if (InsertItem(m, *s, v ? v->PATTRLISTSTRUCT : nullptr, v ? v->usNumAttributes : USHORT(0))) {
            m.svc->Log(kMsgInsertItem, 0);
            result = kLoadFailed;
            break;
        }
        if (m.limitReached)
            break;
    }
    m.limitReached = m.limitReached || saved;
    return result;
}

int LoadFolderSnapshots(Model &m, const std::vector<TOCENTRYSTRUCT> &kept)
{
    size_t start = 0;
    while (start < kept.size()) {
        size_t end = start + 1;
        while (end < kept.size() && kept[end].usItemStatus == kept[start].usItemStatus)
            ++end;
        std::vector<SNAPSHOTSTRUCT *> snaps;
        int result = 0;
        for (size_t i = start; i < end && !result; ++i) {
            SNAPSHOTSTRUCT *s = nullptr;
            if (ReadSnapshot(m, kept[i].szItemID, kept[i].usItemStatus, &s))
                result = kLoadFailed;
            else
                snaps.push_back(s);
        }
        if (!result)
            result = LoadFolderItems(m, snaps);
        for (SNAPSHOTSTRUCT *s : snaps)
            m.svc->FreeSnapshot(s);
        if (result)
            return result;
        start = end;
    }
    m.classes.clear();
    if (!m.items.empty() && BuildClassList(m)) {
        m.svc->Log(kMsgBuildClassList, 0);
        return kLoadFailed;
    }
    return 0;
}

int LoadContents(Model &m)
{
    m.items.clear();
    m.classes.clear();
    std::vector<TOCENTRYSTRUCT> kept;
    const Selections sel = SelectionsFor(m.kind, m.filter);
    if (LoadFolderToc(m, sel, &kept) == kLoadFailed || LoadFolderSnapshots(m, kept) == kLoadFailed) {
        for (const ItemEntry &e : m.items)
            if (!e.deleted)
                m.svc->DropUse(e.id.data());
        m.items.clear();
        m.classes.clear();
        return 1;
    }
    return 0;
}

void CloseContents(Model &m)
{
    if (m.toc) {
        for (const ItemEntry &e : m.items)
            if (!e.deleted)
                m.svc->Invalidate(e.id.data());
        m.svc->CloseTOC(m.toc);
        m.toc = nullptr;
    }
    DeleteItemList(m);
    DeleteClassList(m);
}

int CheckSnapshotPrivileges(Model &m, const char *id)
{
    USHORT indexClass = 0, view = 0;
    std::string priv;
    bool granted = false;
    if (m.svc->ItemIndexClass(id, &indexClass) || m.svc->IndexClassView(indexClass, &view) ||
        m.svc->ClassPriv(view, &priv) || m.svc->HasPriv(priv, kPrivSeeItems, &granted))
        return 0;
    return granted ? 1 : 2;
}

RefreshResult ApplyUpdates(Model &m, const TOCENTRYSTRUCT *given, ULONG givenCount)
{
    RefreshResult r;
    std::vector<TOCENTRYSTRUCT> asked;
    const LONG rc = m.svc->GetTOCUpdates(m.toc, &asked);
    std::vector<TOCENTRYSTRUCT> list;
    bool limited;
    if (!given) {
        if (rc) {
            m.svc->Log(kMsgLibraryCall, static_cast<ULONG>(rc));
            r.rc = static_cast<ULONG>(rc);
            r.failed = true;
            return r;
        }
        list = std::move(asked);
        limited = true;
        if (list.empty()) {
            r.none = true;
            return r;
        }
    } else {
        list.assign(given, given + givenCount);
        limited = givenCount && given[0].ulStruct == kUpdLimited;
    }
    const bool folder = m.kind == kKindFolder;
    auto removedLater = [&](size_t i) -> int {
        for (size_t j = i + 1; j < list.size(); ++j)
            if ((list[j].usItemStatus == 3 || list[j].usItemStatus == 11) &&
                SameUid(list[j].szItemID, list[i].szItemID))
                return static_cast<int>(j);
        return -1;
    };
    auto update = [&](const char *id, bool countUse) -> bool {
        SNAPSHOTSTRUCT *s = nullptr;
        ULONG detail = 0;
        const USHORT code = m.svc->Snapshot(id, countUse, &s, &detail);
        if ((code && detail != kDetailNoWorkFlow) || !s) {
            if (s)
                m.svc->FreeSnapshot(s);
            return false;
        }
        const ICVIEWSTRUCT *v = s->pICView;
        const USHORT irc = InsertItem(m, *s, v ? v->PATTRLISTSTRUCT : nullptr, v ? v->usNumAttributes : USHORT(0));
        m.svc->FreeSnapshot(s);
        return irc == 0 || irc == kRcRefreshed;
    };
    for (size_t i = 0; i < list.size() && !r.failed; ++i) {
        TOCENTRYSTRUCT &u = list[i];
        const USHORT act = u.usItemStatus;
        if (act == kUpdCancelled)
            continue;
        if (m.svc->Invalidate(u.szItemID)) {
            r.failed = true;
            break;
        }
        const bool inPane = ItemIndexFromUID(m, u.szItemID) >= 0;
        if (act == 1 || act == 12) {
            if (const int later = removedLater(i); later >= 0) {
                list[later].usItemStatus = kUpdCancelled;
                continue;
            }
            const int see = CheckSnapshotPrivileges(m, u.szItemID);
            if (see == 0)
                r.failed = true;
            else if (see == 1) {
                if (!update(u.szItemID, true))
                    r.failed = true;
                else
                    r.listsChanged = true;
            }
        } else if (act == 2 || act == 13 || act == 19 || (act >= 14 && act <= 18)) {
            if (removedLater(i) >= 0 || (folder && !limited && !inPane))
                continue;
            bool leave = false;
            if (act >= 14) {
                const USHORT need = act == 14 ? 0x40 : act == 15 ? 0x80 : act == 16 ? 0x20 : act == 17 ? 0x10 : 0x0C;
                leave = (m.filter & need) != need;
            }
            if (leave) {
                if (inPane) {
                    DeleteItem(m, u.szItemID, true);
                    r.itemsDeleted = r.listsChanged = true;
                }
                continue;
            }
            const int see = CheckSnapshotPrivileges(m, u.szItemID);
            if (see == 0)
                r.failed = true;
            else if (see == 2) {
                if (inPane && act < 14) {
                    DeleteItem(m, u.szItemID, true);
                    r.itemsDeleted = r.listsChanged = true;
                }
            } else if (!update(u.szItemID, false))
                r.failed = true;
            else
                r.listsChanged = true;
        } else if (act == 3 || act == 11) {
            if (inPane) {
                DeleteItem(m, u.szItemID, true);
                r.itemsDeleted = r.listsChanged = true;
            }
        }
    }
    if (r.failed) {
        m.svc->Log(kMsgRefreshStopped, 0);
        return r;
    }
    if (r.itemsDeleted)
        PackItemList(m);
    return r;
}

} // namespace kqz::tc
