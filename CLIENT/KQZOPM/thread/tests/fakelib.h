// A library, a printer and a person's screen for the print thread's tests:
// items with their snapshots, parts (TIFF pages made with libtiff, the layer's
// annotations), notes and history; the print call answers as told and keeps
// what the print working set held when it was called. The image services are
// the real modules. Resource strings read "[id]" or "[id:insert,insert]".
#ifndef KQZ_PM_TESTS_FAKELIB_H
#define KQZ_PM_TESTS_FAKELIB_H

#include "pmthread.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "kqz/pages.h"
#include "tiffmake.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kqz::pmtest {

using namespace kqz::pm;

// Same helper as in the print thread: a result structure ready to be passed to an image-services
// call.
struct Rc : SIMRCHEAD {
    Rc() : SIMRCHEAD{SIM_RC_STRUCT, 0} {}
};

// The working-set entries the tests read the print with.
struct WsReader {
    // All of these are null until Load has run, so it must come before any other method.
    PFNSIMWSQUERYOBJ query = nullptr;
    PFNSIMWSQUERYPAGE queryPage = nullptr;
    PFNSIMWSQUERYANNOTATIONS annots = nullptr;
    PFNSIMOPSFREEMEM freeMem = nullptr;
    PFNSIMWSCREATEOBJ create = nullptr;
    PFNSIMWSLOADOBJ load = nullptr;
    PFNSIMWSFINDOBJ find = nullptr;
    PFNSIMWSDELETEOBJ del = nullptr;
    template <typename F>
    static void Entry(HMODULE h, const char *name, F &out)
    {
        // ASSERT_EQ needs a function returning void, hence the out parameter. A failure leaves
        // only this helper: out keeps its null and Load goes on to the next entry.
        PFN fn = nullptr;
        ASSERT_EQ(DosQueryProcAddr(h, 0, name, &fn), NO_ERROR) << name;
        out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(fn));
    }
    void Load()
    {
        char fail[256];
        HMODULE ws = 0, env = 0;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_WS_MODULE, &ws), NO_ERROR) << fail;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env), NO_ERROR) << fail;
        Entry(env, SIM_ENTRY_FREEMEM, freeMem);
        Entry(ws, SIM_ENTRY_WSQUERYOBJ, query);
        Entry(ws, SIM_ENTRY_WSQUERYPAGE, queryPage);
        Entry(ws, SIM_ENTRY_WSQUERYANNOTS, annots);
        Entry(ws, SIM_ENTRY_WSCREATEOBJ, create);
        Entry(ws, SIM_ENTRY_WSLOADOBJ, load);
        Entry(ws, SIM_ENTRY_WSFINDOBJ, find);
        Entry(ws, SIM_ENTRY_WSDELETEOBJ, del);
    }
    // The query's own result is not looked at. A query that fails without writing a value
    // therefore reads as 0.
    ULONG Q(ULONG h, ULONG code) const
    {
        ULONG v = 0;
        Rc rc;
        query(h, 0, code, &v, &rc);
        return v;
    }
    // The list belongs to the image services, so it is copied and then given back through their
    // freeMem. No children, or a failed query, gives an empty vector.
    std::vector<ULONG> Children(ULONG h) const
    {
        const ULONG n = Q(h, SIMWS_Q_NUMCHILDREN);
        ULONG *list = nullptr;
        Rc rc;
        std::vector<ULONG> out;
        if (n && query(h, 0, SIMWS_Q_CHILDREN, &list, &rc) == 0 && list) {
            out.assign(list, list + n);
            freeMem(list, &rc);
        }
        return out;
    }
    std::string Content(ULONG h) const
    {
        SIMWSCONTENT c{SIMWS_CONTENT_SIZE, nullptr, 0};
        Rc rc;
        if (query(h, 0, SIMWS_Q_CONTENT, &c, &rc) != 0 || !c.pData)
            return {};
        // Built from the stated length and not up to the first zero, so a text page still has its
        // terminating zero here; Describe takes it off.
        std::string s(static_cast<const char *>(c.pData), c.ulLength);
        freeMem(c.pData, &rc);
        return s;
    }
    // What a page shows: "T:<text>" for a text page, "P<n>" for the test's image page n.
    std::string Describe(ULONG page) const
    {
        // A class of 40 marks a page loaded as text. Anything else is taken for one of TiffPages'
        // images and told by its width: 67 wide gives 67 - 64 = 3, so "P3".
        const ULONG cls = Q(page, SIMWS_Q_CLASS);
        if (cls == kTextFormat) {
            std::string t = Content(page);
            if (!t.empty() && t.back() == '\0')
                t.pop_back();
            return "T:" + t;
        }
        SIMWSPAGEINFO info{};
        info.ulStruct = sizeof info;
        Rc rc;
        queryPage(page, &info, &rc);
        return "P" + std::to_string(info.ulWidth - kPageWidthBase);
    }
    size_t AnnotationsOn(ULONG page) const
    {
        // The count starts at 0, so a page without annotations gives 0 and there is no list to
        // free.
        ULONG n = 0;
        SIMWSANNOT *list = nullptr;
        Rc rc;
        annots(page, &n, &list, &rc);
        if (list)
            freeMem(list, &rc);
        return n;
    }
    // The pages of a print working set that are not hidden, in order, with the
    // annotations each shows.
    void Capture(ULONG hWs, std::vector<std::string> &pages, std::vector<std::pair<std::string, size_t>> &annots) const
    {
        pages.clear();
        // The parameter hides the member of the same name, so the image-services entry can only be
        // reached through AnnotationsOn here.
        annots.clear();
        // A child of the working set may be a page itself or a document holding pages. A lone page
        // is wrapped in a one-element list, so one inner loop serves both.
        for (ULONG doc : Children(hWs))
            for (ULONG page : Q(doc, SIMWS_Q_KIND) == SIMWS_KIND_PAGE ? std::vector<ULONG>{doc} : Children(doc))
                if (!(Q(page, SIMWS_Q_STATE) & SIMWS_STATE_HIDDEN)) {
                    pages.push_back(Describe(page));
                    // Both lists grow together, so entry k of one belongs to entry k of the other.
                    annots.emplace_back(pages.back(), AnnotationsOn(page));
                }
    }
    // TiffPages adds this to a page's number and Describe takes it away again, so both must use
    // the same constant.
    static constexpr ULONG kPageWidthBase = 64;
};

// A TIFF part of the pages numbered first.. (each page's width tells its number).
inline std::string TiffPages(uint32_t first, uint32_t count)
{
    std::vector<kqz::pagestest::PageSpec> specs(count);
    for (uint32_t i = 0; i < count; ++i) {
        // TiffPages(3, 2) makes pages 67 and 68 wide, which Describe reads back as "P3" and "P4".
        // Numbers must differ across a test's parts for the pages to be told apart.
        specs[i].width = WsReader::kPageWidthBase + first + i;
        specs[i].seed = first + i;
    }
    return kqz::pagestest::MakeTiff(specs);
}

inline std::string AnnotationBytes(uint32_t count = 1)
{
    // With a count above one, the annotations all lie at the same place with the same size, so
    // tests can count them but not tell them apart.
    std::vector<kqz::pages::Annotation> list(count);
    for (uint32_t i = 0; i < count; ++i) {
        list[i].x = 2;
        list[i].y = 2;
        list[i].cx = 4;
        list[i].cy = 4;
        list[i].text = "seen";
    }
    return kqz::pages::EncodeAnnotations(list);
}

// A part as the fake library holds it. ReadPart hands out the bytes and returns readRc, so a
// non-zero value plays a part that is listed but cannot be read.
struct FakePart {
    AFFTOCENTRYSTRUCT entry{};
    std::string bytes;
    ULONG readRc = 0;
};

// Base parts of one item need different part numbers, because ReadPart looks a part up by number
// and type and takes the first match.
inline FakePart BasePart(ULONG part, std::string bytes, ULONG readRc = 0)
{
    FakePart p;
    p.entry.ulStruct = AFFTOCENTRYSTRUCT_STRUCT;
    p.entry.ulObjType = kPartBase;
    p.entry.Obj.ulStruct = OBJ_STRUCT;
    p.entry.Obj.ulPart = part;
    p.entry.ulObjConCls = SIMWS_CLASS_TIFF;
    p.bytes = std::move(bytes);
    p.readRc = readRc;
    return p;
}

inline FakePart AnnotPart(ULONG ofPart, ULONG page, USHORT x, USHORT y, ULONG format = 1, ULONG readRc = 0)
{
    FakePart p;
    p.entry.ulStruct = AFFTOCENTRYSTRUCT_STRUCT;
    p.entry.ulObjType = kPartAnnot;
    p.entry.Obj.ulStruct = OBJ_STRUCT;
    // The number follows from the page: an annotation for page 2 becomes part 902. Two for the
    // same page number share it, and ReadPart then answers with the first one's bytes and code.
    p.entry.Obj.ulPart = 900 + page;
    p.entry.ulObjConCls = format;
    // Ties the annotation to the base part with this number; the page number counts within that
    // part.
    p.entry.AnnotationData.ulPart = ofPart;
    p.entry.AnnotationData.ulPageNumber = page;
    p.entry.AnnotationData.usX = x;
    p.entry.AnnotationData.usY = y;
    p.bytes = AnnotationBytes();
    p.readRc = readRc;
    return p;
}

inline FakePart NotePart(std::string text, ULONG readRc = 0)
{
    FakePart p;
    p.entry.ulStruct = AFFTOCENTRYSTRUCT_STRUCT;
    p.entry.ulObjType = kPartNote;
    p.entry.Obj.ulStruct = OBJ_STRUCT;
    // Every note has the same number, so of several notes in one item ReadPart finds the first.
    p.entry.Obj.ulPart = 500;
    p.bytes = std::move(text);
    p.readRc = readRc;
    return p;
}

// One item of the output list with everything the fake answers about it. The id is the key of
// every lookup, so it must be unique within a test.
struct FakeItem {
    std::string id;
    USHORT type = PMTEXT_TYPE_DOCUMENT;
    std::string name, cls = "Invoices";
    // The value comes first, then the name, as in ASCIIATTR. An absent value becomes a null
    // pointer in the snapshot, while an empty string stays an empty value.
    std::vector<std::pair<std::optional<std::string>, std::string>> attrs; // value, name
    // Three digits and a blank for each privilege, as Deny writes them.
    std::string denied;                                                    // privileges not granted
    std::vector<FakePart> parts;
    std::vector<std::string> history;
    ULONG historyRc = 0;
    std::vector<std::string> tocPages; // the folder's listing pages
};

struct Shown {
    USHORT caption, msg;
    std::vector<std::string> inserts;
};

// Plays the outside world from the data a test puts in. The print thread calls the overrides while
// the test waits, and the test then reads what they recorded. Only the message and log lists are
// guarded by the mutex, so the other results should be read once the print is over.
class FakeEnv : public PrintEnv {
public:
    // Only a reference is kept, so the reader must outlive this object and be loaded before Print
    // is called.
    explicit FakeEnv(const WsReader &ws) : ws_(ws) {}

    // ---- what a test sets ----
    std::vector<FakeItem> items; // the output list, in order
    // Returned as a USHORT, so only the low 16 bits arrive: 65536 would come out as 0, a success.
    ULONG decomposeRc = 0;
    ULONG printRc = 0;
    std::string printer = "Front Desk Laser";
    // Called as the item's parts are asked for (the Stop button is enabled then).
    std::function<void(const std::string &id)> onParts;

    // ---- what a test reads ----
    std::vector<Shown> shown;
    bool printed = false;
    ULONG printFlags = 0;
    std::vector<std::string> pages; // what the print working set held, pages not hidden
    std::string separator;
    std::vector<std::pair<std::string, size_t>> annotations; // page, annotations drawn on it
    std::vector<std::string> logged;
    int decomposed = 0;

    // The pages of the print that are the documents' own, in order.
    std::vector<std::string> ImagePages() const
    {
        std::vector<std::string> out;
        for (const std::string &p : pages)
            if (p[0] == 'P')
                out.push_back(p);
        return out;
    }
    // Takes the lock and copies, so a test can ask for the messages while the print thread is
    // still running.
    std::vector<USHORT> Messages() const
    {
        std::lock_guard<std::mutex> l(m_);
        std::vector<USHORT> out;
        for (const Shown &s : shown)
            out.push_back(s.msg);
        return out;
    }

    USHORT Decompose(PMDATA &pm, ULONG, ULONG) override
    {
        ++decomposed;
        nodes_.clear();
        for (const FakeItem &i : items) {
            OUTPUTITEM n{};
            std::snprintf(n.szItemID, sizeof n.szItemID, "%s", i.id.c_str());
            n.usItemType = i.type;
            nodes_.push_back(n);
        }
        // The links are set once all nodes are in place. Writing k + 1 < size keeps an empty list
        // out of the loop, where size - 1 would wrap round.
        for (size_t k = 0; k + 1 < nodes_.size(); ++k)
            nodes_[k].pNext = &nodes_[k + 1];
        pm.pOutputList = nodes_.empty() ? nullptr : &nodes_[0];
        pm.usOutputCount = static_cast<USHORT>(nodes_.size());
        // The list and its count are filled in even when a failure is returned.
        return static_cast<USHORT>(decomposeRc);
    }
    USHORT Snapshot(PMDATA &, const OUTPUTITEM &item, ASCIISNAPSHOT **ppSnap) override
    {
        const FakeItem *i = Find(item.szItemID);
        if (!i)
            return 6100;
        // Each call adds a new store and none is removed, so the address of every snapshot stays
        // valid and unique for the life of the fake.
        SnapStore &s = snaps_.emplace_back();
        s.cls = i->cls;
        s.name = i->name;
        s.type = i->type == PMTEXT_TYPE_FOLDER ? "Folder" : "Document";
        for (const auto &[value, name] : i->attrs) {
            s.values.push_back(value ? *value : std::string());
            s.names.push_back(name);
        }
        // The pointers refer to strings in the store's deques, which are complete by now. pAttrs
        // is taken only after this loop, since the vector may move as it grows.
        for (size_t k = 0; k < i->attrs.size(); ++k)
            s.attrs.push_back(ASCIIATTR{i->attrs[k].first ? s.values[k].data() : nullptr, s.names[k].data()});
        s.snap.pszClassName = s.cls.data();
        s.snap.pszItemName = s.name.data();
        s.snap.pszItemType = s.type.data();
        s.snap.pAttrs = s.attrs.empty() ? nullptr : s.attrs.data();
        s.snap.usNumAttrs = static_cast<USHORT>(s.attrs.size());
        s.snap.usItemType = i->type;
        // Every snapshot gets the same string, so its contents tell nothing about what is denied;
        // Granted works from the string's address.
        std::string priv(400, '1');
        std::memcpy(s.snap.szPrivString, priv.data(), 400);
        s.denied = i->denied;
        *ppSnap = &s.snap;
        return 0;
    }
    // The store itself stays in snaps_; only the caller's pointer is cleared.
    void FreeSnapshot(PMDATA &, ASCIISNAPSHOT **ppSnap) override { *ppSnap = nullptr; }
    ULONG PartList(PMDATA &, const char *pszItemId, USHORT usType, std::vector<AFFTOCENTRYSTRUCT> &out) override
    {
        // Runs on the print thread in the middle of an item, which lets a test press Stop or
        // Cancel at a known point.
        if (onParts)
            onParts(pszItemId);
        out.clear();
        if (const FakeItem *i = Find(pszItemId))
            for (const FakePart &p : i->parts)
                if (usType == kPartSeveral || p.entry.ulObjType == usType)
                    out.push_back(p.entry);
        return 0;
    }
    ULONG ReadPart(PMDATA &, const char *pszItemId, const AFFTOCENTRYSTRUCT &entry, std::string &bytes,
                   const char **ppszCall) override
    {
        *ppszCall = "ZarUdiReadObject";
        if (const FakeItem *i = Find(pszItemId))
            for (const FakePart &p : i->parts)
                if (p.entry.Obj.ulPart == entry.Obj.ulPart && p.entry.ulObjType == entry.ulObjType) {
                    // The bytes are handed over even when readRc reports a failure, so the caller
                    // has to go by the code.
                    bytes = p.bytes;
                    return p.readRc;
                }
        return 6200;
    }
    ULONG History(PMDATA &, const char *pszItemId, bool, std::vector<std::string> &events) override
    {
        const FakeItem *i = Find(pszItemId);
        // The events are filled in whatever historyRc says, and the choice of current history is
        // ignored.
        events = i ? i->history : std::vector<std::string>{};
        return i ? i->historyRc : 6100;
    }
    ULONG UserId(PMDATA &, std::string &user) override
    {
        user = "CLERK1";
        return 0;
    }
    ULONG DateTime(std::string &date, std::string &time) override
    {
        date = "01/01/2027";
        time = "10:30";
        return 0;
    }
    // Takes the time out of the stamp: 2027-01-05-10.30.00.000000 becomes "<10.30.00>". The
    // brackets show in the page text that the stamp went through this call.
    std::string NationalTimestamp(const std::string &stamp) override { return "<" + stamp.substr(11, 8) + ">"; }
    USHORT WrapNote(PMDATA &, const std::string &note, std::string &wrapped) override
    {
        wrapped = note;
        return 0;
    }
    USHORT FolderToc(PMDATA &pm, const OUTPUTITEM &item, const ASCIISNAPSHOT *, ULONG hWs,
                     std::vector<ULONG> &pages) override
    {
        pages.clear();
        if (const FakeItem *i = Find(item.szItemID))
            for (const std::string &t : i->tocPages) {
                // Uses the thread's own loading routine, so the listing pages are real objects in
                // the print working set and a confirmed Stop can delete them by handle.
                ULONG h = 0;
                if (const ULONG r = PutAsciiBufIntoWs(0, pm, hWs, t, &h))
                    return static_cast<USHORT>(r);
                pages.push_back(h);
            }
        return 0;
    }
    bool Text(PMDATA &, ULONG ulId, std::string &out, const std::vector<std::string> &inserts) override
    {
        out = "[" + std::to_string(ulId);
        // A colon goes before the first insert and commas before the rest, so the printed line of
        // the separator reads "[26242:01/01/2027,10:30]".
        for (size_t k = 0; k < inserts.size(); ++k)
            out += (k ? "," : ":") + inserts[k];
        out += "]";
        return true;
    }
    USHORT Show(PMDATA &, USHORT usCaption, USHORT usMsg, const std::vector<std::string> &inserts) override
    {
        std::lock_guard<std::mutex> l(m_);
        shown.push_back({usCaption, usMsg, inserts});
        // Every box counts as closed at once with the same button.
        return 1;
    }
    ULONG Print(PMDATA &, ULONG hWs, ULONG hSeparator, ULONG ulFlags) override
    {
        printed = true;
        printFlags = ulFlags;
        // The pages have to be read here, because PrintThread deletes the working set soon after
        // this call returns.
        ws_.Capture(hWs, pages, annotations);
        separator = hSeparator ? ws_.Describe(hSeparator) : std::string();
        return printRc;
    }
    std::string Printer(PMDATA &) override { return printer; }
    void Log(int, ULONG, ULONG, const char *pszCall) override
    {
        std::lock_guard<std::mutex> l(m_);
        logged.emplace_back(pszCall ? pszCall : "");
    }
    bool Granted(const char *pszPriv, USHORT usPriv) override
    {
        for (const SnapStore &s : snaps_)
            if (s.snap.szPrivString == pszPriv)
                for (size_t k = 0; k < s.denied.size(); k += 4)
                    if (std::stoi(s.denied.substr(k, 3)) == usPriv)
                        return false;
        return true;
    }
    void FreeOutputList(PMDATA &pm) override { pm.pOutputList = nullptr; }
    void RemoveFromTaskList(HWND) override {}

private:
    // The snapshot points into the strings and attributes beside it, so a store must stay where it
    // was built; the std::list holding them does not move its elements.
    struct SnapStore {
        ASCIISNAPSHOT snap{};
        std::string cls, name, type, denied;
        std::deque<std::string> values, names;
        std::vector<ASCIIATTR> attrs;
    };
    const FakeItem *Find(const char *id) const
    {
        for (const FakeItem &i : items)
            if (i.id == id)
                return &i;
        return nullptr;
    }
    const WsReader &ws_;
    // The nodes of the output list point at each other, so the container may not be changed
    // between Decompose and the end of the print.
    std::deque<OUTPUTITEM> nodes_;
    std::list<SnapStore> snaps_;
    mutable std::mutex m_;
};

// The manager's object window: hears WM_PM_PRINTDONE and nothing else.
inline MRESULT ManagerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Privileges denied, as a FakeItem's `denied` text: "157 160".
inline std::string Deny(std::initializer_list<int> privs)
{
    std::string s;
    for (int p : privs) {
        char b[8];
        // Padding to three digits keeps every entry four characters wide, as Granted expects: 2
        // and 157 give "002 157 ".
        std::snprintf(b, sizeof b, "%03d ", p);
        s += b;
    }
    return s;
}

} // namespace kqz::pmtest

#endif
