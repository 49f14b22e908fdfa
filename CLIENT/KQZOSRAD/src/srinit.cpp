// The search tables at client start: index classes with their views, which
// views the user may search, the attribute definitions, and the saved
// searches (public, then private) that the user may run. Built once on the
// main program's thread; the container reads them only after it has been
// told the build is done.
#include "srcnr.h"

#include "kqzcomponents.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzaustr.h"
#include "kqzautrace.h"
#include "kqzfmlookup.h"
#include "kqzfmsettings.h"
#include "kqzofrmg.h"

#include "kqz/win.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace kqz::srad {
namespace {

constexpr const char *kSource = "KQZOSRAD\\SRINIT";
constexpr ULONG kMsgCallFailed = 6506;
constexpr ULONG kMsgStoreRead = 6800;
constexpr ULONG kRcNoAttrList = 6641;
constexpr ULONG kRcNoClassList = 6784;
constexpr ULONG kRcNoViews = 6804;
constexpr ULONG kRcNoNls = 6567;
constexpr ULONG kStrAllClasses = 5112;
constexpr ULONG kStrAllViews = 5118;
constexpr USHORT kPrivSearch = 154;
constexpr ULONG kClassKindIndex = 1;

void LogCall(unsigned line, const char *call, LONG rc)
{
    const std::string code = std::to_string(rc);
    DALogError(kSource, static_cast<uint16_t>(line), kMsgCallFailed, static_cast<uint32_t>(rc), DA_TEXT_CALL_FAILED,
               call, code.c_str());
}

void FreeBlock(SIMSESSION *h, uintptr_t block)
{
    if (!block)
        return;
    RCSTRUCT rc{};
    ZarUdiFree(h, reinterpret_cast<void *>(block), &rc);
}

struct Name {
    USHORT id;
    std::string name;
};

std::vector<Name> Names(const RCSTRUCT &rc)
{
    std::vector<Name> out;
    const auto *list = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
    for (ULONG i = 0; list && i < rc.ulParam2; ++i)
        out.push_back(Name{list[i].usID, std::string(list[i].szName, strnlen(list[i].szName, sizeof list[i].szName))});
    return out;
}

// 1 when the view's privileges grant searching, 0 when not; the failing call's code otherwise.
LONG Searchable(SIMSESSION *h, USHORT view, bool &yes)
{
    RCSTRUCT prc{};
    LONG r = Qx3QueryClassPriv(h, FM_CLASSTYPE_VIEW, view, nullptr, &prc);
    if (r != 0 || !prc.ulParam1) {
        LogCall(__LINE__, "Qx3QueryClassPriv", r);
        FreeBlock(h, prc.ulParam1);
        return r ? r : static_cast<LONG>(kRcNoData);
    }
    char copy[FM_LK_PRIVSTRING_SIZE] = {};
    std::memcpy(copy, reinterpret_cast<const char *>(prc.ulParam1), FM_LK_PRIVSTRING_SIZE - 1);
    FreeBlock(h, prc.ulParam1);
    RCSTRUCT qrc{};
    r = Qx3QueryPrivBuffer(copy, kPrivSearch, &qrc);
    if (r != 0) {
        LogCall(__LINE__, "Qx3QueryPrivBuffer", r);
        return r;
    }
    yes = qrc.usParam == 1;
    return 0;
}

ULONG BuildClasses(SIMSESSION *h, SearchTables &t)
{
    RCSTRUCT rc{};
    const LONG r = ZarUdiListClasses(h, kClassKindIndex, nullptr, &rc);
    if (r != 0)
        LogCall(__LINE__, "ZarUdiListClasses", r);
    if (!rc.ulParam1)
        return r ? static_cast<ULONG>(r) : kRcNoClassList;
    const std::vector<Name> classes = Names(rc);
    FreeBlock(h, rc.ulParam1);
    for (const Name &c : classes) {
        if (IsReservedClass(c.name.c_str()) != RESERVED_NONE)
            continue;
        RCSTRUCT vrc{};
        const LONG vr = ZarUdiListClassViews(h, c.id, nullptr, &vrc);
        std::vector<Name> views = Names(vrc);
        FreeBlock(h, vrc.ulParam1);
        if (vr != 0 && vr != FM_RC_CLASS_WITHOUT_VIEW) {
            LogCall(__LINE__, "ZarUdiListClassViews", vr);
            return static_cast<ULONG>(vr);
        }
        if (views.empty()) {
            DALogError(kSource, __LINE__, kRcNoViews, 0, DA_TEXT_NO_INSERTS,
                       (c.name + " has no views defined").c_str());
            return kRcNoViews;
        }
        ClassEntry ce{c.id, c.name, {}};
        for (const Name &v : views) {
            RCSTRUCT irc{};
            const LONG ir = ZarUdiGetClassInfo(h, FM_CLASSTYPE_VIEW, v.id, nullptr, &irc);
            if (ir != 0 || !irc.ulParam1) {
                LogCall(__LINE__, "ZarUdiGetClassInfo", ir);
                FreeBlock(h, irc.ulParam1);
                return ir ? static_cast<ULONG>(ir) : kRcNoData;
            }
            const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(irc.ulParam1);
            ViewEntry ve{v.id, v.name, false, {}};
            for (USHORT i = 0; i < info->usNbrAttrIds && info->pClassAttrStruct; ++i)
                ve.attrs.push_back(info->pClassAttrStruct[i].usAttrId);
            FreeBlock(h, irc.ulParam1);
            if (const LONG pr = Searchable(h, v.id, ve.searchable))
                return static_cast<ULONG>(pr);
            ce.views.push_back(std::move(ve));
        }
        t.classes.push_back(std::move(ce));
    }
    return 0;
}

ULONG BuildAttributes(SIMSESSION *h, SearchTables &t)
{
    RCSTRUCT rc{};
    const LONG r = Qx3ListAttrs(h, nullptr, &rc);
    if (r != 0)
        LogCall(__LINE__, "Qx3ListAttrs", r);
    if (!rc.ulParam1)
        return r ? static_cast<ULONG>(r) : kRcNoAttrList;
    const std::vector<Name> names = Names(rc);
    FreeBlock(h, rc.ulParam1);
    USHORT highest = 0;
    for (const Name &n : names)
        highest = std::max(highest, n.id);
    t.attrs.resize(size_t{highest} + 1);
    for (const Name &n : names) {
        if (IsReservedClass(n.name.c_str()) != RESERVED_NONE)
            continue;
        RCSTRUCT arc{};
        const LONG ar = ZarUdiGetAttrInfo(h, n.id, nullptr, &arc);
        if (ar != 0 || !arc.ulParam1) {
            LogCall(__LINE__, "ZarUdiGetAttrInfo", ar);
            FreeBlock(h, arc.ulParam1);
            return ar ? static_cast<ULONG>(ar) : kRcNoData;
        }
        t.attrs[n.id] = std::make_unique<ATTRINFOSTRUCT>(*reinterpret_cast<const ATTRINFOSTRUCT *>(arc.ulParam1));
        FreeBlock(h, arc.ulParam1);
    }
    return 0;
}

// The all-classes entry: one view over every attribute the table holds.
void AddAllClasses(HMODULE resources, SearchTables &t)
{
    ClassEntry all{kAllId, LoadText(resources, kStrAllClasses, "ALL CLASSES", FM_LK_NAME_SIZE), {}};
    ViewEntry view{kAllId, LoadText(resources, kStrAllViews, "ALL VIEWS", FM_LK_NAME_SIZE), true, {}};
    for (size_t id = 0; id < t.attrs.size(); ++id)
        if (t.attrs[id])
            view.attrs.push_back(static_cast<USHORT>(id));
    all.views.push_back(std::move(view));
    t.classes.insert(t.classes.begin(), std::move(all));
}

} // namespace

const ViewEntry *SearchTables::View(USHORT id) const
{
    for (const ClassEntry &c : classes)
        for (const ViewEntry &v : c.views)
            if (v.id == id)
                return &v;
    return nullptr;
}

InitState &Init()
{
    static InitState s;
    return s;
}

std::mutex &InitMutex()
{
    static std::mutex m;
    return m;
}

ULONG VerifySearch(const SearchTables &t, const SavedSearch &s)
{
    if (!s.wellFormed)
        return kVerifyNoAttr;
    for (const sr::SearchClause &c : s.record.clauses) {
        const ViewEntry *v = t.View(c.viewId);
        if (c.viewId != kAllId) {
            if (!v)
                return kVerifyNoView;
            if (!v->searchable)
                return kVerifyNotSearchable;
        } else if (!v) {
            return kVerifyNoAttr;
        }
        for (const sr::SearchPhrase &p : c.phrases)
            if (!t.Attr(p.attrId) || std::find(v->attrs.begin(), v->attrs.end(), p.attrId) == v->attrs.end())
                return kVerifyNoAttr;
    }
    return 0;
}

std::vector<std::shared_ptr<SavedSearch>> ReadStoredSearches(USHORT kind)
{
    std::vector<std::shared_ptr<SavedSearch>> out;
    ULONG count = 0;
    void *buffer = nullptr;
    const USHORT r = AuCnfGetSearchItems(nullptr, kind, &count, &buffer);
    if (r == AUCF_RC_NOT_SET)
        return out;
    if (r != 0 || !buffer) {
        DALogError(kSource, __LINE__, kMsgStoreRead, r, DA_TEXT_NO_INSERTS,
                   "AuCnfGetSearchItems returned an error or a NULL pSearchInfo");
        DA_FREE(buffer);
        return out;
    }
    // The store packed exactly the records whose length words it checked;
    // the block's size is their sum.
    const auto *at = static_cast<const uint8_t *>(buffer);
    size_t size = 0;
    for (ULONG i = 0; i < count; ++i) {
        uint32_t len = 0;
        std::memcpy(&len, at + size, sizeof len);
        if (len < sizeof len)
            break;
        size += len;
    }
    for (std::span<const uint8_t> r : sr::SplitSearchRecords(std::span(at, size), count).records)
        out.push_back(std::make_shared<SavedSearch>(ReadSavedSearch(std::vector<uint8_t>(r.begin(), r.end()), true)));
    DA_FREE(buffer);
    return out;
}

} // namespace kqz::srad

using namespace kqz::srad;

KQZ_BEGIN_C

ULONG SRInitialize(SIMSESSION *hSession, HMODULE hmodResource)
{
    DA_TRACE_ENTER("SRInitialize");
    // Posting needs no queue of this thread's own here; the caller's thread
    // may have one, which must outlive this call.
    WinInitialize(0);
    auto tables = std::make_shared<SearchTables>();
    ULONG result = BuildClasses(hSession, *tables);
    if (result == 0)
        result = BuildAttributes(hSession, *tables);
    if (result == 0 && !InitNls(nullptr))
        result = kRcNoNls;
    std::vector<std::shared_ptr<SavedSearch>> list;
    if (result == 0) {
        AddAllClasses(hmodResource, *tables);
        for (USHORT kind : {USHORT{AUCF_SEARCH_PUBLIC}, USHORT{AUCF_SEARCH_PRIVATE}})
            for (auto &s : ReadStoredSearches(kind))
                if (VerifySearch(*tables, *s) != kVerifyNotSearchable)
                    list.push_back(std::move(s));
    }
    HWND client = 0;
    {
        std::lock_guard lock(InitMutex());
        InitState &st = Init();
        if (result == 0) {
            st.tables = tables;
            st.searches = std::move(list);
        } else {
            st.tables.reset();
            st.searches.clear();
        }
        st.result = result;
        st.done = true;
        const HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
        while (const HWND w = WinGetNextWindow(e)) {
            const HWND c = WinWindowFromID(w, FID_CLIENT);
            char cls[64] = {};
            if (c && WinQueryWindowUShort(w, QWS_ID) == kFrameId && WinQueryClassName(c, sizeof cls, cls) > 0 &&
                std::strcmp(cls, kClientClass) == 0)
                client = c;
        }
        WinEndEnumWindows(e);
        if (client)
            WinPostMsg(client, SR_INIT_DONE, MPFROMLONG(result), MPVOID);
    }
    DA_TRACE_EXIT("SRInitialize");
    return result;
}

ULONG SRFree(SIMSESSION *)
{
    std::lock_guard lock(InitMutex());
    InitState &st = Init();
    st.tables.reset();
    st.searches.clear();
    return 0;
}

KQZ_END_C
