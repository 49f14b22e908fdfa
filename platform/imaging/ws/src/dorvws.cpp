/*
 * Working sets (kqz/sim_ws.h): trees of documents, pages and annotations over
 * the page library.
 *
 * One lock guards the trees; a page's image is an immutable shared source, so
 * a decode takes its source under the lock and decodes outside it, and the
 * display's worker decodes while the window thread edits the tree. Events are
 * gathered under the lock and posted after it is released.
 */
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "coded.h"

#include "kqz/dos_proc.h"
#include "kqz/pages.h"
#include "kqz/sim_ws.h"

#if KQZ_WS_WINDOWS
#include "kqz/win_base.h"
#endif

// The records callers fill and read, as the header lays them out (64-bit hosts).
static_assert(sizeof(SIMWSMEMBLOCK) == 24 && offsetof(SIMWSMEMBLOCK, pData) == 16);
static_assert(sizeof(SIMWSCONTENT) == 24 && offsetof(SIMWSCONTENT, ulLength) == 16);
static_assert(sizeof(SIMWSPOSITION) == SIMWS_POSITION_SIZE && sizeof(SIMWSCCPROC) == SIMWS_CCPROC_SIZE);
// Nine 4-byte fields come before the text and nothing pads them, so the array
// SimWsQueryAnnotations hands out has a stride of 36 bytes plus the text.
static_assert(sizeof(SIMWSANNOT) == 9 * 4 + SIMWS_ANNOT_TEXT_MAX);
static_assert(sizeof(SIMWSPAGEINFO) == 10 * 4 + SIMWS_REASON_MAX);
// The seven 4-byte fields before the pointer end at 28; its 8-byte alignment moves pData to 32.
static_assert(sizeof(SIMWSPIXELS) == 48 && offsetof(SIMWSPIXELS, pData) == 32);
// Six 4-byte fields end at 24, already a multiple of 8, so the callback follows without padding.
static_assert(sizeof(SIMWSEVENT) == 32 && offsetof(SIMWSEVENT, pfnCallback) == 24);

namespace {

namespace pages = kqz::pages;

// ---- the memory of DorvENV -----------------------------------------------------

struct EnvCalls {
    // Null when the module or the entry was not found; EnvAlloc and EnvFree test for that before
    // they call.
    PFNSIMOPSALLOCMEM alloc = nullptr;
    PFNSIMOPSFREEMEM free = nullptr;
};

// The lookup runs once, on first use, even when several threads arrive together. Its answer is
// kept, so a lookup that failed is not tried again.
const EnvCalls &Env()
{
    static const EnvCalls calls = [] {
        EnvCalls c;
        char fail[256];
        HMODULE h = 0;
        if (DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &h) != NO_ERROR)
            return c; // kept loaded for the life of the process
        PFN fn = nullptr;
        if (DosQueryProcAddr(h, 0, SIM_ENTRY_ALLOCMEM, &fn) == NO_ERROR)
            c.alloc = reinterpret_cast<PFNSIMOPSALLOCMEM>(reinterpret_cast<void (*)()>(fn));
        if (DosQueryProcAddr(h, 0, SIM_ENTRY_FREEMEM, &fn) == NO_ERROR)
            c.free = reinterpret_cast<PFNSIMOPSFREEMEM>(reinterpret_cast<void (*)()>(fn));
        return c;
    }();
    return calls;
}

// A missing module, a size of 0 or past SIMWS_PART_MAX, and a refusal by DorvENV all give null.
// The size is tested before the cast to ULONG, so a larger size is refused rather than cut. The
// block comes zero-filled, which SimWsQueryAnnotations relies on, and the client gives it back
// through DorvENV's own free entry.
void *EnvAlloc(size_t cb)
{
    const EnvCalls &e = Env();
    if (!e.alloc || cb == 0 || cb > SIMWS_PART_MAX)
        return nullptr;
    SIMRCHEAD rc{SIM_RC_STRUCT, 0};
    void *p = nullptr;
    return e.alloc(static_cast<ULONG>(cb), &p, &rc) == SIM_RC_OK ? p : nullptr;
}

// Called where the window layer is built in, to take back an event that could not be posted.
[[maybe_unused]] void EnvFree(void *p)
{
    const EnvCalls &e = Env();
    SIMRCHEAD rc{SIM_RC_STRUCT, 0};
    if (p && e.free)
        e.free(p, &rc);
}

// ---- the trees ------------------------------------------------------------------

enum class Kind {
    // The values are the header's own, so SIMWS_Q_KIND can answer with a plain cast.
    Set = SIMWS_KIND_SET,
    Document = SIMWS_KIND_DOCUMENT,
    Page = SIMWS_KIND_PAGE,
    Annot = SIMWS_KIND_ANNOT
};

// What a page shows: bytes shared by every copy of the page, never changed.
struct Source {
    // Whoever copies a Source keeps these bytes alive, even if the page is deleted or given
    // another image meanwhile. That is what lets a decode or a store read them without the lock.
    std::shared_ptr<const std::string> bytes;
    pages::Format format = pages::Format::NotDisplayable;
    uint32_t index = 0; // the page in a TIFF file
    // For a TIFF page this is its directory entry. An image or placeholder page has just `ok` or
    // the reason filled in, so its size and resolution stay at their defaults.
    pages::PageEntry entry;
    bool displayable = true; // false: a class handled outside
};

// One struct serves the four kinds. Links are handles looked up through Find, so a link to an
// erased node is found missing instead of dangling. A parent of 0 marks a top node, or one that
// stands alone.
struct Node {
    ULONG handle = 0;
    Kind kind = Kind::Set;
    ULONG parent = 0;
    std::vector<ULONG> children; // a set's documents (or pages), a document's pages; annotations apart
    std::vector<ULONG> annots;   // a page's or a set's annotations
    // documents
    ULONG contentClass = 0;
    // Null for pages loaded as new, and again once PagesChanged runs. While it is set,
    // PlanDocument can hand these bytes out instead of writing the pages anew.
    std::shared_ptr<const std::string> stored; // the bytes loaded or last stored, while unchanged
    bool readOnly = false;
    // pages
    Source src;
    // SIMWS_STATE_HIDDEN is the one bit SimWsSetObj accepts here.
    ULONG state = 0;
    // annotations
    pages::Annotation annot;
    // changes since loaded or stored
    bool pagesChanged = false;
    // Set on the page or set that holds the annotation; loading, editing and deleting annotations
    // mark the top node as well.
    bool annotsChanged = false;
    // Comes from the store's one stamp counter. SimWsStoreObj compares the highest version before
    // and after writing to tell whether the pages changed meanwhile.
    uint64_t version = 0; // the stamp of the last change of the pages right under it
};

// A decoded page handed out: the caller's record first, then the pixels it points at.
struct PixelBlock {
    // Must stay the first member: SimWsFreePage casts the caller's pointer to this record back to
    // the whole block.
    SIMWSPIXELS head;
    std::vector<uint8_t> data;
};
static_assert(offsetof(PixelBlock, head) == 0, "the caller's record is the block's start");

// The mask is tested against event bits in Raise and Settle. Without a callback, Deliver puts the
// event and the object straight into the window message.
struct Registration {
    ULONG object = 0;
    ULONG mask = 0;
    PFNSIMWSCALLBACK callback = nullptr;
    ULONG hwnd = 0;
    ULONG msg = 0;
};

// The defaults are also what ClassOf answers for a class that is not in the table.
struct ClassEntry {
    ULONG kind = SIMWS_HANDLER_NONE;
    HMODULE module = 0;
};

// Carries copies of the registration's callback and window, so it can be delivered without the
// lock, and even when the same call has erased the registration along with the object it watched.
struct Post {
    ULONG registration, event, change, object, parent;
    PFNSIMWSCALLBACK callback;
    ULONG hwnd, msg;
};

// Reached through Locked, which holds `m` for as long as it lives. Helpers that take a Store &
// therefore expect the lock to be held already.
struct Store {
    std::mutex m;
    std::unordered_map<ULONG, Node> nodes;
    std::map<ULONG, Registration> regs;
    std::map<ULONG, ClassEntry> classes;
    ULONG next = 0;
    uint64_t stamp = 0;                       // counts every change of pages
    std::vector<Post> pending;                // posted when the lock is released
    std::unordered_set<ULONG> touched;        // top sets whose documents the call changed or stored
    std::unordered_set<const void *> decoded; // decoded pages handed out and not given back
};

Store &S()
{
    static Store s; // goes with the module, so that loading it again leaves nothing behind
    return s;
}

// The entries call this before they look at their other arguments. A record that is null or of
// another size gets no code written into it; SIM_RC_BAD_RECORD is then told by the return value
// alone.
SIMRCHEAD *Record(void *pRc)
{
    auto *rc = static_cast<SIMRCHEAD *>(pRc);
    return rc && rc->ulStruct == SIM_RC_STRUCT ? rc : nullptr;
}

// Puts the code in the record and returns it, so the two answers agree.
ULONG Done(SIMRCHEAD *rc, ULONG code)
{
    if (rc)
        rc->ulRC = code;
    return code;
}

// Takes the posts by value and needs no lock. An event with a callback travels in a block from
// DorvENV, which is the receiver's once the post succeeds and is freed here when it fails. If no
// block can be had, that event is dropped and the rest still go out.
void Deliver(std::vector<Post> posts)
{
    for (const Post &p : posts) {
#if KQZ_WS_WINDOWS
        if (p.callback) {
            auto *ev = static_cast<SIMWSEVENT *>(EnvAlloc(sizeof(SIMWSEVENT)));
            if (!ev)
                continue;
            *ev = SIMWSEVENT{sizeof(SIMWSEVENT), p.registration, p.event, p.change, p.object, p.parent, p.callback};
            if (!WinPostMsg(p.hwnd, p.msg, MPFROMP(ev), MPFROMLONG(p.object)))
                EnvFree(ev);
        } else {
            // The two message parameters hold the event and the object; registration, change and
            // parent are not passed on this way.
            WinPostMsg(p.hwnd, p.msg, MPFROMLONG(p.event), MPFROMLONG(p.object));
        }
#else
        (void)p;
#endif
    }
}

void Settle(Store &s);

// The lock over the trees; what the call raised is posted once it is released.
class Locked {
public:
    Locked() : s_(S()), lk_(s_.m) {}
    // Settle runs while the lock is still held, because it reads the trees and adds the last
    // posts. The posts are swapped out before the unlock, so another thread cannot mix its own in.
    // Early returns come through here too. The mutex is not recursive: code that holds a Locked
    // must not call a function that makes another, such as SourceOf or ContentOf.
    ~Locked()
    {
        Settle(s_);
        std::vector<Post> posts;
        posts.swap(s_.pending);
        lk_.unlock();
        Deliver(std::move(posts));
    }
    Store *operator->() { return &s_; }
    Store &operator*() { return s_; }

private:
    // Declared before the lock, since members are initialised in this order and lk_ locks the
    // store's mutex.
    Store &s_;
    std::unique_lock<std::mutex> lk_;
};

// Handle 0 is answered with null without a lookup, which ends a climb along the parents at the top
// node.
Node *Find(Store &s, ULONG h)
{
    auto it = h ? s.nodes.find(h) : s.nodes.end();
    return it == s.nodes.end() ? nullptr : &it->second;
}

// Objects and registrations draw from one count, so a handle is never both.
ULONG NewHandle(Store &s)
{
    // After 4294967295 the count wraps to 0, which stands for no object, so the loop steps on to 1
    // and past handles still in use.
    do
        ++s.next;
    while (s.next == 0 || s.nodes.count(s.next) || s.regs.count(s.next));
    return s.next;
}

// Sets the new node's link to its parent but not the parent's link to it: the caller appends the
// handle to `children` or `annots`.
Node &Make(Store &s, Kind kind, ULONG parent)
{
    NewHandle(s);
    Node &n = s.nodes[s.next];
    n.handle = s.next;
    n.kind = kind;
    n.parent = parent;
    return n;
}

// A node counts as under itself, which SimWsMoveObj needs to refuse moving a set into itself. A
// handle that is not found is under nothing.
bool Under(Store &s, ULONG h, ULONG ancestor)
{
    for (Node *n = Find(s, h); n; n = Find(s, n->parent))
        if (n->handle == ancestor)
            return true;
    return false;
}

// The top working set of a node.
Node *Top(Store &s, Node *n)
{
    while (n && n->parent)
        n = Find(s, n->parent);
    return n;
}

// Notes the top set of an object for Settle.
void Touch(Store &s, ULONG h)
{
    // Kept by handle, not by pointer: the set may be erased before Settle looks at it.
    if (Node *top = Top(s, Find(s, h)))
        s.touched.insert(top->handle);
}

// Raises an event about an object for every registration on it or above it.
void Raise(Store &s, ULONG event, ULONG change, ULONG object, ULONG parent)
{
    // The climb starts at the given parent, because a removed object may already be unlinked from
    // it.
    Touch(s, parent ? parent : object);
    for (const auto &[h, r] : s.regs) {
        // Starting at the parent would miss a registration on the object itself, hence the second
        // test. For page 5 in document 3 in set 1, registrations on 1, 3 and 5 pass, and one on a
        // neighbouring page 6 does not.
        if (!Under(s, parent ? parent : object, r.object) && r.object != object)
            continue;
        if (r.mask & event)
            s.pending.push_back({h, event, 0, object, parent, r.callback, r.hwnd, r.msg});
        // A change of 0 means there is no leaf event. A registration with both bits in its mask
        // gets two posts, the general one first.
        if (change && (r.mask & SIMWS_EVENT_LEAF))
            s.pending.push_back({h, SIMWS_EVENT_LEAF, change, object, parent, r.callback, r.hwnd, r.msg});
    }
}

// The document a page, an annotation or a document belongs to (null for a set).
Node *DocumentOf(Store &s, Node *n)
{
    for (; n; n = Find(s, n->parent))
        if (n->kind == Kind::Document)
            return n;
    return nullptr;
}

// Dropping `stored` makes the next PlanDocument write the pages anew. Pass the node that lost or
// gained a page, or the page whose image changed: the mark goes to the document around it, or to
// the node itself when there is none.
void PagesChanged(Store &s, Node *n)
{
    if (Node *doc = DocumentOf(s, n)) {
        doc->pagesChanged = true;
        doc->stored.reset();
        doc->version = ++s.stamp;
    } else if (n) {
        n->pagesChanged = true; // pages held straight in a set
        n->version = ++s.stamp;
    }
}

// Pages under a node, in order.
void CollectPages(Store &s, const Node &n, std::vector<ULONG> &out)
{
    // Goes depth first in the order of the children, so pages come out in reading order. A page
    // yields itself, and annotations are not visited.
    if (n.kind == Kind::Page) {
        out.push_back(n.handle);
        return;
    }
    for (ULONG c : n.children)
        if (const Node *k = Find(s, c))
            CollectPages(s, *k, out);
}

// A page's number in its top set, from 1 (0 when not found).
ULONG PageNumber(Store &s, Node &page)
{
    // Counts across the whole top set: the second page of a document that follows one of 3 pages
    // is number 5. The number is worked out on each call, because adding, moving or deleting pages
    // before this one shifts it.
    std::vector<ULONG> all;
    if (Node *top = Top(s, &page))
        CollectPages(s, *top, all);
    const auto it = std::find(all.begin(), all.end(), page.handle);
    return it == all.end() ? 0 : static_cast<ULONG>(it - all.begin() + 1);
}

// Leaves the node in the store, standing alone; the caller then gives it a new parent or erases
// it.
void Unlink(Store &s, Node &n)
{
    if (Node *p = Find(s, n.parent)) {
        auto &list = n.kind == Kind::Annot ? p->annots : p->children;
        list.erase(std::remove(list.begin(), list.end(), n.handle), list.end());
    }
    n.parent = 0;
}

// Removes the node, what lies under it and the registrations on them. It does not take the handle
// out of the parent's list, so callers unlink the node first or clear that list afterwards. Events
// must be raised before it, while the registrations still exist.
void Erase(Store &s, ULONG h)
{
    Node *n = Find(s, h);
    if (!n)
        return;
    const std::vector<ULONG> kids = n->children, notes = n->annots;
    for (ULONG c : kids)
        Erase(s, c);
    for (ULONG a : notes)
        Erase(s, a);
    for (auto it = s.regs.begin(); it != s.regs.end();)
        it = it->second.object == h ? s.regs.erase(it) : std::next(it);
    s.nodes.erase(h);
}

// Annotation nodes are not visited: a change to one is marked on the page or set that holds it.
bool AnyChanged(Store &s, const Node &n, bool annotsToo)
{
    if (n.pagesChanged || (annotsToo && n.annotsChanged))
        return true;
    for (ULONG c : n.children)
        if (const Node *k = Find(s, c); k && AnyChanged(s, *k, annotsToo))
            return true;
    return false;
}

// Works downwards from the node; the marks of the nodes above it stay.
void ClearChanged(Store &s, Node &n, bool pagesToo, bool annotsToo)
{
    if (pagesToo)
        n.pagesChanged = false;
    if (annotsToo)
        n.annotsChanged = false;
    for (ULONG c : n.children)
        if (Node *k = Find(s, c))
            ClearChanged(s, *k, pagesToo, annotsToo);
}

// Whether a document under a set is not stored as it stands. A set's own
// change mark (a document taken out of it) does not count: what matters is
// what is left to store.
bool DocumentPending(Store &s, const Node &set)
{
    // Nested sets are searched too, while pages held straight in a set are not documents and do
    // not count.
    for (ULONG c : set.children) {
        const Node *k = Find(s, c);
        if (k && (k->kind == Kind::Document ? AnyChanged(s, *k, true) : k->kind == Kind::Set && DocumentPending(s, *k)))
            return true;
    }
    return false;
}

// At the end of a call: every top set it touched tells the registrations on
// it whether documents are left to store, after the call's other events.
void Settle(Store &s)
{
    if (s.touched.empty())
        return;
    std::unordered_set<ULONG> sets;
    // Swapping empties `touched` for the next call while this one works through its own list.
    sets.swap(s.touched);
    for (ULONG h : sets) {
        const Node *set = Find(s, h);
        // The top may have been erased by the call, or be a document or page standing alone;
        // neither gets this event.
        if (!set || set->kind != Kind::Set)
            continue;
        const ULONG event = DocumentPending(s, *set) ? SIMWS_EVENT_PENDING : SIMWS_EVENT_NONE_PENDING;
        // The registration must be on the top set itself; one on a document inside it is not told.
        for (const auto &[rh, r] : s.regs)
            if (r.object == h && (r.mask & event))
                s.pending.push_back({rh, event, 0, h, 0, r.callback, r.hwnd, r.msg});
    }
}

size_t CountAnnots(Store &s, const Node &n)
{
    size_t count = n.annots.size();
    for (ULONG c : n.children)
        if (const Node *k = Find(s, c))
            count += CountAnnots(s, *k);
    return count;
}

ClassEntry ClassOf(Store &s, ULONG contentClass)
{
    const auto it = s.classes.find(contentClass);
    return it == s.classes.end() ? ClassEntry{} : it->second;
}

// The pages of a part, as sources; a part of a class handled outside, or of no format
// the layer shows, is one placeholder page naming its class.
std::vector<Source> SourcesOf(Store &s, ULONG contentClass, const std::shared_ptr<const std::string> &bytes)
{
    std::vector<Source> out;
    // The class table is asked before the bytes, so a TIFF class set as handled outside gives a
    // placeholder even when its part is a TIFF file.
    const bool outside = ClassOf(s, contentClass).kind == SIMWS_HANDLER_OUTSIDE;
    const pages::Format format = outside ? pages::Format::NotDisplayable : pages::FormatOf(contentClass, *bytes);
    if (format == pages::Format::Tiff) {
        const pages::Directory dir = pages::ReadDirectory(*bytes);
        // Damaged pages are taken in as well, with their entry's reason, so that the index stays
        // the page's place in the file.
        for (size_t i = 0; i < dir.pages.size(); ++i)
            out.push_back({bytes, format, static_cast<uint32_t>(i), dir.pages[i], true});
        return out;
    }
    // Covers both an image file and a placeholder: the format decides `displayable`, and then
    // either `ok` or the reason is filled in.
    Source one{bytes, format, 0, {}, format == pages::Format::Image};
    if (format == pages::Format::Image)
        one.entry.ok = true;
    else
        one.entry.reason = "A part of content class " + std::to_string(contentClass) + " is not displayable here.";
    out.push_back(std::move(one));
    return out;
}

// Marks no change and raises no event. That is left to the caller, since the pages of a document
// just loaded from its part are no change.
Node &AddPage(Store &s, Node &parent, Source src)
{
    const ULONG ph = parent.handle;
    Node &p = Make(s, Kind::Page, ph);
    p.src = std::move(src);
    Find(s, ph)->children.push_back(p.handle);
    return p;
}

// Copies a subtree under `parent` (0: stands alone); the copy's handle.
ULONG CopyTree(Store &s, ULONG h, ULONG parent)
{
    const Node src = *Find(s, h); // by value: Make may move the nodes
    Node &c = Make(s, src.kind, parent);
    const ULONG ch = c.handle;
    // The image and the stored bytes are shared with the original, not duplicated. Change marks
    // and version are not carried over, so the copy starts out unchanged.
    c.contentClass = src.contentClass;
    c.stored = src.stored;
    // A copy may be edited even when the document it came from may not.
    c.readOnly = false;
    c.src = src.src;
    c.state = src.state;
    c.annot = src.annot;
    // The copy goes last in the parent's list; with parent 0 there is no list to join.
    if (Node *p = Find(s, parent))
        (src.kind == Kind::Annot ? p->annots : p->children).push_back(ch);
    for (ULONG k : src.children)
        CopyTree(s, k, ch);
    for (ULONG a : src.annots)
        CopyTree(s, a, ch);
    return ch;
}

const uint32_t *Words(const void *p, uint32_t size)
{
    if (!p)
        return nullptr;
    uint32_t first;
    // Copied out rather than read through a cast, so the pointer need not be aligned for this
    // test. A first word other than the expected size gives null.
    std::memcpy(&first, p, 4);
    return first == size ? static_cast<const uint32_t *>(p) : nullptr;
}

// Reads an object's annotation bytes onto a page or a set; refused records end it.
ULONG AddAnnotations(Store &s, Node &target, std::string_view bytes, ULONG *first)
{
    const pages::AnnotationsRead read = pages::DecodeAnnotations(bytes);
    const ULONG th = target.handle;
    // What the read returned is added even when its result is not Ok, so a caller can get new
    // annotations and SIMWS_RC_BAD_ANNOTATION from one call.
    for (const pages::Annotation &a : read.annotations) {
        Node &n = Make(s, Kind::Annot, th);
        n.annot = a;
        Node *t = Find(s, th);
        t->annots.push_back(n.handle);
        if (first && !*first)
            *first = n.handle;
    }
    return read.result == pages::AnnotationResult::Ok ? SIM_RC_OK : SIMWS_RC_BAD_ANNOTATION;
}

// The page comes from the caller of this function, not from the record, so setting an annotation
// cannot move it to another page. A page of 0 becomes 1.
pages::Annotation FromRecord(const SIMWSANNOT &r, ULONG page)
{
    pages::Annotation a;
    a.page = page ? page : 1;
    a.kind = static_cast<pages::AnnotationKind>(r.ulKind);
    a.x = r.lX;
    a.y = r.lY;
    a.cx = r.lCx;
    a.cy = r.lCy;
    a.colour = r.ulColour;
    // strnlen stops at the field's end, so a text that fills the field without a terminator is
    // taken whole and not read past.
    a.text.assign(r.szText, strnlen(r.szText, sizeof r.szText));
    return a;
}

// The stamp of the last change of pages under a node: a removal or an addition stamps
// the node that lost or gained, so an equal stamp means the same pages.
uint64_t Versions(Store &s, const Node &n)
{
    // With a set stamped 4 and its documents 7 and 5 the answer is 7; a page then removed from the
    // last document stamps it 8, and the answer no longer matches.
    uint64_t last = n.version;
    for (ULONG c : n.children)
        if (const Node *k = Find(s, c))
            last = std::max(last, Versions(s, *k));
    return last;
}

// What storing a document takes, gathered under the lock: its kept bytes, or the
// sources of its pages to be written anew once the lock is released.
struct WritePlan {
    // Shares the bytes, so they remain there for WriteDocument even if the document drops them
    // once the lock is released.
    std::shared_ptr<const std::string> keep;
    std::vector<Source> pages;
    bool tiff = true;
    pages::BilevelCoding bilevel = pages::BilevelCoding::G4;
    // A refusal found while planning is kept here, and WriteDocument returns it before doing any
    // work.
    ULONG code = SIM_RC_OK;
};

static_assert(SIMWS_FAX_CLASS == pages::kFaxClass);

// The fax client's class: what it stores goes to the fax spool, which sends TIFF class F.
constexpr ULONG kFaxClientClass = 51;

// The coding of a class's bilevel pages: both fax classes G3 class F, the other TIFF classes G4.
pages::BilevelCoding CodingOf(ULONG contentClass)
{
    return contentClass == kFaxClientClass ? pages::BilevelCoding::G3ClassF : pages::BilevelCodingOf(contentClass);
}

// Whether a document's bytes may go out as they are in another class: a fax class holds
// G3 pages, the other TIFF classes G4, so the bytes move only between classes of one coding.
bool SameCoding(ULONG a, ULONG b)
{
    // Classes that are not TIFF match only themselves: an image part is not handed out as it is
    // under another image class.
    return a == b || (pages::IsTiffClass(a) && pages::IsTiffClass(b) && CodingOf(a) == CodingOf(b));
}

WritePlan PlanDocument(Store &s, Node &doc, ULONG contentClass)
{
    // A set may be passed too, to store its pages together. Stored bytes belong to documents, so a
    // set is planned from its pages.
    WritePlan plan;
    // A document's bytes stay kept while they are what its pages show.
    if (doc.kind == Kind::Document && doc.stored && SameCoding(contentClass, doc.contentClass)) {
        plan.keep = doc.stored;
        return plan;
    }
    std::vector<ULONG> list;
    CollectPages(s, doc, list);
    // Copying a Source copies a shared pointer to the bytes, so gathering many pages under the
    // lock stays quick.
    for (ULONG h : list)
        plan.pages.push_back(Find(s, h)->src);
    plan.tiff = pages::IsTiffClass(contentClass);
    plan.bilevel = CodingOf(contentClass);
    // An image class holds one image file as it was given; a TIFF class only TIFF pages.
    const bool fits = plan.tiff ? std::all_of(plan.pages.begin(), plan.pages.end(),
                                              [](const Source &p) { return p.format == pages::Format::Tiff; })
                                : plan.pages.size() == 1 && plan.pages[0].format == pages::Format::Image;
    // The empty list needs its own test, because all_of is true for it.
    if (plan.pages.empty() || !fits)
        plan.code = SIMWS_RC_CANNOT_WRITE;
    return plan;
}

// Carries the plan out, without the lock: decoding and writing pages takes its time.
ULONG WriteDocument(const WritePlan &plan, std::string &out)
{
    // The cheapest way that fits is taken first: kept bytes, an image file as given, G4 strips
    // copied, and last the pages decoded and coded again.
    if (plan.code != SIM_RC_OK)
        return plan.code;
    if (plan.keep) {
        out = *plan.keep;
        return SIM_RC_OK;
    }
    if (!plan.tiff) {
        // The plan was refused unless it held exactly one page, so the first is there.
        out = *plan.pages[0].bytes;
        return SIM_RC_OK;
    }
    // G4 pages (scanned pages are) keep their coding in a G4 class: copied, not coded again.
    if (plan.bilevel == pages::BilevelCoding::G4 &&
        std::all_of(plan.pages.begin(), plan.pages.end(),
                    [](const Source &p) { return kqz::ws::MayCopyCoded(p.entry); })) {
        std::vector<kqz::ws::CodedPage> coded;
        coded.reserve(plan.pages.size());
        // The views point into bytes that the plan holds, so they stay valid for the whole copy.
        for (const Source &p : plan.pages)
            coded.push_back({*p.bytes, p.index});
        // A refusal here is no error: pages in tiles or with another fill order, for example, go
        // on to be decoded below.
        if (pages::Written w = kqz::ws::CopyCoded(coded); w.ok) {
            out = std::move(w.bytes);
            return SIM_RC_OK;
        }
    }
    // A damaged page cannot be written: the store is refused rather than the page lost.
    std::vector<pages::Pixels> decoded(plan.pages.size());
    std::vector<const pages::Pixels *> ptrs;
    for (size_t i = 0; i < plan.pages.size(); ++i) {
        const Source &p = plan.pages[i];
        pages::Decoded d = pages::DecodePage(*p.bytes, p.index);
        if (!d.ok)
            return SIMWS_RC_PAGE_DAMAGED;
        decoded[i] = std::move(d.pixels);
        // The vector was given its full size before the loop, so these addresses do not move as
        // later pages are decoded.
        ptrs.push_back(&decoded[i]);
    }
    pages::Written w = pages::WriteTiff(ptrs, plan.bilevel);
    if (!w.ok)
        return SIMWS_RC_CANNOT_WRITE;
    out = std::move(w.bytes);
    return SIM_RC_OK;
}

// The annotations under a node, with their page numbers as they are now.
std::vector<pages::Annotation> AnnotationsUnder(Store &s, Node &n)
{
    std::vector<pages::Annotation> out;
    // A std::function rather than a plain lambda, because the walk calls itself.
    std::function<void(Node &)> walk = [&](Node &k) {
        for (ULONG a : k.annots) {
            Node *an = Find(s, a);
            // A copy, so that the number put in below does not change the tree.
            pages::Annotation rec = an->annot;
            if (k.kind == Kind::Page)
                rec.page = PageNumber(s, k);
            // An annotation on a page gets that page's present number, while one on a set keeps
            // the number it holds. A number of 0 names no page, and the record is left out.
            if (rec.page)
                out.push_back(std::move(rec));
        }
        for (ULONG c : k.children)
            if (Node *kid = Find(s, c))
                walk(*kid);
    };
    walk(n);
    return out;
}

// `data` and `length` are written just on success. Empty bytes succeed with null and 0, so there
// is then no block to give back. `limit` is the caller's own bound and applies beside
// SIMWS_PART_MAX.
ULONG HandOut(const std::string &bytes, ULONG limit, void *&data, ULONG &length)
{
    if (bytes.size() > limit || bytes.size() > SIMWS_PART_MAX)
        return SIMWS_RC_TOO_LARGE;
    if (bytes.empty()) {
        data = nullptr;
        length = 0;
        return SIM_RC_OK;
    }
    void *p = EnvAlloc(bytes.size());
    if (!p)
        return SIM_RC_NO_MEMORY;
    std::memcpy(p, bytes.data(), bytes.size());
    data = p;
    length = static_cast<ULONG>(bytes.size());
    return SIM_RC_OK;
}

// A file for the working set to read, in this system's form or the host's: a regular
// file of a size the layer takes, opened without following a link.
bool ReadFile(const char *name, std::string &out)
{
    if (!name || !*name)
        return false;
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // Asks the open descriptor, not the name, so the file that was checked is the file that is
    // read.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<uint64_t>(st.st_size) <= SIMWS_PART_MAX;
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (ok && got < out.size()) {
            // read may return less than asked for, so the loop goes on from `got`. An end before
            // the size fstat told means the file shrank, and it is refused rather than taken
            // short.
            const ssize_t n = read(fd, out.data() + got, out.size() - got);
            if (n <= 0)
                ok = false;
            else
                got += static_cast<size_t>(n);
        }
    }
    close(fd);
    return ok;
}

// A new file (never an existing one), owner-only, with the bytes.
bool WriteNewFile(const char *name, const std::string &bytes)
{
    if (!name || !*name)
        return false;
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t put = 0;
    bool ok = true;
    while (ok && put < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + put, bytes.size() - put);
        if (n <= 0)
            ok = false;
        else
            put += static_cast<size_t>(n);
    }
    // close comes first in the expression, so that it runs even after a failed write; its own
    // error counts as a failure too.
    ok = close(fd) == 0 && ok;
    // O_EXCL means this call made the file, so removing a half-written one does not take away a
    // file that was there before.
    if (!ok)
        unlink(path.c_str());
    return ok;
}

// A node outside any document, such as a set or a page held straight in one, may be edited.
bool Editable(Store &s, Node *n)
{
    const Node *doc = DocumentOf(s, n);
    return !doc || !doc->readOnly;
}

void RemovePagesOf(Store &s, Node &doc)
{
    // A copy of the list, because Unlink takes entries out of doc.children while the loop runs.
    const std::vector<ULONG> kids = doc.children;
    for (ULONG k : kids) {
        Node *p = Find(s, k);
        if (!p)
            continue;
        const ULONG ph = p->handle;
        Unlink(s, *p);
        // Raised before Erase, which would drop a registration on the page itself before it was
        // told.
        Raise(s, SIMWS_EVENT_DELETED, SIMWS_LEAF_PAGE_REMOVED, ph, doc.handle);
        Erase(s, ph);
    }
}

// A page's source, shared: what is read from it is read without the lock.
ULONG SourceOf(ULONG hPage, Source &out)
{
    // The lock goes when this returns, and the caller works on its copy of the source without it.
    Locked s;
    const Node *n = Find(*s, hPage);
    if (!n)
        return SIMWS_RC_BAD_HANDLE;
    if (n->kind != Kind::Page)
        return SIMWS_RC_WRONG_KIND;
    out = n->src;
    return SIM_RC_OK;
}

// Query SIMWS_Q_CONTENT: the document's bytes, written outside the lock.
ULONG ContentOf(ULONG hObj, SIMWSCONTENT &content)
{
    if (content.ulStruct != SIMWS_CONTENT_SIZE)
        return SIM_RC_BAD_ARGUMENT;
    WritePlan plan;
    {
        // The lock ends with this block, so that WriteDocument does not hold up other threads
        // while it decodes and codes pages.
        Locked s;
        Node *n = Find(*s, hObj);
        if (!n)
            return SIMWS_RC_BAD_HANDLE;
        // Asked of a page or an annotation, this gives the content of the whole document around
        // it.
        Node *doc = n->kind == Kind::Document ? n : DocumentOf(*s, n);
        if (!doc)
            return SIMWS_RC_WRONG_KIND;
        plan = PlanDocument(*s, *doc, doc->contentClass);
    }
    std::string bytes;
    ULONG code = WriteDocument(plan, bytes);
    if (code != SIM_RC_OK)
        return code;
    ULONG length = 0;
    void *data = nullptr;
    code = HandOut(bytes, SIMWS_PART_MAX, data, length);
    // On a failure the caller's record keeps what it had.
    if (code == SIM_RC_OK) {
        content.pData = data;
        content.ulLength = length;
    }
    return code;
}

} // namespace

KQZ_BEGIN_C

KQZAPI ULONG SimWsCreateObj(ULONG ulKind, ULONG ulFormat, ULONG ulReserved, ULONG *phObj, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    // A set is the one kind made here, and it is asked for with zeros.
    if (!phObj || ulKind || ulFormat || ulReserved)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    Locked s;
    *phObj = Make(*s, Kind::Set, 0).handle;
    return Done(rc, SIM_RC_OK);
}

KQZAPI ULONG SimWsDeleteObj(ULONG hObj, ULONG ulMode, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (ulMode != SIMWS_DEL_OBJECT && ulMode != SIMWS_DEL_CHILDREN)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    Locked s;
    Node *n = Find(*s, hObj);
    if (!n)
        return Done(rc, SIMWS_RC_BAD_HANDLE);
    if (ulMode == SIMWS_DEL_CHILDREN) {
        const std::vector<ULONG> kids = n->children, notes = n->annots;
        for (ULONG k : kids)
            Erase(*s, k);
        for (ULONG a : notes)
            Erase(*s, a);
        n = Find(*s, hObj);
        // Erase leaves the erased handles in this object's lists, so they are cleared here.
        n->children.clear();
        n->annots.clear();
        n->pagesChanged = n->annotsChanged = false;
        return Done(rc, SIM_RC_OK);
    }
    // Read-only guards what is inside a document; the document itself may still be taken out of
    // its set.
    if ((n->kind == Kind::Page || n->kind == Kind::Annot) && !Editable(*s, n))
        return Done(rc, SIMWS_RC_READ_ONLY);
    // Kept apart, because Unlink sets the node's own link to 0.
    const ULONG parent = n->parent;
    if (Node *p = Find(*s, parent)) {
        if (n->kind == Kind::Annot) {
            Node *holder = p;
            // The mark goes on the holder and the top node, since the annotation that changed is
            // about to be gone.
            holder->annotsChanged = true;
            if (Node *top = Top(*s, holder))
                top->annotsChanged = true;
            Raise(*s, SIMWS_EVENT_ANNOT, SIMWS_LEAF_ANNOT_CHANGED, hObj, parent);
        } else {
            PagesChanged(*s, p);
            // Must come before Unlink and Erase, so that registrations on the object hear of its
            // end.
            Raise(*s, SIMWS_EVENT_DELETED, n->kind == Kind::Page ? SIMWS_LEAF_PAGE_REMOVED : 0, hObj, parent);
        }
        Unlink(*s, *Find(*s, hObj));
    }
    Erase(*s, hObj);
    return Done(rc, SIM_RC_OK);
}

KQZAPI ULONG SimWsLoadObj(ULONG ulKind, ULONG ulFormat, ULONG ulWhere, ULONG hTarget, const void *pPlacement,
                          ULONG ulSourceKind, const void *pSource, ULONG *phNew, void *pInfo, void *pRc)
{
    (void)pInfo;
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    // Cleared before the other checks, so a failed load leaves no old handle behind.
    if (phNew)
        *phNew = 0;
    if (ulSourceKind == SIMWS_SRC_LIBRARY)
        return Done(rc, SIMWS_RC_NOT_HERE);
    const auto *mem = static_cast<const SIMWSMEMBLOCK *>(pSource);
    if (ulSourceKind != SIMWS_SRC_MEMORY || !mem || mem->ulStruct != SIMWS_MEMBLOCK_SIZE ||
        (mem->ulLength && !mem->pData))
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    if (mem->ulLength > SIMWS_PART_MAX)
        return Done(rc, SIMWS_RC_TOO_LARGE);
    if (ulWhere != SIMWS_WHERE_APPEND && ulWhere != SIMWS_WHERE_ALONE)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    const std::string_view bytes(static_cast<const char *>(mem->pData), mem->ulLength);

    if (ulKind == SIMWS_LOAD_ANNOT || ulKind == SIMWS_LOAD_SETANNOT) {
        Locked s;
        Node *t = Find(*s, hTarget);
        if (ulWhere != SIMWS_WHERE_APPEND || !t)
            return Done(rc, t ? SIM_RC_BAD_ARGUMENT : SIMWS_RC_BAD_HANDLE);
        // Annotations loaded onto a document go to its first page. A document without pages stays
        // the target and is refused as the wrong kind.
        if (ulKind == SIMWS_LOAD_ANNOT && t->kind == Kind::Document && !t->children.empty())
            t = Find(*s, t->children.front());
        const bool fits = ulKind == SIMWS_LOAD_ANNOT ? t->kind == Kind::Page : t->kind == Kind::Set;
        if (!fits)
            return Done(rc, SIMWS_RC_WRONG_KIND);
        if (!Editable(*s, t))
            return Done(rc, SIMWS_RC_READ_ONLY);
        ULONG first = 0;
        // New annotations are appended, so those from this place on are the added ones: with 2
        // there before and 5 after, entries 2 to 4 are new.
        const size_t before = t->annots.size();
        const ULONG th = t->handle;
        // For a set's annotations no first handle is asked for, so *phNew stays 0.
        const ULONG code = AddAnnotations(*s, *t, bytes, ulKind == SIMWS_LOAD_ANNOT ? &first : nullptr);
        t = Find(*s, th);
        if (ulKind == SIMWS_LOAD_ANNOT && phNew)
            *phNew = first;
        const std::vector<ULONG> added(t->annots.begin() + static_cast<long>(before), t->annots.end());
        // Tested by what was added, not by the code: annotations kept from a read that ended in a
        // refusal are marked and announced as well.
        if (!added.empty()) {
            t->annotsChanged = true;
            if (Node *top = Top(*s, t))
                top->annotsChanged = true;
        }
        for (ULONG a : added)
            Raise(*s, SIMWS_EVENT_ANNOT, SIMWS_LEAF_ANNOT_ADDED, a, th);
        return Done(rc, code);
    }
    if (ulKind != SIMWS_LOAD_OBJECT)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    bool readOnly = false, fresh = false;
    if (pPlacement) {
        const uint32_t *w = Words(pPlacement, SIMWS_LOADBLOCK_SIZE);
        if (!w)
            return Done(rc, SIM_RC_BAD_ARGUMENT);
        uint32_t flags;
        // The flags are the fifth 4-byte word of the block, at offset 16.
        std::memcpy(&flags, w + 4, 4);
        readOnly = (flags & SIMWS_LOADF_READONLY) != 0;
        fresh = (flags & SIMWS_LOADF_NEW) != 0;
    }
    // The part is copied before the lock is taken, so a large one does not hold up other threads.
    auto shared = std::make_shared<const std::string>(bytes);
    Locked s;
    Node *t = nullptr;
    if (ulWhere == SIMWS_WHERE_APPEND) {
        t = Find(*s, hTarget);
        if (!t)
            return Done(rc, SIMWS_RC_BAD_HANDLE);
        if (t->kind != Kind::Set && t->kind != Kind::Document)
            return Done(rc, SIMWS_RC_WRONG_KIND);
        if (!Editable(*s, t))
            return Done(rc, SIMWS_RC_READ_ONLY);
    } else if (hTarget) {
        // A load that stands alone takes no target; naming one is refused rather than ignored.
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    }
    const std::vector<Source> srcs = SourcesOf(*s, ulFormat, shared);
    if (t && t->kind == Kind::Document) {
        // The part's pages join the document; it is written anew when stored.
        const ULONG dh = t->handle;
        std::vector<ULONG> added;
        for (const Source &src : srcs)
            added.push_back(AddPage(*s, *Find(*s, dh), src).handle);
        // This drops the document's stored bytes, which no longer match its pages.
        PagesChanged(*s, Find(*s, dh));
        for (ULONG p : added)
            Raise(*s, SIMWS_EVENT_ADDED, 0, p, dh);
        if (phNew)
            *phNew = added.empty() ? 0 : added.front();
        return Done(rc, SIM_RC_OK);
    }
    // Without a target the document gets a set of its own, and *phNew tells that set; with one,
    // *phNew tells the document.
    ULONG set = t ? t->handle : Make(*s, Kind::Set, 0).handle;
    Node &doc = Make(*s, Kind::Document, set);
    const ULONG dh = doc.handle;
    doc.contentClass = ulFormat;
    // New pages (a scan's) carry no stored form: they are written in the class they are stored in.
    if (fresh)
        doc.pagesChanged = true;
    else
        doc.stored = shared;
    // Set before the pages are added, which works because AddPage does not ask Editable.
    doc.readOnly = readOnly;
    Node *holder = Find(*s, set);
    holder->children.push_back(dh);
    holder->version = ++s->stamp; // a store of the set under way sees a new document
    for (const Source &src : srcs)
        AddPage(*s, *Find(*s, dh), src);
    // One event tells of the document; its pages get none of their own.
    Raise(*s, SIMWS_EVENT_ADDED, 0, dh, set);
    if (phNew)
        *phNew = t ? dh : set;
    return Done(rc, SIM_RC_OK);
}

KQZAPI ULONG SimWsCopyObj(ULONG hObj, ULONG ulCopyKind, ULONG ulWhere, ULONG hTarget, ULONG ulReserved, ULONG *phNew,
                          void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!phNew || ulCopyKind != SIMWS_COPY_DEEP || ulReserved ||
        (ulWhere != SIMWS_WHERE_APPEND && ulWhere != SIMWS_WHERE_ALONE))
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    *phNew = 0;
    Locked s;
    Node *n = Find(*s, hObj);
    if (!n)
        return Done(rc, SIMWS_RC_BAD_HANDLE);
    ULONG parent = 0;
    if (ulWhere == SIMWS_WHERE_APPEND) {
        Node *t = Find(*s, hTarget);
        if (!t)
            return Done(rc, SIMWS_RC_BAD_HANDLE);
        // An annotation goes onto a page or a set, a page into a document or a set, and documents
        // and sets into a set.
        const bool fits = n->kind == Kind::Annot
                              ? t->kind == Kind::Page || t->kind == Kind::Set
                              : t->kind == Kind::Set || (t->kind == Kind::Document && n->kind == Kind::Page);
        if (!fits)
            return Done(rc, SIMWS_RC_WRONG_KIND);
        if (!Editable(*s, t))
            return Done(rc, SIMWS_RC_READ_ONLY);
        parent = hTarget;
    } else if (hTarget) {
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    }
    const ULONG copy = CopyTree(*s, hObj, parent);
    // A copy that stands alone has parent 0, so no holder is marked and no event raised.
    if (Node *t = Find(*s, parent)) {
        if (Find(*s, copy)->kind == Kind::Annot)
            t->annotsChanged = true;
        else
            PagesChanged(*s, t);
        Raise(*s, SIMWS_EVENT_ADDED, 0, copy, parent);
    }
    *phNew = copy;
    return Done(rc, SIM_RC_OK);
}

KQZAPI ULONG SimWsFindObj(ULONG ulFrom, ULONG ulWhat, ULONG hParent, ULONG ulPosition, ULONG hScope, ULONG *phFound,
                          void *pRc)
{
    (void)hScope;
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!phFound || ulFrom > 1 || ulWhat != SIMWS_FIND_PAGE)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    *phFound = 0;
    Locked s;
    Node *n = Find(*s, hParent);
    if (!n)
        return Done(rc, SIMWS_RC_BAD_HANDLE);
    std::vector<ULONG> list;
    CollectPages(*s, *n, list);
    // Positions count from 0 here: three pages answer to 0, 1 and 2. SIMWS_Q_POSITION counts from
    // 1.
    if (ulPosition >= list.size())
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    *phFound = list[ulPosition];
    return Done(rc, SIM_RC_OK);
}

KQZAPI ULONG SimWsMoveObj(ULONG hObj, ULONG ulWhere, ULONG hTarget, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (ulWhere != SIMWS_WHERE_APPEND)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    Locked s;
    Node *n = Find(*s, hObj);
    Node *t = Find(*s, hTarget);
    if (!n || !t)
        return Done(rc, SIMWS_RC_BAD_HANDLE);
    const bool fits = (n->kind == Kind::Page && (t->kind == Kind::Document || t->kind == Kind::Set)) ||
                      (n->kind == Kind::Document && t->kind == Kind::Set) ||
                      (n->kind == Kind::Set && t->kind == Kind::Set);
    // The second test keeps the tree free of loops, because a set moved into something below it
    // would become its own ancestor.
    if (!fits || Under(*s, hTarget, hObj))
        return Done(rc, SIMWS_RC_WRONG_KIND);
    if (!Editable(*s, n) || !Editable(*s, t))
        return Done(rc, SIMWS_RC_READ_ONLY);
    const ULONG from = n->parent;
    // Raise below notes the target's top set alone, so the one the object leaves is noted here
    // while it can still be reached.
    Touch(*s, from);
    // It is the old and new holders that are marked. A document moved between sets keeps its
    // stored bytes, whereas one that loses or gains a page drops them.
    if (Node *f = Find(*s, from))
        PagesChanged(*s, f);
    // Must come before the new link is set, since it resets the parent to 0. Within one parent
    // this moves the object to the end: moving 4 in 4, 5, 6 gives 5, 6, 4.
    Unlink(*s, *n);
    n = Find(*s, hObj);
    n->parent = hTarget;
    Find(*s, hTarget)->children.push_back(hObj);
    PagesChanged(*s, Find(*s, hTarget));
    Raise(*s, SIMWS_EVENT_CHANGED, SIMWS_LEAF_ORDER, hObj, hTarget);
    return Done(rc, SIM_RC_OK);
}

KQZAPI ULONG SimWsQueryObj(ULONG hObj, ULONG ulScope, ULONG ulCode, void *pValue, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!pValue || ulScope > 1)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    // Answered before the lock is taken, because ContentOf takes it itself and writes the document
    // outside it.
    if (ulCode == SIMWS_Q_CONTENT)
        return Done(rc, ContentOf(hObj, *static_cast<SIMWSCONTENT *>(pValue)));
    Locked s;
    Node *n = Find(*s, hObj);
    if (!n)
        return Done(rc, SIMWS_RC_BAD_HANDLE);
    auto *out = static_cast<ULONG *>(pValue);
    std::vector<ULONG> list;
    switch (ulCode) {
    case SIMWS_Q_CHANGED:
    case SIMWS_Q_ANNCHANGED: *out = AnyChanged(*s, *n, true) ? 1 : 0; return Done(rc, SIM_RC_OK);
    case SIMWS_Q_PAGESCHANGED: *out = AnyChanged(*s, *n, false) ? 1 : 0; return Done(rc, SIM_RC_OK);
    case SIMWS_Q_STATE: *out = n->state; return Done(rc, SIM_RC_OK);
    case SIMWS_Q_DISPLAYABLE: {
        CollectPages(*s, *n, list);
        // An object without pages counts as not displayable; otherwise one page handled outside is
        // enough to make the answer 0.
        bool shows = !list.empty();
        for (ULONG p : list)
            shows = shows && Find(*s, p)->src.displayable;
        *out = shows ? 1 : 0;
        return Done(rc, SIM_RC_OK);
    }
    // A document of a single page is also answered as a page.
    case SIMWS_Q_ISPAGE:
        CollectPages(*s, *n, list);
        *out = n->kind == Kind::Page || (n->kind == Kind::Document && list.size() == 1) ? 1 : 0;
        return Done(rc, SIM_RC_OK);
    case SIMWS_Q_CLASS: {
        // A page or annotation answers with the class of its document, and an object outside a
        // document with 0.
        const Node *doc = DocumentOf(*s, n);
        *out = doc ? doc->contentClass : 0;
        return Done(rc, SIM_RC_OK);
    }
    case SIMWS_Q_KIND: *out = static_cast<ULONG>(n->kind); return Done(rc, SIM_RC_OK);
    case SIMWS_Q_CHILDREN: {
        // For this query pValue is the address of a pointer. It receives a block from DorvENV for
        // the caller to give back, or null when there are no children.
        auto **block = static_cast<ULONG **>(pValue);
        *block = nullptr;
        if (n->children.empty())
            return Done(rc, SIM_RC_OK);
        auto *p = static_cast<ULONG *>(EnvAlloc(n->children.size() * sizeof(ULONG)));
        if (!p)
            return Done(rc, SIM_RC_NO_MEMORY);
        std::copy(n->children.begin(), n->children.end(), p);
        *block = p;
        return Done(rc, SIM_RC_OK);
    }
    case SIMWS_Q_NUMCHILDREN: *out = static_cast<ULONG>(n->children.size()); return Done(rc, SIM_RC_OK);
    case SIMWS_Q_PAGES:
        CollectPages(*s, *n, list);
        *out = static_cast<ULONG>(list.size());
        return Done(rc, SIM_RC_OK);
    case SIMWS_Q_PARENT: *out = n->parent; return Done(rc, SIM_RC_OK);
    case SIMWS_Q_DAMAGED: {
        CollectPages(*s, *n, list);
        *out = static_cast<ULONG>(std::count_if(list.begin(), list.end(), [&](ULONG p) {
            const Node *pg = Find(*s, p);
            // A placeholder for a class handled outside has a reason too, but it is not damaged
            // and is left out.
            return pg->src.displayable && !pg->src.entry.ok;
        }));
        return Done(rc, SIM_RC_OK);
    }
    case SIMWS_Q_ANNOTATIONS: *out = static_cast<ULONG>(CountAnnots(*s, *n)); return Done(rc, SIM_RC_OK);
    case SIMWS_Q_POSITION: {
        auto *pos = static_cast<SIMWSPOSITION *>(pValue);
        if (pos->ulStruct != SIMWS_POSITION_SIZE)
            return Done(rc, SIM_RC_BAD_ARGUMENT);
        // Searches the direct children alone. The answer counts from 1, so the first child is at
        // 1.
        const auto it = std::find(n->children.begin(), n->children.end(), pos->hChild);
        if (it == n->children.end())
            return Done(rc, SIMWS_RC_BAD_HANDLE);
        pos->ulPosition = static_cast<ULONG>(it - n->children.begin() + 1);
        return Done(rc, SIM_RC_OK);
    }
    default: return Done(rc, SIM_RC_UNKNOWN_QUERY);
    }
}

KQZAPI ULONG SimWsSetObj(ULONG hObj, ULONG ulCode, const void *pValue, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (ulCode == SIMWS_SET_FILE) {
        const auto *file = static_cast<const SIMWSFILEREC *>(pValue);
        if (!file || file->ulKind != SIMWS_FILEREC_KIND)
            return Done(rc, SIM_RC_BAD_ARGUMENT);
        std::string bytes;
        if (!ReadFile(file->pszFile, bytes)) // read before the lock: a file may be slow
            return Done(rc, SIMWS_RC_BAD_FILE);
        auto shared = std::make_shared<const std::string>(std::move(bytes));
        Locked s;
        Node *n = Find(*s, hObj);
        // An unknown handle gives a null `n`, which DocumentOf takes and answers with null; the
        // handle is then reported before the missing document.
        Node *doc = n && n->kind == Kind::Document ? n : DocumentOf(*s, n);
        if (!n)
            return Done(rc, SIMWS_RC_BAD_HANDLE);
        if (!doc)
            return Done(rc, SIMWS_RC_WRONG_KIND);
        if (doc->readOnly)
            return Done(rc, SIMWS_RC_READ_ONLY);
        const ULONG dh = doc->handle;
        RemovePagesOf(*s, *doc);
        // The document keeps its class, so the file's bytes are read as a part of that class.
        const std::vector<Source> srcs = SourcesOf(*s, Find(*s, dh)->contentClass, shared);
        for (const Source &src : srcs)
            AddPage(*s, *Find(*s, dh), src);
        doc = Find(*s, dh);
        doc->stored = shared;     // the file is what the part holds now...
        doc->pagesChanged = true; // ...and it differs from what was loaded
        // Stamped by hand, because PagesChanged would drop the `stored` just set. The stamp tells
        // a store under way that its bytes are out of date.
        doc->version = ++s->stamp;
        Raise(*s, SIMWS_EVENT_CHANGED, SIMWS_LEAF_PAGE_CONTENT, dh, doc->parent);
        return Done(rc, SIM_RC_OK);
    }
    Locked s;
    Node *n = Find(*s, hObj);
    if (!n)
        return Done(rc, SIMWS_RC_BAD_HANDLE);
    switch (ulCode) {
    case SIMWS_SET_STATE: {
        if (n->kind != Kind::Page)
            return Done(rc, SIMWS_RC_WRONG_KIND);
        // The state is passed in the pointer itself, not at an address.
        const auto state = static_cast<ULONG>(reinterpret_cast<uintptr_t>(pValue));
        if (state & ~ULONG{SIMWS_STATE_HIDDEN})
            return Done(rc, SIM_RC_BAD_ARGUMENT);
        // Setting the state a page already has raises no event. A new state leaves the change
        // marks alone, since it is not part of what is stored.
        if (state != n->state) {
            n->state = state;
            Raise(*s, SIMWS_EVENT_STATE, SIMWS_LEAF_STATE, hObj, n->parent);
        }
        return Done(rc, SIM_RC_OK);
    }
    case SIMWS_SET_UNCHANGED:
        if (pValue)
            return Done(rc, SIM_RC_BAD_ARGUMENT);
        ClearChanged(*s, *n, true, true);
        // No event is raised for this, so the top set is noted here for Settle to tell whether
        // documents are still pending.
        Touch(*s, hObj);
        return Done(rc, SIM_RC_OK);
    case SIMWS_SET_ANNOT: {
        const auto *r = static_cast<const SIMWSANNOT *>(pValue);
        if (!r || r->ulStruct != sizeof(SIMWSANNOT))
            return Done(rc, SIM_RC_BAD_ARGUMENT);
        if (n->kind != Kind::Annot)
            return Done(rc, SIMWS_RC_WRONG_KIND);
        if (!Editable(*s, n))
            return Done(rc, SIMWS_RC_READ_ONLY);
        pages::Annotation a = FromRecord(*r, n->annot.page);
        // The new annotation is built and tested aside, so a refused record leaves the old one in
        // place.
        if (!pages::AnnotationValid(a))
            return Done(rc, SIMWS_RC_BAD_ANNOTATION);
        n->annot = std::move(a);
        const ULONG holder = n->parent;
        if (Node *h = Find(*s, holder)) {
            h->annotsChanged = true;
            if (Node *top = Top(*s, h))
                top->annotsChanged = true;
        }
        Raise(*s, SIMWS_EVENT_ANNOT, SIMWS_LEAF_ANNOT_CHANGED, hObj, holder);
        return Done(rc, SIM_RC_OK);
    }
    case SIMWS_SET_PAGE: {
        const auto *mem = static_cast<const SIMWSMEMBLOCK *>(pValue);
        if (!mem || mem->ulStruct != SIMWS_MEMBLOCK_SIZE || !mem->pData || !mem->ulLength)
            return Done(rc, SIM_RC_BAD_ARGUMENT);
        if (mem->ulLength > SIMWS_PART_MAX)
            return Done(rc, SIMWS_RC_TOO_LARGE);
        if (n->kind != Kind::Page)
            return Done(rc, SIMWS_RC_WRONG_KIND);
        if (!Editable(*s, n))
            return Done(rc, SIMWS_RC_READ_ONLY);
        auto shared = std::make_shared<const std::string>(static_cast<const char *>(mem->pData), mem->ulLength);
        // The format is told from the bytes themselves, not from the document's class.
        const pages::Format f = pages::Sniff(*shared);
        if (f == pages::Format::NotDisplayable)
            return Done(rc, SIMWS_RC_BAD_FILE);
        Source src{shared, f, 0, {}, true};
        if (f == pages::Format::Tiff) {
            const pages::Directory dir = pages::ReadDirectory(*shared);
            // The first page of a TIFF file is the one used, with index 0; further pages in it are
            // not looked at.
            if (dir.pages.empty() || !dir.pages.front().ok)
                return Done(rc, SIMWS_RC_PAGE_DAMAGED);
            src.entry = dir.pages.front();
        } else {
            src.entry.ok = true;
        }
        // Replaces this page's source alone. Copies of the page, and a decode already under way,
        // still hold the old bytes.
        n->src = std::move(src);
        PagesChanged(*s, n);
        Raise(*s, SIMWS_EVENT_CHANGED, SIMWS_LEAF_PAGE_CONTENT, hObj, Find(*s, hObj)->parent);
        return Done(rc, SIM_RC_OK);
    }
    default: return Done(rc, SIM_RC_UNKNOWN_QUERY);
    }
}

KQZAPI ULONG SimWsStoreObj(ULONG hObj, ULONG ulFormat, ULONG ulMode, ULONG ulKind, void *pTarget, ULONG ulReserved,
                           void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (ulKind == SIMWS_STORE_LIBRARY)
        return Done(rc, SIMWS_RC_NOT_HERE);
    if (!pTarget || ulReserved || (ulKind != SIMWS_STORE_MEMORY && ulKind != SIMWS_STORE_FILE) ||
        (ulMode != SIMWS_STORE_PAGES && ulMode != SIMWS_STORE_PAGES1 && ulMode != SIMWS_STORE_ANNOTS))
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    // pTarget is a memory record or a file name, depending on ulKind. The cast alone reads
    // nothing; the size field is read once the kind is known to be memory.
    auto *mem = static_cast<SIMWSMEMBLOCK *>(pTarget);
    if (ulKind == SIMWS_STORE_MEMORY && mem->ulStruct != SIMWS_MEMBLOCK_SIZE)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    std::string bytes;
    WritePlan plan;
    ULONG docHandle = 0;
    uint64_t version = 0;
    {
        Locked s;
        Node *n = Find(*s, hObj);
        if (!n)
            return Done(rc, SIMWS_RC_BAD_HANDLE);
        if (ulMode == SIMWS_STORE_ANNOTS) {
            bytes = pages::EncodeAnnotations(AnnotationsUnder(*s, *n));
            // With no annotations to encode there is nothing to hand out, and the store is
            // refused.
            if (bytes.empty())
                return Done(rc, SIMWS_RC_CANNOT_WRITE);
        } else {
            Node *doc = n->kind == Kind::Document ? n : nullptr;
            if (!doc && n->kind == Kind::Set) {
                // A set of one document is stored as that document; otherwise its pages together.
                if (n->children.size() == 1 && Find(*s, n->children[0])->kind == Kind::Document)
                    doc = Find(*s, n->children[0]);
                else
                    doc = n;
            }
            // A page or annotation stores the whole document it belongs to. A page held straight
            // in a set has no document and is refused.
            if (!doc)
                doc = DocumentOf(*s, n);
            if (!doc)
                return Done(rc, SIMWS_RC_WRONG_KIND);
            plan = PlanDocument(*s, *doc, ulFormat);
            docHandle = doc->handle;
            // Taken under the same lock as the plan, so the number describes exactly the pages the
            // plan gathered.
            version = Versions(*s, *doc);
        }
    }
    if (ulMode != SIMWS_STORE_ANNOTS)
        if (const ULONG code = WriteDocument(plan, bytes); code != SIM_RC_OK)
            return Done(rc, code);
    if (ulKind == SIMWS_STORE_MEMORY) {
        void *data = nullptr;
        ULONG length = 0;
        // ulLength is the caller's limit on the way in and the real length on the way out. A limit
        // of 1000 for 1200 bytes gives SIMWS_RC_TOO_LARGE and leaves the record as it was.
        const ULONG code = HandOut(bytes, mem->ulLength, data, length);
        if (code != SIM_RC_OK)
            return Done(rc, code);
        mem->pData = data;
        mem->ulLength = length;
    } else if (!WriteNewFile(static_cast<const char *>(pTarget), bytes)) {
        return Done(rc, SIMWS_RC_BAD_FILE);
    }
    // What was handed out is what the caller stores: it counts as stored, unless the
    // document changed again while it was written.
    Locked s;
    // Looked up again, since the lock was free while the pages were written. An object deleted in
    // that time leaves nothing to mark, and the bytes already handed out still count as a success.
    Node *n = Find(*s, hObj);
    if (!n)
        return Done(rc, SIM_RC_OK);
    // Makes Settle tell the top set's registrations whether documents are left to store.
    Touch(*s, hObj);
    if (ulMode == SIMWS_STORE_ANNOTS) {
        ClearChanged(*s, *n, false, true);
    } else if (Node *doc = Find(*s, docHandle); doc && Versions(*s, *doc) == version) {
        // If the version was 7 in the plan and another thread has since stamped the document 8,
        // this is skipped and the marks stay for the next store.
        ClearChanged(*s, *n, true, false);
        // Bytes of another coding are not what this document's class holds, so they are not kept
        // as its stored form.
        if (doc->kind == Kind::Document && SameCoding(ulFormat, doc->contentClass))
            doc->stored = std::make_shared<const std::string>(std::move(bytes));
    }
    return Done(rc, SIM_RC_OK);
}

KQZAPI ULONG SimWsCreateEvent(ULONG hObj, ULONG ulScope, ULONG ulMask, ULONG ulPost, PFNSIMWSCALLBACK pfnCallback,
                              ULONG hwnd, ULONG ulMsg, ULONG *phEvent, void *pRc)
{
    (void)ulScope;
    (void)ulPost;
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!phEvent || !ulMask || !hwnd)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    *phEvent = 0;
#if !KQZ_WS_WINDOWS
    (void)hObj;
    (void)pfnCallback;
    (void)ulMsg;
    return Done(rc, SIMWS_RC_NOT_HERE); // built without the window layer: nothing to post to
#else
    Locked s;
    if (!Find(*s, hObj))
        return Done(rc, SIMWS_RC_BAD_HANDLE);
    // Registrations share the count of the objects, so the two kinds of handle cannot be confused.
    const ULONG h = NewHandle(*s);
    s->regs[h] = Registration{hObj, ulMask, pfnCallback, hwnd, ulMsg};
    *phEvent = h;
    return Done(rc, SIM_RC_OK);
#endif
}

KQZAPI ULONG SimWsDeleteEvent(ULONG hEvent, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    Locked s;
    return Done(rc, s->regs.erase(hEvent) ? SIM_RC_OK : SIMWS_RC_BAD_HANDLE);
}

KQZAPI ULONG SimWsSetClassTable(ULONG ulClass, const char *pszModule, ULONG cbText1, const char *pszText1,
                                ULONG cbText2, const char *pszText2, void *pRc)
{
    (void)cbText1;
    (void)pszText1;
    (void)cbText2;
    (void)pszText2;
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    // Without a module name the class is handled outside, and its parts load as placeholder pages.
    ClassEntry entry{SIMWS_HANDLER_OUTSIDE, 0};
    if (pszModule && *pszModule) {
        char fail[256];
        HMODULE h = 0;
        // The name is tested before the load: at most 8 characters, and none that would make it a
        // path or give it an extension.
        if (std::strlen(pszModule) > 8 || std::strpbrk(pszModule, "/\\.:") ||
            DosLoadModule(fail, sizeof fail, pszModule, &h) != NO_ERROR)
            return Done(rc, SIMWS_RC_HANDLER_LOAD);
        entry = {SIMWS_HANDLER_MODULE, h};
    }
    Locked s;
    auto &slot = s->classes[ulClass];
    // The former module is let go once the new one has been loaded, so a load that fails leaves
    // the table as it was.
    if (slot.module)
        DosFreeModule(slot.module);
    slot = entry;
    return Done(rc, SIM_RC_OK);
}

KQZAPI ULONG SimWsQueryCCProc(ULONG ulClass, SIMWSCCPROC *pProc, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!pProc || pProc->ulStruct != SIMWS_CCPROC_SIZE)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    Locked s;
    ClassEntry e = ClassOf(*s, ulClass);
    // The table's entry comes first: a TIFF class set as handled outside is answered so, not as
    // built in. `e` is a copy, and the table is not changed.
    if (e.kind == SIMWS_HANDLER_NONE && pages::IsTiffClass(ulClass))
        e.kind = SIMWS_HANDLER_BUILTIN;
    pProc->ulKind = e.kind;
    pProc->ulFlags = 0;
    return Done(rc, SIM_RC_OK);
}

KQZAPI ULONG SimWsQueryPage(ULONG hPage, SIMWSPAGEINFO *pInfo, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!pInfo || pInfo->ulStruct != sizeof(SIMWSPAGEINFO))
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    Locked s;
    Node *n = Find(*s, hPage);
    if (!n)
        return Done(rc, SIMWS_RC_BAD_HANDLE);
    if (n->kind != Kind::Page)
        return Done(rc, SIMWS_RC_WRONG_KIND);
    const Node *doc = DocumentOf(*s, n);
    const Source &src = n->src;
    // Built aside and zeroed, then copied to the caller whole.
    SIMWSPAGEINFO info{};
    info.ulStruct = sizeof(SIMWSPAGEINFO);
    info.hDocument = doc ? doc->handle : 0;
    info.ulClass = doc ? doc->contentClass : 0;
    // `ok` is tested before the format, so a damaged TIFF page is told as a placeholder.
    info.ulSource = !src.entry.ok                       ? SIMWS_PAGE_PLACEHOLDER
                    : src.format == pages::Format::Tiff ? SIMWS_PAGE_TIFF
                                                        : SIMWS_PAGE_IMAGE;
    info.ulDisplayable = src.displayable ? 1 : 0;
    info.ulState = n->state;
    info.ulWidth = src.entry.width;
    info.ulHeight = src.entry.height;
    info.ulXDpi = src.entry.xDpi;
    info.ulYDpi = src.entry.yDpi;
    // Copies at most one byte less than the field; the zeroed last byte ends a reason that is cut.
    std::strncpy(info.szReason, src.entry.reason.c_str(), sizeof info.szReason - 1);
    *pInfo = info;
    return Done(rc, SIM_RC_OK);
}

namespace {

ULONG PixFormat(pages::PixelFormat f)
{
    return f == pages::PixelFormat::Bilevel ? SIMWS_PIX_BILEVEL
           : f == pages::PixelFormat::Grey8 ? SIMWS_PIX_GREY8
                                            : SIMWS_PIX_RGB32;
}

ULONG DecodePage(ULONG hPage, PFNSIMWSROWS pfnRows, void *pCtx, SIMWSPIXELS **ppPixels, char *pszReason, ULONG cbReason,
                 SIMRCHEAD *rc);

} // namespace

KQZAPI ULONG SimWsDecodePage(ULONG hPage, SIMWSPIXELS **ppPixels, char *pszReason, ULONG cbReason, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    return DecodePage(hPage, nullptr, nullptr, ppPixels, pszReason, cbReason, rc);
}

KQZAPI ULONG SimWsDecodePageRows(ULONG hPage, PFNSIMWSROWS pfnRows, void *pCtx, SIMWSPIXELS **ppPixels, char *pszReason,
                                 ULONG cbReason, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    // The rows told are read no more once the decode is over, whatever its end (the page
    // library ends the rows it told before their memory may go).
    struct End {
        PFNSIMWSROWS rows;
        void *ctx;
        bool ended = false;
        // Stands between the page library and the caller: it notes the end when it is told and
        // passes it on with null pixels, so the caller has nothing left to read from.
        static void Told(void *self, const SIMWSPIXELS *px, ULONG n)
        {
            auto *e = static_cast<End *>(self);
            e->ended = n == SIMWS_ROWS_END;
            e->rows(e->ctx, e->ended ? nullptr : px, n);
        }
        // Covers the ways out on which the decode told no end, for instance a bad handle or an
        // image page, so a caller that gave a row function hears an end there too.
        ~End()
        {
            if (rows && !ended)
                rows(ctx, nullptr, SIMWS_ROWS_END);
        }
    } end{pfnRows, pCtx};
    // `end` lives in this frame until DecodePage has returned, so the pointer to it is good for
    // every call made during the decode.
    return DecodePage(hPage, pfnRows ? End::Told : nullptr, &end, ppPixels, pszReason, cbReason, rc);
}

namespace {

ULONG DecodePage(ULONG hPage, PFNSIMWSROWS pfnRows, void *pCtx, SIMWSPIXELS **ppPixels, char *pszReason, ULONG cbReason,
                 SIMRCHEAD *rc)
{
    if (!ppPixels)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    *ppPixels = nullptr;
    if (pszReason && cbReason)
        *pszReason = '\0';
    // Cuts the reason to fit: with cbReason 8 it writes 7 characters and the terminator. The test
    // for 0 comes first, because cbReason - 1 would wrap to a huge length.
    auto say = [&](const std::string &why) {
        if (pszReason && cbReason) {
            const size_t n = std::min<size_t>(why.size(), cbReason - 1);
            std::memcpy(pszReason, why.data(), n);
            pszReason[n] = '\0';
        }
    };
    Source src;
    // The source is copied under a short lock; the checks and the decode below run without it.
    if (const ULONG code = SourceOf(hPage, src); code != SIM_RC_OK)
        return Done(rc, code);
    if (!src.displayable || src.format == pages::Format::NotDisplayable) {
        say(src.entry.reason);
        return Done(rc, SIMWS_RC_NOT_DISPLAYED);
    }
    if (src.format != pages::Format::Tiff) {
        say("The page is an image file: its bytes are read as they are.");
        return Done(rc, SIMWS_RC_WRONG_KIND);
    }
    if (!src.entry.ok) {
        say(src.entry.reason);
        return Done(rc, SIMWS_RC_PAGE_DAMAGED);
    }
    pages::RowsDecoded told;
    if (pfnRows)
        told = [pfnRows, pCtx](const pages::Pixels &p, uint32_t rows) {
            // Built on the stack for each call, so the record itself is good during the call
            // alone; the pixels it points at belong to the page library's buffer.
            const SIMWSPIXELS head{
                sizeof(SIMWSPIXELS), PixFormat(p.format), p.width, p.height, p.bytesPerLine, p.xDpi, p.yDpi,
                p.data.data(),       p.data.size()};
            pfnRows(pCtx, &head, rows == pages::kRowsEnd ? SIMWS_ROWS_END : rows);
        };
    pages::Decoded d = pages::DecodePage(*src.bytes, src.index, told);
    if (!d.ok) {
        say(d.reason);
        return Done(rc, SIMWS_RC_PAGE_DAMAGED);
    }
    auto block = std::make_unique<PixelBlock>();
    // Moving a vector hands over its buffer without copying, so addresses from the row calls stay
    // good in the block. The head is filled in afterwards, from the block's own data; the other
    // fields of d.pixels are untouched by the move.
    block->data = std::move(d.pixels.data); // the memory the rows were told in
    const pages::Pixels &p = d.pixels;
    const ULONG format = PixFormat(p.format);
    block->head =
        SIMWSPIXELS{sizeof(SIMWSPIXELS), format, p.width, p.height, p.bytesPerLine, p.xDpi, p.yDpi, block->data.data(),
                    block->data.size()};
    {
        Locked s;
        // Noted while unique_ptr still owns the block, so if the insert throws, the block is freed
        // and not lost.
        s->decoded.insert(block.get());
    }
    *ppPixels = &block.release()->head;
    return Done(rc, SIM_RC_OK);
}

} // namespace

KQZAPI ULONG SimWsFreePage(SIMWSPIXELS *pPixels, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!pPixels)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    {
        // Only a page decoded here goes back, and only once.
        Locked s;
        // An unknown or already returned pointer is refused here, before anything is read through
        // it.
        if (s->decoded.erase(pPixels) == 0)
            return Done(rc, SIM_RC_UNKNOWN_BLOCK);
    }
    // Done after the lock is released. The cast holds because the head sits at offset 0 of the
    // block.
    delete reinterpret_cast<PixelBlock *>(pPixels);
    return Done(rc, SIM_RC_OK);
}

KQZAPI ULONG SimWsReadPageBytes(ULONG hPage, SIMWSMEMBLOCK *pOut, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!pOut || pOut->ulStruct != SIMWS_MEMBLOCK_SIZE)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    Source src;
    if (const ULONG code = SourceOf(hPage, src); code != SIM_RC_OK)
        return Done(rc, code);
    // A TIFF page is refused, because its bytes are the whole part with its other pages;
    // SimWsDecodePage serves those.
    if (src.format != pages::Format::Image || !src.displayable)
        return Done(rc, SIMWS_RC_WRONG_KIND);
    void *data = nullptr;
    ULONG length = 0;
    const ULONG code = HandOut(*src.bytes, SIMWS_PART_MAX, data, length);
    if (code == SIM_RC_OK) {
        pOut->pData = data;
        pOut->ulLength = length;
    }
    return Done(rc, code);
}

KQZAPI ULONG SimWsQueryAnnotations(ULONG hPage, ULONG *pulCount, SIMWSANNOT **ppAnnots, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!pulCount || !ppAnnots)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    *pulCount = 0;
    *ppAnnots = nullptr;
    Locked s;
    Node *n = Find(*s, hPage);
    if (!n)
        return Done(rc, SIMWS_RC_BAD_HANDLE);
    if (n->kind != Kind::Page)
        return Done(rc, SIMWS_RC_WRONG_KIND);
    // This present number goes into every record's ulPage, whatever page the annotation was loaded
    // with.
    const ULONG number = PageNumber(*s, *n);
    std::vector<ULONG> list = n->annots;
    if (Node *top = Top(*s, n))
        for (ULONG a : top->annots)
            if (Find(*s, a)->annot.page == number)
                list.push_back(a);
    if (list.empty())
        return Done(rc, SIM_RC_OK);
    // One block holds all the records, so the caller gives them back with a single call.
    auto *out = static_cast<SIMWSANNOT *>(EnvAlloc(list.size() * sizeof(SIMWSANNOT)));
    if (!out)
        return Done(rc, SIM_RC_NO_MEMORY);
    for (size_t i = 0; i < list.size(); ++i) {
        const pages::Annotation &a = Find(*s, list[i])->annot;
        SIMWSANNOT &r = out[i];
        r.ulStruct = sizeof(SIMWSANNOT);
        r.hAnnot = list[i];
        r.ulPage = number;
        r.ulKind = static_cast<ULONG>(a.kind);
        r.lX = a.x;
        r.lY = a.y;
        r.lCx = a.cx;
        r.lCy = a.cy;
        r.ulColour = a.colour;
        // Copies at most one byte less than the field. The block came zero-filled, so the text is
        // terminated without writing a zero.
        std::memcpy(r.szText, a.text.data(), std::min(a.text.size(), sizeof r.szText - 1));
    }
    *pulCount = static_cast<ULONG>(list.size());
    *ppAnnots = out;
    return Done(rc, SIM_RC_OK);
}

KQZ_END_C
