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

// Fills the one process-wide InitState that the container later reads. SRInitialize wraps the
// library session in a SessionCatalog, lets the shared table builder pull classes, views,
// attributes and privileges through it, and then keeps the stored searches that Listable accepts
// against the finished tables. Tables, searches, result and the done flag are put in place
// together under InitMutex, so a reader holding that lock sees either none of the build or all of
// it.
constexpr const char *kSource = "KQZOSRAD\\SRINIT";
constexpr ULONG kMsgCallFailed = 6506;
constexpr ULONG kMsgStoreRead = 6800;
constexpr ULONG kRcNoAttrList = sr::kRcNoAttrList;
constexpr ULONG kRcNoClassList = sr::kRcNoClassList;
constexpr ULONG kRcNoNls = 6567;
constexpr ULONG kStrAllClasses = 5112;
constexpr ULONG kStrAllViews = 5118;
constexpr USHORT kPrivSearch = 154;
constexpr ULONG kClassKindIndex = 1;

// Passes the return code twice: as the number of the log entry and, turned into text, as the
// second insert after the call's name.
void LogCall(unsigned line, const char *call, LONG rc)
{
    const std::string code = std::to_string(rc);
    DALogError(kSource, static_cast<uint16_t>(line), kMsgCallFailed, static_cast<uint32_t>(rc), DA_TEXT_CALL_FAILED,
               call, code.c_str());
}

// Ignores a zero block, so error paths can call it whether or not the library handed anything
// back. The result of the free itself is not looked at.
void FreeBlock(SIMSESSION *h, uintptr_t block)
{
    if (!block)
        return;
    RCSTRUCT rc{};
    ZarUdiFree(h, reinterpret_cast<void *>(block), &rc);
}

// The library's lists as the table builder reads them, through the session.
class SessionCatalog : public sr::SearchCatalog {
public:
    // Keeps the plain session pointer without owning it, so the session must stay open for as long
    // as the catalog is used.
    explicit SessionCatalog(SIMSESSION *h) : h_(h) {}
    uint32_t ListClasses(std::vector<Named> &out) override
    {
        RCSTRUCT rc{};
        const LONG r = ZarUdiListClasses(h_, kClassKindIndex, nullptr, &rc);
        if (r != 0)
            LogCall(__LINE__, "ZarUdiListClasses", r);
        // The block decides, not the return code: a list that arrives with an error is logged and
        // still used. No block with a zero code becomes kRcNoClassList, so the caller can't take
        // an absent list for success.
        if (!rc.ulParam1)
            return r ? static_cast<uint32_t>(r) : kRcNoClassList;
        out = NamesOf(rc);
        FreeBlock(h_, rc.ulParam1);
        return 0;
    }
    bool IsReservedClass(const std::string &name) override { return ::IsReservedClass(name.c_str()) != RESERVED_NONE; }
    uint32_t ListViews(uint16_t classId, std::vector<Named> &out) override
    {
        RCSTRUCT rc{};
        const LONG r = ZarUdiListClassViews(h_, classId, nullptr, &rc);
        // The names are copied into strings here because the block they come from is freed on the
        // next line.
        out = NamesOf(rc);
        FreeBlock(h_, rc.ulParam1);
        // A class without views answers that code; the builder then names the class.
        if (r != 0 && r != FM_RC_CLASS_WITHOUT_VIEW) {
            LogCall(__LINE__, "ZarUdiListClassViews", r);
            return static_cast<uint32_t>(r);
        }
        // An empty list is logged but still answers 0; it is left to the builder to decide what a
        // class without views means.
        if (out.empty())
            DALogError(kSource, __LINE__, sr::kRcViewless, classId, DA_TEXT_NO_INSERTS, "a class has no views defined");
        return 0;
    }
    uint32_t ViewAttrs(uint16_t viewId, std::vector<uint16_t> &out) override
    {
        RCSTRUCT rc{};
        const LONG r = ZarUdiGetClassInfo(h_, FM_CLASSTYPE_VIEW, viewId, nullptr, &rc);
        if (r != 0 || !rc.ulParam1) {
            LogCall(__LINE__, "ZarUdiGetClassInfo", r);
            FreeBlock(h_, rc.ulParam1);
            return r ? static_cast<uint32_t>(r) : kRcNoData;
        }
        const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
        // The id count is trusted only while the array pointer is set, so a view with a null array
        // adds nothing.
        for (USHORT i = 0; i < info->usNbrAttrIds && info->pClassAttrStruct; ++i)
            out.push_back(info->pClassAttrStruct[i].usAttrId);
        FreeBlock(h_, rc.ulParam1);
        return 0;
    }
    // Takes two library calls: the first fetches the user's privilege string for the view, the
    // second asks whether that string grants kPrivSearch. When either fails, searchable is left
    // untouched, so the caller must check the return code first.
    uint32_t CanSearch(uint16_t viewId, bool &searchable) override
    {
        RCSTRUCT prc{};
        LONG r = Qx3QueryClassPriv(h_, FM_CLASSTYPE_VIEW, viewId, nullptr, &prc);
        if (r != 0 || !prc.ulParam1) {
            LogCall(__LINE__, "Qx3QueryClassPriv", r);
            FreeBlock(h_, prc.ulParam1);
            return r ? static_cast<uint32_t>(r) : kRcNoData;
        }
        char copy[FM_LK_PRIVSTRING_SIZE] = {};
        // Copies one byte less than the buffer holds; the last byte stays zero from the
        // initialiser and ends the string. The copy also lets the library's block be freed before
        // the string is examined.
        std::memcpy(copy, reinterpret_cast<const char *>(prc.ulParam1), FM_LK_PRIVSTRING_SIZE - 1);
        FreeBlock(h_, prc.ulParam1);
        RCSTRUCT qrc{};
        r = Qx3QueryPrivBuffer(copy, kPrivSearch, &qrc);
        if (r != 0) {
            LogCall(__LINE__, "Qx3QueryPrivBuffer", r);
            return static_cast<uint32_t>(r);
        }
        searchable = qrc.usParam == 1;
        return 0;
    }
    // Besides listing the ids, this records which attributes have reserved names. IsReservedAttr
    // answers from that record, so it returns false for every id until this has run.
    uint32_t ListAttrs(std::vector<uint16_t> &out) override
    {
        RCSTRUCT rc{};
        const LONG r = Qx3ListAttrs(h_, nullptr, &rc);
        if (r != 0)
            LogCall(__LINE__, "Qx3ListAttrs", r);
        if (!rc.ulParam1)
            return r ? static_cast<uint32_t>(r) : kRcNoAttrList;
        for (const Named &n : NamesOf(rc)) {
            out.push_back(n.id);
            if (::IsReservedClass(n.name.c_str()) != RESERVED_NONE)
                reserved_.push_back(n.id);
        }
        FreeBlock(h_, rc.ulParam1);
        return 0;
    }
    bool IsReservedAttr(uint16_t attrId) override
    {
        return std::find(reserved_.begin(), reserved_.end(), attrId) != reserved_.end();
    }
    uint32_t AttrInfo(uint16_t attrId, sr::AttrDef &out) override
    {
        RCSTRUCT rc{};
        const LONG r = ZarUdiGetAttrInfo(h_, attrId, nullptr, &rc);
        if (r != 0 || !rc.ulParam1) {
            LogCall(__LINE__, "ZarUdiGetAttrInfo", r);
            FreeBlock(h_, rc.ulParam1);
            return r ? static_cast<uint32_t>(r) : kRcNoData;
        }
        const auto *a = reinterpret_cast<const ATTRINFOSTRUCT *>(rc.ulParam1);
        // The length is bounded by the field's size, so a name that fills the whole field without
        // a closing zero is still read correctly.
        out.name = std::string(a->szAttributeName, strnlen(a->szAttributeName, sizeof a->szAttributeName));
        out.type = a->usAttrType;
        out.charClass = a->fTypeFlags;
        out.min = a->lMin;
        out.max = a->lMax;
        FreeBlock(h_, rc.ulParam1);
        return 0;
    }

private:
    // Turns a library list into owned strings: ulParam1 is the array's address and ulParam2 its
    // number of entries. A null address gives an empty list, whatever the count says.
    static std::vector<Named> NamesOf(const RCSTRUCT &rc)
    {
        std::vector<SearchCatalog::Named> out;
        const auto *list = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
        for (ULONG i = 0; list && i < rc.ulParam2; ++i)
            out.push_back({list[i].usID, std::string(list[i].szName, strnlen(list[i].szName, sizeof list[i].szName))});
        return out;
    }
    SIMSESSION *h_;
    std::vector<uint16_t> reserved_;
};

} // namespace

// Created on first use. The functions below touch it only while holding InitMutex, and new code
// should do the same.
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

// A record that could not be read properly is not passed to the table check; it answers
// kRcAttrNotInView straight away.
ULONG VerifySearch(const sr::SearchTables &t, const SavedSearch &s)
{
    return s.wellFormed ? sr::VerifySearch(t, s.record) : static_cast<ULONG>(sr::kRcAttrNotInView);
}

// Only kRcNotSearchable hides a search. One that fails with another code is still listed.
bool Listable(const sr::SearchTables &t, const SavedSearch &s)
{
    return VerifySearch(t, s) != sr::kRcNotSearchable;
}

std::vector<std::shared_ptr<SavedSearch>> ReadStoredSearches(USHORT kind)
{
    std::vector<std::shared_ptr<SavedSearch>> out;
    ULONG count = 0;
    void *buffer = nullptr;
    const USHORT r = AuCnfGetSearchItems(nullptr, kind, &count, &buffer);
    // Nothing stored is a normal case, so it returns an empty list without a log entry.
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
    // Each record starts with a length that counts its own four bytes. With records of 40 and 24
    // bytes, the words are read at offsets 0 and 40 and size ends at 64. A length below 4 could
    // not move past its own word, so the walk stops there. memcpy is used because a record need
    // not start on an aligned address.
    for (ULONG i = 0; i < count; ++i) {
        uint32_t len = 0;
        std::memcpy(&len, at + size, sizeof len);
        if (len < sizeof len)
            break;
        size += len;
    }
    // Each record is copied into a vector of its own, so the store's buffer can be freed once the
    // loop ends.
    for (std::span<const uint8_t> r : sr::SplitSearchRecords(std::span(at, size), count).records)
        out.push_back(std::make_shared<SavedSearch>(ReadSavedSearch(std::vector<uint8_t>(r.begin(), r.end()), true)));
    DA_FREE(buffer);
    return out;
}

} // namespace kqz::srad

using namespace kqz::srad;
namespace sr = kqz::sr;

KQZ_BEGIN_C

ULONG SRInitialize(SIMSESSION *hSession, HMODULE hmodResource)
{
    DA_TRACE_ENTER("SRInitialize");
    // Posting needs no queue of this thread's own here; the caller's thread
    // may have one, which must outlive this call.
    WinInitialize(0);
    auto tables = std::make_shared<sr::SearchTables>();
    SessionCatalog catalog(hSession);
    const std::string allClasses = LoadText(hmodResource, kStrAllClasses, "ALL CLASSES", FM_LK_NAME_SIZE);
    const std::string allViews = LoadText(hmodResource, kStrAllViews, "ALL VIEWS", FM_LK_NAME_SIZE);
    const sr::TableBuild built = sr::BuildSearchTables(catalog, allClasses, allViews, *tables);
    ULONG result = built.code;
    if (result != 0)
        DALogError(kSource, __LINE__, result == sr::kRcViewless ? ULONG{sr::kRcViewless} : kMsgCallFailed, result,
                   DA_TEXT_NO_INSERTS, built.failed.c_str());
    // Tried only after the tables were built, so an earlier error code is not overwritten. A
    // failure here also discards the tables.
    if (result == 0 && !InitNls(nullptr))
        result = kRcNoNls;
    std::vector<std::shared_ptr<SavedSearch>> list;
    if (result == 0) {
        // Public searches come before private ones in the list. The filter needs finished tables,
        // which is why this waits for a zero result.
        for (USHORT kind : {USHORT{AUCF_SEARCH_PUBLIC}, USHORT{AUCF_SEARCH_PRIVATE}})
            for (auto &s : ReadStoredSearches(kind))
                if (Listable(*tables, *s))
                    list.push_back(std::move(s));
    }
    HWND client = 0;
    {
        // The slow library and store work is finished by now, so the lock is held only for the
        // hand-over.
        std::lock_guard lock(InitMutex());
        InitState &st = Init();
        if (result == 0) {
            st.tables = tables;
            st.searches = std::move(list);
        } else {
            // After a failed build nothing from an earlier one stays behind, yet done is still set
            // below so that the container learns the result.
            st.tables.reset();
            st.searches.clear();
        }
        st.result = result;
        st.done = true;
        // The container registers its client under the same lock once it
        // is made: whichever of the two comes second tells the window.
        client = st.client;
        // Posting only queues the message, so the lock can be held here without waiting for the
        // window to handle it.
        if (client)
            WinPostMsg(client, SR_INIT_DONE, MPFROMLONG(result), MPVOID);
    }
    DA_TRACE_EXIT("SRInitialize");
    return result;
}

// Gives up only this state's share of the tables; anyone still holding a shared_ptr to them keeps
// them alive.
ULONG SRFree(SIMSESSION *)
{
    std::lock_guard lock(InitMutex());
    InitState &st = Init();
    st.tables.reset();
    st.searches.clear();
    return 0;
}

KQZ_END_C
