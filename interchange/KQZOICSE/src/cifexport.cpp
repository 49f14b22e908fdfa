// The export of library items into an interchange file: a walk that collects
// the header's definitions before the file exists, then one unit per given
// item written through the writer. See kqzcifse.h for the contract.
#include "kqzcifse.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kqz::cifexport {
namespace {

// File attribute types by library attribute type (FM_ATTR_*).
constexpr USHORT kFileText = 2, kFileTime = 3, kFileInteger = 4, kFileDecimal = 5, kFileVarText = 8, kFileFloat = 11,
                 kFileNone = 0;

// System attributes the export writes for an item.
constexpr USHORT kSysIndexClass = 14, kSysContentClass = 6;
// The type recorded with the index-class value, a 16-bit integer.
constexpr USHORT kSysIndexClassType = 4;

// Affiliation of a note part; its parts are read whole as the note's text.
constexpr USHORT kAffNote = 64;
// How parts are opened: read only, normal priority, a conflict allowed, no
// open control.
constexpr ULONG kOpenLevel = FM_OBJ_ACCESS_READ0, kOpenPriority = 2, kOpenControl = 0;
constexpr BOOL32 kOpenConflict = 1;
constexpr BOOL32 kNoCommit = 0;
// GetClassInfo of an index class, not of a view.
constexpr USHORT kClassTypeClass = 1;

USHORT FileType(USHORT libraryType)
{
    switch (libraryType) {
    case FM_ATTR_VARCHAR:
    case FM_ATTR_CHAR: return kFileVarText;
    case FM_ATTR_SMALLINT:
    case FM_ATTR_INTEGER: return kFileInteger;
    case FM_ATTR_FLOAT: return kFileFloat;
    case FM_ATTR_DECIMAL: return kFileDecimal;
    case FM_ATTR_DATE:
    case FM_ATTR_TIMESTAMP: return kFileText;
    case FM_ATTR_TIME: return kFileTime;
    default: return kFileNone;
    }
}

// A failure on its way to the entry. fromCall: the library call's record
// goes over the caller's; fromWriter: the writer's code is the result.
struct Failure {
    USHORT code;
    RCSTRUCT call{};
    bool fromCall = false;
    bool fromWriter = false;
};

[[noreturn]] void Refuse(USHORT code)
{
    throw Failure{code};
}

// A block a library call handed out, given back with ZarUdiFree.
class Block {
public:
    Block(SIMSESSION *h, uintptr_t p) : h_(h), p_(reinterpret_cast<void *>(p)) {}
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    ~Block()
    {
        if (p_) {
            RCSTRUCT rc{};
            (void)ZarUdiFree(h_, p_, &rc);
        }
    }
    template <typename T>
    T *as() const
    {
        return static_cast<T *>(p_);
    }

private:
    SIMSESSION *h_;
    void *p_;
};

// Runs one library call on a record of its own; its failure ends the step
// with `code`, the call's record to go over the caller's.
template <typename Call>
RCSTRUCT Library(USHORT code, Call &&call)
{
    RCSTRUCT rc{};
    if (call(&rc) != 0) {
        Failure f{code, rc, true};
        throw f;
    }
    return rc;
}

// Runs one writer call; its code is the export's result.
template <typename Call>
RCSTRUCT Writer(Call &&call)
{
    RCSTRUCT rc{};
    if (const LONG r = call(&rc); r != 0) {
        Failure f{static_cast<USHORT>(r)};
        f.fromWriter = true;
        throw f;
    }
    return rc;
}

// The item ids are the library's 16 characters; a longer text is cut as the
// library cuts it.
std::string ItemId(const char *psz)
{
    return std::string(psz, strnlen(psz, FM_ITEMID_SIZE - 1));
}

// The header's definitions, collected by the walk, with the names they own.
struct Definitions {
    std::vector<CIFATTRDEFSTRUCT> attrs;
    std::vector<CIFCLASSDEFSTRUCT> classes;
    std::deque<std::string> names;
};

// What the export needs of one item from the library, read once: the walk
// reads it before the file exists and the export then writes from it; only
// an export into a file that no walk prepared reads it itself.
struct Facts {
    struct Value {
        USHORT id;
        USHORT type;
        std::optional<std::string> text;
    };
    USHORT type = 0;
    USHORT indexClass = 0;
    std::vector<USHORT> classes;       // of the snapshot's views
    std::vector<Value> values;         // of its first view
    std::vector<std::string> children; // a folder's contents, once read
    bool childrenRead = false;
    bool snapshot = false; // type, class and values are the snapshot's
};

// What one export keeps from item to item: the items written so far with
// their numbers, so that one met again becomes a duplicate, and what the
// walk read of every item.
struct Exported {
    std::unordered_map<std::string, ULONG> numbers;
    std::unordered_map<std::string, Facts> facts;
};

// The state of the exports that Qx3Export runs, by writer context, so that
// Qx3ExportToCIF called inside one shares its table of exported items.
std::mutex g_mutex;
std::map<const CIFCONTEXT *, Exported *> g_exports;

class Registration {
public:
    Registration(const CIFCONTEXT *ctx, Exported *state) : ctx_(ctx)
    {
        std::lock_guard lock(g_mutex);
        g_exports[ctx_] = state;
    }
    ~Registration()
    {
        std::lock_guard lock(g_mutex);
        g_exports.erase(ctx_);
    }
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;

private:
    const CIFCONTEXT *ctx_;
};

Exported *Registered(const CIFCONTEXT *ctx)
{
    std::lock_guard lock(g_mutex);
    const auto it = g_exports.find(ctx);
    return it == g_exports.end() ? nullptr : it->second;
}

// A folder's table of contents, closed when it goes; a close that fails
// when the walk went well is the walk's failure.
class Contents {
public:
    Contents(SIMSESSION *h, char *pszFolder) : h_(h)
    {
        const RCSTRUCT rc = Library(CIF_RC_FOLDER_LIST, [&](RCSTRUCT *r) {
            return ZarUdiGetTOC(h, pszFolder, FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, nullptr, nullptr,
                                nullptr, r);
        });
        entries_ = reinterpret_cast<const TOCENTRYSTRUCT *>(rc.ulParam1);
        count_ = rc.usParam;
        toc_ = reinterpret_cast<TOCCONTROLSTRUCT *>(rc.ulParam2);
        if (toc_)
            count_ = toc_->ulNumOfTOCEntries;
        if (!entries_)
            count_ = 0;
    }
    Contents(const Contents &) = delete;
    Contents &operator=(const Contents &) = delete;
    ~Contents()
    {
        if (toc_) {
            RCSTRUCT rc{};
            (void)Qx3CloseTOC(h_, toc_, nullptr, &rc);
        }
    }
    // The ids first: the entries belong to the handle.
    std::vector<std::string> Ids() const
    {
        std::vector<std::string> ids;
        for (ULONG i = 0; i < count_; ++i)
            ids.push_back(ItemId(entries_[i].szItemID));
        return ids;
    }
    void Close()
    {
        TOCCONTROLSTRUCT *toc = toc_;
        toc_ = nullptr;
        if (toc)
            Library(CIF_RC_TOC_CLOSE, [&](RCSTRUCT *r) { return Qx3CloseTOC(h_, toc, nullptr, r); });
    }

private:
    SIMSESSION *h_;
    const TOCENTRYSTRUCT *entries_ = nullptr;
    ULONG count_ = 0;
    TOCCONTROLSTRUCT *toc_ = nullptr;
};

// An opened part, closed without commit when it goes.
class OpenPart {
public:
    OpenPart(SIMSESSION *h, OBJ obj) : h_(h)
    {
        const RCSTRUCT rc = Library(CIF_RC_PART_OPEN, [&](RCSTRUCT *r) {
            return ZarUdiOpenObject(h, &obj, kOpenLevel, kOpenPriority, kOpenConflict, kOpenControl, nullptr, r);
        });
        acc_ = reinterpret_cast<OBJACC *>(rc.ulParam1);
    }
    OpenPart(const OpenPart &) = delete;
    OpenPart &operator=(const OpenPart &) = delete;
    ~OpenPart()
    {
        if (acc_) {
            RCSTRUCT rc{};
            (void)ZarUdiCloseObject(h_, acc_, kNoCommit, nullptr, &rc);
        }
    }
    OBJACC *get() const { return acc_; }
    void Close()
    {
        OBJACC *acc = acc_;
        acc_ = nullptr;
        Library(CIF_RC_PART_CLOSE, [&](RCSTRUCT *r) { return ZarUdiCloseObject(h_, acc, kNoCommit, nullptr, r); });
    }

private:
    SIMSESSION *h_;
    OBJACC *acc_ = nullptr;
};

// One snapshot's attribute values of its first view.
struct View {
    const ATTRLISTSTRUCT *attrs = nullptr;
    USHORT count = 0;
};

View FirstView(const SNAPSHOTSTRUCT *snap)
{
    View v;
    if (snap && snap->usNumViews > 0 && snap->pICView && snap->pICView->PATTRLISTSTRUCT) {
        v.attrs = snap->pICView->PATTRLISTSTRUCT;
        v.count = snap->pICView->usNumAttributes;
    }
    return v;
}

// An item of no index class (a folder made without one) has no values: the
// library says so and still hands back the snapshot, which is taken as it is.
RCSTRUCT Snapshot(SIMSESSION *h, char *pszItem)
{
    return Library(CIF_RC_SNAPSHOT, [&](RCSTRUCT *r) {
        const LONG code = ZarUdiGetItemSnapshot(h, pszItem, FM_SNAP_VIEW_ATTRS, nullptr, r);
        return code == FM_RC_SNAPSHOT_NO_CLASS ? 0 : code;
    });
}

OBJINFOSTRUCT QueryPart(SIMSESSION *h, OBJ obj)
{
    const RCSTRUCT rc = Library(CIF_RC_PART_INFO, [&](RCSTRUCT *r) { return ZarUdiQueryObject(h, &obj, nullptr, r); });
    const Block info(h, rc.ulParam1);
    if (!info.as<OBJINFOSTRUCT>())
        Refuse(CIF_RC_PART_INFO);
    return *info.as<OBJINFOSTRUCT>();
}

// All the parts of an item. The library keeps a plain content part under
// affiliation 0, which a listing by affiliation 128 does not find; the
// listing of all parts names it content.
std::vector<AFFTOCENTRYSTRUCT> AllParts(SIMSESSION *h, char *pszItem, USHORT code)
{
    const RCSTRUCT rc = Library(
        code, [&](RCSTRUCT *r) { return ZarUdiGetItemAffiliatedTOC(h, pszItem, FM_AFF_ALL_PARTS, nullptr, r); });
    const Block list(h, rc.ulParam1);
    const auto *p = list.as<AFFTOCENTRYSTRUCT>();
    return p ? std::vector<AFFTOCENTRYSTRUCT>(p, p + rc.ulParam2) : std::vector<AFFTOCENTRYSTRUCT>{};
}

// The parts with one affiliation, by part number.
std::vector<AFFTOCENTRYSTRUCT> Affiliated(const std::vector<AFFTOCENTRYSTRUCT> &all, ULONG ulAffiliation)
{
    std::vector<AFFTOCENTRYSTRUCT> parts;
    for (const AFFTOCENTRYSTRUCT &e : all)
        if (e.ulObjType == ulAffiliation)
            parts.push_back(e);
    std::sort(parts.begin(), parts.end(),
              [](const AFFTOCENTRYSTRUCT &a, const AFFTOCENTRYSTRUCT &b) { return a.Obj.ulPart < b.Obj.ulPart; });
    return parts;
}

// An item's snapshot: its type, index class and values. A snapshot that
// comes back without its record leaves the type 0, for the caller to ask.
Facts ReadFacts(SIMSESSION *h, const std::string &id)
{
    std::string buf = id;
    const RCSTRUCT rc = Snapshot(h, buf.data());
    const Block snap(h, rc.ulParam1);
    const auto *s = snap.as<SNAPSHOTSTRUCT>();
    Facts f;
    if (!s)
        return f;
    f.snapshot = true;
    f.type = s->usItemType;
    USHORT views = s->usNumViews;
    for (const ICVIEWSTRUCT *v = s->pICView; v && views > 0; v = v->pNextICView, --views)
        f.classes.push_back(v->usIndexClass);
    f.indexClass = f.classes.empty() ? 0 : f.classes.front();
    const View first = FirstView(s);
    for (USHORT i = 0; i < first.count; ++i) {
        const ATTRLISTSTRUCT &a = first.attrs[i];
        f.values.push_back({a.usAttrId, a.usAttrType,
                            a.pszAttributeValue ? std::optional<std::string>(a.pszAttributeValue) : std::nullopt});
    }
    return f;
}

// A folder's contents, in order.
std::vector<std::string> ReadContents(SIMSESSION *h, const std::string &id, bool tooDeep)
{
    std::string buf = id;
    Contents toc(h, buf.data());
    if (tooDeep)
        Refuse(CIF_RC_INVALID);
    std::vector<std::string> ids = toc.Ids();
    toc.Close();
    return ids;
}

// The walk before the file exists: the definitions of every index class and
// attribute the items use, and the depth of the folders. What it reads of
// each item stays for the export.
class Walk {
public:
    Walk(SIMSESSION *h, Definitions &defs, std::unordered_map<std::string, Facts> &facts)
        : h_(h), defs_(defs), facts_(facts)
    {
    }

    void Item(const std::string &id, ULONG depth)
    {
        auto it = facts_.find(id);
        if (it == facts_.end()) {
            Facts f = ReadFacts(h_, id);
            if (f.type != FM_ITEMTYPE_FOLDER && f.type != FM_ITEMTYPE_DOCUMENT) {
                std::string buf = id;
                const RCSTRUCT rc = Library(CIF_RC_ITEM_INFO,
                                            [&](RCSTRUCT *r) { return ZarUdiGetItemType(h_, buf.data(), nullptr, r); });
                f.type = static_cast<USHORT>(rc.ulParam1);
            }
            it = facts_.emplace(id, std::move(f)).first;
        }
        Facts &f = it->second; // stays where it is while others are added
        for (USHORT c : f.classes)
            Class(c);
        for (const Facts::Value &v : f.values)
            Attr(v.id);
        if (f.type != FM_ITEMTYPE_FOLDER)
            return;
        const bool tooDeep = depth + 1 > CIF_MAX_NESTING;
        if (!f.childrenRead) {
            f.children = ReadContents(h_, id, tooDeep);
            f.childrenRead = true;
        } else if (tooDeep) {
            Refuse(CIF_RC_INVALID);
        }
        for (const std::string &child : f.children)
            Item(child, depth + 1);
    }

private:
    void Class(USHORT usClass)
    {
        for (const CIFCLASSDEFSTRUCT &c : defs_.classes)
            if (c.usClassId == usClass)
                return;
        if (defs_.classes.size() >= CIF_MAX_CLASS_DEFS)
            Refuse(CIF_RC_CLASS_DEFS);
        const RCSTRUCT rc = Library(
            CIF_RC_SNAPSHOT, [&](RCSTRUCT *r) { return ZarUdiGetClassInfo(h_, kClassTypeClass, usClass, nullptr, r); });
        const Block info(h_, rc.ulParam1);
        const auto *ci = info.as<CLASSINFOSTRUCT>();
        if (!ci)
            Refuse(CIF_RC_SNAPSHOT);
        CIFCLASSDEFSTRUCT def{};
        def.usClassId = usClass;
        def.pszName =
            defs_.names.emplace_back(ci->szClassName, strnlen(ci->szClassName, sizeof ci->szClassName)).data();
        for (USHORT i = 0; i < ci->usNbrAttrIds && ci->pClassAttrStruct; ++i) {
            const CLASSATTRSTRUCT &a = ci->pClassAttrStruct[i];
            ULONG &n = a.fAttrRequiredField ? def.ulRequired : def.ulOptional;
            USHORT *list = a.fAttrRequiredField ? def.ausRequired : def.ausOptional;
            // Each list has room for CIF_MAX_CLASS_ATTRS; a class beyond it
            // cannot travel.
            if (n >= CIF_MAX_CLASS_ATTRS)
                Refuse(CIF_RC_CLASS_ATTRS);
            list[n++] = a.usAttrId;
        }
        defs_.classes.push_back(def);
    }

    void Attr(USHORT usAttr)
    {
        for (const CIFATTRDEFSTRUCT &a : defs_.attrs)
            if (a.usAttrId == usAttr)
                return;
        if (defs_.attrs.size() >= CIF_MAX_ATTR_DEFS)
            Refuse(CIF_RC_ATTR_DEFS);
        const RCSTRUCT rc =
            Library(CIF_RC_ATTR_INFO, [&](RCSTRUCT *r) { return ZarUdiGetAttrInfo(h_, usAttr, nullptr, r); });
        const Block info(h_, rc.ulParam1);
        const auto *ai = info.as<ATTRINFOSTRUCT>();
        if (!ai)
            Refuse(CIF_RC_ATTR_INFO);
        CIFATTRDEFSTRUCT def{};
        def.usAttrId = usAttr;
        def.usAttrType = FileType(ai->usAttrType);
        def.pszName =
            defs_.names.emplace_back(ai->szAttributeName, strnlen(ai->szAttributeName, sizeof ai->szAttributeName))
                .data();
        defs_.attrs.push_back(def);
    }

    SIMSESSION *h_;
    Definitions &defs_;
    std::unordered_map<std::string, Facts> &facts_;
};

// A library value's text as the integer of its type; the library hands
// small and long integers out as decimal texts.
template <typename Int>
Int Integer(const char *psz)
{
    std::string_view text(psz);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    Int value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        Refuse(CIF_RC_INVALID);
    return value;
}

// The values written for one item, with the bytes they point at.
class Values {
public:
    void System(USHORT id, const void *bytes, ULONG length, USHORT type = 0)
    {
        Add(CIF_VALUE_SYSTEM, id, type, std::string(static_cast<const char *>(bytes), length), length);
    }
    void User(const Facts::Value &a)
    {
        const USHORT type = FileType(a.type);
        const bool integer = a.type == FM_ATTR_SMALLINT || a.type == FM_ATTR_INTEGER;
        // An integer without value has no bytes a file can hold; the item
        // travels without it, as the receiving library leaves it empty.
        if (!a.text && integer)
            return;
        if (!a.text) {
            values_.push_back(CIFATTRVALSTRUCT{CIF_VALUE_USER, 0, nullptr, a.id, type});
            data_.emplace_back();
            return;
        }
        if (a.type == FM_ATTR_SMALLINT) {
            const int16_t v = Integer<int16_t>(a.text->c_str());
            Add(CIF_VALUE_USER, a.id, type, std::string(reinterpret_cast<const char *>(&v), sizeof v), sizeof v);
        } else if (a.type == FM_ATTR_INTEGER) {
            const int32_t v = Integer<int32_t>(a.text->c_str());
            Add(CIF_VALUE_USER, a.id, type, std::string(reinterpret_cast<const char *>(&v), sizeof v), sizeof v);
        } else {
            Add(CIF_VALUE_USER, a.id, type, *a.text, static_cast<ULONG>(a.text->size()));
        }
    }
    // The records, pointing into the owned bytes (stable once all are added).
    const CIFATTRVALSTRUCT *Records()
    {
        for (size_t i = 0; i < values_.size(); ++i)
            if (values_[i].pValue)
                values_[i].pValue = data_[i].data();
        return values_.empty() ? nullptr : values_.data();
    }
    ULONG Count() const { return static_cast<ULONG>(values_.size()); }

private:
    void Add(ULONG kind, USHORT id, USHORT type, std::string bytes, ULONG length)
    {
        data_.push_back(std::move(bytes));
        // The writer reads texts up to their NUL; the string keeps one.
        values_.push_back(CIFATTRVALSTRUCT{kind, length, data_.back().data(), id, type});
    }
    std::vector<CIFATTRVALSTRUCT> values_;
    std::deque<std::string> data_;
};

// The export of one item, recursively, into the open unit.
class ItemExport {
public:
    ItemExport(SIMSESSION *h, CIFCONTEXT *ctx, Exported &done) : h_(h), ctx_(ctx), done_(done) {}

    void Item(const std::string &id)
    {
        if (const auto it = done_.numbers.find(id); it != done_.numbers.end()) {
            Writer([&](RCSTRUCT *r) { return Qx3InsExportDuplicate(ctx_, it->second, r); });
            return;
        }
        std::string buf = id;
        const auto known = done_.facts.find(id);
        Facts read;
        if (known == done_.facts.end() || !known->second.snapshot) {
            const RCSTRUCT rc = Library(CIF_RC_ITEM_INFO,
                                        [&](RCSTRUCT *r) { return ZarUdiGetItemInfo(h_, buf.c_str(), 0, nullptr, r); });
            const Block b(h_, rc.ulParam1);
            if (!b.as<ITEMINFOSTRUCT>())
                Refuse(CIF_RC_ITEM_INFO);
            read.type = b.as<ITEMINFOSTRUCT>()->usItemType;
            read.indexClass = b.as<ITEMINFOSTRUCT>()->usIndexClass;
        }
        const Facts &facts = known != done_.facts.end() && known->second.snapshot ? known->second : read;
        USHORT kind = 0;
        if (facts.type == FM_ITEMTYPE_FOLDER)
            kind = CIF_KIND_FOLDER;
        else if (facts.type == FM_ITEMTYPE_DOCUMENT)
            kind = CIF_KIND_DOCUMENT;
        else
            Refuse(CIF_RC_ITEM_TYPE);

        // One listing of the item's parts gives its content parts and its
        // notes; its failure is the one of the list it was read for first.
        const std::vector<AFFTOCENTRYSTRUCT> allParts =
            AllParts(h_, buf.data(), kind == CIF_KIND_DOCUMENT ? CIF_RC_PART_LIST : CIF_RC_NOTE_LIST);
        std::vector<AFFTOCENTRYSTRUCT> contentParts;
        if (kind == CIF_KIND_DOCUMENT)
            contentParts = Affiliated(allParts, FM_AFF_CONTENT);

        Values values;
        const uint16_t usClass = facts.indexClass;
        values.System(kSysIndexClass, &usClass, sizeof usClass, kSysIndexClassType);
        if (&facts == &read)
            read.values = ReadFacts(h_, id).values;
        for (const Facts::Value &v : facts.values)
            values.User(v);
        std::optional<uint32_t> singleConCls;
        if (contentParts.size() == 1) {
            singleConCls = QueryPart(h_, contentParts[0].Obj).ulObjConCls;
            values.System(kSysContentClass, &*singleConCls, sizeof *singleConCls);
        }

        std::vector<CIUNOTESTRUCT> notes;
        std::deque<std::string> texts;
        for (const AFFTOCENTRYSTRUCT &e : Affiliated(allParts, kAffNote)) {
            CIUNOTESTRUCT n{};
            std::snprintf(n.szTimestamp, sizeof n.szTimestamp, "%.*s", static_cast<int>(sizeof e.tsCreate), e.tsCreate);
            const ULONG size = QueryPart(h_, e.Obj).ulObjSize;
            n.ulContentLength = size;
            if (size != 0) {
                std::string &text = texts.emplace_back(size, '\0');
                OpenPart part(h_, e.Obj);
                Library(CIF_RC_NOTE_READ,
                        [&](RCSTRUCT *r) { return ZarUdiReadObject(h_, part.get(), text.data(), size, nullptr, r); });
                part.Close();
                n.pContent = text.data();
            }
            notes.push_back(n);
        }

        if (done_.numbers.size() >= CIF_MAX_EXPORTED_ITEMS)
            Refuse(CIF_RC_MEM_ITEMS);
        const RCSTRUCT rc = Writer([&](RCSTRUCT *r) {
            return Qx3InsExportItem(ctx_, kind, static_cast<ULONG>(notes.size()), values.Count(),
                                    notes.empty() ? nullptr : notes.data(), values.Records(), r);
        });
        done_.numbers.emplace(id, static_cast<ULONG>(rc.ulParam1));

        if (kind == CIF_KIND_FOLDER) {
            const std::vector<std::string> children =
                &facts != &read && facts.childrenRead ? facts.children : ReadContents(h_, id, false);
            for (const std::string &child : children)
                Item(child);
        } else {
            const ULONG mode = contentParts.size() > 1 ? CIF_PART_WRAPPED : CIF_PART_SINGLE;
            for (const AFFTOCENTRYSTRUCT &e : contentParts)
                Part(e.Obj, mode, singleConCls);
        }
        Writer([&](RCSTRUCT *r) { return Qx3EndExportItem(ctx_, r); });
    }

private:
    // known: the part's content class when it was read for the item's
    // values.
    void Part(const OBJ &obj, ULONG mode, std::optional<uint32_t> known)
    {
        // The wrapped form carries each part's content class with it; the
        // single form has it among the item's values already.
        const uint32_t conCls = known ? *known : QueryPart(h_, obj).ulObjConCls;
        const CIFATTRVALSTRUCT value{CIF_VALUE_SYSTEM, sizeof conCls, const_cast<uint32_t *>(&conCls), kSysContentClass,
                                     0};
        OpenPart part(h_, obj);
        std::string fileName;
        {
            const RCSTRUCT rc = Library(CIF_RC_PART_FILE,
                                        [&](RCSTRUCT *r) { return Qx3GetObjectFileName(h_, part.get(), nullptr, r); });
            const Block name(h_, rc.ulParam1);
            if (!name.as<char>())
                Refuse(CIF_RC_PART_FILE);
            fileName = name.as<char>();
        }
        const ULONG attrs = mode == CIF_PART_WRAPPED ? 1 : 0;
        Writer([&](RCSTRUCT *r) {
            return Qx3InsExportObject(ctx_, mode, attrs, attrs ? &value : nullptr, fileName.c_str(), r);
        });
        part.Close();
    }

    SIMSESSION *h_;
    CIFCONTEXT *ctx_;
    Exported &done_;
};

// The result of an entry: the caller's record as the failure says.
LONG Fail(const Failure &f, RCSTRUCT *pRC)
{
    if (f.fromCall) {
        *pRC = f.call;
        return f.code;
    }
    pRC->ulRC = f.code;
    pRC->ulExtRC = f.fromWriter ? f.code : 0;
    return f.code;
}

LONG Succeed(RCSTRUCT *pRC)
{
    pRC->ulRC = 0;
    pRC->ulExtRC = 0;
    return 0;
}

// Closes what the writer has open, ignoring its codes: the failure that got
// here is the one to report.
void Abandon(CIFCONTEXT *ctx)
{
    RCSTRUCT rc{};
    if (ctx->lDepth >= 0) {
        (void)Qx3CloseExportCIU(ctx, &rc);
        (void)Qx3CloseExportCIF(ctx, &rc);
    }
}

struct ContextFree {
    void operator()(CIFCONTEXT *ctx) const
    {
        Abandon(ctx);
        std::free(ctx);
    }
};

} // namespace
} // namespace kqz::cifexport

using namespace kqz::cifexport;

extern "C" {

KQZAPI LONG Qx3ExportToCIF(SIMSESSION *hSession, CIFCONTEXT *pCtx, const char *pszItemID, RCSTRUCT *pRC)
{
    if (!pRC)
        return CIF_RC_INVALID;
    try {
        if (!pCtx)
            Refuse(CIF_RC_NOT_OPEN);
        if (!pszItemID || !*pszItemID)
            Refuse(CIF_RC_INVALID);
        Exported own;
        Exported *done = Registered(pCtx);
        ItemExport(hSession, pCtx, done ? *done : own).Item(ItemId(pszItemID));
        return Succeed(pRC);
    } catch (const Failure &f) {
        return Fail(f, pRC);
    } catch (const std::bad_alloc &) {
        return Fail(Failure{CIF_RC_MEM_ATTRS}, pRC);
    }
}

KQZAPI LONG Qx3Export(SIMSESSION *hSession, const char *pszPath, ULONG ulCCSID, const char *pszLanguage,
                      const char *pszSourceType, const char *pszSourceId, const char *pszSinkType,
                      const char *pszSinkId, ULONG ulItems, char **ppszItemIds, RCSTRUCT *pRC)
{
    if (!pRC)
        return CIF_RC_INVALID;
    try {
        if (ulItems > 0 && !ppszItemIds)
            Refuse(CIF_RC_INVALID);
        std::vector<std::string> ids;
        for (ULONG i = 0; i < ulItems; ++i) {
            if (!ppszItemIds[i] || !*ppszItemIds[i])
                Refuse(CIF_RC_INVALID);
            ids.push_back(ItemId(ppszItemIds[i]));
        }
        Definitions defs;
        Exported done;
        Walk walk(hSession, defs, done.facts);
        for (const std::string &id : ids)
            walk.Item(id, 0);

        const RCSTRUCT opened = Writer([&](RCSTRUCT *r) {
            const LONG rc =
                Qx3OpenExportCIF(pszPath, ulCCSID, pszLanguage, pszSourceType, pszSourceId, pszSinkType, pszSinkId,
                                 static_cast<ULONG>(defs.attrs.size()), static_cast<ULONG>(defs.classes.size()),
                                 defs.attrs.empty() ? nullptr : defs.attrs.data(),
                                 defs.classes.empty() ? nullptr : defs.classes.data(), r);
            // A context handed back with a failure is still the caller's.
            if (rc != 0)
                ContextFree()(reinterpret_cast<CIFCONTEXT *>(r->ulParam1));
            return rc;
        });
        std::unique_ptr<CIFCONTEXT, ContextFree> ctx(reinterpret_cast<CIFCONTEXT *>(opened.ulParam1));
        const Registration registration(ctx.get(), &done);
        for (const std::string &id : ids) {
            Writer([&](RCSTRUCT *r) { return Qx3OpenExportCIU(ctx.get(), r); });
            ItemExport(hSession, ctx.get(), done).Item(id);
            Writer([&](RCSTRUCT *r) { return Qx3CloseExportCIU(ctx.get(), r); });
        }
        Writer([&](RCSTRUCT *r) { return Qx3CloseExportCIF(ctx.get(), r); });
        return Succeed(pRC);
    } catch (const Failure &f) {
        return Fail(f, pRC);
    } catch (const std::bad_alloc &) {
        return Fail(Failure{CIF_RC_MEM_ATTRS}, pRC);
    }
}

} // extern "C"
