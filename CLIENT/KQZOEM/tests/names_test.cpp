/*
 * Item display names, export item lists and the privilege checks, with
 * the library played by the test: items with their types, classes,
 * naming attributes and folder contents, class views and the privilege
 * strings the user holds on them. Privilege strings are real ones, tested
 * by the library's own privilege table.
 */
#include "names.h"

#include "fixture.h"

#include "kqzaumem.h"
#include "kqzfmsettings.h"
#include "kqzfmlookup.h"

#include "kqzaunls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Different non-zero results, so a test can see from the value which failure came back. The two
// view results are the exception: they hide an item from the list and are not passed on.
constexpr LONG kNoSuchItem = 6236, kNoView = 6227, kFailed = 6212;

// A privilege string granting the codes.
std::string Priv(std::initializer_list<USHORT> codes)
{
    char buf[FM_PRIVSTRING_BYTES] = {};
    Qx3SetPrivBuffer(buf, 0);
    for (USHORT c : codes)
        EXPECT_EQ(Qx3SetPrivBuffer(buf, c), 0) << c;
    // The conversion to std::string stops at the first NUL, so just the used part of the buffer is
    // kept.
    return buf;
}

// Fills a short name with '0' up to one byte less than EM_ITEMID_SIZE, leaving room for the
// terminator: "D1" becomes D1 and fourteen zeros. Names that differ only in trailing zeros, such
// as "D1" and "D10", would therefore be the same item.
std::string Id(const std::string &shortName)
{
    std::string id = shortName;
    id.resize(EM_ITEMID_SIZE - 1, '0');
    return id;
}

// The caller's list: 17 bytes per identifier.
std::string IdList(std::initializer_list<std::string> ids)
{
    std::string list;
    for (const std::string &id : ids) {
        // An empty string turns into an entry made of NUL bytes alone, which is how a test asks
        // for an empty identifier.
        std::string e = id;
        e.resize(EM_ITEMID_SIZE, '\0');
        list += e;
    }
    return list;
}

// An attribute missing from attrs counts as having no value, which is not the same as an empty
// one. The contents matter for folders.
struct PlayedItem {
    LONG type = EM_ITEM_DOCUMENT;
    USHORT cls = 1;
    std::map<USHORT, std::string> attrs;
    std::vector<std::string> contents;
};

// All the state the played ports read and count in. It is a member of the fixture, so each test
// starts with an empty library and zero counters.
struct PlayedLibrary {
    std::map<std::string, PlayedItem> items;
    std::map<USHORT, LONG> views;            // class to view; none: no view
    std::map<USHORT, std::string> viewPriv;  // view to the user's string; none: no string
    std::map<USHORT, std::string> classPriv; // class to the user's string
    std::map<USHORT, USHORT> naming;         // class to its naming attribute
    std::map<USHORT, USHORT> attrTypes;
    std::string userPriv;
    // Items listed here exist, yet the question for their type fails.
    std::set<std::string> typeFails;
    // Results the matching calls return, where 0 means success. A close that fails is still
    // counted as closed.
    LONG closeAttrFails = 0, closeTocFails = 0, readAttrFails = 0;
    // Opened and closed counts are compared to find leaked handles; freed counts the blocks given
    // back through the port.
    int tocsOpened = 0, tocsClosed = 0, attrsOpened = 0, attrsClosed = 0, freed = 0, classPrivAsked = 0;
};

// Replaces entries of the shared port table with lambdas over lib, so the helpers run without a
// library or session, and a test sets up data simply by filling lib. The granted and handlers
// entries are not replaced here; tests that need them set them on their own.
class ItemHelpers : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        // This is a reference to the table the helpers use, so each assignment takes effect at
        // once. The lambdas capture this and must not outlive the fixture.
        auto &p = kqz::em::Ports();
        p.itemClass = [this](SIMSESSION *, const char *id, USHORT *cls) {
            auto it = lib.items.find(id);
            if (it == lib.items.end())
                return kNoSuchItem;
            *cls = it->second.cls;
            return LONG{0};
        };
        p.namingAttr = [this](SIMSESSION *, USHORT cls, USHORT *attr) {
            auto it = lib.naming.find(cls);
            if (it == lib.naming.end())
                return USHORT{5413};
            *attr = it->second;
            // A lambda without a declared return type needs the same type from all its returns; a
            // plain 0 would be an int and not compile beside the USHORT above.
            return USHORT{0};
        };
        p.openAttrs = [this](SIMSESSION *, const char *id, void **handle) {
            auto it = lib.items.find(id);
            if (it == lib.items.end())
                return kNoSuchItem;
            // Counted after the lookup, so an unknown item does not count as opened. The handle is
            // the address of the item inside the map, which stays valid when other items are
            // added.
            ++lib.attrsOpened;
            *handle = &it->second;
            return LONG{0};
        };
        // A set failure comes back before value and has are touched. Otherwise a missing attribute
        // is a success with has set to false.
        p.readAttr = [this](SIMSESSION *, void *handle, USHORT attr, std::string *value, bool *has) {
            if (lib.readAttrFails)
                return lib.readAttrFails;
            const auto &attrs = static_cast<PlayedItem *>(handle)->attrs;
            auto it = attrs.find(attr);
            *has = it != attrs.end();
            if (*has)
                *value = it->second;
            return LONG{0};
        };
        p.closeAttrs = [this](SIMSESSION *, void *) {
            ++lib.attrsClosed;
            return lib.closeAttrFails;
        };
        // An attribute without an entry in attrTypes is taken as variable-length text, so tests
        // list types just where they matter.
        p.attrType = [this](SIMSESSION *, USHORT attr, USHORT *type) {
            auto it = lib.attrTypes.find(attr);
            *type = it == lib.attrTypes.end() ? USHORT{FM_ATTR_VARCHAR} : it->second;
            return LONG{0};
        };
        p.itemType = [this](SIMSESSION *, const char *id, LONG *type) {
            auto it = lib.items.find(id);
            if (it == lib.items.end() || lib.typeFails.count(id))
                return kNoSuchItem;
            *type = it->second.type;
            return LONG{0};
        };
        p.openToc = [this](SIMSESSION *, const char *folder, std::vector<TOCENTRYSTRUCT> *entries, void **toc) {
            auto it = lib.items.find(folder);
            if (it == lib.items.end())
                return kNoSuchItem;
            ++lib.tocsOpened;
            for (const std::string &id : it->second.contents) {
                TOCENTRYSTRUCT e{};
                // The [] lookup adds an identifier that has no item yet as a class 1 document, so
                // contents should be defined through Doc or Folder to get the class and type a
                // test means.
                e.usIndexClass = lib.items[id].cls;
                e.usItemType = static_cast<USHORT>(lib.items[id].type);
                // Copies the characters without a terminator; the zeroed entry supplies it. This
                // holds as long as the identifier is shorter than EM_ITEMID_SIZE, as those from Id
                // are.
                std::memcpy(e.szItemID, id.c_str(), id.size());
                entries->push_back(e);
            }
            *toc = &it->second;
            return LONG{0};
        };
        p.closeToc = [this](SIMSESSION *, void *) {
            ++lib.tocsClosed;
            return lib.closeTocFails;
        };
        // Gives three outcomes: a class without an entry has no view, a negative entry makes the
        // query itself fail, and any other entry is the view's number.
        p.classView = [this](SIMSESSION *, USHORT cls, LONG *view) {
            auto it = lib.views.find(cls);
            if (it == lib.views.end())
                return kNoView;
            if (it->second < 0)
                return kFailed;
            *view = it->second;
            return LONG{0};
        };
        // Kind 2 looks in the view strings, any other kind in the class strings, and both add to
        // classPrivAsked. A missing string is a success with a null pointer. A string is a new
        // copy from strdup, which the receiver must return through freeBlock.
        p.classPriv = [this](SIMSESSION *, USHORT kind, USHORT id, char **priv) {
            ++lib.classPrivAsked;
            const auto &table = kind == 2 ? lib.viewPriv : lib.classPriv;
            auto it = table.find(id);
            *priv = it == table.end() ? nullptr : strdup(it->second.c_str());
            return LONG{0};
        };
        p.freeBlock = [this](SIMSESSION *, void *block) {
            ++lib.freed;
            std::free(block);
        };
        // The copy is made even when there is no string, so the caller's buffer then holds an
        // empty text along with the false result.
        p.userPriv = [this](char *priv) {
            std::strcpy(priv, lib.userPriv.c_str());
            return !lib.userPriv.empty();
        };
    }
    void TearDown() override
    {
        // The played ports point into this fixture, so they have to leave the shared table before
        // it is destroyed.
        kqz::em::Ports() = kqz::em::RealPorts();
        // Some tests install an allocator that fails; it must not reach the next test.
        kqz::em::SetListAlloc(nullptr);
        FreshRoot::TearDown();
    }
    PlayedItem &Doc(const std::string &id, USHORT cls = 1) { return Add(id, EM_ITEM_DOCUMENT, cls); }
    PlayedItem &Folder(const std::string &id, std::vector<std::string> contents, USHORT cls = 1)
    {
        PlayedItem &f = Add(id, EM_ITEM_FOLDER, cls);
        f.contents = std::move(contents);
        return f;
    }
    PlayedItem &Add(const std::string &id, LONG type, USHORT cls)
    {
        // Adding an identifier again reuses its item and keeps its attributes and contents. The
        // returned reference lets a test go on to fill those in.
        PlayedItem &i = lib.items[id];
        i.type = type;
        i.cls = cls;
        return i;
    }
    // Class 1 has view 11, which the user may see items of; class 2 view 12, which it may not.
    void Views()
    {
        // Contents of class 1 are listed. Class 2 does have a privilege string, but one that
        // grants export without seeing, so its items stay hidden. Any other class has no view
        // until a test adds one.
        lib.views = {{1, 11}, {2, 12}};
        lib.viewPriv = {{11, Priv({EM_PRIV_SEE_ITEM})}, {12, Priv({EM_PRIV_EXPORT})}};
    }
    // What one call gave back, copied out so that the chain can be freed before a test looks at
    // it.
    struct Formed {
        ULONG r;
        std::vector<std::pair<std::string, USHORT>> nodes;
        USHORT count;
    };
    Formed Form(const std::string &list, USHORT count, ULONG contents, const EM_LISTCONTEXT *ctx = nullptr)
    {
        Formed f{};
        // Neither start value is a usable result. Both outputs must be set on every path, failures
        // included, or the walk below would follow a bad pointer and the count would stay 0xBEEF.
        EM_ITEMNODE *head = reinterpret_cast<EM_ITEMNODE *>(1);
        f.count = 0xBEEF;
        f.r = ctx ? EM_FormExportItemIDListCtx(ctx, nullptr, count, list.data(), contents, &f.count, &head)
                  : EM_FormExportItemIDList(nullptr, count, list.data(), contents, &f.count, &head);
        for (const EM_ITEMNODE *n = head; n; n = n->pNext)
            f.nodes.emplace_back(n->szItemID, n->usItemType);
        // Freed through the same variant that built the chain, with the same context, and after
        // the nodes were copied. An empty chain goes through here too.
        EXPECT_EQ(ctx ? EM_FreeItemListCtx(ctx, head) : EM_FreeItemList(head), 0u);
        return f;
    }

    PlayedLibrary lib;
};

using Nodes = std::vector<std::pair<std::string, USHORT>>;

// ---- the list of items to export ----

TEST_F(ItemHelpers, AnEmptyRequestIsRefusedWhenItsListIsCopied)
{
    // A pointer that is not null, so the check below shows that the refused call cleared it.
    char *copy = reinterpret_cast<char *>(1);
    EXPECT_EQ(EM_CopyItemIDList(0, "", &copy), EM_RC_NO_ITEMS);
    EXPECT_EQ(copy, nullptr);

    const std::string list = IdList({Id("A"), Id("B")});
    ASSERT_EQ(EM_CopyItemIDList(2, list.data(), &copy), 0u);
    // Built with an explicit length, because the list has NUL bytes inside and a plain string
    // comparison would end at the first one.
    EXPECT_EQ(std::string(copy, list.size()), list);
    DA_FREE(copy);

    // At this point copy still holds the address freed above, so the null check proves that the
    // failed allocation overwrites it.
    kqz::em::SetListAlloc([](uint32_t) -> void * { return nullptr; });
    EXPECT_EQ(EM_CopyItemIDList(2, list.data(), &copy), EM_RC_NO_MEMORY);
    EXPECT_EQ(copy, nullptr);
}

TEST_F(ItemHelpers, EachItemIsListedOnceAtItsFirstPlace)
{
    // The expansion lists contents by their class's view privilege; without these views the
    // folders would come back alone.
    Views();
    Doc(Id("D1"));
    Doc(Id("D2"));
    Folder(Id("FA"), {Id("FB"), Id("D1")});
    Folder(Id("FB"), {Id("FA"), Id("D2")}); // each folder inside the other

    struct Case {
        std::vector<std::string> asked;
        ULONG contents;
        Nodes nodes;
        const char *why;
    };
    // Order matters here: a folder's contents follow it directly, depth first. From FA come FA and
    // FB; inside FB, FA is already listed and D2 is new; then D1 from FA. Starting with D2 and FB,
    // the later D2 inside FB is skipped because it already has its place.
    const Case cases[] = {
        {{Id("D1"), Id("D1")}, 1, {{Id("D1"), EM_ITEM_DOCUMENT}}, "a document named twice"},
        {{Id("FA")},
         1,
         {{Id("FA"), EM_ITEM_FOLDER},
          {Id("FB"), EM_ITEM_FOLDER},
          {Id("D2"), EM_ITEM_DOCUMENT},
          {Id("D1"), EM_ITEM_DOCUMENT}},
         "folders inside each other, expanded once"},
        {{Id("D2"), Id("FB")},
         1,
         {{Id("D2"), EM_ITEM_DOCUMENT},
          {Id("FB"), EM_ITEM_FOLDER},
          {Id("FA"), EM_ITEM_FOLDER},
          {Id("D1"), EM_ITEM_DOCUMENT}},
         "a document chosen and inside a chosen folder"},
        {{Id("FA"), Id("D1")}, 0, {{Id("FA"), EM_ITEM_FOLDER}, {Id("D1"), EM_ITEM_DOCUMENT}}, "contents not included"},
    };
    for (const Case &k : cases) {
        lib.tocsOpened = lib.tocsClosed = 0;
        std::string list;
        for (const std::string &id : k.asked)
            list += IdList({id});
        const Formed f = Form(list, static_cast<USHORT>(k.asked.size()), k.contents);
        EXPECT_EQ(f.r, 0u) << k.why;
        EXPECT_EQ(f.nodes, k.nodes) << k.why;
        EXPECT_EQ(f.count, k.nodes.size()) << k.why;
        // Folders inside each other keep several contents tables open at once, and all of them
        // must be closed again.
        EXPECT_EQ(lib.tocsOpened, lib.tocsClosed) << k.why;
        if (!k.contents) {
            EXPECT_EQ(lib.tocsOpened, 0) << "contents not looked at";
        }
    }
}

TEST_F(ItemHelpers, ContentsTheUserMayNotSeeAreLeftOutWithoutError)
{
    Views();
    // Adds the remaining reasons for hiding an item. Together with class 2, which lacks the
    // privilege, and class 9, which has no entry, they all must end in a shorter list and result
    // 0.
    lib.views[3] = -1; // the view query fails
    lib.views[4] = 14; // a view without a privilege string for the user
    Doc(Id("HIDDEN1"), 2);
    Doc(Id("HIDDEN2"), 2);
    Doc(Id("NOVIEW"), 9); // a class without a view
    Doc(Id("BADVIEW"), 3);
    Doc(Id("NOPRIV"), 4);
    Doc(Id("SEEN"), 1);
    Folder(Id("ALLHIDDEN"), {Id("HIDDEN1"), Id("HIDDEN2")});
    Folder(Id("MIXED"), {Id("NOVIEW"), Id("BADVIEW"), Id("SEEN"), Id("NOPRIV"), Id("HIDDEN1")});

    Formed f = Form(IdList({Id("ALLHIDDEN")}), 1, 1);
    EXPECT_EQ(f.r, 0u);
    EXPECT_EQ(f.nodes, (Nodes{{Id("ALLHIDDEN"), EM_ITEM_FOLDER}}));

    f = Form(IdList({Id("MIXED")}), 1, 1);
    EXPECT_EQ(f.r, 0u);
    EXPECT_EQ(f.nodes, (Nodes{{Id("MIXED"), EM_ITEM_FOLDER}, {Id("SEEN"), EM_ITEM_DOCUMENT}}));
    // One string is fetched for each content item whose view has one: HIDDEN1 and HIDDEN2 in the
    // first list, SEEN and HIDDEN1 in the second. The null string of NOPRIV is not given back, and
    // the chosen folders ask for none, since the check covers contents and not the items the user
    // named.
    EXPECT_EQ(lib.freed, 4) << "each string the library handed out is given back";
}

TEST_F(ItemHelpers, TheFirstFailureEndsTheListAndTheListSoFarComesBack)
{
    Views();
    Doc(Id("D1"));
    Doc(Id("D2"));
    Doc(Id("BROKEN"));
    // The item stays in the library, so it is the type question that fails and nothing before it.
    lib.typeFails.insert(Id("BROKEN"));
    Folder(Id("F"), {Id("D2")});

    struct Case {
        std::string list;
        USHORT count;
        ULONG r;
        Nodes nodes;
        const char *why;
    };
    // In each case a good item follows the failing one and must not appear, which shows that the
    // work stops there. A failed close leaves the folder itself in the list but none of its
    // contents.
    const Case cases[] = {
        {IdList({Id("D1"), "", Id("D2")}),
         3,
         EM_RC_EMPTY_ITEMID,
         {{Id("D1"), EM_ITEM_DOCUMENT}},
         "an empty identifier"},
        {IdList({Id("D1"), Id("BROKEN"), Id("D2")}),
         3,
         static_cast<ULONG>(kNoSuchItem),
         {{Id("D1"), EM_ITEM_DOCUMENT}},
         "a type the library cannot tell"},
        {IdList({Id("F"), Id("D1")}), 2, static_cast<ULONG>(kFailed), {{Id("F"), EM_ITEM_FOLDER}}, "a failed close"},
    };
    for (const Case &k : cases) {
        // The case is recognised by its text, so the wording here and in the table must stay the
        // same.
        lib.closeTocFails = std::string(k.why) == "a failed close" ? kFailed : 0;
        const Formed f = Form(k.list, k.count, 1);
        EXPECT_EQ(f.r, k.r) << k.why;
        EXPECT_EQ(f.nodes, k.nodes) << k.why;
        EXPECT_EQ(f.count, k.nodes.size()) << k.why;
    }
}

TEST_F(ItemHelpers, NoMemoryForANodeIsAnErrorWithTheListSoFar)
{
    Doc(Id("D1"));
    Doc(Id("D2"));
    // Static, so the lambda can use it without a capture. It is set in a separate statement
    // because a static initialiser runs once per process, and a repeated run would begin with the
    // used-up count.
    static int left;
    left = 1;
    kqz::em::SetListAlloc([](uint32_t cb) -> void * { return left-- > 0 ? DA_ALLOC(cb) : nullptr; });
    // The one allowed allocation goes to D1 and the next fails at D2, so a node costs a single
    // allocation. No views are needed, because both documents are named directly.
    const Formed f = Form(IdList({Id("D1"), Id("D2")}), 2, 1);
    EXPECT_EQ(f.r, EM_RC_NO_MEMORY);
    EXPECT_EQ(f.nodes, (Nodes{{Id("D1"), EM_ITEM_DOCUMENT}}));
}

TEST_F(ItemHelpers, AnotherModuleKeepsTheSameListsUnderItsOwnNames)
{
    Views();
    Doc(Id("D1"));
    Folder(Id("F"), {Id("D1")});
    // Another context changes the names used in traces and must leave the nodes and the results
    // alone.
    const EM_LISTCONTEXT mail{"MM_", "KQZOMM", "Qx3SendItems"};
    const Formed f = Form(IdList({Id("F"), Id("D1")}), 2, 1, &mail);
    EXPECT_EQ(f.r, 0u);
    EXPECT_EQ(f.nodes, (Nodes{{Id("F"), EM_ITEM_FOLDER}, {Id("D1"), EM_ITEM_DOCUMENT}}));

    const char *name = kqz::em::TraceName(&mail, "EM_DecomposeItem");
    EXPECT_STREQ(name, "MM_DecomposeItem");
    // Compares addresses, not texts: the same context and name must give the same stored string
    // again, so a caller may keep the pointer.
    EXPECT_EQ(kqz::em::TraceName(&mail, "EM_DecomposeItem"), name) << "one lasting text per name";
    const char *own = "EM_DecomposeItem";
    // Without a context the caller's own pointer comes back, with no copy made.
    EXPECT_EQ(kqz::em::TraceName(nullptr, own), own);

    char *copy = nullptr;
    EXPECT_EQ(EM_CopyItemIDListCtx(&mail, 0, "", &copy), EM_RC_NO_ITEMS);
}

TEST_F(ItemHelpers, HandlerRecordsComeBackOnlyWhenThereAreSome)
{
    static CONTENTCLASSHANDLER one[1];
    struct Case {
        LONG r;
        CONTENTCLASSHANDLER *records;
        ULONG count;
        bool handedOut;
        int freed;
    };
    // Failure and an empty answer both end in a null pointer and a count of 0, and the result
    // tells them apart. In none of the cases is a block given back: records that exist belong to
    // the caller from then on.
    const Case cases[] = {
        {0, one, 1, true, 0},
        {0, nullptr, 0, false, 0},
        {kFailed, nullptr, 0, false, 0},
    };
    for (const Case &k : cases) {
        lib.freed = 0;
        // Captures the current case by reference, so it is installed anew on each turn and is
        // valid just for that one.
        kqz::em::Ports().handlers = [&](SIMSESSION *, CONTENTCLASSHANDLER **records, ULONG *count) {
            *records = k.records;
            *count = k.count;
            return k.r;
        };
        CONTENTCLASSHANDLER *got = reinterpret_cast<CONTENTCLASSHANDLER *>(1);
        ULONG count = 99;
        EXPECT_EQ(EM_GetContentClassHandlers(nullptr, &got, &count), static_cast<ULONG>(k.r));
        EXPECT_EQ(got, k.handedOut ? one : nullptr);
        EXPECT_EQ(count, k.handedOut ? 1u : 0u);
        EXPECT_EQ(lib.freed, k.freed);
    }
}

// ---- privileges ----

TEST_F(ItemHelpers, PrivilegeStringsGiveTheThreeFlags)
{
    // The real privilege test is used, so the strings from Priv are read by the library's own
    // rules and not by a played answer.
    kqz::em::Ports().granted = kqz::em::RealPorts().granted;
    struct Case {
        std::string priv;
        ULONG r, base, notes, annotations;
        const char *why;
    };
    // Export is the gate: without it all three flags are 0 even though base and notes are granted.
    // With it the annotation flag is set in every case here, while base and notes follow their own
    // privileges.
    const Case cases[] = {
        {Priv({EM_PRIV_BASE, EM_PRIV_NOTES}), EM_RC_NO_EXPORT, 0, 0, 0, "no export"},
        {Priv({EM_PRIV_EXPORT, EM_PRIV_NOTES}), 0, 0, 1, 1, "export and notes"},
        {Priv({EM_PRIV_EXPORT, EM_PRIV_BASE, EM_PRIV_NOTES}), 0, 1, 1, 1, "all"},
        {Priv({EM_PRIV_EXPORT}), 0, 0, 0, 1, "export alone"},
    };
    for (const Case &k : cases) {
        // A 7 is never a valid flag, so one left over shows an output that was not written.
        ULONG f[3] = {7, 7, 7};
        EXPECT_EQ(EM_CheckPrivString(k.priv.c_str(), &f[0], &f[1], &f[2]), k.r) << k.why;
        EXPECT_EQ(f[0], k.base) << k.why;
        EXPECT_EQ(f[1], k.notes) << k.why;
        EXPECT_EQ(f[2], k.annotations) << k.why;
    }
    ULONG f[3] = {7, 7, 7};
    EXPECT_EQ(EM_CheckPrivString(nullptr, &f[0], &f[1], &f[2]), static_cast<ULONG>(FM_RC_BAD_PRIVBUFFER));
    EXPECT_EQ(f[0] + f[1] + f[2], 0u) << "a failed test sets no flag";
}

TEST_F(ItemHelpers, TheUsersOwnStringIsCheckedOrMissing)
{
    kqz::em::Ports().granted = kqz::em::RealPorts().granted;
    ULONG f[3] = {7, 7, 7};
    // The library starts with an empty user string, for which the played port answers false; that
    // must become its own result and still clear the flags.
    EXPECT_EQ(EM_GetAndCheckUserPrivString(&f[0], &f[1], &f[2]), EM_RC_NO_PRIVSTRING);
    EXPECT_EQ(f[0] + f[1] + f[2], 0u);
    lib.userPriv = Priv({EM_PRIV_EXPORT, EM_PRIV_BASE});
    EXPECT_EQ(EM_GetAndCheckUserPrivString(&f[0], &f[1], &f[2]), 0u);
    EXPECT_EQ((std::vector<ULONG>{f[0], f[1], f[2]}), (std::vector<ULONG>{1, 0, 1}));
}

TEST_F(ItemHelpers, TheClassStringIsFetchedAgainOnlyForAnotherClass)
{
    Doc(Id("C1A"), 1);
    Doc(Id("C1B"), 1);
    Doc(Id("C2"), 2);
    Doc(Id("C3"), 3);
    lib.classPriv = {{1, Priv({EM_PRIV_EXPORT})}, {2, Priv({EM_PRIV_EXPORT, EM_PRIV_BASE})}};
    // These three variables are the cache, owned by the test and passed to each call. Class 0 with
    // a null string means that nothing is held yet.
    USHORT cls = 0;
    char *priv = nullptr;
    ULONG fresh = 0;
    ASSERT_EQ(EM_GetICPrivString(nullptr, Id("C1A").c_str(), &cls, &priv, &fresh), 0u);
    EXPECT_EQ(fresh, 1u);
    EXPECT_EQ(cls, 1);
    ASSERT_NE(priv, nullptr);
    EXPECT_EQ(std::string(priv), lib.classPriv[1]);
    const char *cached = priv;

    fresh = 0;
    ASSERT_EQ(EM_GetICPrivString(nullptr, Id("C1B").c_str(), &cls, &priv, &fresh), 0u);
    EXPECT_EQ(fresh, 0u) << "the same class: the flag left as the caller set it";
    // The pointer itself must be the same, not just the text, or the earlier string would have
    // been replaced.
    EXPECT_EQ(priv, cached);
    EXPECT_EQ(lib.classPrivAsked, 1);

    ASSERT_EQ(EM_GetICPrivString(nullptr, Id("C2").c_str(), &cls, &priv, &fresh), 0u);
    EXPECT_EQ(fresh, 1u);
    EXPECT_EQ(cls, 2);
    EXPECT_EQ(std::string(priv), lib.classPriv[2]);
    // Moving to class 2 releases the class 1 string through the port, so a caller must not keep a
    // pointer to it across calls.
    EXPECT_EQ(lib.freed, 1) << "the old string given back";

    fresh = 0;
    // Class 3 has no string, and the played library reports that as a success with a null pointer.
    // The helper must turn it into an error without disturbing the string it holds.
    EXPECT_EQ(EM_GetICPrivString(nullptr, Id("C3").c_str(), &cls, &priv, &fresh), EM_RC_NO_PRIVSTRING);
    EXPECT_EQ(fresh, 0u);
    EXPECT_EQ(cls, 2) << "the cache kept";
    EXPECT_EQ(EM_GetICPrivString(nullptr, Id("GONE").c_str(), &cls, &priv, &fresh), static_cast<ULONG>(kNoSuchItem));
    // The failed calls left the class 2 string in place, so the caller still owns it and returns
    // it through the port that matches its allocation.
    kqz::em::Ports().freeBlock(nullptr, priv);
}

// ---- display names ----

TEST_F(ItemHelpers, ValuesAreShownAsAPersonReadsThem)
{
    // The number settings are shared beyond this test. They are saved here and put back at the
    // end, and the checks in between do not leave the function early.
    AUNLSSETTINGS saved{};
    AuNlsQuerySettings(&saved);
    AUNLSSETTINGS comma = saved;
    comma.chDecimal = ',';
    AuNlsSetSettings(&comma);
    struct Case {
        USHORT type;
        const char *value;
        USHORT length;
        const char *shown;
    };
    // Numbers lose leading zeros and the blanks on both sides, text just the blanks at its end,
    // and only the first decimal point is replaced. The length includes the terminator: with 4,
    // "abcdef" keeps three characters. In the last case three bytes would split the two-byte
    // character, so it is dropped whole and "ab" remains. A date that cannot be read is shown as
    // it is.
    const Case cases[] = {
        {FM_ATTR_DECIMAL, "000123.40", 64, "123,40"},
        {FM_ATTR_DECIMAL, "0012.5.3", 64, "12,5.3"},
        {FM_ATTR_SMALLINT, "   42", 64, "42"},
        {FM_ATTR_INTEGER, "  -7  ", 64, "-7"},
        {FM_ATTR_VARCHAR, "Smith   ", 64, "Smith"},
        {FM_ATTR_CHAR, "  padded  ", 64, "  padded"},
        {FM_ATTR_TIMESTAMP, "2001-07-04-19.05.09.000000", 64, "2001-07-04-19.05.09.000000"},
        {FM_ATTR_DATE, "2001-07-04", 64, "07-04-2001"},
        {FM_ATTR_DATE, "not a date", 64, "not a date"},
        {FM_ATTR_VARCHAR, "abcdef", 4, "abc"},
        {FM_ATTR_VARCHAR, "ab\xc3\xa9", 4, "ab"},
    };
    for (const Case &k : cases) {
        char out[64];
        std::memset(out, 'x', sizeof out);
        EU_FormatAttrValueString(k.type, k.value, k.length, out);
        EXPECT_STREQ(out, k.shown) << k.value << " type " << k.type;
    }
    AuNlsSetSettings(&saved);
}

TEST_F(ItemHelpers, AnItemIsNamedByItsClassesNamingAttribute)
{
    lib.naming = {{1, 40}, {2, 50}};
    lib.attrTypes = {{40, FM_ATTR_VARCHAR}, {50, FM_ATTR_DECIMAL}};
    // The item also has attribute 50, which names class 2; as a class 1 item it must still be
    // named by attribute 40.
    Doc(Id("NAMED"), 1).attrs = {{40, "Customer 17   "}, {50, "9.5"}};
    Doc(Id("NUMBER"), 2).attrs = {{50, "0042.10"}};
    // Has a value, but not for the attribute that names its class, so the name is empty and the
    // call succeeds.
    Doc(Id("EMPTY"), 1).attrs = {{50, "1"}};
    Doc(Id("NOSET"), 7);
    struct Case {
        std::string id;
        USHORT length;
        ULONG r;
        const char *name;
        int opened;
    };
    // The last two cases fail while the class or its naming attribute is being looked up, before
    // the attributes are opened, hence no open handle. A length of 6 leaves room for "Custo" and
    // the terminator.
    const Case cases[] = {
        {Id("NAMED"), 64, 0, "Customer 17", 1}, {Id("NAMED"), 6, 0, "Custo", 1},
        {Id("NUMBER"), 64, 0, "42.10", 1},      {Id("EMPTY"), 64, 0, "", 1},
        {Id("NOSET"), 64, 5413, "", 0},         {Id("GONE"), 64, static_cast<ULONG>(kNoSuchItem), "", 0},
    };
    for (const Case &k : cases) {
        lib.attrsOpened = lib.attrsClosed = 0;
        char name[64];
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(EU_GetItemName(nullptr, k.id.c_str(), k.length, name), k.r) << k.id;
        EXPECT_STREQ(name, k.name) << k.id;
        // Built with a count, so it reads on past the terminator up to the given length. For
        // "Customer 17" in 64 bytes, all 53 bytes after the text must be NUL, with none of the
        // filler left.
        EXPECT_EQ(std::string(name + std::strlen(name), k.length - std::strlen(name)),
                  std::string(k.length - std::strlen(name), '\0'))
            << "the rest of the buffer cleared for " << k.id;
        EXPECT_EQ(lib.attrsOpened, k.opened) << k.id;
        EXPECT_EQ(lib.attrsClosed, k.opened) << "every open handle closed for " << k.id;
    }
}

TEST_F(ItemHelpers, AFailedReadOrCloseIsTheResult)
{
    lib.naming = {{1, 40}};
    Doc(Id("NAMED"), 1).attrs = {{40, "Smith"}};
    char name[32];
    lib.readAttrFails = kFailed;
    EXPECT_EQ(EU_GetItemName(nullptr, Id("NAMED").c_str(), sizeof name, name), static_cast<ULONG>(kFailed));
    EXPECT_STREQ(name, "");
    // The read error is the result, but it must not skip the close.
    EXPECT_EQ(lib.attrsClosed, 1) << "the handle closed after the failed read";

    lib.readAttrFails = 0;
    // Now the read succeeds and the close alone fails. Its error becomes the result, while the
    // name already read stays in the buffer, so a caller can find text there despite a non-zero
    // result.
    lib.closeAttrFails = kNoSuchItem;
    EXPECT_EQ(EU_GetItemName(nullptr, Id("NAMED").c_str(), sizeof name, name), static_cast<ULONG>(kNoSuchItem));
    EXPECT_STREQ(name, "Smith") << "the name was read before the close failed";
}

} // namespace
