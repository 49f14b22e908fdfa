// Saved searches: storing a search built in the template (new, copied, or
// replacing the one opened with Settings), names the container shows
// already, listing the stored searches at start and deleting one. Public
// searches live in the library server's list, private ones in the user's;
// the configuration server decides who may change which, and a refusal is
// shown like any failed store.
#include "srcnr.h"

#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzauwin.h"

#include "kqz/win.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace kqz::srad {
namespace {

// Keeps three places in step for saved searches: the configuration server's lists, the shared list
// in Init().searches, guarded by InitMutex, and the container's entries. A save settles the name,
// deletes the search it replaces and writes the new record; the shared list and the container
// change after the server has accepted this. A delete also goes to the server first. At start a
// thread verifies a copy of the shared list and posts the searches one by one to the client
// window, and AddListedSearch turns each into an entry. List and entries share the same
// SavedSearch objects, so removal from the list compares pointers.
constexpr const char *kSource = "KQZOSRAD\\SRSAVED";
using sr::kHeadSize;
using sr::kItemIdSize;
using sr::kNameSize;
using sr::kOffItemId;
using sr::kOffName;
constexpr size_t kOffKind = sr::kOffVisibility;
constexpr size_t kNameChars = sr::kNameSize - 1;

constexpr ULONG kDlgDuplicate = 5194;
constexpr USHORT kDupField = 5196, kDupOk = 5200, kDupCancel = 5218;
constexpr USHORT kCaptionSave = 5211, kCaptionDelete = 5217;
constexpr ULONG kMsgSaved = 2902, kMsgAskDelete = 4305;
constexpr USHORT kIconPublic = 5187, kIconPrivate = 5188, kIconPrivateBad = 5202, kIconPublicBad = 5203;
constexpr USHORT kHelpPublic = 51065, kHelpPublicBad = 51375, kHelpPrivate = 51376, kHelpPrivateBad = 51377;

uint32_t Get32(const std::vector<uint8_t> &b, size_t at)
{
    // Copied with memcpy because the offset need not be aligned for a uint32_t. The caller checks
    // that four bytes are there, as KindOf does.
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// A text that fills its whole field has no terminating zero, so the length is bounded by the field
// size. The field must lie within b; that is not checked here.
std::string Text(const std::vector<uint8_t> &b, size_t at, size_t size)
{
    const char *p = reinterpret_cast<const char *>(b.data() + at);
    return std::string(p, strnlen(p, size));
}

// A record too short to hold the visibility counts as public, and so does any value other than
// kPrivate.
ULONG KindOf(const std::vector<uint8_t> &b)
{
    return b.size() >= kOffKind + sizeof(uint32_t) && Get32(b, kOffKind) == sr::kPrivate ? sr::kPrivate : sr::kPublic;
}

USHORT StoreKind(ULONG kind)
{
    return kind == sr::kPrivate ? AUCF_SEARCH_PRIVATE : AUCF_SEARCH_PUBLIC;
}

void Log(unsigned line, ULONG msg, ULONG rc, const char *text)
{
    LogText(line, msg, rc, text);
}

void RestoreTitle(HWND form)
{
    const std::string title = SrQuerySavedTitle(form);
    if (!title.empty())
        WinSetWindowText(form, title.c_str());
}

SaveStruct *ContainerOfForm(HWND form)
{
    SrFormEntry *e = SrQueryEntry(form);
    if (!e || !e->host)
        return nullptr;
    return SaveOf(WinQueryWindow(e->host->container, QW_PARENT));
}

// Entries without a search are passed over, and null means that no entry has the id.
// CM_QUERYRECORD answers null after the last record and -1 on an error, so both end the loop.
SRRECORD *RecordOfItemId(HWND cnr, const char *itemId)
{
    for (auto *r =
             static_cast<SRRECORD *>(WinSendMsg(cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER)));
         r && r != reinterpret_cast<SRRECORD *>(-1);
         r = static_cast<SRRECORD *>(
             WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))))
        if (r->pData && r->pData->search && r->pData->search->itemId == itemId)
            return r;
    return nullptr;
}

// Edits the caller's string in place through the pointer that arrives with WM_INITDLG: OK stores
// the field's text, Cancel empties the string. SettleName takes an empty string as cancelled, so
// OK on an empty field cancels too.
MRESULT DuplicateNameDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        auto *name = static_cast<std::string *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, name);
        const HWND field = WinWindowFromID(hwnd, kDupField);
        // One less than the buffer read at OK, which needs room for the terminating zero.
        WinSendMsg(field, EM_SETTEXTLIMIT, MPFROMSHORT(kNameChars), MPVOID);
        WinSetWindowText(field, name->c_str());
        WinCenterWindow(WinQueryWindow(hwnd, QW_OWNER), hwnd, TRUE);
        WinSetFocus(HWND_DESKTOP, field);
        // TRUE tells the dialog manager that the focus was set here, so it stays on the name
        // field.
        return MRFROMLONG(TRUE);
    }
    case WM_COMMAND: {
        auto *name = static_cast<std::string *>(WinQueryWindowPtr(hwnd, QWL_USER));
        const USHORT id = SHORT1FROMMP(mp1);
        if (id == kDupOk && name) {
            char text[kNameSize] = {};
            WinQueryDlgItemText(hwnd, kDupField, sizeof text, text);
            *name = text;
            WinDismissDlg(hwnd, kDupOk);
            return MRFROMLONG(0);
        }
        if ((id == kDupCancel || id == DID_CANCEL) && name) {
            name->clear();
            WinDismissDlg(hwnd, kDupCancel);
            return MRFROMLONG(0);
        }
        break;
    }
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Collects the texts as shown, suffixes included. A null except leaves nothing out.
std::vector<std::string> TextsExcept(HWND cnr, SRRECORD *except)
{
    std::vector<std::string> out;
    for (auto *r =
             static_cast<SRRECORD *>(WinSendMsg(cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER)));
         r && r != reinterpret_cast<SRRECORD *>(-1);
         r = static_cast<SRRECORD *>(
             WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))))
        if (r != except)
            out.emplace_back(r->szText);
    return out;
}

// Settles the name against the texts shown: the dialog until the user keeps
// a name or cancels. The entry text, or empty when cancelled.
std::string SettleName(HWND owner, HMODULE resources, std::string &name, const std::vector<std::string> &shown)
{
    std::string previous;
    bool asked = false;
    // Asks again while the typed name is taken too, until the user confirms a name unchanged. With
    // "Loans" and "Bills" shown, typing "Bills" for "Loans" asks once more; OK on the unchanged
    // "Bills" ends the loop, and NameSuffix gives "Bills:1".
    while (std::find(shown.begin(), shown.end(), name) != shown.end() && (!asked || name != previous)) {
        previous = name;
        asked = true;
        std::string typed = name;
        WinDlgBox(HWND_DESKTOP, owner, DuplicateNameDlgProc, resources, kDlgDuplicate, &typed);
        if (typed.empty())
            return {};
        name = typed;
    }
    // The suffix goes into the returned text alone; name keeps the plain form, which is what the
    // caller stores.
    return NameSuffix(name, shown);
}

void CloseForm(HWND form)
{
    if (!WinIsWindow(0, form))
        return;
    // Has to come before the WM_CLOSE, which is posted and so handled later from the form's queue.
    SrSetCloseWithoutAsking(form);
    WinPostMsg(form, WM_CLOSE, MPVOID, MPVOID);
}

} // namespace

// stored chooses the marker the decoder expects: present in records as PrepareForStore encodes
// them, absent otherwise. A record that does not decode still gives a usable result with
// wellFormed false; its record and owner members then keep their defaults.
SavedSearch ReadSavedSearch(std::vector<uint8_t> bytes, bool stored)
{
    SavedSearch s;
    s.bytes = std::move(bytes);
    const sr::DecodeResult d = sr::DecodeSavedSearch(s.bytes, stored ? sr::Marker::Present : sr::Marker::Absent);
    s.wellFormed = d.ok();
    if (s.wellFormed) {
        s.record = d.search;
        s.itemId = d.search.itemId;
        s.name = d.search.name;
        s.owner = d.search.userId;
        s.kind = d.search.visibility == sr::kPrivate ? sr::kPrivate : sr::kPublic;
        return s;
    }
    // A damaged record is still shown and can be removed: its name field
    // and visibility, read within the record's own bytes.
    LogText(__LINE__, kMsgInvalidSearch, static_cast<ULONG>(d.offset), sr::DamageName(d.damage));
    const std::vector<uint8_t> &b = s.bytes;
    if (b.size() >= kOffName + kNameSize)
        s.name = Text(b, kOffName, kNameSize);
    if (b.size() >= kOffItemId + kItemIdSize)
        s.itemId = Text(b, kOffItemId, kItemIdSize);
    s.kind = KindOf(b);
    if (s.name.empty())
        s.name = "?";
    return s;
}

// Decodes and encodes again instead of patching bytes, because a built record has no marker and a
// stored one must have it. A built record that does not decode is reported as an empty result.
std::vector<uint8_t> PrepareForStore(const std::vector<uint8_t> &built, const std::string &itemId,
                                     const std::string &name)
{
    sr::DecodeResult d = sr::DecodeSavedSearch(built, sr::Marker::Absent);
    if (!d.ok())
        return {};
    d.search.itemId = itemId;
    d.search.name = name;
    return sr::EncodeSavedSearch(d.search, sr::Marker::Present);
}

std::string NameSuffix(const std::string &name, const std::vector<std::string> &shown)
{
    if (std::find(shown.begin(), shown.end(), name) == shown.end())
        return name;
    // The first free number is taken: with "Loans" and "Loans:1" shown, "Loans" becomes "Loans:2".
    // The list is finite, so the loop ends.
    for (unsigned n = 1;; ++n) {
        std::string text = name + ":" + std::to_string(n);
        if (std::find(shown.begin(), shown.end(), text) == shown.end())
            return text;
    }
}

std::string GetNameSuffix(HWND owner, HWND cnr, HMODULE resources, std::string &name)
{
    return SettleName(owner, resources, name, ShownTexts(cnr));
}

// On success d stays with the container record; when no record comes back it is deleted here. The
// entry keeps plain pointers to s and its host, so s must outlive it.
SRRECORD *AddSavedEntry(SaveStruct &s, std::shared_ptr<SavedSearch> search, const std::string &text, bool invalid)
{
    auto *d = new (std::nothrow) CnrData;
    if (!d) {
        Log(__LINE__, kRcNoMemory, 0, "Error allocating CnrDataStruct");
        return nullptr;
    }
    // Read before search is moved into d, which leaves the parameter empty.
    const bool priv = search->kind == sr::kPrivate;
    d->resources = s.resources;
    d->cnr = s.cnr;
    d->client = s.client;
    d->open = OpenSavedSearch;
    d->menu = priv ? SetMenuOptionsForPrivateSearch : SetMenuOptionsForPublicSearch;
    d->help = priv ? (invalid ? kHelpPrivateBad : kHelpPrivate) : (invalid ? kHelpPublicBad : kHelpPublic);
    d->save = &s;
    d->invalid = invalid;
    d->search = std::move(search);
    d->entry.host = &s.host;
    // Points into the object that d->search keeps alive, so it must be taken from there after the
    // move.
    d->entry.search = &d->search->record;
    const USHORT icon = priv ? (invalid ? kIconPrivateBad : kIconPrivate) : (invalid ? kIconPublicBad : kIconPublic);
    SRRECORD *r = SRAddContainerRecord(s.cnr, text.c_str(), kTagSaved, WinLoadPointer(HWND_DESKTOP, s.resources, icon),
                                       nullptr, d);
    if (!r)
        delete d;
    return r;
}

// Takes ownership of built and frees it once copied, so the returns further down need not. A null
// built gives empty bytes, which SaveBuiltSearch refuses with a message. Whenever the save does
// not succeed, the form stays open and gets its saved title back.
void AddExistingSearch(HWND form, void *built)
{
    std::vector<uint8_t> bytes;
    if (built) {
        uint32_t len = 0;
        std::memcpy(&len, built, sizeof len);
        const auto *p = static_cast<const uint8_t *>(built);
        // The first four bytes of the buffer hold its length. A smaller value still copies those
        // four: a length of 0 gives 4 bytes.
        bytes.assign(p, p + std::max<uint32_t>(len, sizeof len));
        DA_FREE(built);
    }
    SaveStruct *s = ContainerOfForm(form);
    if (!s) {
        Log(__LINE__, kRcNoData, 0, "pSaveStruct is null");
        ShowBox(form, kCaptionSave, kMsgSaveFailed, MB_OK | MB_ERROR, std::to_string(kRcNoData).c_str());
        RestoreTitle(form);
        return;
    }
    const char *replaced = SrQueryReplacedId(form);
    if (SaveBuiltSearch(*s, form, std::move(bytes), replaced ? replaced : ""))
        CloseForm(form);
    else
        RestoreTitle(form);
}

// True once the server has taken the new record. False covers both a cancelled name dialog, which
// shows no further message, and a failure, which has been shown by then.
bool SaveBuiltSearch(SaveStruct &ss, HWND form, std::vector<uint8_t> bytes, const std::string &replaced)
{
    SaveStruct *s = &ss;
    if (bytes.size() < kHeadSize) {
        ShowBox(form, kCaptionSave, kMsgSaveFailed, MB_OK | MB_ERROR, std::to_string(kRcNoData).c_str());
        return false;
    }
    // Null for a new search, and also when the container has no entry with the replaced id;
    // nothing is deleted in either case.
    SRRECORD *old = replaced.empty() ? nullptr : RecordOfItemId(s->cnr, replaced.c_str());

    // The name first: a cancel here leaves the search being replaced as it
    // was, and its own entry is no duplicate of the new one.
    std::string name = Text(bytes, kOffName, kNameSize);
    const std::string text = SettleName(form, s->resources, name, TextsExcept(s->cnr, old));
    if (text.empty())
        return false;

    // A replacing search gets a new item id too, so the delete below names the old id and the
    // update the new one.
    const std::vector<uint8_t> record = PrepareForStore(bytes, sr::GenerateItemId(), name);
    if (record.empty()) {
        ShowBox(form, kCaptionSave, kMsgSaveFailed, MB_OK | MB_ERROR, std::to_string(kRcNoData).c_str());
        return false;
    }
    auto search = std::make_shared<SavedSearch>(ReadSavedSearch(record, true));
    // This reference lets the old search outlive its entry: its bytes are needed to put it back,
    // and its pointer to find it in the shared list.
    std::shared_ptr<SavedSearch> previous = old ? old->pData->search : nullptr;
    if (previous) {
        // Deleted from the list of its own kind: a delete of an item that
        // is not there answers as if it had been.
        const USHORT rc = AuCnfDeleteSearch(previous->itemId.c_str(), StoreKind(previous->kind), nullptr);
        if (rc != 0) {
            Log(__LINE__, kMsgSaveFailed, rc, "Delete of existing search failed");
            ShowBox(form, kCaptionSave, kMsgSaveFailed, MB_OK | MB_ERROR, std::to_string(rc).c_str());
            return false;
        }
    }
    const USHORT rc = AuCnfUpdateSearch(search->itemId.c_str(), StoreKind(search->kind), record.data());
    if (rc != 0) {
        Log(__LINE__, kMsgSaveFailed, rc, "Unable to write search data");
        // The search being replaced goes back where it was.
        if (previous &&
            AuCnfUpdateSearch(previous->itemId.c_str(), StoreKind(previous->kind), previous->bytes.data()) != 0)
            Log(__LINE__, kMsgSaveFailed, rc, "Unable to write search data");
        ShowBox(form, kCaptionSave, kMsgSaveFailed, MB_OK | MB_ERROR, std::to_string(rc).c_str());
        return false;
    }
    if (old) {
        {
            // Held for the list change alone; the container calls that follow run without the
            // mutex.
            std::lock_guard lock(InitMutex());
            auto &list = Init().searches;
            list.erase(std::remove(list.begin(), list.end(), previous), list.end());
        }
        // The form being saved may belong to the old entry: it stays open
        // until the save is shown, and closes below.
        if (old->pData)
            std::erase(old->pData->windows, form);
        DeleteSearchRecord(old);
    }
    // Added after the old entry is gone. The text was settled without counting that entry, so a
    // replacing search can keep the same text with no suffix.
    AddSavedEntry(*s, search, text, false);
    {
        std::lock_guard lock(InitMutex());
        Init().searches.push_back(search);
    }
    ShowBox(form, kCaptionSave, kMsgSaved, MB_OK | MB_INFORMATION);
    return true;
}

// The list and the tables are copied under the mutex, so the thread can verify without holding it,
// and the shared pointers keep the searches alive meanwhile. The thread itself adds no entries; it
// posts them to the client.
void StartInsertExistingSearches(SaveStruct &s)
{
    struct Args {
        HWND client;
        std::vector<std::shared_ptr<SavedSearch>> list;
        std::shared_ptr<sr::SearchTables> tables;
    };
    auto *a = new (std::nothrow) Args{s.client, {}, {}};
    if (a) {
        std::lock_guard lock(InitMutex());
        a->list = Init().searches;
        a->tables = Init().tables;
    }
    auto thread = [](void *p) {
        std::unique_ptr<Args> args(static_cast<Args *>(p));
        const HAB hab = WinInitialize(0);
        const HMQ hmq = WinCreateMsgQueue(hab, 0);
        for (auto &search : args->list) {
            // Without tables nothing can be verified, so each search is then listed as invalid.
            const bool invalid = !args->tables || VerifySearch(*args->tables, *search) != 0;
            // A message parameter carries a plain pointer, so the shared pointer travels in a heap
            // cell of its own. AddListedSearch frees the cell, or this thread does when the post
            // fails.
            auto *item = new std::shared_ptr<SavedSearch>(search);
            if (!WinPostMsg(args->client, SR_ADD_LISTED, MPFROMP(item), MPFROMLONG(invalid ? 1 : 0)))
                delete item;
        }
        // Posted to the same window after the last search, so it is handled after the entries.
        WinPostMsg(args->client, SR_ALL_ADDED, MPVOID, MPVOID);
        if (hmq)
            WinDestroyMsgQueue(hmq);
    };
    constexpr uint32_t kStack = 65000;
    if (!a || PlixStartAsync(thread, kStack, a) == -1) {
        delete a;
        Log(__LINE__, kMsgNoThread, 0, "Cannot start the thread to add exisiting searches");
        ShowBox(s.client, 5209, kMsgInitFailed, MB_OK | MB_ERROR);
        // Sent from here because no thread is running that would post it.
        WinSendMsg(s.client, SR_ALL_ADDED, MPVOID, MPVOID);
    }
}

void AddListedSearch(SaveStruct &s, MPARAM mp1, MPARAM mp2)
{
    // Takes over the heap cell from the thread, so it is freed on the early return as well.
    std::unique_ptr<std::shared_ptr<SavedSearch>> item(static_cast<std::shared_ptr<SavedSearch> *>(PVOIDFROMMP(mp1)));
    if (!item || !*item)
        return;
    // The name as stored, made unique against what the container shows; the
    // stored name never carries the suffix.
    const std::string text = NameSuffix((*item)->name, ShownTexts(s.cnr));
    // Entries are added one at a time, so the texts already include the earlier ones: two stored
    // searches named "Loans" show as "Loans" and "Loans:1".
    AddSavedEntry(s, *item, text, LONGFROMMP(mp2) != 0);
}

void DeleteSavedSearch(SaveStruct &s, SRRECORD *rec)
{
    if (!rec || !rec->pData || !rec->pData->search)
        return;
    // No is the default button, so pressing Enter alone does not delete.
    if (ShowBox(s.frame, kCaptionDelete, kMsgAskDelete, MB_YESNO | MB_WARNING | MB_DEFBUTTON2 | MB_HELP) != MBID_YES)
        return;
    // A reference of its own keeps the search valid until it has been removed from the list by
    // pointer.
    std::shared_ptr<SavedSearch> search = rec->pData->search;
    const USHORT rc = AuCnfDeleteSearch(search->itemId.c_str(), StoreKind(search->kind), nullptr);
    if (rc != 0) {
        // The server refuses another user's search: it stays, shown as refused.
        Log(__LINE__, kMsgSaveFailed, rc, "Delete of existing search failed");
        ShowBox(s.frame, kCaptionDelete, kMsgSaveFailed, MB_OK | MB_ERROR, std::to_string(rc).c_str());
        return;
    }
    {
        std::lock_guard lock(InitMutex());
        auto &list = Init().searches;
        list.erase(std::remove(list.begin(), list.end(), search), list.end());
    }
    // Comes last, so a refused delete leaves both the entry and the shared list as they were.
    DeleteSearchRecord(rec);
}

} // namespace kqz::srad
