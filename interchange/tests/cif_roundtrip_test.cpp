// Seeded property: item trees drawn at random within the limits, written by
// the writer and read back by the reader, give back the records given.
#include "cif_testkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace ciftest;

namespace {

// Width decides which member holds the payload: nonzero means number in that many bytes, zero
// means bytes. ValueRecords and ExpectValue both branch on it, so an integer drawn with width 0
// would be written as an empty string.
struct Value {
    ULONG kind;
    USHORT id;
    USHORT type; // a user value's
    ULONG width; // an integer's
    uint32_t number;
    std::string bytes; // a text's or octets'
};

// The flags tell an absent field, written as a null pointer, from one that is present but empty.
// Text may draw an empty string, so both cases occur.
struct Note {
    std::string timestamp;
    bool hasUser = false, hasDesc = false, hasText = false;
    std::string user, desc, text;
};

struct PartModel {
    bool wrapped;
    std::string content;
    std::vector<Value> attrs;
};

struct Node {
    explicit Node(ULONG k, ULONG n = 0) : kind(k), number(n) {}
    ULONG kind; // CIF_KIND_*, CIF_KIND_OTHER for a duplicate
    // For a duplicate this is the number it refers to, drawn in advance. For documents and folders
    // it stays 0 until RoundTrip::Write fills it in.
    ULONG number;
    ULONG parent = 0;
    std::vector<Note> notes;
    std::vector<Value> attrs;
    std::vector<PartModel> parts;
    std::vector<Node> children;
};

// All draws come from one engine in call order, so adding, removing or reordering a draw changes
// everything a seed yields after it.
class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool Chance(int percent) { return Pick(1, 100) <= percent; }

    // The limit is checked before a piece is added, and é and ß take two bytes in UTF-8. With n =
    // 3, two one-byte pieces followed by é give 4 bytes, so a result can exceed max by one byte
    // but never ends in half a character.
    std::string Text(int max)
    {
        static const char *const kPieces[] = {"a", "B", "z", " ", "0", "-", "é", "ß", "x", "Q"};
        std::string s;
        const int n = Pick(0, max);
        while (static_cast<int>(s.size()) < n)
            s += kPieces[Pick(0, 9)];
        return s;
    }
    // Covers the full byte range including NUL, so whatever handles the result must go by its
    // length and not by a terminator.
    std::string Raw(int max)
    {
        std::string s(static_cast<size_t>(Pick(0, max)), '\0');
        for (char &c : s)
            c = static_cast<char>(Pick(0, 255));
        return s;
    }

    Value SystemValue()
    {
        // The index bound in the next line is the last position of this 15-entry table; the two
        // have to change together.
        static const USHORT kNumbers[] = {10, 21, 0, 6, 14, 32, 26, 4, 30, 2, 3, 31, 1, 5, 33};
        Value v{CIF_VALUE_SYSTEM, kNumbers[Pick(0, 14)], 0, 0, 0, {}};
        using namespace kqz::cif;
        switch (SystemAttrType(v.id)) {
        case kBool:
            v.width = 1;
            v.number = static_cast<uint32_t>(Pick(0, 1));
            break;
        case kInt:
        case kEnum:
            v.width = static_cast<ULONG>(1u << Pick(0, 2));
            // Masks the draw to what the width can hold, since the number read back is compared
            // with this one. Width 2 gives (1 << 16) - 1 = 0xFFFF. Width 4 has its own constant
            // because shifting a 32-bit value by 32 is undefined.
            v.number = static_cast<uint32_t>(rng_()) & (v.width == 4 ? 0xFFFFFFFFu : (1u << (8 * v.width)) - 1);
            break;
        case kOcts: v.bytes = Raw(40); break;
        default: v.bytes = Text(Chance(10) ? 300 : 30); break;
        }
        return v;
    }
    Value UserValue()
    {
        static const USHORT kTypes[] = {2, 3, 4, 5, 8, 9, 10, 11};
        // Members in a braced initializer are evaluated left to right, so the id is always drawn
        // before the type.
        Value v{CIF_VALUE_USER, static_cast<USHORT>(Pick(1, 5000)), kTypes[Pick(0, 7)], 0, 0, {}};
        // Of the types in the table, the integer type is the one that sets a width; the others
        // carry text.
        if (v.type == kqz::cif::kUserInteger) {
            v.width = static_cast<ULONG>(1u << Pick(0, 2));
            v.number = static_cast<uint32_t>(rng_()) & (v.width == 4 ? 0xFFFFFFFFu : (1u << (8 * v.width)) - 1);
        } else {
            v.bytes = Text(40);
        }
        return v;
    }
    std::vector<Value> Values(int max)
    {
        std::vector<Value> vals;
        const int n = Pick(0, max);
        for (int i = 0; i < n; ++i)
            vals.push_back(Chance(50) ? SystemValue() : UserValue());
        return vals;
    }
    Note MakeNote()
    {
        Note n;
        if (Chance(60))
            n.timestamp = "2026-12-19-10.30.00." + std::to_string(100000 + Pick(0, 899999));
        n.hasUser = Chance(60);
        // An unset flag leaves the string empty, so the length taken from it in Write is 0 as
        // well.
        n.user = n.hasUser ? Text(12) : "";
        n.hasDesc = Chance(40);
        n.desc = n.hasDesc ? Text(50) : "";
        n.hasText = Chance(70);
        n.text = n.hasText ? Text(Chance(10) ? 400 : 40) + (Chance(20) ? "\r\nline two" : "") : "";
        return n;
    }
    Node Document()
    {
        Node d(CIF_KIND_DOCUMENT);
        // Usually one to three notes; one time in twenty the upper bound rises to the limit.
        if (Chance(30))
            for (int i = Pick(1, Chance(5) ? CIF_MAX_NOTES : 3); i > 0; --i)
                d.notes.push_back(MakeNote());
        if (Chance(60))
            d.attrs = Values(6);
        // Drawn once per document, so its parts are all wrapped or all single. Values are drawn
        // for wrapped parts alone.
        const bool wrapped = Chance(40);
        for (int i = Pick(0, 3); i > 0; --i)
            d.parts.push_back({wrapped, Raw(Chance(5) ? 70000 : 300), wrapped ? Values(3) : std::vector<Value>{}});
        return d;
    }
    // A folder's tree of at most budget elements, nested at most depth more.
    Node Folder(int depth, int &budget)
    {
        // The budget is shared by reference across the whole recursion, so elements drawn deep in
        // one child leave fewer for its later siblings. A folder may end up empty.
        Node f(CIF_KIND_FOLDER);
        if (Chance(20))
            f.attrs = Values(3);
        if (Chance(10))
            f.notes.push_back(MakeNote());
        for (int i = Pick(0, 6); i > 0 && budget > 0; --i)
            f.children.push_back(Element(depth - 1, budget));
        return f;
    }
    Node Element(int depth, int &budget)
    {
        // Charged before anything is drawn below, so a folder pays for itself before its children
        // do and the total stays within the budget.
        --budget;
        const int roll = Pick(1, 100);
        // The number drawn has always been handed out by the time the duplicate is written: every
        // document counted here comes earlier in writing order and takes at least one number.
        // While no document has been counted, a low roll falls through to the folder and document
        // cases.
        if (roll <= 15 && written_ > 0)
            return Node(CIF_KIND_OTHER, static_cast<ULONG>(Pick(1, static_cast<int>(written_))));
        // At depth 0 no folder can be drawn, which ends the recursion. An element drawn at depth 1
        // may be a folder, but its children are drawn at depth 0.
        if (roll <= 45 && depth > 0)
            return Folder(depth, budget);
        ++written_;
        return Document();
    }
    std::vector<Node> Unit()
    {
        std::vector<Node> top;
        int budget = Chance(10) ? CIF_MAX_ELEMENTS : Pick(1, 60);
        if (Chance(10)) {
            // One chain of folders at the deepest nesting, a document at its bottom.
            Node chain(CIF_KIND_DOCUMENT);
            // Built from the inside out: chain starts as the document and each pass wraps it in
            // one more folder.
            for (ULONG i = 0; i < CIF_MAX_NESTING; ++i) {
                Node f(CIF_KIND_FOLDER);
                f.children.push_back(std::move(chain));
                chain = std::move(f);
            }
            // Counts the folders plus the document. If nothing is left, the loop below adds
            // nothing and the chain is the whole unit.
            budget -= CIF_MAX_NESTING + 1;
            top.push_back(std::move(chain));
        }
        // Element lowers the budget by at least one, so this ends. Without a chain the budget
        // starts at 1 or more, so a unit is never empty.
        while (budget > 0)
            top.push_back(Element(CIF_MAX_NESTING, budget));
        return top;
    }

private:
    std::mt19937 rng_;
    // Kept across units, so a duplicate may refer to a number from an earlier unit.
    ULONG written_ = 0;
};

// The records the writer takes for a list of values; the storage lives in
// the holder.
struct ValueRecords {
    std::vector<CIFATTRVALSTRUCT> recs;
    // Each buffer has its own allocation, so pValue pointers stay valid when this vector grows.
    // The holder must outlive the call that is given its records.
    std::vector<std::unique_ptr<uint8_t[]>> store;
    explicit ValueRecords(const std::vector<Value> &vals)
    {
        for (const Value &v : vals) {
            CIFATTRVALSTRUCT r{v.kind, 0, nullptr, v.id, v.type};
            if (v.width) {
                // Four bytes are enough for the widths drawn: 1, 2 and 4.
                store.push_back(std::make_unique<uint8_t[]>(4));
                kqz::cif::WriteNative(store.back().get(), v.number, v.width);
                r.ulLength = v.width;
            } else {
                // The extra byte is zero, so text is terminated, but ulLength does not count it.
                store.push_back(std::make_unique<uint8_t[]>(v.bytes.size() + 1));
                std::memcpy(store.back().get(), v.bytes.data(), v.bytes.size());
                r.ulLength = static_cast<ULONG>(v.bytes.size());
            }
            r.pValue = store.back().get();
            recs.push_back(r);
        }
    }
    const CIFATTRVALSTRUCT *data() const { return recs.empty() ? nullptr : recs.data(); }
    ULONG size() const { return static_cast<ULONG>(recs.size()); }
};

class RoundTrip {
public:
    RoundTrip(CIFCONTEXT *ctx, const std::filesystem::path &dir) : ctx_(ctx), dir_(dir) {}

    // Writes the node and numbers it, its notes and its values as the
    // writer does.
    void Write(Node &n, ULONG parent, ULONG &counter)
    {
        RCSTRUCT rc{};
        n.parent = parent;
        // A duplicate takes no number of its own and is not closed with an end call, so the
        // counter stays put. Its drawn number is what ExpectUnit looks for.
        if (n.kind == CIF_KIND_OTHER) {
            ASSERT_EQ(Qx3InsExportDuplicate(ctx_, n.number, &rc), 0);
            return;
        }
        std::vector<CIUNOTESTRUCT> notes(n.notes.size());
        for (size_t i = 0; i < n.notes.size(); ++i) {
            const Note &m = n.notes[i];
            std::memcpy(notes[i].szTimestamp, m.timestamp.c_str(), m.timestamp.size() + 1);
            notes[i].pszUserId = m.hasUser ? const_cast<char *>(m.user.c_str()) : nullptr;
            notes[i].pszDescription = m.hasDesc ? const_cast<char *>(m.desc.c_str()) : nullptr;
            // Text that is present but empty goes in as a non-null pointer with length 0, unlike
            // absent text.
            notes[i].pContent = m.hasText ? const_cast<char *>(m.text.data()) : nullptr;
            notes[i].ulContentLength = static_cast<ULONG>(m.text.size());
        }
        const ValueRecords vals(n.attrs);
        ASSERT_EQ(Qx3InsExportItem(ctx_, static_cast<USHORT>(n.kind), static_cast<ULONG>(notes.size()), vals.size(),
                                   notes.data(), vals.data(), &rc),
                  0);
        n.number = counter++;
        ASSERT_EQ(rc.ulParam1, n.number);
        // The notes together take one number and the values together another. With the counter at
        // 5, an item having both is number 5, and the next item gets 8.
        counter += (n.notes.empty() ? 0 : 1) + (n.attrs.empty() ? 0 : 1);
        for (const PartModel &p : n.parts) {
            const std::filesystem::path file = dir_ / "content";
            // The same file is overwritten for each part, so the test relies on the writer having
            // taken the content before the call returns.
            WriteFile(file, p.content);
            const ValueRecords pv(p.attrs);
            ASSERT_EQ(Qx3InsExportObject(ctx_, p.wrapped ? CIF_PART_WRAPPED : CIF_PART_SINGLE, pv.size(), pv.data(),
                                         file.c_str(), &rc),
                      0);
        }
        // Children go between the item's insert and its end call, which is what nests them.
        // Numbers therefore run parent first, in the order Flatten lists the nodes.
        for (Node &c : n.children)
            Write(c, n.number, counter);
        ASSERT_EQ(Qx3EndExportItem(ctx_, &rc), 0);
    }

private:
    CIFCONTEXT *ctx_;
    std::filesystem::path dir_;
};

// Lists parents before their children. The pointers refer into the tree, so it must not be changed
// while they are in use.
void Flatten(const std::vector<Node> &nodes, std::vector<const Node *> &out)
{
    for (const Node &n : nodes) {
        out.push_back(&n);
        Flatten(n.children, out);
    }
}

// The file carries an item's system values first, then its user values.
std::vector<Value> InFileOrder(std::vector<Value> vals)
{
    // Stability matters because order within each group is checked: user 7, system 10, user 9
    // becomes system 10, user 7, user 9.
    std::stable_partition(vals.begin(), vals.end(), [](const Value &v) { return v.kind == CIF_VALUE_SYSTEM; });
    return vals;
}

void ExpectValue(const Value &want, const CIFATTRVALSTRUCT *got, const std::string &where)
{
    SCOPED_TRACE(where);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->ulKind, want.kind);
    EXPECT_EQ(got->usAttrId, want.id);
    std::string bytes = want.bytes;
    if (want.width && want.kind == CIF_VALUE_SYSTEM) {
        ASSERT_EQ(got->ulLength, want.width);
        EXPECT_EQ(kqz::cif::ReadNative(got->pValue, got->ulLength), want.number);
        return;
    }
    if (want.width) { // a user integer comes back as the file's big-endian bytes
        bytes.clear();
        // For number 258 and width 2 the expected bytes are 01 02.
        kqz::cif::AppendBigEndian(bytes, want.number, want.width);
    }
    ASSERT_EQ(got->ulLength, bytes.size());
    // Empty octets are expected as a non-null pointer with length 0, any other empty value as
    // null. The kind is tested first because user ids can coincide with system numbers.
    const bool octets = want.kind == CIF_VALUE_SYSTEM && kqz::cif::SystemAttrType(want.id) == kqz::cif::kOcts;
    if (bytes.empty() && !octets) {
        EXPECT_EQ(got->pValue, nullptr);
        return;
    }
    ASSERT_NE(got->pValue, nullptr);
    EXPECT_EQ(std::string(static_cast<const char *>(got->pValue), got->ulLength), bytes);
}

// An absent field and an empty one are both expected back as null.
const char *OrNull(bool has, const std::string &s)
{
    return has && !s.empty() ? s.c_str() : nullptr;
}

void ExpectUnit(const std::vector<Node> &unit, const CIUSTRUCT *got, const std::string &file)
{
    std::vector<const Node *> flat;
    Flatten(unit, flat);
    const CIUITEMSTRUCT *item = got->pFirstItem;
    for (size_t k = 0; k < flat.size(); ++k, item = item->pNext) {
        const Node &n = *flat[k];
        SCOPED_TRACE("element " + std::to_string(k));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->ulParent, n.parent);
        EXPECT_EQ(item->ulItemNumber, n.number);
        EXPECT_EQ(item->ulKind, n.kind);
        // Counts are asserted rather than expected because the loops below index by them; a
        // mismatch has to stop here.
        ASSERT_EQ(item->ulNotes, n.notes.size());
        for (size_t i = 0; i < n.notes.size(); ++i) {
            const Note &m = n.notes[i];
            const CIUNOTESTRUCT &note = item->pNoteSet->aNotes[i];
            EXPECT_EQ(std::string(note.szTimestamp), m.timestamp);
            const char *user = OrNull(m.hasUser, m.user), *desc = OrNull(m.hasDesc, m.desc);
            EXPECT_EQ(note.pszUserId ? std::string(note.pszUserId) : "<null>", user ? user : "<null>");
            EXPECT_EQ(note.pszDescription ? std::string(note.pszDescription) : "<null>", desc ? desc : "<null>");
            // Absent text comes back as this fixed sentence, while empty text must come back with
            // length 0.
            const std::string text = m.hasText ? m.text : "NOTE HAD NO CONTENT";
            EXPECT_EQ(note.ulContentLength, text.size());
            EXPECT_EQ(note.pContent ? std::string(note.pContent, note.ulContentLength) : "", text);
        }
        const std::vector<Value> attrs = InFileOrder(n.attrs);
        ASSERT_EQ(item->ulAttrs, attrs.size());
        for (size_t i = 0; i < attrs.size(); ++i)
            ExpectValue(attrs[i], item->ppAttrs[i], "value " + std::to_string(i));
        ASSERT_EQ(item->ulParts, n.parts.size());
        for (size_t i = 0; i < n.parts.size(); ++i) {
            const CIUOBJECTSTRUCT &part = *item->ppParts[i];
            EXPECT_EQ(part.fSegmented, 1u);
            EXPECT_EQ(part.fFirstSegment, 1u);
            ASSERT_EQ(part.ulLength, n.parts[i].content.size());
            // Adding in size_t keeps the sum from wrapping in a narrower type, and the check keeps
            // compare from throwing on an offset beyond the file.
            ASSERT_LE(static_cast<size_t>(part.ulOffset) + part.ulLength, file.size());
            // The reader reports where a part lies rather than its bytes, so the content is
            // checked in the file itself.
            EXPECT_EQ(file.compare(part.ulOffset, part.ulLength, n.parts[i].content), 0) << "part " << i;
            const std::vector<Value> partAttrs = InFileOrder(n.parts[i].attrs);
            ASSERT_EQ(part.ulAttrs, partAttrs.size());
            for (size_t a = 0; a < partAttrs.size(); ++a)
                ExpectValue(partAttrs[a], part.ppAttrs[a], "part value " + std::to_string(a));
        }
    }
    EXPECT_EQ(item, nullptr) << "no more elements than were written";
}

TEST(CifRoundTrip, RandomTreesReadBackAsWritten)
{
    TempDir dir;
    setenv("KQZROOT", dir.path.c_str(), 1);
    for (unsigned seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // A fresh generator per seed lets a failing seed be rerun without the ones before it.
        Generator gen(seed);
        std::vector<std::vector<Node>> units(static_cast<size_t>(gen.Pick(1, 3)));
        for (auto &u : units)
            u = gen.Unit();
        const std::filesystem::path cif = dir.path / "trip.cif";
        RCSTRUCT rc{};
        ASSERT_EQ(
            Qx3OpenExportCIF(cif.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, &rc),
            0);
        auto *wctx = reinterpret_cast<CIFCONTEXT *>(rc.ulParam1);
        RoundTrip trip(wctx, dir.path);
        // Runs on through all units of the file. It starts at 1 because 0 is the parent of
        // top-level elements.
        ULONG counter = 1;
        for (auto &u : units) {
            ASSERT_EQ(Qx3OpenExportCIU(wctx, &rc), 0);
            for (Node &n : u)
                trip.Write(n, 0, counter);
            ASSERT_EQ(Qx3CloseExportCIU(wctx, &rc), 0);
        }
        ASSERT_EQ(Qx3CloseExportCIF(wctx, &rc), 0);
        std::free(wctx);

        // Taken after the writer has closed the file, so part offsets are checked against its
        // final bytes.
        const std::string file = ReadFile(cif);
        ASSERT_EQ(Qx3OpenImportCIF(cif.c_str(), &rc), 0);
        auto *ctx = reinterpret_cast<CIFCONTEXT *>(rc.ulParam1);
        ASSERT_EQ(Qx3ReadImportHeader(ctx, &rc), 0);
        std::free(reinterpret_cast<void *>(rc.ulParam1));
        for (size_t u = 0; u < units.size(); ++u) {
            SCOPED_TRACE("unit " + std::to_string(u));
            ASSERT_EQ(Qx3ReadImportCIU(ctx, &rc), 0);
            const auto *got = reinterpret_cast<const CIUSTRUCT *>(rc.ulParam1);
            // Set on every unit but the last: three units give 1, 1, 0.
            EXPECT_EQ(got->fMore, u + 1 < units.size() ? 1u : 0u);
            ExpectUnit(units[u], got, file);
        }
        Qx3CloseImportCIF(ctx, &rc);
        FreeContext(ctx);
    }
    unsetenv("KQZROOT");
}

} // namespace
