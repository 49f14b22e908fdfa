// The extended-search part entries over stand-ins of the operations they
// reach through the public calls: a scripted library of classes, items,
// parts and search items, on a session of the library client's stand-in
// daemon. The default extended-search exit is loaded by name.
#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfmextsrch.h"
#include "kqzfmsearch.h"
#include "kqzfmutil.h"

#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Drives the create, delete and replace entries against plain functions registered under the names
// of the operations those entries call. The functions take their answers from one Library, reached
// through g_lib, and record in it what they were asked. A test scripts the Library, calls an
// entry, then compares the recorded calls, values and search texts with what it expects. The
// fixture must set g_lib before an operation can run and take the functions away before it clears
// the pointer. Assigning a fresh Library to lib between calls resets script and record in place,
// so g_lib stays valid.
constexpr USHORT kSearchClass = 40;
constexpr USHORT kItemClass = 7;
constexpr const char *kItem = "ITEMEXTSRCH00001";
constexpr const char *kNewItem = "ITEMEXTSRCHNEW01";

// The scripted library.
struct Library {
    // The search class comes second and is listed with a leading asterisk, so an entry has to look
    // through the list and recognise the name in that form.
    std::vector<std::pair<std::string, USHORT>> classes = {{"Letters", 3}, {"*KQZ$SEARCH", kSearchClass}};
    // The entries need eight attributes; a test sets 7 to get the answer for an unusable class.
    int cSearchAttrs = 8;
    // What GetItemInfo reports as the class of an existing item. It differs from the class
    // argument that Create passes, so a test can see which of the two was used.
    USHORT usItemClass = kItemClass;
    // Two hits by default, so that marking just the first search item would show up in the record.
    std::vector<std::string> hits = {"SEARCHITEM000001", "SEARCHITEM000002"};
    // An operation named here is still recorded in calls, but answers with the code and does none
    // of its work.
    std::map<std::string, USHORT> failures; // operation name: its code

    std::vector<std::string> calls;                                   // operation names in order
    std::vector<std::vector<std::pair<USHORT, std::string>>> created; // attribute values of each new item
    std::vector<USHORT> createdClasses;
    std::vector<std::string> searches;
    std::vector<std::pair<USHORT, std::string>> writes;
    // The disposition of each close: the tests expect 0 after successful writes and 1 after a
    // failed one.
    std::vector<ULONG> closes;
    std::vector<std::string> opened;
};
// The registered operations are plain function pointers without a context argument, so they reach
// the running test's Library through this. It is not owned, and is null between tests.
Library *g_lib = nullptr;

// The common body of the operations. Block must be the type the entry really passes for that name,
// since p is cast without a check. A scripted failure takes precedence over work, so a failing
// operation allocates no result and records nothing but its name.
template <typename Block>
USHORT Answer(const char *name, void *p, const std::function<USHORT(Block &, RCSTRUCT &)> &work = {})
{
    auto &b = *static_cast<Block *>(p);
    // Recorded before the outcome is decided, so a failing step is the last name in calls; the
    // test of failed steps relies on this.
    g_lib->calls.push_back(name);
    USHORT rc = 0;
    if (auto it = g_lib->failures.find(name); it != g_lib->failures.end())
        rc = it->second;
    else if (work)
        rc = work(b, *b.pRC);
    // The code goes both into the caller's RCSTRUCT and back as the return value, so the two
    // agree.
    b.pRC->ulRC = rc;
    return rc;
}

// Makes a result block holding one id. It comes from FmAllocResultBlock, the kind of block that
// the fixture's Free hands back through ZarUdiFree, and ownership passes on with the pointer.
char *IdBlock(const std::string &id)
{
    auto *p = static_cast<char *>(FmAllocResultBlock(FM_ITEM_ID_SIZE));
    std::snprintf(p, FM_ITEM_ID_SIZE, "%s", id.c_str());
    return p;
}

USHORT ListClasses(void *p)
{
    return Answer<LISTCLASSESDATA>("ListClasses", p, [](LISTCLASSESDATA &, RCSTRUCT &rc) -> USHORT {
        auto *names = static_cast<NAMESTRUCT *>(FmAllocResultBlock(g_lib->classes.size() * NAMESTRUCT_SIZE));
        for (size_t i = 0; i < g_lib->classes.size(); ++i) {
            names[i].ulStruct = NAMESTRUCT_STRUCT;
            names[i].usID = g_lib->classes[i].second;
            std::snprintf(names[i].szName, sizeof names[i].szName, "%s", g_lib->classes[i].first.c_str());
        }
        // The names are one contiguous block, with its address in ulParam1 and the number of
        // entries in ulParam2.
        rc.ulParam1 = reinterpret_cast<uintptr_t>(names);
        rc.ulParam2 = g_lib->classes.size();
        return 0;
    });
}

USHORT GetClassInfo(void *p)
{
    return Answer<GETCLASSINFODATA>("GetClassInfo", p, [](GETCLASSINFODATA &b, RCSTRUCT &rc) -> USHORT {
        // The id must be the one listed next to the search class's name, not that of the class
        // before it.
        EXPECT_EQ(b.usID, kSearchClass);
        const size_t n = static_cast<size_t>(g_lib->cSearchAttrs);
        // The attribute array lies directly behind the header in the same allocation, so freeing
        // the one block releases both.
        auto *info =
            static_cast<CLASSINFOSTRUCT *>(FmAllocResultBlock(CLASSINFOSTRUCT_SIZE + n * CLASSATTRSTRUCT_SIZE));
        info->ulStruct = CLASSINFOSTRUCT_STRUCT;
        info->usNbrAttrIds = static_cast<USHORT>(n);
        info->pClassAttrStruct = reinterpret_cast<CLASSATTRSTRUCT *>(info + 1);
        // Attribute ids are 100 plus the position in the class. That is how the expected values
        // below are read: 102 is the third attribute, 104 the fifth, 106 the seventh.
        for (size_t i = 0; i < n; ++i)
            info->pClassAttrStruct[i].usAttrId = static_cast<USHORT>(100 + i);
        rc.usParam = 1;
        rc.ulParam1 = reinterpret_cast<uintptr_t>(info);
        return 0;
    });
}

// Serves two purposes, told apart by the class: a create for the search class makes a search item,
// any other makes the item that will hold the part.
USHORT CreateItem(void *p)
{
    return Answer<CREATEITEMDATA>("CreateItem", p, [](CREATEITEMDATA &b, RCSTRUCT &rc) -> USHORT {
        std::vector<std::pair<USHORT, std::string>> values;
        // The values are copied into strings, because the test looks at them after the entry has
        // returned.
        for (USHORT i = 0; i < b.usNumOfAttrs; ++i)
            values.emplace_back(b.pAttributeList[i].usAttrId, b.pAttributeList[i].pszAttributeValue);
        // created and createdClasses grow together, so the same index in both means the same new
        // item.
        g_lib->created.push_back(values);
        g_lib->createdClasses.push_back(b.usIndexClass);
        rc.usParam = 1;
        rc.ulParam1 =
            reinterpret_cast<uintptr_t>(IdBlock(b.usIndexClass == kSearchClass ? "SEARCHITEMNEW001" : kNewItem));
        return 0;
    });
}

USHORT GetItemInfo(void *p)
{
    return Answer<GETITEMINFODATA>("GetItemInfo", p, [](GETITEMINFODATA &, RCSTRUCT &rc) -> USHORT {
        auto *info = static_cast<ITEMINFOSTRUCT *>(FmAllocResultBlock(ITEMINFOSTRUCT_SIZE));
        info->usIndexClass = g_lib->usItemClass;
        rc.ulParam1 = reinterpret_cast<uintptr_t>(info);
        return 0;
    });
}

USHORT CatalogObject(void *p)
{
    return Answer<CATALOGOBJECTDATA>("CatalogObject", p, [](CATALOGOBJECTDATA &b, RCSTRUCT &rc) -> USHORT {
        // A part number of 0 is replaced by 3, in the caller's own object as well as in the
        // returned copy. StoreNewObject assigns 1 instead, so the number shows which way a part
        // was stored.
        if (b.pObj->ulPart == 0)
            b.pObj->ulPart = 3;
        auto *obj = static_cast<OBJ *>(FmAllocResultBlock(OBJ_SIZE));
        *obj = *b.pObj;
        rc.ulParam1 = reinterpret_cast<uintptr_t>(obj);
        return 0;
    });
}

USHORT StoreNewObject(void *p)
{
    // Writes the number into the object the caller passed and returns no block.
    return Answer<STORENEWOBJECTDATA>("StoreNewObject", p, [](STORENEWOBJECTDATA &b, RCSTRUCT &) -> USHORT {
        if (b.hObj->ulPart == 0)
            b.hObj->ulPart = 1;
        return 0;
    });
}

// Has no work to do: the call is recorded and succeeds unless a failure is scripted.
USHORT DeleteObject(void *p)
{
    return Answer<DELETEOBJECTDATA>("DeleteObject", p);
}
USHORT DeleteItem(void *p)
{
    return Answer<DELETEITEMDATA>("DeleteItem", p);
}
USHORT CopyObject(void *p)
{
    return Answer<COPYOBJECTDATA>("CopyObject", p, [](COPYOBJECTDATA &b, RCSTRUCT &) -> USHORT {
        // A replace must ask for the copy with fDelete set to 1.
        EXPECT_EQ(b.fDelete, 1);
        return 0;
    });
}

USHORT Search(void *p)
{
    return Answer<SEARCHDATA>("Search", p, [](SEARCHDATA &b, RCSTRUCT &rc) -> USHORT {
        // Each search by the entries has a single criterion, asks for the list in memory and is
        // limited to the search class.
        EXPECT_EQ(b.usNumCriteria, 1);
        EXPECT_EQ(b.ulMemListRequest, SIM_SEARCH_MEMLIST);
        EXPECT_EQ(b.pCriteria[0].usViewID, kSearchClass);
        g_lib->searches.push_back(b.pCriteria[0].pszSearchString);
        // Without hits the search still succeeds, with a null block and a count of 0. Noticing
        // that nothing was found is therefore up to the entry.
        if (!g_lib->hits.empty()) {
            // The ids lie one after another at a fixed distance of FM_ITEM_ID_SIZE bytes, each
            // with its own terminator.
            auto *ids = static_cast<char *>(FmAllocResultBlock(g_lib->hits.size() * FM_ITEM_ID_SIZE));
            for (size_t i = 0; i < g_lib->hits.size(); ++i)
                std::snprintf(ids + i * FM_ITEM_ID_SIZE, FM_ITEM_ID_SIZE, "%s", g_lib->hits[i].c_str());
            rc.ulParam1 = reinterpret_cast<uintptr_t>(ids);
        }
        rc.usParam = 1;
        rc.ulParam2 = g_lib->hits.size();
        return 0;
    });
}

USHORT OpenItemAttr(void *p)
{
    return Answer<OPENITEMATTRDATA>("OpenItemAttr", p, [](OPENITEMATTRDATA &b, RCSTRUCT &rc) -> USHORT {
        EXPECT_EQ(b.ulAccessLevel, 2u);
        EXPECT_EQ(b.usClassId, kSearchClass);
        g_lib->opened.push_back(b.pszItemID);
        rc.ulParam1 = g_lib->opened.size();
        return 0;
    });
}

USHORT WriteAttr(void *p)
{
    return Answer<WRITEATTRDATA>("WriteAttr", p, [](WRITEATTRDATA &b, RCSTRUCT &) -> USHORT {
        // A null value is recorded as an empty string, since a std::string cannot be built from a
        // null pointer.
        g_lib->writes.emplace_back(b.usAttributeId, b.pszAttributeValue ? b.pszAttributeValue : "");
        return 0;
    });
}

USHORT CloseAttr(void *p)
{
    return Answer<CLOSEATTRDATA>("CloseAttr", p, [](CLOSEATTRDATA &b, RCSTRUCT &) -> USHORT {
        g_lib->closes.push_back(b.ulDisposition);
        return 0;
    });
}

// The name registered here must equal the one the function passes to Answer, or scripted failures
// and recorded calls would not match the operation.
const struct {
    const char *name;
    PFNFMIMPL pfn;
} kOperations[] = {{"ListClasses", ListClasses},     {"GetClassInfo", GetClassInfo},
                   {"CreateItem", CreateItem},       {"GetItemInfo", GetItemInfo},
                   {"CatalogObject", CatalogObject}, {"StoreNewObject", StoreNewObject},
                   {"DeleteObject", DeleteObject},   {"DeleteItem", DeleteItem},
                   {"CopyObject", CopyObject},       {"Search", Search},
                   {"OpenItemAttr", OpenItemAttr},   {"WriteAttr", WriteAttr},
                   {"CloseAttr", CloseAttr}};

class ExtSearch : public LcSessionFixture {
protected:
    void SetUp() override
    {
        LcSessionFixture::SetUp();
        // Set before any operation is registered, because Answer dereferences it without a test.
        g_lib = &lib;
        PLIBSESSION p = Start();
        // A fatal assertion leaves just this function. Googletest then skips the test body but
        // still runs TearDown.
        ASSERT_NE(p, nullptr);
        session.pSession = p;
        ASSERT_EQ(sCreateMutexSem(&session.hmtxDupSessionCounter), 0);
        ASSERT_EQ(sCreateMutexSem(&session.hmtxUserExitSem), 0);
        ASSERT_EQ(FmOpenCallRegistry(&session), 0);
        data.pSession = p;
        // Four bytes: the three letters and the terminating zero.
        std::memcpy(handle.pszPlatformType, "QX3", 4);
        handle.pPlatsession = &session;
        handle.pvPlatformData = &data;
        handle.ulCheckData = SIM_CHECK_DATA;
        // Done once the handle's fields are filled in, so that what is registered is a complete
        // handle.
        ASSERT_EQ(FmRegisterHandle(&handle), 0);
        for (const auto &o : kOperations)
            ASSERT_EQ(FmRegisterFunction(o.name, o.pfn), 0);
        obj.ulStruct = OBJ_STRUCT;
    }
    void TearDown() override
    {
        for (const auto &o : kOperations)
            (void)FmRegisterFunction(o.name, nullptr);
        // The handle goes before the session it points to is taken apart.
        FmRetireHandle(&handle);
        FmCloseCallRegistry(&session);
        (void)sCloseMutexSem(session.hmtxDupSessionCounter);
        (void)sCloseMutexSem(session.hmtxUserExitSem);
        g_lib = nullptr;
        LcSessionFixture::TearDown();
    }
    void Free(uintptr_t p)
    {
        // A local result, so that freeing a block does not overwrite the rc of the call under
        // test.
        RCSTRUCT rc{};
        if (p) {
            EXPECT_EQ(ZarUdiFree(&handle, reinterpret_cast<void *>(p), &rc), 0);
        }
    }
    // Stores a part with its search item. A null pszItemID asks for a new item; a null pszFile
    // leaves the four bytes as the source, which are passed in either case. The class argument is
    // kItemClass + 1 = 8, on purpose not the 7 that GetItemInfo reports.
    LONG Create(const char *pszItemID, const char *pszFile, BOOL32 fExit, const char *value1 = "XQ")
    {
        static const uint8_t bytes[4] = {1, 2, 3, 4};
        return ZarUdiCreateItemPartExtSrch(&handle, nullptr, 0, kItemClass + 1, pszItemID, &obj, 5, 0, nullptr, pszFile,
                                           bytes, sizeof bytes, value1, "second", "third", fExit, 0, &rc);
    }

    Library lib;
    QX3SESSION session{};
    QX3SESSIONDATA data{};
    SIMSESSION handle{};
    // Holds the result of the latest entry call; blocks it points to belong to the test.
    RCSTRUCT rc{};
    // Input and output at once: the entries write the item id and the part number into it, so a
    // test that needs a clean start must reset it.
    OBJ obj{};
};

TEST_F(ExtSearch, ACreateStoresThePartAndASearchItemOfEightValuesAndCallsTheExit)
{
    ASSERT_EQ(Create(kItem, "/tmp/part.tif", 1), 0);
    // The item's class is read before the part is stored, and the search class is looked up after
    // it. StoreNewObject is absent although a buffer was passed as well.
    EXPECT_EQ(lib.calls,
              (std::vector<std::string>{"GetItemInfo", "CatalogObject", "ListClasses", "GetClassInfo", "CreateItem"}))
        << "a file goes before a buffer";
    EXPECT_STREQ(obj.szItemID, kItem);
    ASSERT_EQ(lib.created.size(), 1u);
    EXPECT_EQ(lib.createdClasses[0], kSearchClass);
    // Where the values come from: 102 is the live state 256, 105 the class 7 from GetItemInfo, and
    // 106 the part number 3 that CatalogObject gave because obj had 0.
    EXPECT_EQ(lib.created[0], (std::vector<std::pair<USHORT, std::string>>{{100, "XQ"},
                                                                           {101, "second"},
                                                                           {102, "256"},
                                                                           {103, "1901-01-01-00.00.00.000000"},
                                                                           {104, kItem},
                                                                           {105, "7"},
                                                                           {106, "3"},
                                                                           {107, "third"}}))
        << "the item's own class, not the argument";
    EXPECT_EQ(rc.usParam, 1);
    EXPECT_EQ(rc.ulParam1, 0u) << "no new item";
    // The search item's id comes back in ulParam2 as a block that the caller has to free.
    ASSERT_NE(rc.ulParam2, 0u);
    EXPECT_STREQ(reinterpret_cast<const char *>(rc.ulParam2), "SEARCHITEMNEW001");
    EXPECT_EQ(rc.hErrLog, 0u);
    Free(rc.ulParam2);

    // A new item from memory; the exit refuses a type it does not know.
    lib = Library{};
    // Clears the id and the part number 3 that the first call left in the object.
    obj = OBJ{};
    // The exit's refusal comes back as 6382. By then the part is stored and the search item made,
    // as the two entries in created show.
    EXPECT_EQ(Create(nullptr, nullptr, 1, "OTHER"), 6382);
    EXPECT_EQ(rc.hErrLog, static_cast<ULONG>(FM_ES_STEP_EXIT));
    EXPECT_EQ(lib.calls.at(0), "CreateItem");
    EXPECT_EQ(lib.calls.at(1), "StoreNewObject");
    EXPECT_STREQ(obj.szItemID, kNewItem);
    // Entry 0 of created is the new item and entry 1 its search item; the sixth value is the
    // class. A new item takes the argument, 8.
    EXPECT_EQ(lib.created.at(1).at(5).second, std::to_string(kItemClass + 1)) << "the argument's class";
}

TEST_F(ExtSearch, EachFailedStepNamesItselfAndEndsTheEntry)
{
    const struct {
        const char *operation;
        ULONG ulStep;
    } cases[] = {{"GetItemInfo", FM_ES_STEP_ITEMINFO},
                 {"CatalogObject", FM_ES_STEP_CATALOG},
                 {"ListClasses", FM_ES_STEP_LISTCLASSES},
                 {"GetClassInfo", FM_ES_STEP_CLASSINFO},
                 {"CreateItem", FM_ES_STEP_CREATEITEM}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.operation);
        lib = Library{};
        // The code must pass through unchanged, both as the return value and in rc.ulRC, while
        // hErrLog names the step.
        lib.failures[c.operation] = 6999;
        EXPECT_EQ(Create(kItem, "/tmp/part.tif", 0), 6999);
        EXPECT_EQ(rc.ulRC, 6999u);
        EXPECT_EQ(rc.hErrLog, c.ulStep);
        EXPECT_EQ(lib.calls.back(), c.operation) << "nothing after the failed step";
    }
    lib = Library{};
    // The list now lacks the search class. The part is stored before this is noticed, and stays
    // stored.
    lib.classes = {{"Letters", 3}};
    EXPECT_EQ(Create(kItem, "/tmp/part.tif", 0), FM_RC_ES_NO_CLASS);
    EXPECT_EQ(lib.calls.at(1), "CatalogObject") << "the part is stored first";
    lib = Library{};
    lib.cSearchAttrs = 7;
    EXPECT_EQ(Create(kItem, "/tmp/part.tif", 0), FM_RC_ES_BAD_CLASS);
    // The item is named, but neither a file nor a buffer is given, so there is nothing to store.
    EXPECT_EQ(ZarUdiCreateItemPartExtSrch(&handle, nullptr, 0, 0, kItem, &obj, 0, 0, nullptr, nullptr, nullptr, 0, "a",
                                          "b", "c", 0, 0, &rc),
              FM_RC_ES_NO_ARGS);
    // A delete needs an item id or a part, and the replace below needs both of its parts.
    EXPECT_EQ(ZarUdiDeleteItemPartExtSrch(&handle, nullptr, nullptr, "a", "b", 0, &rc), FM_RC_ES_NO_ARGS);
    EXPECT_EQ(ZarUdiReplacePartExtSrch(&handle, &obj, nullptr, "a", "b", 0, &rc), FM_RC_ES_NO_ARGS);
}

TEST_F(ExtSearch, ADeleteMarksEverySearchItemOfThePartGone)
{
    std::snprintf(obj.szItemID, sizeof obj.szItemID, "%s", kItem);
    obj.ulPart = 12;
    ASSERT_EQ(ZarUdiDeleteItemPartExtSrch(&handle, nullptr, &obj, "XQ", "b", 1, &rc), 0);
    EXPECT_EQ(lib.calls.front(), "DeleteObject");
    // The item id goes against the fifth attribute, 104, and the part number against the seventh,
    // 106. Both are written as quoted literals, the number too.
    EXPECT_EQ(lib.searches, (std::vector<std::string>{"(A104 == \"ITEMEXTSRCH00001\") AND (A106 == \"12\")"}));
    EXPECT_EQ(lib.opened, lib.hits);
    // Two writes per hit, first the state 512 and then the stamp, so two hits give four writes.
    EXPECT_EQ(
        lib.writes,
        (std::vector<std::pair<USHORT, std::string>>{
            {102, "512"}, {103, "1901-01-01-00.00.00.000000"}, {102, "512"}, {103, "1901-01-01-00.00.00.000000"}}));
    EXPECT_EQ(lib.closes, (std::vector<ULONG>{0, 0}));

    // The whole item, by an id with a quote: the quote is doubled.
    lib = Library{};
    ASSERT_EQ(ZarUdiDeleteItemPartExtSrch(&handle, "ITEM\"OR\"1\"==\"1", nullptr, "XQ", "b", 0, &rc), 0);
    EXPECT_EQ(lib.calls.front(), "DeleteItem");
    // Without a part the text compares the item id alone, so the search items of all the item's
    // parts are found.
    EXPECT_EQ(lib.searches, (std::vector<std::string>{"(A104 == \"ITEM\"\"OR\"\"1\"\"==\"\"1\")"}));
}

TEST_F(ExtSearch, NoSearchItemAfterTheDeleteOrReplaceIsReportedAfterThePartStep)
{
    std::snprintf(obj.szItemID, sizeof obj.szItemID, "%s", kItem);
    obj.ulPart = 2;
    lib.hits.clear();
    EXPECT_EQ(ZarUdiDeleteItemPartExtSrch(&handle, nullptr, &obj, "XQ", "b", 0, &rc), FM_RC_ES_NOT_FOUND);
    // The search itself succeeded with no hits, yet a delete reports the search step here.
    EXPECT_EQ(rc.hErrLog, static_cast<ULONG>(FM_ES_STEP_SEARCH));
    EXPECT_EQ(lib.calls.front(), "DeleteObject") << "the part stays deleted";

    lib = Library{};
    lib.hits.clear();
    // A copy of the target with another part number: source and target belong to the same item.
    OBJ src = obj;
    src.ulPart = 9;
    EXPECT_EQ(ZarUdiReplacePartExtSrch(&handle, &obj, &src, "XQ", "b", 0, &rc), FM_RC_ES_NOT_FOUND);
    // A replace reports the not-found code itself in hErrLog, where the delete above reports the
    // step. A caller that reads hErrLog has to expect both.
    EXPECT_EQ(rc.hErrLog, static_cast<ULONG>(FM_RC_ES_NOT_FOUND));
    EXPECT_EQ(lib.calls.front(), "CopyObject");
}

TEST_F(ExtSearch, AReplaceMarksTheSearchItemsLiveAndAFailingExitComesAfterTheMarking)
{
    std::snprintf(obj.szItemID, sizeof obj.szItemID, "%s", kItem);
    obj.ulPart = 4;
    OBJ src = obj;
    src.ulPart = 5;
    // The exit does not know this type and refuses it. The four writes checked below show that
    // both search items were marked before it was called.
    EXPECT_EQ(ZarUdiReplacePartExtSrch(&handle, &obj, &src, "NOTYPE", "b", 1, &rc), 6382);
    EXPECT_EQ(rc.hErrLog, static_cast<ULONG>(FM_ES_STEP_EXIT));
    EXPECT_EQ(lib.writes.size(), 4u);
    EXPECT_EQ(lib.writes[0], (std::pair<USHORT, std::string>{102, "256"}));

    // A write that fails ends the call; its handle goes without changes.
    lib = Library{};
    lib.failures["WriteAttr"] = 6229;
    EXPECT_EQ(ZarUdiReplacePartExtSrch(&handle, &obj, &src, "XQ", "b", 0, &rc), 6229);
    EXPECT_EQ(rc.hErrLog, static_cast<ULONG>(FM_ES_STEP_WRITEATTR));
    // A single close, with disposition 1: the first search item is given up and the second is not
    // opened.
    EXPECT_EQ(lib.closes, (std::vector<ULONG>{1}));
}

// The comparisons of a search text as the parser reads it: attribute and
// literal of each, or nothing when the text does not parse into comparisons
// joined by AND alone.
std::map<SHORT, std::string> Comparisons(const std::string &text)
{
    EXPRDATA e{};
    std::map<SHORT, std::string> out;
    // A text that does not parse gives an empty map, which cannot equal the expected one, so the
    // comparison in the test fails.
    if (ParseSearchExpression(text.c_str(), &e) != 0)
        return out;
    for (USHORT i = 0; i < e.usNumExpr; ++i) {
        // The parser returns a flat list in which the AND operators are entries of their own; they
        // carry no comparison and are passed over.
        const ITEMSEARCHCRITERION &n = e.pLibExpressions[i];
        if (n.usOperator == FM_OP_AND)
            continue;
        // Any other operator, or an operand without a string, means the id changed the structure
        // of the text. The map is emptied, and leaving by break still reaches the release of the
        // expression.
        if (n.usOperator != FM_OP_EQ || !n.Operand1.value.pszValue) {
            out.clear();
            break;
        }
        // Copied into a string, because the parser's memory is released before the map is
        // returned.
        out[n.sAttribute] = n.Operand1.value.pszValue;
    }
    (void)FreeSearchExpression(&e);
    return out;
}

// An id is pasted into the search text as one literal whatever it holds:
// the parser reads back exactly the id and the part number, and nothing
// else. An id with a control character, which the parser would read as
// another id (a line end is a blank there), is refused before any search.
TEST_F(ExtSearch, IdsArePastedAsLiteralsAndIdsWithControlCharactersAreRefused)
{
    // Ids made of quotes, parentheses, operators and keywords. Pasted without doubling the quotes,
    // several would end the literal early and add comparisons of their own.
    const char *literals[] = {"ITEM\"OR\"1\"==\"1", "X\") OR (A1 <> \"", "A1 == \"\" | A2", "'AND A1 LIKE '%",
                              "\"\"\"\"\"\"\"\""};
    for (const char *id : literals) {
        SCOPED_TRACE(id);
        lib = Library{};
        obj = OBJ{};
        obj.ulStruct = OBJ_STRUCT;
        std::snprintf(obj.szItemID, sizeof obj.szItemID, "%s", id);
        obj.ulPart = 12;
        // The return code is 0 because the fresh Library has its two hits again.
        ASSERT_EQ(ZarUdiDeleteItemPartExtSrch(&handle, nullptr, &obj, "XQ", "b", 0, &rc), 0);
        ASSERT_EQ(lib.searches.size(), 1u);
        EXPECT_EQ(Comparisons(lib.searches[0]), (std::map<SHORT, std::string>{{104, id}, {106, "12"}}));

        lib = Library{};
        OBJ src = obj;
        src.ulPart = 13;
        ASSERT_EQ(ZarUdiReplacePartExtSrch(&handle, &obj, &src, "XQ", "b", 0, &rc), 0);
        ASSERT_EQ(lib.searches.size(), 1u);
        // The search is for the target, part 12, and not for the source, part 13.
        EXPECT_EQ(Comparisons(lib.searches[0]), (std::map<SHORT, std::string>{{104, id}, {106, "12"}}));

        lib = Library{};
        ASSERT_EQ(ZarUdiDeleteItemPartExtSrch(&handle, id, nullptr, "XQ", "b", 0, &rc), 0);
        ASSERT_EQ(lib.searches.size(), 1u);
        EXPECT_EQ(Comparisons(lib.searches[0]), (std::map<SHORT, std::string>{{104, id}}));
    }

    // Covers both ends of the control range, 0x01 and 0x1f, as well as tab, line feed, carriage
    // return and 0x7f.
    const char *refused[] = {"ITEM\x01", "IT\tEM", "ITEM\nA1 == \"", "ITEM\r", "ITEM\x1f", "ITEM\x7f"};
    for (const char *id : refused) {
        // Printed through PrintToString so that the control characters show up escaped in the
        // trace.
        SCOPED_TRACE(testing::PrintToString(std::string(id)));
        lib = Library{};
        ASSERT_EQ(ZarUdiDeleteItemPartExtSrch(&handle, id, nullptr, "XQ", "b", 1, &rc), FM_RC_ES_NO_ARGS);
        EXPECT_EQ(rc.hErrLog, static_cast<ULONG>(FM_ES_STEP_SEARCH));
        // The class is looked up before the id is refused. CloseAttr, WriteAttr and Search do not
        // appear, and the step reported is the search.
        EXPECT_EQ(lib.calls, (std::vector<std::string>{"DeleteItem", "ListClasses", "GetClassInfo"}))
            << "the part step is done, then nothing is searched or marked";

        lib = Library{};
        obj = OBJ{};
        obj.ulStruct = OBJ_STRUCT;
        std::snprintf(obj.szItemID, sizeof obj.szItemID, "%s", id);
        obj.ulPart = 2;
        OBJ src = obj;
        src.ulPart = 3;
        // A replace refuses the id in the same way, with the exit requested here too; the record
        // shows no search and no opened item.
        ASSERT_EQ(ZarUdiReplacePartExtSrch(&handle, &obj, &src, "XQ", "b", 1, &rc), FM_RC_ES_NO_ARGS);
        EXPECT_EQ(rc.hErrLog, static_cast<ULONG>(FM_ES_STEP_SEARCH));
        EXPECT_TRUE(lib.searches.empty());
        EXPECT_TRUE(lib.opened.empty());
    }
}

} // namespace
