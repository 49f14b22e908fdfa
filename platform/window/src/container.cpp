/*
 * Containers: records the container allocates (with the caller's extra bytes
 * after the record core), inserted in order or as children of a record,
 * shown in the icon, name, details (columns with titles) and tree views, with
 * selected, in-use and cursored emphasis and the caller's sort order.
 *
 * The records are the caller's memory: the container reads their texts and
 * column values when they are inserted or invalidated, on its own thread,
 * and shows that copy, so the GUI thread never reads memory the caller may be
 * writing. A record or column that this container did not allocate is
 * refused, never followed.
 */
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_set>

#include "controls.h"
#include "services.h"

namespace kqz::win {
namespace {

// These travel as mp1 of WM_KQZ_USERINPUT: the widget posts one with the record's address as mp2,
// or 0 where no item was hit, and UserInput acts on it in the container's procedure. The widget
// itself changes no record.
enum UserEvent : ULONG { kClick = 1, kEnter, kContext, kExpand, kCollapse, kCtrlClick };

// The container's own view of one inserted record. CnrState::nodes owns it; parent, kids and
// CnrState::top are plain pointers to it, so a Node must leave its sibling list before it leaves
// nodes.
struct Node {
    RECORDCORE *rec = nullptr;
    Node *parent = nullptr;
    std::vector<Node *> kids;
    // what is shown, read from the record when inserted or invalidated
    std::string icon, name, tree, text;
    // cols and colIcons run parallel to CnrState::columns, one entry for each column, blank or
    // not. Code that changes the columns must capture every node again, or the cells shift against
    // their titles.
    std::vector<std::string> cols;
    std::vector<HPOINTER> colIcons; // the pointer of each icon column, 0 in the others
    HPOINTER hptr = 0;
    ULONG attr = 0; // the emphasis and expansion shown
    size_t at = 0;  // its place among its siblings when last looked up: a hint, checked before use
};

// Title, flags and offset are copied from the FIELDINFO when the column is inserted. What the
// caller writes into the FIELDINFO afterwards shows only once the column is taken out and inserted
// again.
struct Column {
    FIELDINFO *fi;
    std::string title;
    ULONG flData, flTitle, offStruct;
};

// Units of max_align_t give the record core, and what the caller lays behind it, the strictest
// ordinary alignment. Moving a Block moves only the pointer, so the address handed to the caller
// stays good.
struct Block {
    std::unique_ptr<std::max_align_t[]> mem;
    bool inserted = false;
    size_t size = 0; // the record core and the caller's bytes
};

// m guards all of this. A handler changes the state under m, lets go of it, and only then calls
// SyncWidget or NotifyOwner: ApplyContainer takes m itself, and an owner may answer a notification
// with another container message. The mutex is not recursive.
struct CnrState : ControlState {
    std::mutex m;
    // Set once at WM_CREATE. It decides how large a record core is and whether the name, tree and
    // text pointers may be read at all.
    bool mini = false;
    // The key is the block's own address, so a pointer that comes from the caller can be looked up
    // as a mere value before anything behind it is read.
    std::map<void *, Block> records; // allocated here, inserted or not
    std::map<void *, Block> fieldBlocks;
    // The unique_ptr keeps each Node at one address while the map grows and shrinks, which the
    // plain pointers in top, kids and parent depend on.
    std::map<RECORDCORE *, std::unique_ptr<Node>> nodes; // inserted
    std::vector<Node *> top;
    std::vector<Column> columns;
    CNRINFO info{};
    std::string title;
    // A change of records, order or columns must count this up. ApplyContainer compares it with
    // the count kept on the widget; without the step the old items stay, and new texts may land on
    // the wrong ones.
    uint32_t structure = 0; // counts changes that need the widget rebuilt
};

std::unique_ptr<std::max_align_t[]> Zeroed(size_t bytes)
{
    // Rounds up to whole units: with a unit of 32 bytes, 100 bytes give (100 + 31) / 32 = 4 units,
    // or 128 bytes. The zeros matter to the callers: unset text pointers read as null and the last
    // record of a chain has no next one.
    size_t n = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    auto p = std::make_unique<std::max_align_t[]>(n ? n : 1);
    memset(p.get(), 0, n * sizeof(std::max_align_t));
    return p;
}

// Copies the text, so the result does not depend on the caller's memory afterwards. A null
// pointer, as in a record not filled in yet, gives an empty string.
std::string Str(const char *p)
{
    return p ? std::string(p) : std::string();
}

// An icon cell as the driver reads it: "#icon" with the resource id of the pointer
// shown, so that a test tells one record's picture from another's.
std::string IconCell(HPOINTER hp)
{
    if (!hp)
        return std::string();
    // A pointer that came from resource 7 gives "#icon 7". One with no resource id gives plain
    // "#icon", and a null handle has given an empty cell above.
    const ULONG id = PointerResourceId(hp);
    return id ? "#icon " + std::to_string(id) : std::string("#icon");
}

// Reads what a record shows into its node (the container's thread, under the state's lock).
void Capture(CnrState &s, Node &n)
{
    RECORDCORE *r = n.rec;
    n.attr = r->flRecordAttr;
    n.icon = Str(r->pszIcon);
    n.hptr = r->hptrIcon;
    // A mini record's core ends before these three fields, so reading them would take the caller's
    // extra bytes for pointers. They stay empty, and the views fall back to the icon text.
    if (!s.mini) {
        n.name = Str(r->pszName);
        n.tree = Str(r->pszTree);
        n.text = Str(r->pszText);
    }
    n.cols.clear();
    n.colIcons.clear();
    const auto *base = reinterpret_cast<const uint8_t *>(r);
    auto block = s.records.find(r);
    // The whole block, core and extra bytes, is the range that a column may read from. A record
    // without a block gets size 0, so that no column passes the check below.
    size_t size = block == s.records.end() ? 0 : block->second.size;
    for (auto &c : s.columns) {
        std::string v;
        const uint8_t *at = base + c.offStruct;
        // A column whose data would lie past the record's end shows nothing, never other memory.
        size_t width = (c.flData & CFA_STRING) ? sizeof(char *) : 4;
        // With 8-byte pointers and a record of 120 bytes, a string column at offset 112 ends at
        // 120 and is read; one at 116 would end at 124 and is left blank. The blank still goes
        // into both vectors, to keep later columns at their index.
        if (c.offStruct + width > size) {
            n.cols.emplace_back();
            n.colIcons.push_back(0);
            continue;
        }
        HPOINTER hp = 0;
        // The flags are tried in this order and the first match decides; a column with none of
        // them gives an empty cell. The values are copied out with memcpy because offStruct is the
        // caller's choice and need not suit the type's alignment.
        if (c.flData & CFA_STRING) {
            char *p;
            memcpy(&p, at, sizeof p);
            v = Str(p);
        } else if (c.flData & CFA_ULONG) {
            ULONG u;
            memcpy(&u, at, sizeof u);
            v = std::to_string(u);
        } else if (c.flData & CFA_DATE) {
            CDATE d;
            memcpy(&d, at, sizeof d);
            char b[16];
            // Year 1994, month 3, day 7 give "1994-03-07". Fixed widths keep such cells lined up
            // under each other.
            snprintf(b, sizeof b, "%04u-%02u-%02u", d.year, d.month, d.day);
            v = b;
        } else if (c.flData & CFA_TIME) {
            CTIME t;
            memcpy(&t, at, sizeof t);
            char b[16];
            snprintf(b, sizeof b, "%02u:%02u:%02u", t.hours, t.minutes, t.seconds);
            v = b;
        } else if (c.flData & CFA_BITMAPORICON) {
            memcpy(&hp, at, sizeof hp);
            v = IconCell(hp);
        }
        n.cols.push_back(std::move(v));
        n.colIcons.push_back(hp);
    }
}

// Returns the list itself, not a copy, so that Unlink and QueryRecord work on the real one. A node
// with no parent belongs to the top level.
std::vector<Node *> &SiblingsOf(CnrState &s, Node *n)
{
    return n->parent ? n->parent->kids : s.top;
}

// Every inserted record in item order (depth first).
void Walk(const std::vector<Node *> &list, std::vector<Node *> &out, bool onlyShown = false)
{
    // A parent goes out before its children, and ApplyContainer relies on that to know the
    // parent's index already. With onlyShown, children are entered only below a node whose attr
    // has CRA_EXPANDED. Results are added to out, which is not cleared first.
    for (Node *n : list) {
        out.push_back(n);
        if (!onlyShown || (n->attr & CRA_EXPANDED))
            Walk(n->kids, out, onlyShown);
    }
}

// Turns a pointer from the caller or from a posted message into a Node by comparing addresses,
// without reading through it. Null or a record that is not inserted gives nullptr. Call it with
// the state's lock held.
Node *NodeOf(CnrState &s, const void *rec)
{
    auto it = s.nodes.find(const_cast<RECORDCORE *>(static_cast<const RECORDCORE *>(rec)));
    return it == s.nodes.end() ? nullptr : it->second.get();
}

// Only the sibling list changes here; the Node lives on in s.nodes. It has to run before
// RemoveTree, which destroys the Node whose parent is needed to find that list.
void Unlink(CnrState &s, Node *n)
{
    std::erase(SiblingsOf(s, n), n);
}

// Removes n and its children from the container; frees them when asked.
void RemoveTree(CnrState &s, Node *n, bool free)
{
    // Children go while n, which holds the list of them, still exists. They are not taken out of
    // n->kids one by one, since n itself goes at the end.
    for (Node *k : std::vector<Node *>(n->kids))
        RemoveTree(s, k, free);
    RECORDCORE *r = n->rec;
    // The link must be cleared before the block may be freed below. A record that is kept comes
    // out unchained, so it can be inserted again alone or in a new chain.
    r->preccNextRecord = nullptr;
    auto b = s.records.find(r);
    if (b == s.records.end())
        ;
    else if (free)
        s.records.erase(b);
    else if (b != s.records.end())
        b->second.inserted = false;
    // This destroys n, so n must not be touched afterwards. When the record was freed, r serves
    // here only as a key.
    s.nodes.erase(r);
}

// fn runs with the state's lock held, so it must not send messages to this container. A negative
// answer puts a before b. storage is the second parameter of CM_SORTRECORD, and null where the
// container sorts by itself.
void SortList(std::vector<Node *> &list, PFNCNRSORT fn, void *storage)
{
    // A stable sort leaves records that compare equal in the order they had. Each list of children
    // is sorted within itself, so no record changes its parent.
    std::stable_sort(list.begin(), list.end(), [&](Node *a, Node *b) { return fn(a->rec, b->rec, storage) < 0; });
    for (Node *n : list)
        SortList(n->kids, fn, storage);
}

// Sets or clears emphasis on a record; single selection and one cursored record.
// Returns the records whose emphasis changed.
std::vector<Node *> Emphasize(CnrState &s, HWND h, Node *n, bool on, ULONG emph)
{
    // Runs under the state's lock and writes both the caller's record and the Node's copy. The two
    // must agree, since programs read the record while the widget is fed from the Node.
    std::vector<Node *> changed, all;
    Walk(s.top, all);
    ULONG style = StyleOf(h);
    bool single = !(style & (CCS_MULTIPLESEL | CCS_EXTENDSEL));
    for (ULONG bit : {ULONG(CRA_SELECTED), ULONG(CRA_CURSORED), ULONG(CRA_INUSE)}) {
        if (!(emph & bit))
            continue;
        // The cursor is on one record at a time in every style, selection is exclusive only in a
        // single-selection container, and CRA_INUSE never is. Other records are touched only when
        // a bit is turned on: turning one off concerns n alone.
        bool exclusive = bit == CRA_CURSORED || (bit == CRA_SELECTED && single);
        if (on && exclusive)
            for (Node *o : all)
                if (o != n && (o->rec->flRecordAttr & bit)) {
                    o->rec->flRecordAttr &= ~bit;
                    o->attr = o->rec->flRecordAttr;
                    changed.push_back(o);
                }
        // The toggle runs only when the bit differs from what is asked, so setting emphasis that
        // is already there reports nothing. In single selection with A selected, selecting B
        // clears A, sets B and returns both; the owner then hears of each.
        if (n && bool(n->rec->flRecordAttr & bit) != on) {
            n->rec->flRecordAttr ^= bit;
            n->attr = n->rec->flRecordAttr;
            if (std::find(changed.begin(), changed.end(), n) == changed.end())
                changed.push_back(n);
        }
    }
    return changed;
}

void NotifyEmphasis(HWND h, const std::vector<RECORDCORE *> &recs, ULONG mask)
{
    for (RECORDCORE *r : recs) {
        // The structure lives on this stack frame, so the owner may use its address only while it
        // handles the message. mask is the emphasis that was asked for, not the bits that changed
        // on this one record.
        NOTIFYRECORDEMPHASIS ne{h, r, mask};
        NotifyOwner(h, CN_EMPHASIS, MPFROMP(&ne));
    }
}

// Made while the lock is still held, so that the notifications sent afterwards carry record
// addresses and need no Node, which an owner could have removed by then.
std::vector<RECORDCORE *> Recs(const std::vector<Node *> &nodes)
{
    std::vector<RECORDCORE *> out;
    for (Node *n : nodes)
        out.push_back(n->rec);
    return out;
}

// An answer of -1 says that the request itself was wrong, such as a record not in the container.
// It is kept apart from null, which means that there is no such record.
MRESULT Fail()
{
    return MRFROMLONG(static_cast<ULONG>(-1));
}

// The owner hears of each record whose emphasis changed, after the change is made and shown.
MRESULT SetEmphasis(HWND h, CnrState &s, Node *n, bool on, ULONG emph)
{
    std::vector<RECORDCORE *> changed;
    {
        // The lock covers only the change. The owner may query or change the container while it
        // handles CN_EMPHASIS, and that takes the same lock.
        std::lock_guard lk(s.m);
        changed = Recs(Emphasize(s, h, n, on, emph));
    }
    gui::SyncWidget(h);
    NotifyEmphasis(h, changed, emph);
    return MRFROMLONG(TRUE);
}

MRESULT Enter(HWND h, RECORDCORE *r, bool key)
{
    // key tells the owner whether the Enter key or a double click asked. r may be null: the
    // request came while no record was under the mouse or the cursor.
    NOTIFYRECORDENTER ne{h, ULONG(key ? TRUE : FALSE), r};
    return NotifyOwner(h, CN_ENTER, MPFROMP(&ne));
}

MRESULT UserInput(HWND h, CnrState &s, ULONG event, void *rec)
{
    Node *n;
    {
        std::lock_guard lk(s.m);
        n = NodeOf(s, rec);
    }
    // The message was posted, so the record may have been removed before it is handled; the lookup
    // above then gives null. Clicks and expansion are dropped in that case, while Enter and the
    // context menu still reach the owner, with no record.
    RECORDCORE *r = n ? n->rec : nullptr;
    switch (event) {
    case kClick:
    case kCtrlClick:
        if (n) {
            // A click selects the record alone in a container of extended selection, and adds or
            // takes it with Ctrl held; one of multiple selection toggles it; one of single
            // selection selects it.
            const ULONG style = StyleOf(h);
            const bool extended = style & CCS_EXTENDSEL, multiple = style & CCS_MULTIPLESEL;
            SetEmphasis(h, s, n, true, CRA_CURSORED);
            if (extended && event == kClick) {
                // Emphasize clears other selections only in single selection, so extended
                // selection does it here. The records are collected first because SetEmphasis
                // takes the lock itself. The owner hears of the deselections before the new
                // selection.
                std::vector<Node *> others;
                {
                    std::lock_guard lk(s.m);
                    std::vector<Node *> all;
                    Walk(s.top, all);
                    for (Node *o : all)
                        if (o != n && (o->rec->flRecordAttr & CRA_SELECTED))
                            others.push_back(o);
                }
                for (Node *o : others)
                    SetEmphasis(h, s, o, false, CRA_SELECTED);
                SetEmphasis(h, s, n, true, CRA_SELECTED);
            } else if (extended || multiple) {
                bool selected;
                {
                    std::lock_guard lk(s.m);
                    selected = n->rec->flRecordAttr & CRA_SELECTED;
                }
                SetEmphasis(h, s, n, !selected, CRA_SELECTED);
            } else {
                SetEmphasis(h, s, n, true, CRA_SELECTED);
            }
        }
        break;
    case kEnter:
        if (n)
            SetEmphasis(h, s, n, true, CRA_CURSORED);
        Enter(h, r, false);
        break;
    case kContext: NotifyOwner(h, CN_CONTEXTMENU, MPFROMP(r)); break;
    case kExpand:
    case kCollapse:
        if (n) {
            {
                std::lock_guard lk(s.m);
                // Both bits are cleared first so that exactly one remains. The structure count is
                // left alone: Show sets expansion on the existing items at every sync, without a
                // rebuild.
                n->rec->flRecordAttr &= ~(CRA_EXPANDED | CRA_COLLAPSED);
                n->rec->flRecordAttr |= event == kExpand ? CRA_EXPANDED : CRA_COLLAPSED;
                n->attr = n->rec->flRecordAttr;
            }
            gui::SyncWidget(h);
        }
        break;
    default: break;
    }
    return nullptr;
}

constexpr USHORT kVkContextKey = VK_F1 + 9; // F10

// TRUE means that the key was used; FALSE makes ContainerProc offer it to the owner. Key releases
// and keys without a virtual key code are refused at once.
MRESULT Char(HWND h, CnrState &s, MPARAM mp1, MPARAM mp2)
{
    USHORT fl = SHORT1FROMMP(mp1);
    USHORT vk = SHORT2FROMMP(mp2);
    if ((fl & KC_KEYUP) || !(fl & KC_VIRTUALKEY))
        return MRFROMLONG(FALSE);
    Node *cur = nullptr, *to = nullptr;
    {
        std::lock_guard lk(s.m);
        std::vector<Node *> shown = s.top; // only the tree view shows children
        if (s.info.flWindowAttr & CV_TREE) {
            shown.clear();
            Walk(s.top, shown, true);
        }
        // The cursor is sought only among the records shown. If it sits below a collapsed parent
        // it counts as absent, and an arrow key then starts from the first record.
        auto it = std::find_if(shown.begin(), shown.end(), [](Node *n) { return n->attr & CRA_CURSORED; });
        cur = it == shown.end() ? nullptr : *it;
        if (shown.empty()) {
            to = nullptr;
        } else if (vk == VK_DOWN || vk == VK_RIGHT) {
            // With A, B and C shown, Down goes from A to B and stays on C at the end; the movement
            // does not wrap. Right does the same as Down, and Left the same as Up, in each view.
            to = it == shown.end() ? shown.front() : (it + 1 == shown.end() ? *it : *(it + 1));
        } else if (vk == VK_UP || vk == VK_LEFT) {
            to = it == shown.end() ? shown.front() : (it == shown.begin() ? *it : *(it - 1));
        } else if (vk == VK_HOME) {
            to = shown.front();
        } else if (vk == VK_END) {
            to = shown.back();
        }
    }
    switch (vk) {
    case VK_DOWN:
    case VK_UP:
    case VK_HOME:
    case VK_END:
    case VK_LEFT:
    case VK_RIGHT:
        // to is null only when no record is shown. The key still counts as used then, so arrow
        // keys in an empty container do not go on to the owner.
        if (to) {
            SetEmphasis(h, s, to, true, CRA_CURSORED);
            SetEmphasis(h, s, to, true, CRA_SELECTED);
        }
        return MRFROMLONG(TRUE);
    case VK_SPACE:
        if (cur)
            SetEmphasis(h, s, cur, true, CRA_SELECTED);
        return MRFROMLONG(TRUE);
    case VK_NEWLINE:
    case VK_ENTER: Enter(h, cur ? cur->rec : nullptr, true); return MRFROMLONG(TRUE);
    case VK_F1: NotifyOwner(h, CN_HELP, MPFROMP(cur ? cur->rec : nullptr)); return MRFROMLONG(TRUE);
    case kVkContextKey:
        // Shift+F10 asks for the context menu of the record the cursor is on, as a right
        // click asks for the one under the pointer.
        if (!(fl & KC_SHIFT))
            return MRFROMLONG(FALSE);
        NotifyOwner(h, CN_CONTEXTMENU, MPFROMP(cur ? cur->rec : nullptr));
        return MRFROMLONG(TRUE);
    default: return MRFROMLONG(FALSE);
    }
}

// Checks the parent, the whole chain and the place before it changes anything, so an answer of 0
// means that nothing went in. Otherwise the answer is the number of all records now in the
// container, children included, not just the new ones.
MRESULT Insert(HWND h, CnrState &s, RECORDCORE *first, const RECORDINSERT *ri)
{
    if (!first || !ri || ri->cRecordsInsert == 0)
        return MRFROMLONG(0);
    {
        std::lock_guard lk(s.m);
        Node *parent = nullptr;
        if (ri->pRecordParent && !(parent = NodeOf(s, ri->pRecordParent)))
            return MRFROMLONG(0);
        // The chain is checked whole before anything goes in; a set finds a
        // record met twice without a search per record (chains of thousands).
        std::vector<RECORDCORE *> chain;
        std::unordered_set<RECORDCORE *> met;
        chain.reserve(ri->cRecordsInsert);
        met.reserve(ri->cRecordsInsert);
        RECORDCORE *r = first;
        for (ULONG i = 0; i < ri->cRecordsInsert; ++i) {
            // The address must be found among the container's own blocks before r->preccNextRecord
            // may be read. Null is never a key there, so a chain shorter than the stated count
            // fails here too.
            auto b = s.records.find(r);
            if (!r || b == s.records.end() || b->second.inserted || !met.insert(r).second)
                return MRFROMLONG(0);
            chain.push_back(r);
            r = r->preccNextRecord;
        }
        auto &list = parent ? parent->kids : s.top;
        // This field carries either one of the CMA_ constants or the address of the record to
        // insert behind, so it is compared as a number first and looked up as a record only
        // afterwards.
        auto order = reinterpret_cast<uintptr_t>(ri->pRecordOrder);
        size_t at;
        if (order == CMA_FIRST) {
            at = 0;
        } else if (order == CMA_END) {
            at = list.size();
        } else {
            Node *after = NodeOf(s, ri->pRecordOrder);
            auto it = std::find(list.begin(), list.end(), after);
            if (!after || it == list.end())
                return MRFROMLONG(0);
            // With siblings A, B, C and B named, at is 1 + 1 = 2; a chain X, Y then goes in at 2
            // and 3 and gives A, B, X, Y, C. A record that is not in this same list has been
            // refused above.
            at = static_cast<size_t>(it - list.begin()) + 1;
        }
        for (RECORDCORE *rec : chain) {
            auto node = std::make_unique<Node>();
            node->rec = rec;
            node->parent = parent;
            Capture(s, *node);
            // A sort function overrides the place asked for, though that place still had to be
            // valid. The search needs a list already in this function's order, which CM_SETCNRINFO
            // sees to when it sets the function. A record equal to others goes in behind them.
            if (s.info.pSortRecord) {
                auto fn = s.info.pSortRecord;
                auto pos = std::upper_bound(list.begin(), list.end(), node.get(),
                                            [&](Node *a, Node *b) { return fn(a->rec, b->rec, nullptr) < 0; });
                list.insert(pos, node.get());
            } else {
                list.insert(list.begin() + static_cast<long>(at++), node.get());
            }
            s.records[rec].inserted = true;
            // The list already holds the Node's address. Handing the unique_ptr to the map does
            // not move the Node, so that address stays right.
            s.nodes[rec] = std::move(node);
        }
        s.info.cRecords = static_cast<ULONG>(s.nodes.size());
        // Counted even when the caller asks for no redraw: the next sync, whatever causes it, then
        // rebuilds the widget with the new records.
        ++s.structure;
    }
    if (ri->fInvalidateRecord)
        gui::SyncWidget(h);
    // The lock had to be given up for the sync, so it is taken again for the count, which may
    // include what another thread has changed meanwhile.
    std::lock_guard lk(s.m);
    return MRFROMLONG(static_cast<ULONG>(s.nodes.size()));
}

MRESULT Remove(HWND h, CnrState &s, RECORDCORE **array, USHORT count, USHORT flags)
{
    {
        std::lock_guard lk(s.m);
        std::vector<Node *> which;
        if (count == 0) {
            // A copy, because Unlink takes each record out of s.top while the loop below goes
            // through the list.
            which = s.top;
        } else {
            if (!array)
                return Fail();
            for (USHORT i = 0; i < count; ++i) {
                Node *n = NodeOf(s, array[i]);
                if (!n)
                    return Fail();
                which.push_back(n);
            }
        }
        for (Node *n : which) {
            if (!NodeOf(s, n->rec))
                continue; // went with its parent
            Unlink(s, n);
            RemoveTree(s, n, flags & CMA_FREE);
        }
        s.info.cRecords = static_cast<ULONG>(s.nodes.size());
        ++s.structure;
    }
    if (flags & CMA_INVALIDATE)
        gui::SyncWidget(h);
    std::lock_guard lk(s.m);
    return MRFROMLONG(static_cast<ULONG>(s.nodes.size()));
}

// Where n stands among sib: its kept place when that still holds, else
// looked up (and kept); sib.size() when it is not there.
size_t PlaceAmong(const std::vector<Node *> &sib, Node *n)
{
    // Inserting, removing and sorting do not correct the hints; this test finds a stale one. If B
    // was at 1 in A, B and X goes in at the front, place 1 now holds A, so the search runs and
    // keeps 2.
    if (n->at < sib.size() && sib[n->at] == n)
        return n->at;
    const auto it = std::find(sib.begin(), sib.end(), n);
    n->at = static_cast<size_t>(it - sib.begin());
    return n->at;
}

// Every record's cells are read again for the columns now shown (under the state's lock).
void ColumnsChanged(CnrState &s)
{
    // Needed after each change to s.columns, since the Nodes' cells are matched to columns by
    // index alone. It reads the caller's records, so it belongs on the container's thread.
    s.info.cFields = static_cast<ULONG>(s.columns.size());
    std::vector<Node *> all;
    Walk(s.top, all);
    for (Node *n : all)
        Capture(s, *n);
    ++s.structure;
}

// Frees records or columns this container made, all or none: an inserted one is
// removed first, and one it never made is refused.
MRESULT FreeBlocks(CnrState &s, std::map<void *, Block> &blocks, void *const *array, USHORT count)
{
    std::lock_guard lk(s.m);
    for (USHORT i = 0; i < count; ++i) {
        // The first loop only checks, so one bad entry leaves everything in place. A null array
        // looks up null, which is never a key, and is refused. With a count of 0 nothing is freed
        // and the answer is TRUE.
        auto b = blocks.find(array ? array[i] : nullptr);
        if (b == blocks.end() || b->second.inserted)
            return MRFROMLONG(FALSE);
    }
    for (USHORT i = 0; i < count; ++i)
        blocks.erase(array[i]);
    return MRFROMLONG(TRUE);
}

// Takes columns out of the details view (count 0: all of them), freed when asked:
// the columns left, or -1 when one of them is not in the container (then none goes).
MRESULT RemoveColumns(HWND h, CnrState &s, FIELDINFO **array, USHORT count, USHORT flags)
{
    {
        std::lock_guard lk(s.m);
        std::vector<FIELDINFO *> which;
        if (count == 0) {
            for (const Column &c : s.columns)
                which.push_back(c.fi);
        } else {
            if (!array)
                return Fail();
            for (USHORT i = 0; i < count; ++i) {
                FIELDINFO *f = array[i];
                // Both a column that is not in the view and one named twice are refused. Nothing
                // has been taken out yet at this point, so a refusal leaves the view as it was.
                if (std::none_of(s.columns.begin(), s.columns.end(), [f](const Column &c) { return c.fi == f; }) ||
                    std::find(which.begin(), which.end(), f) != which.end())
                    return Fail();
                which.push_back(f);
            }
        }
        for (FIELDINFO *f : which) {
            std::erase_if(s.columns, [f](const Column &c) { return c.fi == f; });
            // Otherwise CM_QUERYCNRINFO would go on handing out the address of a column that has
            // left the view and may be freed just below.
            if (s.info.pFieldInfoLast == f)
                s.info.pFieldInfoLast = nullptr;
            if (flags & CMA_FREE)
                s.fieldBlocks.erase(f);
            else
                s.fieldBlocks[f].inserted = false;
        }
        ColumnsChanged(s);
    }
    if (flags & CMA_INVALIDATE)
        gui::SyncWidget(h);
    std::lock_guard lk(s.m);
    return MRFROMLONG(static_cast<ULONG>(s.columns.size()));
}

MRESULT QueryRecord(CnrState &s, void *rec, USHORT cmd)
{
    std::lock_guard lk(s.m);
    Node *n = NodeOf(s, rec);
    auto first = [](const std::vector<Node *> &l) -> MRESULT { return l.empty() ? nullptr : MRESULT(l.front()->rec); };
    auto last = [](const std::vector<Node *> &l) -> MRESULT { return l.empty() ? nullptr : MRESULT(l.back()->rec); };
    switch (cmd) {
    // The first and last record of the top level are answered before rec is checked, so for these
    // two commands the caller may pass any value as the record.
    case CMA_FIRST: return first(s.top);
    case CMA_LAST: return last(s.top);
    default: break;
    }
    if (!n)
        return Fail();
    auto &sib = SiblingsOf(s, n);
    // A program walks its records by asking each one's next in turn: the
    // place found is kept on the record it answers, so that the walk costs
    // no search per record.
    const size_t at = PlaceAmong(sib, n);
    if (at == sib.size() && (cmd == CMA_NEXT || cmd == CMA_PREV))
        return Fail();
    const auto answer = [&](size_t i) {
        sib[i]->at = i;
        return MRESULT(sib[i]->rec);
    };
    switch (cmd) {
    case CMA_NEXT: return at + 1 == sib.size() ? nullptr : answer(at + 1);
    case CMA_PREV: return at == 0 ? nullptr : answer(at - 1);
    case CMA_FIRSTCHILD: return first(n->kids);
    case CMA_LASTCHILD: return last(n->kids);
    case CMA_PARENT: return n->parent ? MRESULT(n->parent->rec) : nullptr;
    default: return Fail();
    }
}

// Where the widget shows the record with key (the GUI thread asks it); false when it shows none.
bool ShownRecordRect(HWND h, uintptr_t key, bool icon, RECTL *out);

MRESULT ContainerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CREATE) {
        auto s = std::make_shared<CnrState>();
        // Kept from the moment of creation: records already allocated have the size that this flag
        // gave them, so a later change of style must not alter it.
        s->mini = StyleOf(hwnd) & CCS_MINIRECORDCORE;
        s->info.cb = sizeof(CNRINFO);
        s->info.flWindowAttr = CV_ICON;
        SetState(hwnd, s);
        gui::SyncWidget(hwnd);
        return nullptr;
    }
    if (msg == WM_DESTROY) {
        SetState(hwnd, nullptr); // the records and columns go with it
        return nullptr;
    }
    auto sp = StateOf<CnrState>(hwnd);
    if (!sp)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    CnrState &s = *sp;
    switch (msg) {
    case WM_KQZ_USERINPUT: return UserInput(hwnd, s, LONGFROMMP(mp1), PVOIDFROMMP(mp2));
    case WM_CHAR:
        // A key that Char did not use goes on to the owner, so that the container does not swallow
        // keys which mean something to the window around it.
        if (MRESULT used = Char(hwnd, s, mp1, mp2); LONGFROMMR(used))
            return used;
        return KeyToOwner(hwnd, mp1, mp2);
    case CM_ALLOCRECORD: {
        ULONG extra = LONGFROMMP(mp1), count = SHORT1FROMMP(mp2);
        // The caller may ask for up to 65536 extra bytes behind each record. More than that, or no
        // records at all, gives null and allocates nothing.
        if (count == 0 || extra > 0x10000)
            return nullptr;
        std::lock_guard lk(s.m);
        size_t core = s.mini ? sizeof(MINIRECORDCORE) : sizeof(RECORDCORE);
        RECORDCORE *first = nullptr, *prev = nullptr;
        for (ULONG i = 0; i < count; ++i) {
            Block b{Zeroed(core + extra), false, core + extra};
            // The address is taken before b moves into the map; the array on the heap stays where
            // it is, so r is good both as the key and as the record given out.
            auto *r = reinterpret_cast<RECORDCORE *>(b.mem.get());
            r->cb = static_cast<ULONG>(core);
            s.records[r] = std::move(b);
            // Each record is linked to the one before it, and the last link is null from the
            // zeroing, so the result can go straight into CM_INSERTRECORD with the same count.
            if (prev)
                prev->preccNextRecord = r;
            else
                first = r;
            prev = r;
        }
        return MRESULT(first);
    }
    case CM_FREERECORD:
        return FreeBlocks(s, s.records, static_cast<void *const *>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2));
    case CM_INSERTRECORD:
        return Insert(hwnd, s, static_cast<RECORDCORE *>(PVOIDFROMMP(mp1)),
                      static_cast<const RECORDINSERT *>(PVOIDFROMMP(mp2)));
    case CM_REMOVERECORD:
        return Remove(hwnd, s, static_cast<RECORDCORE **>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
    case CM_INVALIDATERECORD: {
        auto **array = static_cast<RECORDCORE **>(PVOIDFROMMP(mp1));
        USHORT count = SHORT1FROMMP(mp2);
        {
            std::lock_guard lk(s.m);
            std::vector<Node *> which;
            // No count means every record, children included. With a count, all records must be
            // found before any is read again, and a null array is refused.
            if (count == 0) {
                Walk(s.top, which);
            } else {
                for (USHORT i = 0; i < count; ++i) {
                    Node *n = array ? NodeOf(s, array[i]) : nullptr;
                    if (!n)
                        return MRFROMLONG(FALSE);
                    which.push_back(n);
                }
            }
            for (Node *n : which)
                Capture(s, *n);
            ++s.structure;
        }
        gui::SyncWidget(hwnd);
        return MRFROMLONG(TRUE);
    }
    case CM_QUERYRECORD: return QueryRecord(s, PVOIDFROMMP(mp1), SHORT1FROMMP(mp2));
    case CM_QUERYRECORDEMPHASIS: {
        std::lock_guard lk(s.m);
        std::vector<Node *> all;
        Walk(s.top, all);
        auto from = reinterpret_cast<uintptr_t>(PVOIDFROMMP(mp1));
        size_t start = 0;
        if (from != CMA_FIRST) {
            Node *n = NodeOf(s, PVOIDFROMMP(mp1));
            if (!n)
                return Fail();
            // The search starts behind the record named, so a program passes each answer back to
            // get the next. With A, B, C and A and C selected, CMA_FIRST gives A, A gives C, and C
            // gives null.
            start = static_cast<size_t>(std::find(all.begin(), all.end(), n) - all.begin()) + 1;
        }
        USHORT emph = SHORT1FROMMP(mp2);
        // A record must have all the bits asked for, not just one of them.
        for (size_t i = start; i < all.size(); ++i)
            if ((all[i]->rec->flRecordAttr & emph) == emph)
                return MRESULT(all[i]->rec);
        return nullptr;
    }
    case CM_QUERYRECORDRECT: {
        auto *out = static_cast<RECTL *>(PVOIDFROMMP(mp1));
        const auto *q = static_cast<const QUERYRECORDRECT *>(PVOIDFROMMP(mp2));
        if (!out || !q)
            return MRFROMLONG(FALSE);
        {
            std::lock_guard lk(s.m);
            if (!NodeOf(s, q->pRecord))
                return MRFROMLONG(FALSE);
        }
        // The lock is given up before this call, which waits for the GUI thread. That thread may
        // be in ApplyContainer waiting for the same lock, and neither would then get on.
        const auto key = reinterpret_cast<uintptr_t>(q->pRecord);
        return MRFROMLONG(ShownRecordRect(hwnd, key, (q->fsExtent & CMA_ICON) != 0, out));
    }
    case CM_SETRECORDEMPHASIS: {
        Node *n;
        {
            std::lock_guard lk(s.m);
            n = NodeOf(s, PVOIDFROMMP(mp1));
        }
        if (!n)
            return MRFROMLONG(FALSE);
        return SetEmphasis(hwnd, s, n, SHORT1FROMMP(mp2) != 0, SHORT2FROMMP(mp2));
    }
    case CM_EXPANDTREE:
    case CM_COLLAPSETREE: {
        {
            std::lock_guard lk(s.m);
            std::vector<Node *> which;
            // A named record is changed alone; its children keep their own state. An address that
            // is not null but names no inserted record is refused, and is not taken for the whole
            // tree.
            if (Node *n = NodeOf(s, PVOIDFROMMP(mp1)))
                which.push_back(n);
            else if (mp1)
                return MRFROMLONG(FALSE);
            else
                Walk(s.top, which); // no record: the whole tree
            for (Node *n : which) {
                n->rec->flRecordAttr &= ~(CRA_EXPANDED | CRA_COLLAPSED);
                n->rec->flRecordAttr |= msg == CM_EXPANDTREE ? CRA_EXPANDED : CRA_COLLAPSED;
                n->attr = n->rec->flRecordAttr;
            }
        }
        gui::SyncWidget(hwnd);
        return MRFROMLONG(TRUE);
    }
    case CM_SORTRECORD: {
        auto fn = reinterpret_cast<PFNCNRSORT>(PVOIDFROMMP(mp1));
        if (!fn)
            return MRFROMLONG(FALSE);
        {
            std::lock_guard lk(s.m);
            // This order is made once and the function is not kept. Records inserted later follow
            // s.info.pSortRecord if that is set, else the place their caller names.
            SortList(s.top, fn, PVOIDFROMMP(mp2));
            ++s.structure;
        }
        gui::SyncWidget(hwnd);
        return MRFROMLONG(TRUE);
    }
    case CM_ARRANGE:
        gui::SyncWidget(hwnd); // the icon view lays its icons out in rows by itself
        return MRFROMLONG(TRUE);
    case CM_ALLOCDETAILFIELDINFO: {
        USHORT count = SHORT1FROMMP(mp1);
        if (count == 0)
            return nullptr;
        std::lock_guard lk(s.m);
        FIELDINFO *first = nullptr, *prev = nullptr;
        for (USHORT i = 0; i < count; ++i) {
            Block b{Zeroed(sizeof(FIELDINFO)), false, sizeof(FIELDINFO)};
            auto *f = reinterpret_cast<FIELDINFO *>(b.mem.get());
            f->cb = sizeof(FIELDINFO);
            s.fieldBlocks[f] = std::move(b);
            if (prev)
                prev->pNextFieldInfo = f;
            else
                first = f;
            prev = f;
        }
        return MRESULT(first);
    }
    case CM_INSERTDETAILFIELDINFO: {
        auto *first = static_cast<FIELDINFO *>(PVOIDFROMMP(mp1));
        auto *fii = static_cast<const FIELDINFOINSERT *>(PVOIDFROMMP(mp2));
        if (!first || !fii || fii->cFieldInfoInsert == 0)
            return MRFROMLONG(0);
        {
            std::lock_guard lk(s.m);
            // The columns are gathered here first, and s.columns and the inserted marks are
            // changed only once the place is known to be good. A refusal therefore leaves the view
            // untouched.
            std::vector<Column> add;
            FIELDINFO *f = first;
            for (ULONG i = 0; i < fii->cFieldInfoInsert; ++i) {
                auto b = s.fieldBlocks.find(f);
                if (!f || b == s.fieldBlocks.end() || b->second.inserted)
                    return MRFROMLONG(0);
                add.push_back(
                    Column{f, Str(static_cast<const char *>(f->pTitleData)), f->flData, f->flTitle, f->offStruct});
                f = f->pNextFieldInfo;
            }
            auto order = reinterpret_cast<uintptr_t>(fii->pFieldInfoOrder);
            size_t at = s.columns.size();
            if (order == CMA_FIRST) {
                at = 0;
            } else if (order != CMA_END) {
                auto it = std::find_if(s.columns.begin(), s.columns.end(),
                                       [&](const Column &c) { return c.fi == fii->pFieldInfoOrder; });
                if (it == s.columns.end())
                    return MRFROMLONG(0);
                at = static_cast<size_t>(it - s.columns.begin()) + 1;
            }
            for (auto &c : add)
                s.fieldBlocks[c.fi].inserted = true;
            s.columns.insert(s.columns.begin() + static_cast<long>(at), add.begin(), add.end());
            ColumnsChanged(s);
        }
        if (fii->fInvalidateFieldInfo)
            gui::SyncWidget(hwnd);
        std::lock_guard lk(s.m);
        return MRFROMLONG(static_cast<ULONG>(s.columns.size()));
    }
    case CM_REMOVEDETAILFIELDINFO:
        return RemoveColumns(hwnd, s, static_cast<FIELDINFO **>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2),
                             SHORT2FROMMP(mp2));
    case CM_FREEDETAILFIELDINFO:
        return FreeBlocks(s, s.fieldBlocks, static_cast<void *const *>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2));
    case CM_QUERYCNRINFO: {
        auto *out = static_cast<CNRINFO *>(PVOIDFROMMP(mp1));
        // A caller with a shorter buffer gets just the leading part of the structure, and the
        // answer tells how many bytes were written.
        size_t n = std::min<size_t>(SHORT1FROMMP(mp2), sizeof(CNRINFO));
        if (!out)
            return MRFROMLONG(0);
        std::lock_guard lk(s.m);
        memcpy(out, &s.info, n);
        return MRFROMLONG(static_cast<ULONG>(n));
    }
    case CM_SETCNRINFO: {
        auto *in = static_cast<const CNRINFO *>(PVOIDFROMMP(mp1));
        // Each bit names one field to take over; fields without their bit keep the container's
        // value, so the caller may leave them unset.
        ULONG fl = LONGFROMMP(mp2);
        if (!in)
            return MRFROMLONG(FALSE);
        {
            std::lock_guard lk(s.m);
            if (fl & CMA_PSORTRECORD) {
                s.info.pSortRecord = in->pSortRecord;
                // Records already present are sorted now, because Insert searches the list on the
                // assumption that it is in this order.
                if (in->pSortRecord)
                    SortList(s.top, in->pSortRecord, nullptr);
            }
            if (fl & CMA_FLWINDOWATTR)
                s.info.flWindowAttr = in->flWindowAttr;
            if (fl & CMA_CNRTITLE) {
                // The caller's pointer is kept so that a query returns it, while the text is
                // copied for the widget. A title changed in place shows only after it has been set
                // again.
                s.info.pszCnrTitle = in->pszCnrTitle;
                s.title = Str(in->pszCnrTitle);
            }
            if (fl & CMA_PFIELDINFOLAST)
                s.info.pFieldInfoLast = in->pFieldInfoLast;
            if (fl & CMA_LINESPACING)
                s.info.cyLineSpacing = in->cyLineSpacing;
            if (fl & CMA_CXTREEINDENT)
                s.info.cxTreeIndent = in->cxTreeIndent;
            if (fl & CMA_XVERTSPLITBAR)
                s.info.xVertSplitbar = in->xVertSplitbar;
            ++s.structure;
        }
        gui::SyncWidget(hwnd);
        return MRFROMLONG(TRUE);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// ---- the widget (GUI thread) ----

struct ShownItem {
    // The record's address as a plain number. The GUI thread never reads through it: it stores it
    // in the item and posts it back, and NodeOf checks it on arrival.
    uintptr_t key;
    // Smaller than the item's own index, since Walk lists parents first. Show depends on this to
    // have the parent's item ready.
    int parent; // index in the list, -1 at the top
    std::string text;
    std::vector<std::string> cols;
    std::vector<HPOINTER> colIcons;
    ULONG attr;
    HPOINTER icon;
    bool hasKids;
};

constexpr int kIconSide = 32;
// Item data under Qt::UserRole is the record's key; this second role remembers which icon was last
// set, so that an unchanged one is left alone.
constexpr int kShownIconRole = Qt::UserRole + 1;

// Both views exist from the start and Show decides which is visible. The user's clicks and keys
// are only reported to the procedure; what they change comes back through ApplyContainer and Show.
class CnrWidget : public QWidget {
public:
    explicit CnrWidget(HWND h, QWidget *parent) : QWidget(parent), h_(h)
    {
        auto *lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(0);
        title_ = new QLabel(this);
        title_->setAlignment(Qt::AlignCenter);
        title_->setMargin(2);
        lay->addWidget(title_);
        tree_ = new QTreeWidget(this);
        icons_ = new QListWidget(this);
        icons_->setViewMode(QListView::IconMode);
        icons_->setResizeMode(QListView::Adjust);
        icons_->setMovement(QListView::Static);
        icons_->setWordWrap(true);
        icons_->setGridSize(QSize(96, 64));
        for (QAbstractItemView *v : std::initializer_list<QAbstractItemView *>{tree_, icons_}) {
            v->setSelectionMode(QAbstractItemView::NoSelection); // selection is the container's, not the widget's
            v->setContextMenuPolicy(Qt::CustomContextMenu);
            v->installEventFilter(this);
            v->viewport()->installEventFilter(this); // the keys held at a press
            lay->addWidget(v);
        }
        // A double click means Enter here. Without this line it would also open or close a tree
        // node.
        tree_->setExpandsOnDoubleClick(false);
        tree_->setUniformRowHeights(true);
        auto post = [h](ULONG ev, QVariant key) {
            // The key travels as the pointer-sized mp2. An empty spot in a view has key 0, which
            // the procedure reads as no record.
            WinPostMsg(h, WM_KQZ_USERINPUT, MPFROMLONG(ev), reinterpret_cast<MPARAM>(key.value<qulonglong>()));
        };
        auto keyOf = [](QTreeWidgetItem *i) { return i ? i->data(0, Qt::UserRole) : QVariant(qulonglong(0)); };
        QObject::connect(tree_, &QTreeWidget::itemClicked, this,
                         [=, this](QTreeWidgetItem *i) { post(ClickEvent(), keyOf(i)); });
        QObject::connect(tree_, &QTreeWidget::itemDoubleClicked, this,
                         [=, this](QTreeWidgetItem *i) { post(kEnter, keyOf(i)); });
        QObject::connect(tree_, &QTreeWidget::itemExpanded, this, [=, this](QTreeWidgetItem *i) {
            // Show expands items too, and Qt signals that just as it does the user's action.
            // Without this test each sync would post an expansion back to the container. The
            // collapse signal below needs the same guard.
            if (!gui::Syncing() && !filling_)
                post(kExpand, keyOf(i));
        });
        QObject::connect(tree_, &QTreeWidget::itemCollapsed, this, [=, this](QTreeWidgetItem *i) {
            if (!gui::Syncing() && !filling_)
                post(kCollapse, keyOf(i));
        });
        QObject::connect(tree_, &QWidget::customContextMenuRequested, this,
                         [=, this](const QPoint &p) { post(kContext, keyOf(tree_->itemAt(p))); });
        auto keyOfIcon = [](QListWidgetItem *i) { return i ? i->data(Qt::UserRole) : QVariant(qulonglong(0)); };
        QObject::connect(icons_, &QListWidget::itemClicked, this,
                         [=, this](QListWidgetItem *i) { post(ClickEvent(), keyOfIcon(i)); });
        QObject::connect(icons_, &QListWidget::itemDoubleClicked, this,
                         [=, this](QListWidgetItem *i) { post(kEnter, keyOfIcon(i)); });
        QObject::connect(icons_, &QWidget::customContextMenuRequested, this,
                         [=, this](const QPoint &p) { post(kContext, keyOfIcon(icons_->itemAt(p))); });
    }

    void Show(ULONG attr, const std::string &title, const std::vector<std::string> &titles,
              const std::vector<ULONG> &colFlags, bool rebuild, const std::vector<ShownItem> &items)
    {
        // CV_ICON counts only when no other of these views is asked for: CV_TREE with CV_ICON is a
        // tree. Everything that is not the icon view is drawn by the tree widget.
        bool iconView = (attr & CV_ICON) && !(attr & (CV_DETAIL | CV_TREE | CV_NAME));
        icons_->setVisible(iconView);
        tree_->setVisible(!iconView);
        // The focus given to the container (WinSetFocus, a click, the driver's typing) is
        // the shown view's, whose keys go to the container's procedure; the container's own
        // widget takes no keys.
        setFocusProxy(iconView ? static_cast<QWidget *>(icons_) : tree_);
        filling_ = true;
        const QIcon recordIcon = style()->standardIcon(QStyle::SP_FileIcon);
        const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
        // A record shows the pointer it was given; one without a picture of its own (none,
        // or a pointer gone) shows the desktop's page, or its folder when it has children.
        auto iconOf = [&](HPOINTER hp, bool kids) -> QIcon {
            if (hp) {
                auto it = pictures_.find(hp);
                if (it == pictures_.end()) {
                    const QPixmap pm = PointerPicture(hp, QSize(kIconSide, kIconSide));
                    // A pointer without a picture is remembered as a null icon, so PointerPicture
                    // is not asked again at each sync and the page or folder is used below.
                    it = pictures_.emplace(hp, pm.isNull() ? QIcon() : QIcon(pm)).first;
                }
                if (!it->second.isNull())
                    return it->second;
            }
            return kids ? folderIcon : recordIcon;
        };
        // The icon is set again only when the record's pointer or its children changed.
        auto shownKey = [](HPOINTER hp, bool kids) {
            // The low bit says whether there are children and the rest is the handle: handle 5
            // gives 11 with children and 10 without. A new item has no data in this role, which
            // differs even from key 0, so its icon is set on the first pass.
            return QVariant::fromValue<qulonglong>(qulonglong(hp) << 1 | kids);
        };
        // Items are made anew only when the records, columns or window attributes changed. A
        // change of emphasis or expansion alone reuses them, in the second loop.
        if (rebuild || attr != attr_) {
            attr_ = attr;
            tree_->clear();
            icons_->clear();
            treeItems_.clear();
            iconItems_.clear();
            bool details = attr & CV_DETAIL;
            // The tree keeps one column even when no detail columns have been inserted.
            tree_->setColumnCount(details ? std::max<int>(1, static_cast<int>(titles.size())) : 1);
            if (details) {
                QStringList heads;
                for (auto &t : titles)
                    heads << QString::fromStdString(t);
                tree_->setHeaderLabels(heads);
            }
            tree_->setHeaderHidden(!(details && (attr & CA_DETAILSVIEWTITLES)));
            tree_->setRootIsDecorated(attr & CV_TREE);
            for (auto &it : items) {
                if (iconView) {
                    if (it.parent >= 0)
                        continue; // the icon view shows the top level
                    auto *li = new QListWidgetItem(QString::fromStdString(it.text));
                    li->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(it.key));
                    icons_->addItem(li);
                    iconItems_.push_back(li);
                    continue;
                }
                if (!(attr & CV_TREE) && it.parent >= 0)
                    continue;
                bool under = it.parent >= 0 && static_cast<size_t>(it.parent) < treeItems_.size() &&
                             treeItems_[static_cast<size_t>(it.parent)];
                QTreeWidgetItem *ti = under ? new QTreeWidgetItem(treeItems_[static_cast<size_t>(it.parent)])
                                            : new QTreeWidgetItem(tree_);
                ti->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(it.key));
                // treeItems_ has the same indexes as items, with null where a record is not shown.
                // In the details view, a top record, its child and another top record give [item,
                // null, item], so the second loop can look items up by index.
                treeItems_.resize(static_cast<size_t>(&it - items.data()) + 1, nullptr);
                treeItems_.back() = ti;
            }
            if (!iconView)
                treeItems_.resize(items.size(), nullptr);
        }
        // Texts, icons, emphasis and expansion follow the record each time.
        size_t li = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            const ShownItem &it = items[i];
            bool sel = it.attr & CRA_SELECTED, inuse = it.attr & CRA_INUSE, cur = it.attr & CRA_CURSORED;
            if (iconView) {
                // iconItems_ holds top-level records only, so its index li is stepped apart from i
                // and must not move for a child.
                if (it.parent >= 0 || li >= iconItems_.size())
                    continue;
                QListWidgetItem *w = iconItems_[li];
                w->setText(QString::fromStdString(it.text));
                if (const QVariant key = shownKey(it.icon, it.hasKids); w->data(kShownIconRole) != key) {
                    w->setIcon(iconOf(it.icon, it.hasKids));
                    w->setData(kShownIconRole, key);
                }
                // Selected by the container, not by the user: straight through the selection model.
                icons_->selectionModel()->select(icons_->model()->index(static_cast<int>(li++), 0),
                                                 sel ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
                w->setBackground(inuse ? QBrush(QColor(0xd8, 0xe4, 0xf0), Qt::Dense4Pattern) : QBrush());
                if (cur)
                    icons_->setCurrentItem(w, QItemSelectionModel::NoUpdate);
                continue;
            }
            QTreeWidgetItem *w = i < treeItems_.size() ? treeItems_[i] : nullptr;
            if (!w)
                continue;
            if (attr & CV_DETAIL) {
                for (size_t c = 0; c < it.cols.size(); ++c) {
                    ULONG fl = c < colFlags.size() ? colFlags[c] : 0;
                    Qt::Alignment h = fl & CFA_RIGHT    ? Qt::AlignRight
                                      : fl & CFA_CENTER ? Qt::AlignHCenter
                                                        : Qt::AlignLeft;
                    w->setTextAlignment(static_cast<int>(c), h | Qt::AlignVCenter);
                    const int col = static_cast<int>(c);
                    if (fl & CFA_BITMAPORICON) {
                        const HPOINTER hp = c < it.colIcons.size() ? it.colIcons[c] : 0;
                        if (const QVariant key = shownKey(hp, it.hasKids); w->data(col, kShownIconRole) != key) {
                            // An icon column with no pointer stays empty, unlike the record's own
                            // icon, for which the page or folder stands in.
                            w->setIcon(col, hp ? iconOf(hp, it.hasKids) : QIcon());
                            w->setData(col, kShownIconRole, key);
                        }
                    } else {
                        w->setText(col, QString::fromStdString(it.cols[c]));
                    }
                }
            } else {
                w->setText(0, QString::fromStdString(it.text));
                if (attr & CA_DRAWICON || attr & CV_NAME)
                    if (const QVariant key = shownKey(it.icon, it.hasKids); w->data(0, kShownIconRole) != key) {
                        w->setIcon(0, iconOf(it.icon, it.hasKids));
                        w->setData(0, kShownIconRole, key);
                    }
            }
            w->setSelected(sel);
            for (int c = 0; c < tree_->columnCount(); ++c)
                w->setBackground(c, inuse ? QBrush(QColor(0x90, 0xa8, 0xc8), Qt::Dense4Pattern) : QBrush());
            // An item without children has nothing to expand, whatever its flags say. The signal
            // that this call sets off is ignored while filling_ is set.
            if (it.hasKids)
                w->setExpanded(it.attr & CRA_EXPANDED);
            if (cur)
                tree_->setCurrentItem(w, 0, QItemSelectionModel::NoUpdate);
        }
        if (attr & CV_DETAIL)
            for (int c = 0; c < tree_->columnCount(); ++c)
                tree_->resizeColumnToContents(c);
        title_->setText(QString::fromStdString(title));
        title_->setVisible((attr & CA_CONTAINERTITLE) && !title.empty());
        title_->setFrameShape(attr & CA_TITLESEPARATOR ? QFrame::Panel : QFrame::NoFrame);
        filling_ = false;
    }

    // Where the record with key is shown, in the container's coordinates (origin at its
    // lower-left corner): the icon's part of its cell in the icon view, its line's first
    // column in the others. False when it is not shown.
    bool RecordRect(qulonglong key, bool iconPart, RECTL *out) const
    {
        QRect r;
        const QAbstractItemView *view = nullptr;
        // isHidden tells which view Show last chose. isVisible would also be false for the right
        // view while the window around it is hidden.
        if (!icons_->isHidden()) {
            for (QListWidgetItem *i : iconItems_)
                if (i && i->data(Qt::UserRole).toULongLong() == key) {
                    r = icons_->visualItemRect(i);
                    view = icons_;
                    break;
                }
            if (view && iconPart) {
                // The icon is centred in its cell: in a cell 96 wide a 32-pixel icon starts (96 -
                // 32) / 2 = 32 pixels in. The part of it outside the cell is cut off.
                const QSize side = icons_->iconSize().isValid() ? icons_->iconSize() : QSize(kIconSide, kIconSide);
                r = QRect(r.x() + (r.width() - side.width()) / 2, r.y(), side.width(), side.height()) & r;
            }
        } else {
            for (QTreeWidgetItem *i : treeItems_)
                if (i && i->data(0, Qt::UserRole).toULongLong() == key) {
                    r = tree_->visualItemRect(i);
                    view = tree_;
                    break;
                }
        }
        // An item under a collapsed parent has an empty rectangle and counts as not shown.
        if (!view || r.isEmpty())
            return false;
        const QPoint at = view->viewport()->mapTo(this, r.topLeft());
        out->xLeft = at.x();
        out->xRight = at.x() + r.width();
        out->yTop = height() - at.y();
        out->yBottom = out->yTop - r.height();
        return true;
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // The item signals carry no modifier keys, so the state of Ctrl is noted at the press and
        // read by ClickEvent when the click is reported.
        if (e->type() == QEvent::MouseButtonPress)
            pressedWithCtrl_ = static_cast<QMouseEvent *>(e)->modifiers() & Qt::ControlModifier;
        // Keys go to the container's procedure (a subclass may swallow them); it moves the cursor.
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            auto *k = static_cast<QKeyEvent *>(e);
            // Tab moves on and Escape cancels the dialog, as from any control.
            if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab || k->key() == Qt::Key_Escape)
                return QWidget::eventFilter(o, e);
            PostKey(h_, k, e->type() == QEvent::KeyRelease);
            // The view must not see the key as well, or it would move its own current item beside
            // the container's cursor.
            return true;
        }
        return QWidget::eventFilter(o, e);
    }

private:
    HWND h_;
    QLabel *title_;
    QTreeWidget *tree_;
    QListWidget *icons_;
    std::vector<QTreeWidgetItem *> treeItems_;
    std::vector<QListWidgetItem *> iconItems_;
    std::map<HPOINTER, QIcon> pictures_; // a loaded pointer's handle is never given again
    ULONG attr_ = 0xffffffff;
    bool filling_ = false;
    bool pressedWithCtrl_ = false;

    // The click an item view has just told of, as the press that made it was held.
    ULONG ClickEvent() const { return pressedWithCtrl_ ? kCtrlClick : kClick; }
};

bool ShownRecordRect(HWND h, uintptr_t key, bool icon, RECTL *out)
{
    bool shown = false;
    RECTL r{};
    // The call waits for the GUI thread, which fills the two locals here. out is written only on
    // success, so the caller's rectangle is unchanged when the record is not shown.
    gui::CallOnGui([&] {
        if (const auto *cw = dynamic_cast<const CnrWidget *>(gui::WidgetOf(h)))
            shown = cw->RecordRect(key, icon, &r);
    });
    if (shown)
        *out = r;
    return shown;
}

QWidget *MakeContainer(HWND h, QWidget *parent)
{
    return new CnrWidget(h, parent);
}

void ApplyContainer(HWND h, QWidget *w)
{
    auto s = StateOf<CnrState>(h);
    auto *cw = dynamic_cast<CnrWidget *>(w);
    if (!s || !cw)
        return;
    std::vector<ShownItem> items;
    std::vector<std::string> titles;
    std::vector<ULONG> colFlags;
    ULONG attr;
    std::string title;
    uint32_t structure;
    {
        // All that the widget needs is copied under the lock, and Show runs after it is released,
        // so the container's thread does not wait while items are drawn.
        std::lock_guard lk(s->m);
        attr = s->info.flWindowAttr;
        title = s->title;
        structure = s->structure;
        for (auto &c : s->columns) {
            titles.push_back(c.title);
            colFlags.push_back(c.flData);
        }
        std::vector<Node *> all;
        Walk(s->top, all);
        std::map<Node *, int> index;
        for (Node *n : all) {
            // A record's index is noted before its children come up, so the lookup of n->parent
            // below finds a real entry.
            index[n] = static_cast<int>(items.size());
            bool mini = s->mini;
            std::string text = n->icon;
            if (!mini && (attr & CV_TREE) && !n->tree.empty())
                text = n->tree;
            else if (!mini && (attr & CV_NAME) && !n->name.empty())
                text = n->name;
            std::vector<std::string> cols = n->cols;
            // The cell is blanked, not removed, so that the cells after it stay under their own
            // titles.
            for (size_t c = 0; c < cols.size() && c < s->columns.size(); ++c)
                if (s->columns[c].flData & CFA_INVISIBLE)
                    cols[c].clear();
            items.push_back(ShownItem{reinterpret_cast<uintptr_t>(n->rec), n->parent ? index[n->parent] : -1, text,
                                      std::move(cols), n->colIcons, n->attr, n->hptr, !n->kids.empty()});
        }
    }
    // On a fresh widget the property does not exist and reads as 0, which equals the count of a
    // new container. The isValid test forces the first build all the same.
    bool rebuild = w->property("kqzStructure").toUInt() != structure || !w->property("kqzStructure").isValid();
    w->setProperty("kqzStructure", structure);
    cw->Show(attr, title, titles, colFlags, rebuild, items);
}

const ControlType kContainer{37, "#37", "CONTAINER", ContainerProc, MakeContainer, ApplyContainer};
// The value is not used; its initialisation registers the class when the program's static objects
// are set up.
[[maybe_unused]] const bool registered = RegisterControl(kContainer);

} // namespace
// Gives the container's contents as text, one line per record in the order shown, read from the
// Nodes and not from the widget. In the details view the column titles come first. A window
// without container state gives no lines.
std::vector<std::string> ContainerLines(HWND h)
{
    std::vector<std::string> out;
    auto s = StateOf<CnrState>(h);
    if (!s)
        return out;
    std::lock_guard lk(s->m);
    const ULONG attr = s->info.flWindowAttr;
    const bool details = (attr & CV_DETAIL) != 0;
    auto joined = [&](const std::vector<std::string> &cells) {
        std::string line;
        // A flag, not a test for an empty line, decides on the tab: the cells "" and "b" must give
        // a tab and then "b", or the empty first column would be lost.
        bool first = true;
        for (size_t c = 0; c < cells.size() && c < s->columns.size(); ++c) {
            if (s->columns[c].flData & CFA_INVISIBLE)
                continue;
            if (!first)
                line += '\t';
            line += cells[c];
            first = false;
        }
        return line;
    };
    if (details) {
        std::vector<std::string> titles;
        for (auto &c : s->columns)
            titles.push_back(c.title);
        out.push_back(joined(titles));
    }
    std::vector<Node *> shown = s->top;
    // Children appear only in the tree view, and only under expanded parents; the other views list
    // the top level.
    if (attr & CV_TREE) {
        shown.clear();
        Walk(s->top, shown, true);
    }
    for (Node *n : shown) {
        if (details) {
            out.push_back(joined(n->cols));
            continue;
        }
        // The icon text stands in when the view's own text is empty, and always for mini records,
        // which have no other.
        std::string text = n->icon;
        if (!s->mini && (attr & CV_TREE) && !n->tree.empty())
            text = n->tree;
        else if (!s->mini && (attr & CV_NAME) && !n->name.empty())
            text = n->name;
        else if (!s->mini && (attr & CV_TEXT) && !n->text.empty())
            text = n->text;
        out.push_back(text);
    }
    return out;
}

} // namespace kqz::win
