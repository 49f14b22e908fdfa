// The pane's services bound to the client's interfaces: the library through
// the public calls, the item cache, the user's settings, exits and texts.
#include <cstdlib>
#include <cstring>

#include "kqzaucf.h"
#include "kqzauci.h"
#include "kqzaulkup.h"
#include "kqzaumsg.h"
#include "kqzaunls.h"
#include "kqzauoim.h"
#include "kqzauux.h"
#include "kqzfmitem.h"
#include "kqzfmlookup.h"
#include "kqzfmsettings.h"
#include "kqzfmwf.h"
#include "tcpane.h"

#include "kqz/dos_nls.h"
#include "kqz/win_nls.h"

namespace kqz::tc {
namespace {

// Gives a block that came from the library back to it. Zero means there is nothing to free, so the
// methods below can pass rc.ulParam1 on their failure paths without testing it first.
void Free(SIMSESSION *s, uintptr_t block)
{
    if (!block)
        return;
    // The free works on its own RCSTRUCT, so the caller's codes stay as the earlier call left
    // them.
    RCSTRUCT rc{};
    ZarUdiFree(s, reinterpret_cast<void *>(block), &rc);
}

constexpr USHORT kSortExitKind = 1;

} // namespace

// The length found is taken from an RCSTRUCT that starts zeroed, so got becomes 0 when the call
// fills nothing in.
USHORT LibServices::CnfGet(USHORT group, USHORT item, const USHORT *key, void *buf, LONG len, ULONG *got)
{
    RCSTRUCT rc{};
    const USHORT r = AuCnfGetVal(session, group, item, key, nullptr, buf, len, &rc);
    *got = static_cast<ULONG>(rc.ulParam1);
    return r;
}

USHORT LibServices::CnfPut(USHORT group, USHORT item, const USHORT *key, const void *data, LONG len)
{
    RCSTRUCT rc{};
    return AuCnfPutVal(session, group, item, key, nullptr, data, len, &rc);
}

SHORT LibServices::DisplayCount()
{
    return GetDisplayCount(session);
}

// The three outputs are written only when the library answers 0; after an error they keep their
// old values. The toc handed out here is the handle that GetTOCUpdates and CloseTOC take.
LONG LibServices::GetTOC(const char *id, Selections sel, void **toc, const TOCENTRYSTRUCT **entries, ULONG *count)
{
    RCSTRUCT rc{};
    char uid[FM_ITEMID_SIZE];
    // This copies FM_ITEMID_SIZE bytes whatever the length of the text, so id must point to a
    // full-sized id field and not to a shorter string.
    std::memcpy(uid, id, sizeof uid);
    const LONG r = ZarUdiGetTOC(session, uid, sel.types, sel.states, sel.suspend, 0, nullptr, nullptr, nullptr, &rc);
    if (r)
        return r;
    *toc = reinterpret_cast<void *>(rc.ulParam2);
    *entries = reinterpret_cast<const TOCENTRYSTRUCT *>(rc.ulParam1);
    *count = rc.usParam;
    return 0;
}

void LibServices::CloseTOC(void *toc)
{
    RCSTRUCT rc{};
    Qx3CloseTOC(session, static_cast<TOCCONTROLSTRUCT *>(toc), nullptr, &rc);
}

// The list is emptied first, so a missing toc and a failed call both leave it empty; only the
// return value tells them apart.
LONG LibServices::GetTOCUpdates(void *toc, std::vector<TOCENTRYSTRUCT> *updates)
{
    updates->clear();
    if (!toc)
        return 0;
    RCSTRUCT rc{};
    const LONG r = Qx3GetTOCUpdates(session, static_cast<TOCCONTROLSTRUCT *>(toc), FM_TOC_CHECK_CONTENTS, nullptr, &rc);
    if (r)
        return r;
    // The handle's entries are marked in place; the unchanged ones are no update.
    const auto *e = reinterpret_cast<const TOCENTRYSTRUCT *>(rc.ulParam1);
    // Of three entries marked changed, unchanged, changed, the first and the third are handed on.
    // The copies are by value and do not depend on the handle's array.
    for (ULONG i = 0; e && i < rc.usParam; ++i)
        if (e[i].usItemStatus != FM_TOC_UNCHANGED)
            updates->push_back(e[i]);
    return 0;
}

LONG LibServices::IndexClassView(USHORT indexClass, USHORT *view)
{
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetIndexClassView(session, indexClass, nullptr, &rc);
    if (!r)
        *view = static_cast<USHORT>(rc.ulParam1);
    return r;
}

// An answer of 0 without a block is reported as 1, so a caller that sees 0 can count on priv
// having been filled.
LONG LibServices::ClassPriv(USHORT view, std::string *priv)
{
    RCSTRUCT rc{};
    const LONG r = Qx3QueryClassPriv(session, FM_CLASSTYPE_VIEW, view, nullptr, &rc);
    if (r || !rc.ulParam1) {
        Free(session, rc.ulParam1);
        return r ? r : 1;
    }
    const char *p = reinterpret_cast<const char *>(rc.ulParam1);
    // The length is bounded by the field size because the field may be full to its last character
    // with no closing zero.
    priv->assign(p, strnlen(p, FM_PRIVSTRING_CHARS));
    Free(session, rc.ulParam1);
    return 0;
}

LONG LibServices::HasPriv(const std::string &priv, USHORT code, bool *granted)
{
    RCSTRUCT rc{};
    char buf[FM_PRIVSTRING_BYTES] = {};
    // A string longer than FM_PRIVSTRING_CHARS is cut here, and a shorter one is followed by the
    // zero bytes the buffer started with.
    std::memcpy(buf, priv.data(), std::min(priv.size(), static_cast<size_t>(FM_PRIVSTRING_CHARS)));
    const LONG r = Qx3QueryPrivBuffer(buf, code, &rc);
    *granted = r == 0 && rc.usParam == 1;
    return r;
}

// The class is read out of the library's block before the block is freed; the pointer is of no use
// after that.
LONG LibServices::ItemIndexClass(const char *id, USHORT *indexClass)
{
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetItemInfo(session, id, 0, nullptr, &rc);
    if (r || !rc.ulParam1) {
        Free(session, rc.ulParam1);
        return r ? r : 1;
    }
    *indexClass = reinterpret_cast<const ITEMINFOSTRUCT *>(rc.ulParam1)->usIndexClass;
    Free(session, rc.ulParam1);
    return 0;
}

// The old contents of attrs are replaced, not added to. A view without an attribute array still
// succeeds, with its name and an empty list.
LONG LibServices::ViewInfo(USHORT view, std::string *name, std::vector<USHORT> *attrs)
{
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetClassInfo(session, FM_CLASSTYPE_VIEW, view, nullptr, &rc);
    if (r || !rc.ulParam1) {
        Free(session, rc.ulParam1);
        return r ? r : 1;
    }
    const auto *ci = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
    name->assign(ci->szClassName, strnlen(ci->szClassName, sizeof ci->szClassName));
    attrs->clear();
    for (USHORT i = 0; ci->pClassAttrStruct && i < ci->usNbrAttrIds; ++i)
        attrs->push_back(ci->pClassAttrStruct[i].usAttrId);
    Free(session, rc.ulParam1);
    return 0;
}

LONG LibServices::AttrInfo(USHORT code, ATTRINFOSTRUCT *info)
{
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetAttrInfo(session, code, nullptr, &rc);
    if (r || !rc.ulParam1) {
        Free(session, rc.ulParam1);
        return r ? r : 1;
    }
    *info = *reinterpret_cast<const ATTRINFOSTRUCT *>(rc.ulParam1);
    Free(session, rc.ulParam1);
    return 0;
}

// Works in two rounds: first the ids of the index classes, then the views of each. Views are
// appended to what the list already holds, and an error halfway leaves the views of the earlier
// classes in it.
LONG LibServices::ListViews(std::vector<std::pair<USHORT, std::string>> *views)
{
    RCSTRUCT rc{};
    LONG r = ZarUdiListClasses(session, 1, nullptr, &rc);
    if (r)
        return r;
    // The ids are copied out so that the class list can be freed before the calls for the single
    // classes begin.
    std::vector<USHORT> classes;
    const auto *list = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
    for (ULONG i = 0; list && i < rc.ulParam2; ++i)
        classes.push_back(list[i].usID);
    Free(session, rc.ulParam1);
    for (USHORT c : classes) {
        RCSTRUCT vrc{};
        if ((r = ZarUdiListClassViews(session, c, nullptr, &vrc)) != 0)
            return r;
        const auto *v = reinterpret_cast<const NAMESTRUCT *>(vrc.ulParam1);
        for (ULONG i = 0; v && i < vrc.ulParam2; ++i)
            views->emplace_back(v[i].usID, std::string(v[i].szName, strnlen(v[i].szName, sizeof v[i].szName)));
        Free(session, vrc.ulParam1);
    }
    return 0;
}

LONG LibServices::WorkFlowName(const char *flowId, std::string *name)
{
    RCSTRUCT rc{};
    char id[FM_ITEMID_SIZE];
    std::memcpy(id, flowId, sizeof id);
    const LONG r = Qx3GetWorkFlowInfo(session, id, 0, nullptr, &rc);
    if (r || !rc.ulParam1) {
        Free(session, rc.ulParam1);
        return r ? r : 1;
    }
    const auto *wf = reinterpret_cast<const WFINFOSTRUCT *>(rc.ulParam1);
    name->assign(wf->szWorkFlowName, strnlen(wf->szWorkFlowName, sizeof wf->szWorkFlowName));
    Free(session, rc.ulParam1);
    return 0;
}

USHORT LibServices::Invalidate(const char *id)
{
    RCSTRUCT rc{};
    return AuInvalidateItem(nullptr, id, AUCACHE_VALID_ALL, &rc);
}

USHORT LibServices::PrefetchTOC(const TOCENTRYSTRUCT *entries, ULONG count)
{
    // The cache gets a copy to work on, so the caller's const entries stay unchanged whatever it
    // writes into the array.
    std::vector<TOCENTRYSTRUCT> copy(entries, entries + count);
    RCSTRUCT rc{};
    return AuGetTOCData(session, copy.data(), count, 31, &rc);
}

// With countUse set the cache is asked to count a use of the item, which DropUse takes back by id.
// Both outputs are written after a failure too.
USHORT LibServices::Snapshot(const char *id, bool countUse, SNAPSHOTSTRUCT **snap, ULONG *detail)
{
    RCSTRUCT rc{};
    const USHORT r = AuGetItemInfo(session, id, AUCACHE_SNAPSHOT, countUse ? 1 : 0, nullptr, &rc);
    *snap = reinterpret_cast<SNAPSHOTSTRUCT *>(rc.ulParam1);
    *detail = rc.ulExtRC;
    return r;
}

void LibServices::FreeSnapshot(SNAPSHOTSTRUCT *snap)
{
    std::free(snap);
}

void LibServices::DropUse(const char *id)
{
    RCSTRUCT rc{};
    AuDecrementItemUsageCount(nullptr, id, &rc);
}

USHORT LibServices::SortExit(USHORT view, PFNSLSORTEXIT *exit)
{
    // Starting from null makes the exit null when the loader sets none.
    PFN pfn = nullptr;
    const USHORT r = UxLoadUserExit(session, kSortExitKind, view, &pfn);
    *exit = reinterpret_cast<PFNSLSORTEXIT>(reinterpret_cast<void (*)()>(pfn));
    return r;
}

void LibServices::Log(ULONG msg, ULONG rc)
{
    DALogError("KQZOTC", 0, msg, rc, DA_TEXT_NO_INSERTS, nullptr);
}

// An empty string means that the text could not be loaded, which BuildTemplate tests for. A text
// is cut at 255 characters by the buffer.
std::string LibServices::Text(ULONG stringId)
{
    char buf[256] = {};
    if (WinLoadString(hab, res, stringId, sizeof buf, buf) <= 0)
        return std::string();
    return buf;
}

char LibServices::DecimalSeparator()
{
    AUNLSSETTINGS s{};
    AuNlsQuerySettings(&s);
    return s.chDecimal ? s.chDecimal : '.';
}

ULONG LibServices::CodePage()
{
    ULONG cp[3] = {};
    ULONG got = 0;
    if (DosQueryCp(sizeof cp, cp, &got) != NO_ERROR || !got)
        return 850;
    // The first entry is the current code page of the process; the prepared ones follow it.
    return cp[0];
}

// Reduces the answer to -1, 0 or 1. An error from WinCompareStrings also ends up as 0, so it reads
// as equal.
int LibServices::CompareNational(const char *a, const char *b)
{
    const ULONG r = WinCompareStrings(hab, 0, 0, a, b, 0);
    return r == WCS_LT ? -1 : r == WCS_GT ? 1 : 0;
}

std::string LibServices::FromOim(USHORT type, const char *value)
{
    // The converter takes a writable pointer, so it works on a copy of the value.
    std::string work(value);
    char buf[300] = {};
    char *out = buf;
    USHORT size = sizeof buf;
    if (!ConvertFromOim(work.data(), type, &out, &size))
        return std::string();
    return buf;
}

std::string LibServices::ToOim(USHORT type, const char *text)
{
    char buf[300] = {};
    char *out = buf;
    USHORT size = sizeof buf;
    // A failed conversion gives an empty string, the same result as a conversion to nothing.
    if (!ConvertToOim(text, type, &out, &size))
        return std::string();
    return buf;
}

bool LibServices::FromTimestamp(const char *ts, std::string *date, std::string *time)
{
    char d[OIM_DATE_SIZE + 16] = {}, t[OIM_TIME_SIZE + 16] = {};
    // The converter takes the time buffer before the date buffer, the reverse of this method's own
    // order. Neither output is touched when it fails.
    if (!ConvertFromTimestamp(t, d, ts))
        return false;
    *date = d;
    *time = t;
    return true;
}

} // namespace kqz::tc
