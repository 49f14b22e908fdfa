/*
 * The lists and searches of the work-flow entries, against a broker on a
 * copy of the sample library: each entry's argument checks (nothing is
 * sent for a refused call), and what the broker's session answers.
 */
#include "wfsystem.h"

#include "kqzapi.h"
#include "kqzfmlogon.h"
#include "kqzfmlookup.h"
#include "kqzfmwf.h"

#include "kqz/dos_mem.h"

#include <unistd.h>

#include <algorithm>
#include <set>

namespace kqz::syskit {
namespace {

constexpr const char *kCaseClass = "Case files";
constexpr const char *kInvoiceClass = "Invoices";
// Being empty, it serves two purposes: its name must appear in the basket list, and listing its
// items must give 919.
constexpr const char *kIncomingBasket = "Incoming invoices"; // empty in the sample
constexpr const char *kCustomerBasket = "Customer requests";
constexpr const char *kNoteClass = "Customer notes";

// The list entries take the buffer's capacity in the count and return the number of entries in the
// same variable. Tests therefore set the count again before a call that needs the full capacity.
class WorkflowLists : public WorkflowSystem {
protected:
    // A new case folder: its id.
    std::string NewFolder(const char *caseName)
    {
        // Case files requires its Case value, so a folder is made with one. Tests use different
        // names, such as Quay9 and Quay10, to find their own folder again by search.
        QHLATTRPAIR pair{"Case", caseName};
        char id[QHL_ID_SIZE] = "";
        EXPECT_EQ(QHLCREATEFOLDER(kCaseClass, 1, &pair, id), 0u) << Log();
        return id;
    }
    std::vector<std::string> BasketItems(const char *basket)
    {
        // The buffer has the largest size the entry accepts, so the basket is not cut short. After
        // a failure the check is reported and the loop takes whatever count came back; callers
        // assert that the result is not empty.
        std::vector<ITEMID> ids(QHL_MAX_ITEMIDS);
        uint16_t n = QHL_MAX_ITEMIDS;
        EXPECT_EQ(QHLLISTWBITEMS(basket, &n, ids.data()), 0u) << Log();
        std::vector<std::string> out;
        for (uint16_t i = 0; i < n; ++i)
            out.emplace_back(ids[i].szId);
        return out;
    }
    bool Logged(const std::string &text) { return Log().find(text) != std::string::npos; }
    // The documents class every library holds (its attributes are optional).
    std::string DocumentsClass()
    {
        // The class is found by its number because its name is up to the library. If no class has
        // that number the name stays empty, which the caller asserts against.
        constexpr USHORT kDocumentsClass = 6;
        SIMSESSION *s = Logon();
        RCSTRUCT rc{};
        std::string name;
        // On success ulParam1 carries the address of an array of NAMESTRUCT and ulParam2 its
        // length. The name is copied out while the array is still held.
        if (ZarUdiListClasses(s, 0, nullptr, &rc) == 0)
            for (ULONG i = 0; i < rc.ulParam2; ++i)
                if (reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)[i].usID == kDocumentsClass)
                    name = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)[i].szName;
        // The list is released before the logoff, since the release goes through the session that
        // supplied it.
        Free(s, rc.ulParam1);
        RCSTRUCT off{};
        ZarUdiLogoff(s, nullptr, &off);
        return name;
    }
};

// The count is kept in 32 bits because the index-class rows need 65537, which a 16-bit field would
// turn into 1. The other loops narrow it for entries that take 16 bits.
struct CountCase {
    const char *name;
    bool nullCount, nullList;
    uint32_t in;
    uint32_t rc;
    uint32_t out; // the count afterwards
};

// The three entries treat the caller's count differently on refusal. Baskets and index classes set
// it to 0, even when it was too large, while content classes leave 1214 as it came.
TEST_F(WorkflowLists, CatalogueEntriesCheckTheirCountsBeforeSending)
{
    const CountCase baskets[] = {
        {"null count", true, false, 5, 902, 0},
        {"null list", false, true, 5, 902, 0},
        {"count 0", false, false, 0, 914, 0},
        {"count 643", false, false, 643, 920, 0},
    };
    // One entry more than the maximum, so the buffer really is as large as the count of 643
    // claims.
    std::vector<QHLWORKBASKET> wb(QHL_MAX_WORKBASKETS + 1);
    for (const CountCase &c : baskets) {
        uint16_t n = static_cast<uint16_t>(c.in);
        EXPECT_EQ(QHLLISTWORKBASKETS(c.nullCount ? nullptr : &n, c.nullList ? nullptr : wb.data()), c.rc) << c.name;
        // With a null count the entry never saw n, so there is nothing to compare.
        if (!c.nullCount) {
            EXPECT_EQ(n, c.out) << c.name;
        }
    }
    // The content-class entry leaves the count as it came on a failed check.
    const CountCase classes[] = {
        {"null count", true, false, 5, 902, 5},
        {"count 0", false, false, 0, 914, 0},
        {"count 1214", false, false, 1214, 920, 1214},
    };
    std::vector<LISTCCINFODATA> cc(1214);
    for (const CountCase &c : classes) {
        uint16_t n = static_cast<uint16_t>(c.in);
        EXPECT_EQ(QHLLISTCONTCLASSES(c.nullCount ? nullptr : &n, cc.data()), c.rc) << c.name;
        if (!c.nullCount) {
            EXPECT_EQ(n, c.out) << c.name;
        }
    }
    // Here the count is a buffer size in bytes and not a number of entries: 2 bytes are too few
    // and 65537 too many.
    const CountCase names[] = {
        {"null count", true, false, 64, 902, 0},
        {"null buffer", false, true, 64, 902, 0},
        {"2 bytes", false, false, 2, 914, 0},
        {"65537 bytes", false, false, 65537, 920, 0},
    };
    // Sixteen bytes are enough although rows claim 64 or 65537, because each row is refused before
    // a name could be written. A row that succeeds would need a buffer of the size it states.
    std::vector<char> buffer(16);
    for (const CountCase &c : names) {
        uint32_t n = c.in;
        EXPECT_EQ(QHLLISTINDEXCLASSES(c.nullCount ? nullptr : &n, c.nullList ? nullptr : buffer.data()), c.rc)
            << c.name;
        if (!c.nullCount) {
            EXPECT_EQ(n, c.out) << c.name;
        }
    }
    // Looks for the basket service's name in the log; this holds only while no earlier line of the
    // test makes a successful basket call.
    EXPECT_FALSE(Logged("LISTWORKBASKETSRV")) << "nothing was sent";
}

TEST_F(WorkflowLists, CatalogueListsComeFromTheBrokersSession)
{
    std::vector<QHLWORKBASKET> wb(QHL_MAX_WORKBASKETS);
    uint16_t n = QHL_MAX_WORKBASKETS;
    ASSERT_EQ(QHLLISTWORKBASKETS(&n, wb.data()), 0u) << Log();
    std::set<std::string> basketNames;
    for (uint16_t i = 0; i < n; ++i) {
        EXPECT_EQ(std::strlen(wb[i].szItemId), QHL_ID_LEN);
        basketNames.insert(wb[i].szName);
    }
    EXPECT_TRUE(basketNames.count(kIncomingBasket)) << Log();
    // A buffer of one basket gets the first and 914.
    uint16_t one = 1;
    QHLWORKBASKET first{};
    // 914 means the list was cut, so it is expected only if the library has more than one basket.
    // The entry still delivers what fits.
    EXPECT_EQ(QHLLISTWORKBASKETS(&one, &first), n > 1 ? 914u : 0u);
    EXPECT_EQ(one, 1u);
    EXPECT_STREQ(first.szItemId, wb[0].szItemId);

    std::vector<LISTCCINFODATA> cc(QHL_MAX_CONTCLASSES);
    uint16_t ncc = QHL_MAX_CONTCLASSES;
    ASSERT_EQ(QHLLISTCONTCLASSES(&ncc, cc.data()), 0u) << Log();
    EXPECT_GT(ncc, 0u);

    std::vector<char> all(QHL_MAX_CLASSLIST);
    uint32_t size = QHL_MAX_CLASSLIST;
    ASSERT_EQ(QHLLISTINDEXCLASSES(&size, all.data()), 0u) << Log();
    std::vector<std::string> classNames;
    // The names lie one after another, each with its NUL, and an empty name closes the list. The
    // step of length plus one lands on the next name or on that closing NUL.
    for (const char *p = all.data(); *p; p += std::strlen(p) + 1)
        classNames.emplace_back(p);
    // The size goes in as bytes and comes back as the number of names.
    EXPECT_EQ(size, classNames.size());
    EXPECT_NE(std::find(classNames.begin(), classNames.end(), kCaseClass), classNames.end());
    // The library's internal classes must be left out of the list a caller sees.
    for (const char *own : {"KQZ$CC", "KQZ$WB", "KQZ$WF", "KQZ$INDX", "KQZ$VIEW", "KQZ$SC"})
        EXPECT_EQ(std::find(classNames.begin(), classNames.end(), own), classNames.end()) << own;
    // Room for exactly the first name, its NUL and the closing one.
    std::vector<char> small(classNames[0].size() + 2, 'x');
    uint32_t smallSize = static_cast<uint32_t>(small.size());
    EXPECT_EQ(QHLLISTINDEXCLASSES(&smallSize, small.data()), classNames.size() > 1 ? 914u : 0u) << Log();
    EXPECT_EQ(smallSize, 1u);
    EXPECT_EQ(std::string(small.data()), classNames[0]);
}

// The baskets are added through a direct library session, and the broker is then asked with the
// largest buffer it allows. It must fill that buffer, report 642 and log the true total of 700.
TEST_F(WorkflowLists, SevenHundredBasketsAskedFor642Return642And914)
{
    SIMSESSION *s = Logon();
    ASSERT_NE(s, nullptr);
    RCSTRUCT lrc{};
    ASSERT_EQ(Qx3ListWorkBaskets(s, nullptr, &lrc), 0);
    // The baskets already in the sample are counted first, since the log must show a total of
    // exactly 700 in the end.
    const size_t have = lrc.ulParam2;
    // Only the length of this list is needed, so its memory is given back at once.
    if (lrc.ulParam1) {
        RCSTRUCT f{};
        ZarUdiFree(s, reinterpret_cast<void *>(lrc.ulParam1), &f);
    }
    // A fatal failure inside the helper would end only the helper; the wrapper ends this test as
    // well, so the count is not checked against a half-filled library.
    ASSERT_NO_FATAL_FAILURE(AddWorkBaskets(s, "Basket", have, 700));
    RCSTRUCT off{};
    ZarUdiLogoff(s, nullptr, &off);

    std::vector<QHLWORKBASKET> wb(QHL_MAX_WORKBASKETS);
    uint16_t n = QHL_MAX_WORKBASKETS;
    EXPECT_EQ(QHLLISTWORKBASKETS(&n, wb.data()), 914u) << Log();
    EXPECT_EQ(n, QHL_MAX_WORKBASKETS);
    EXPECT_TRUE(Logged("Exit, returned WBs [700] exceeds SBM/Requester buffer [642]")) << Log();
}

struct ClassAttrCase {
    const char *name;
    std::string cls;
    uint16_t in;
    uint32_t rc;
    uint16_t out;
};

// The code 935 alone does not tell where a name was refused, but the count does. A blank name or
// one of 33 characters keeps the caller's 5, while a name the broker looked up and did not find
// returns 0.
TEST_F(WorkflowLists, ClassAttributesInTheClassesOrder)
{
    // One entry above the maximum, to match the row that claims 1041.
    std::vector<LISTICATTRDATA> list(QHL_MAX_CLASSATTRS + 1);
    const ClassAttrCase cases[] = {
        {"every attribute", kInvoiceClass, QHL_MAX_CLASSATTRS, 0, 9},
        {"room for one", kInvoiceClass, 1, 914, 1},
        {"a name in another case: the broker's 935, no entries", "invoices", 5, 935, 0},
        {"33 characters", std::string(33, 'C'), 5, 935, 5},
        {"32 characters are sent", std::string(32, 'C'), 5, 935, 0},
        {"blank", "", 5, 935, 5},
        {"count 0", kInvoiceClass, 0, 914, 0},
        {"count 1041", kInvoiceClass, QHL_MAX_CLASSATTRS + 1, 920, QHL_MAX_CLASSATTRS + 1},
    };
    for (const ClassAttrCase &c : cases) {
        uint16_t n = c.in;
        EXPECT_EQ(QHLLISTINDEXCLASSATTR(c.cls.c_str(), &n, list.data()), c.rc) << c.name << Log();
        EXPECT_EQ(n, c.out) << c.name;
    }
    EXPECT_TRUE(Logged("LISTINDEXCLASSATTRSRV();Exit, Index Class Name is NOT found")) << "32 characters were sent";
    uint16_t n = QHL_MAX_CLASSATTRS;
    ASSERT_EQ(QHLLISTINDEXCLASSATTR(kInvoiceClass, &n, list.data()), 0u);
    // The order checked is the class's own: an alphabetical list would put "Invoice number" before
    // "Supplier".
    EXPECT_STREQ(list[0].szAttrName, "Supplier");
    EXPECT_STREQ(list[1].szAttrName, "Invoice number");
    EXPECT_EQ(list[0].usAttrType, 1u);
    EXPECT_EQ(list[0].lMax, 40);
    EXPECT_EQ(QHLLISTINDEXCLASSATTR(nullptr, &n, list.data()), 902u);
}

// An empty logged text means the row has no log line to check.
struct FolderCase {
    const char *name;
    std::vector<std::string> classes;
    uint32_t rc;
    const char *logged;
};

TEST_F(WorkflowLists, FolderContentsAndTheFoldersOfAnItem)
{
    const std::vector<std::string> items = BasketItems(kCustomerBasket);
    // The next steps use the first item, so an empty basket has to stop the test here.
    ASSERT_FALSE(items.empty()) << Log();
    // The second folder is never filled. It stands for a folder without contents, an item in no
    // folder and an item without content parts.
    const std::string folder = NewFolder("Quay7"), empty = NewFolder("Quay8");
    ASSERT_EQ(QHLADDFOLDERITEM(items[0].c_str(), folder.c_str()), 0u) << Log();

    std::vector<LFOLDERTOCDATA> list(QHL_MAX_FOLDERITEMS);
    // All eleven names are the same, yet the answer is 903 and not the 905 of a duplicate, so the
    // number of classes is checked before the names are compared.
    const std::vector<std::string> eleven(11, kInvoiceClass);
    const FolderCase cases[] = {
        {"every item", {}, 0, ""},
        {"its class", {kNoteClass}, 0, ""},
        {"eleven classes", eleven, 903, "Exit, too many IndexClasses specified."},
        {"a class twice", {kInvoiceClass, kCaseClass, kInvoiceClass}, 905, "Exit, duplicate IndexClass [Invoices]"},
        {"an empty class name", {""}, 901, "Exit, illegal IndexClass [] specified."},
        {"a class the library lacks", {"No such class"}, 905, "IndexClass name[No such class] = Unknown or invalid."},
    };
    for (const FolderCase &c : cases) {
        // The class filter is one run of names, each closed by a NUL. Invoices, Case files,
        // Invoices becomes 9 + 11 + 9 = 29 bytes, and the count of names tells the entry where to
        // stop.
        std::string packed;
        for (const std::string &k : c.classes)
            packed += k + std::string(1, '\0');
        uint16_t n = QHL_MAX_FOLDERITEMS;
        EXPECT_EQ(
            QHLLISTFOLDERITEMS(folder.c_str(), static_cast<uint16_t>(c.classes.size()), packed.data(), &n, list.data()),
            c.rc)
            << c.name << Log();
        if (c.rc == 0) {
            // The folder holds one item, and that item is of the class in the second row's filter,
            // so both accepted rows must return it alone.
            ASSERT_EQ(n, 1u) << c.name;
            EXPECT_EQ(items[0], list[0].szItemId);
            EXPECT_EQ(list[0].sItemType, 1);
            EXPECT_STREQ(list[0].szIndexClass, kNoteClass);
        }
        if (*c.logged) {
            EXPECT_TRUE(Logged(c.logged)) << c.name;
        }
    }
    uint16_t n = QHL_MAX_FOLDERITEMS;
    EXPECT_EQ(QHLLISTFOLDERITEMS(empty.c_str(), 0, nullptr, &n, list.data()), 919u) << Log();
    n = QHL_MAX_FOLDERITEMS + 1;
    EXPECT_EQ(QHLLISTFOLDERITEMS(folder.c_str(), 0, nullptr, &n, list.data()), 920u);
    EXPECT_EQ(QHLLISTFOLDERITEMS("SHORT", 0, nullptr, &n, list.data()), 908u);

    // The folders that hold an item; a folder in no folder is 919.
    std::vector<ITEMID> folders(QHL_MAX_ITEMIDS + 1);
    uint16_t nf = QHL_MAX_ITEMIDS;
    ASSERT_EQ(QHLLISTFOLDERXREFITEM(items[0].c_str(), &nf, folders.data()), 0u) << Log();
    // The item comes from the sample and may already lie in other folders, so the new one is
    // looked for anywhere in the list.
    bool found = false;
    for (uint16_t i = 0; i < nf; ++i)
        found = found || folder == folders[i].szId;
    EXPECT_TRUE(found);
    nf = QHL_MAX_ITEMIDS;
    EXPECT_EQ(QHLLISTFOLDERXREFITEM(empty.c_str(), &nf, folders.data()), 919u) << Log();
    EXPECT_TRUE(Logged("Exit, input Item not in any Folder."));
    nf = QHL_MAX_ITEMIDS + 1;
    EXPECT_EQ(QHLLISTFOLDERXREFITEM(items[0].c_str(), &nf, folders.data()), 920u);
    // This entry leaves a count that is too large as it was, unlike the basket item list, which
    // sets it to 0.
    EXPECT_EQ(nf, QHL_MAX_ITEMIDS + 1);
    nf = 1;
    EXPECT_EQ(QHLLISTFOLDERXREFITEM("ABCDEFGHIJKLMNOPQ", &nf, folders.data()), 907u) << "17 characters";

    // The content class of an invoice's pages; an item without content parts is 907.
    std::vector<ITEMID> invoices(QHL_MAX_ITEMIDS);
    uint16_t ni = QHL_MAX_ITEMIDS;
    // A search value carries its operator and quotes, so the pair says how to compare as well as
    // what to compare with.
    QHLATTRPAIR number{"Invoice number", "EQ 'INV-0042'"};
    ASSERT_EQ(QHLSEARCHITEM(kInvoiceClass, 1, &number, &ni, invoices.data()), 0u) << Log();
    // Starts non-empty so that the later check for an empty string shows that a failed call clears
    // the buffer.
    char cc[QHL_ID_SIZE] = "x";
    EXPECT_EQ(QHLLISTITEMCC(invoices[0].szId, cc), 0u) << Log();
    EXPECT_GT(std::strlen(cc), 0u);
    EXPECT_EQ(QHLLISTITEMCC(empty.c_str(), cc), 907u) << Log();
    EXPECT_STREQ(cc, "");
    EXPECT_EQ(QHLLISTITEMCC("ABCDEFGHIJKLMNO", cc), 907u) << "15 characters";
}

TEST_F(WorkflowLists, ItemInformationIsOneBlockOfOffsets)
{
    const std::string folder = NewFolder("Quay11");
    void *pb = nullptr;
    ASSERT_EQ(QHLLISTITEMINFO(folder.c_str(), &pb), 0u) << Log();
    ASSERT_NE(pb, nullptr);
    const auto *head = static_cast<const QHLITEMINFO *>(pb);
    EXPECT_EQ(folder, head->szItemId);
    EXPECT_EQ(head->sItemType, 2);
    EXPECT_STREQ(head->szIndexClass, kCaseClass);
    ASSERT_EQ(head->usNumAttrs, 1u);
    // Pairs, names and values are reached by byte offsets from the start of the block, which stay
    // right at whatever address a process has it mapped.
    const auto *pairs = reinterpret_cast<const QHLATTROFFSETS *>(static_cast<const char *>(pb) + head->ulPairs);
    EXPECT_STREQ(QHLITEMINFOTEXT(pb, pairs[0].ulName), "Case");
    EXPECT_STREQ(QHLITEMINFOTEXT(pb, pairs[0].ulValue), "Quay11");
    // An offset equal to the block's size lies just past its end, and the helper answers null for
    // it.
    EXPECT_EQ(QHLITEMINFOTEXT(pb, QHL_ITEMINFO_SIZE), nullptr);
    EXPECT_EQ(DosFreeMem(pb), NO_ERROR);
    EXPECT_TRUE(Logged("FREESHAREDMEMSRV();Exit")) << "the broker gave up its mapping";

    // A work basket: no class, no attributes.
    std::vector<QHLWORKBASKET> wb(QHL_MAX_WORKBASKETS);
    uint16_t n = QHL_MAX_WORKBASKETS;
    ASSERT_EQ(QHLLISTWORKBASKETS(&n, wb.data()), 0u);
    ASSERT_EQ(QHLLISTITEMINFO(wb[0].szItemId, &pb), 0u) << Log();
    // Together with the folder's 2 above and the 1 seen in the folder listing, this fixes the item
    // types: 1 for a document, 2 for a folder, 4 for a work basket.
    EXPECT_EQ(static_cast<const QHLITEMINFO *>(pb)->sItemType, 4);
    EXPECT_EQ(static_cast<const QHLITEMINFO *>(pb)->usNumAttrs, 0u);
    EXPECT_EQ(static_cast<const QHLITEMINFO *>(pb)->szIndexClass[0], '\0');
    DosFreeMem(pb);

    for (const char *bad : {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNOPQ", "", "NOSUCHITEMXXXXXX"}) {
        // Any non-null address will do: the entry must replace it with null on failure, so that a
        // caller is not left holding a stale block.
        pb = &pb;
        EXPECT_EQ(QHLLISTITEMINFO(bad, &pb), 907u) << bad;
        EXPECT_EQ(pb, nullptr) << bad;
    }

    // Built in a caller's own area, the information must fit it whole.
    const std::vector<std::string> items = BasketItems(kCustomerBasket);
    ASSERT_FALSE(items.empty());
    struct {
        const char *name;
        uint32_t capacity, rc;
    } areas[] = {{"a work area of 4096 bytes", 4096, 0}, {"an area of 70 bytes", 70, 914}};
    // The service is called directly, because the entry gives no way to choose the size of the
    // area the information is built in.
    for (const auto &c : areas) {
        std::vector<uint8_t> req(4096, 0);
        const uint32_t pid = static_cast<uint32_t>(getpid());
        // The request begins with the calling process's id in 4 bytes, and the item's id follows
        // at offset 4.
        std::memcpy(req.data(), &pid, 4);
        std::memcpy(&req[4], items[0].c_str(), QHL_ID_LEN);
        // The count goes in as the area's capacity and comes back as the number of bytes copied.
        // The same buffer holds the request and receives the reply.
        uint32_t cb = c.capacity, serviceRc = 0;
        // Two results are kept apart: the call itself must succeed in both rows, and the service's
        // own code then says whether the information fitted.
        ASSERT_EQ(SbmCallService(SBM_BROKER_NAME, SBM_SERVICE_NAME, "LISTITEMINFOSRV", req.data(), 29, req.data(), &cb,
                                 &serviceRc, SBM_DEFAULT_TIMEOUT),
                  0u);
        EXPECT_EQ(serviceRc, c.rc) << c.name << Log();
        if (c.rc) {
            EXPECT_EQ(cb, 0u) << "nothing copied: " << c.name;
        } else {
            EXPECT_GT(cb, 62u) << c.name;
        }
    }
    EXPECT_TRUE(Logged("Exit, item information exceeds the area it is built in."));
}

// A folder's items with their information: whole up to 73 items, refused beyond.
TEST_F(WorkflowLists, FolderItemsWithAttributesComeWholeOrNotAtAll)
{
    const std::string folder = NewFolder("Quay12"), empty = NewFolder("Quay13");
    std::vector<std::string> inner;
    // Adds 74 inner folders and pauses once, when the index is 72 and the folder holds 73, to
    // check the largest accepted listing. The 74th is then added for the refusal after the loop.
    for (int i = 0; i < 74; ++i) {
        inner.push_back(NewFolder(("Inner " + std::to_string(i)).c_str()));
        ASSERT_EQ(QHLADDFOLDERITEM(inner.back().c_str(), folder.c_str()), 0u) << Log();
        if (i != 72)
            continue;
        void *pb = nullptr;
        ASSERT_EQ(QHLLISTFOLDERITEMSATTR(folder.c_str(), &pb), 0u) << Log();
        const auto *base = static_cast<const char *>(pb);
        uint16_t n = 0;
        std::memcpy(&n, base, sizeof n);
        ASSERT_EQ(n, 73u);
        std::set<std::string> seen;
        for (uint16_t k = 0; k < n; ++k) {
            // The block opens with a 2-byte count, and the item headers follow it back to back, so
            // header k starts at 2 + k times the header size.
            const auto *head = reinterpret_cast<const QHLITEMINFO *>(base + 2 + k * sizeof(QHLITEMINFO));
            ASSERT_EQ(head->usNumAttrs, 1u);
            // The offset counts from the start of the whole block and not from this item's header.
            const auto *pair = reinterpret_cast<const QHLATTROFFSETS *>(base + head->ulPairs);
            EXPECT_STREQ(QHLITEMINFOTEXT(pb, pair->ulName), "Case");
            seen.insert(QHLITEMINFOTEXT(pb, pair->ulValue));
        }
        // 73 different values show that the headers do not all point at the same pair.
        EXPECT_EQ(seen.size(), 73u) << "every item its own value";
        EXPECT_TRUE(seen.count("Inner 72"));
        EXPECT_EQ(QHLFREEITEMINFO(pb), 0u);
    }
    // Points at itself just to be non-null, so the check for null shows that the refused call
    // reset it.
    void *pb = &pb;
    EXPECT_EQ(QHLLISTFOLDERITEMSATTR(folder.c_str(), &pb), 914u) << "74 items";
    EXPECT_EQ(pb, nullptr);
    EXPECT_EQ(QHLLISTFOLDERITEMSATTR(empty.c_str(), &pb), 919u);
    EXPECT_EQ(QHLLISTFOLDERITEMSATTR("SHORT", &pb), 908u);
    EXPECT_TRUE(Logged("Exit, ListFolderTOC failure"));
}

struct BasketCase {
    const char *name;
    std::string basket;
    uint32_t in, rc;
};

// On any refusal in the table the count comes back as 0, including the one for a count of 3856.
// The basket's name must match in letter case, and a wrong case gets the same 934 as an empty or
// overlong name.
TEST_F(WorkflowLists, WorkBasketItemsByTheBasketsExactName)
{
    // Room for one id above the maximum, as the last row states.
    std::vector<ITEMID> ids(QHL_MAX_ITEMIDS + 1);
    const BasketCase cases[] = {
        {"the basket", kCustomerBasket, QHL_MAX_ITEMIDS, 0},
        {"an empty basket", kIncomingBasket, QHL_MAX_ITEMIDS, 919},
        {"another letter case", "customer requests", QHL_MAX_ITEMIDS, 934},
        {"an empty name", "", QHL_MAX_ITEMIDS, 934},
        {"81 characters", std::string(81, 'B'), QHL_MAX_ITEMIDS, 934},
        {"count 0", kIncomingBasket, 0, 914},
        {"count 3856", kIncomingBasket, QHL_MAX_ITEMIDS + 1, 920},
    };
    for (const BasketCase &c : cases) {
        uint16_t n = static_cast<uint16_t>(c.in);
        EXPECT_EQ(QHLLISTWBITEMS(c.basket.c_str(), &n, ids.data()), c.rc) << c.name << Log();
        if (c.rc) {
            EXPECT_EQ(n, 0u) << c.name;
        } else {
            EXPECT_GT(n, 0u) << c.name;
        }
    }
    EXPECT_TRUE(Logged("Exit, Work Basket [customer requests] not found"));
}

TEST_F(WorkflowLists, AttributeSearchTakesPairsInAnyOrder)
{
    const std::string folder = NewFolder("Quay9");
    std::vector<ITEMID> ids(QHL_MAX_ITEMIDS);
    // The case folder by its one attribute.
    QHLATTRPAIR one{"Case", "EQ 'Quay9'"};
    uint16_t n = QHL_MAX_ITEMIDS;
    ASSERT_EQ(QHLSEARCHITEM(kCaseClass, 1, &one, &n, ids.data()), 0u) << Log();
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(folder, ids[0].szId);

    // Two orders of the same pairs make the same expression.
    const QHLATTRPAIR forward[] = {{"Supplier", "EQ 'Nobody'"}, {"Invoice number", "EQ 'X1'"}};
    const QHLATTRPAIR backward[] = {{"Invoice number", "EQ 'X1'"}, {"Supplier", "EQ 'Nobody'"}};
    n = QHL_MAX_ITEMIDS;
    EXPECT_EQ(QHLSEARCHITEM(kInvoiceClass, 2, forward, &n, ids.data()), 917u) << Log();
    // The log is read after each search, so the first copy holds one expression and the second
    // copy both.
    const std::string first = Log();
    n = QHL_MAX_ITEMIDS;
    EXPECT_EQ(QHLSEARCHITEM(kInvoiceClass, 2, backward, &n, ids.data()), 917u) << Log();
    const std::string both = Log();
    // This piece joins the Supplier condition to the next one, so finding it shows that Supplier
    // comes first whatever the attribute numbers are.
    const std::string term = "EQ 'Nobody') AND (A";
    const size_t at = first.find(term);
    ASSERT_NE(at, std::string::npos) << first;
    // Cuts the expression out of the log, from the last "(A" at or before the found place to the
    // end of that line.
    const std::string expr = first.substr(first.rfind("(A", at), first.find('\n', at) - first.rfind("(A", at));
    // The first expression starts before this position, so a match from here on must be a later
    // one, written by the search with the pairs reversed.
    EXPECT_NE(both.find(expr, at + 1), std::string::npos) << expr;

    // The pairs point at string literals, which last for the whole program, so no owning copies
    // are needed as in a table of built strings.
    struct Refused {
        const char *name;
        const char *cls;
        std::vector<QHLATTRPAIR> pairs;
        uint32_t rc;
    } refused[] = {
        {"a name twice", kInvoiceClass, {{"Supplier", "EQ 'A'"}, {"Supplier", "EQ 'B'"}}, 906},
        {"an unknown attribute", kInvoiceClass, {{"Nope", "EQ 'A'"}}, 906},
        {"an unknown class", "No such class", {{"Case", "EQ 'A'"}}, 905},
        {"no pairs", kCaseClass, {}, 910},
        {"an empty class", "", {{"Case", "EQ 'A'"}}, 901},
    };
    for (const Refused &c : refused) {
        n = QHL_MAX_ITEMIDS;
        EXPECT_EQ(QHLSEARCHITEM(c.cls, static_cast<uint16_t>(c.pairs.size()), c.pairs.data(), &n, ids.data()), c.rc)
            << c.name << Log();
    }
    n = 0;
    // The same class and pair were found above, so the 914 comes from the count of 0 alone.
    EXPECT_EQ(QHLSEARCHITEM(kCaseClass, 1, &one, &n, ids.data()), 914u);
}

// The count is 1 with or without a folder class, but the id means different things: the item
// found, or the new folder that received it.
struct AdvCase {
    const char *name;
    const char *cls;
    std::string criteria;
    const char *folderClass;
    uint32_t rc;
    size_t count; // ids replied when rc is 0
};

// References of the form A(name) are resolved without regard to quotes, so a quoted A(Nope) is
// looked up too and fails with 906. A folder class must also be one that needs no values, as Case
// files is refused with 933.
TEST_F(WorkflowLists, AdvancedSearchRewritesAttributeNames)
{
    // The accepted folder class is the one looked up by number, because its attributes are
    // optional and a folder can be made in it without values.
    const std::string folder = NewFolder("Quay10"), documents = DocumentsClass();
    ASSERT_FALSE(documents.empty());
    const AdvCase cases[] = {
        {"by its class", kCaseClass, "A(Case) EQ 'Quay10'", "", 0, 1},
        {"over every class", "", "A(Case) EQ 'Quay10'", "", 0, 1},
        {"a quoted A( is rewritten like a reference", kCaseClass, "A(Case) EQ 'A(Nope)'", "", 906, 0},
        {"into a new folder of a folder class", kCaseClass, "A(Case) EQ 'Quay10'", documents.c_str(), 0, 1},
        {"into a new folder of a class that requires a value", kCaseClass, "A(Case) EQ 'Quay10'", kCaseClass, 933, 0},
        {"an attribute of another class", kCaseClass, "A(Supplier) EQ 'x'", "", 906, 0},
        {"A( without )", kCaseClass, "A(Case EQ 'Quay10'", "", 906, 0},
        {"an unknown folder class", kCaseClass, "A(Case) EQ 'Quay10'", "No such class", 905, 0},
        {"criteria of 257 characters", kCaseClass, std::string(257, 'x'), "", 914, 0},
        {"no match", kCaseClass, "A(Case) EQ 'Nowhere'", "", 917, 0},
    };
    std::vector<ITEMID> ids(QHL_MAX_ITEMIDS);
    for (const AdvCase &c : cases) {
        uint16_t n = QHL_MAX_ITEMIDS;
        const uint32_t rc = QHLSEARCHADV(c.cls, c.criteria.c_str(), 2, 1024, 128, 128, c.folderClass, &n, ids.data());
        EXPECT_EQ(rc, c.rc) << c.name << Log();
        if (rc == 0) {
            EXPECT_EQ(n, c.count) << c.name;
            // Without a folder class the reply is the matching folder itself. With one it must be
            // a different id, that of the folder created for the result.
            if (!*c.folderClass) {
                EXPECT_EQ(folder, ids[0].szId) << c.name;
            } else {
                EXPECT_NE(folder, ids[0].szId) << "the new folder's id: " << c.name;
            }
        }
    }
    EXPECT_TRUE(Logged("Search Criteria - [A")) << Log();
    EXPECT_TRUE(Logged("Can't make a folder of class [Case files] without attribute values.")) << Log();
    uint16_t n = QHL_MAX_ITEMIDS;
    // Missing criteria are refused with 933 even though the class is valid.
    EXPECT_EQ(QHLSEARCHADV(kCaseClass, nullptr, 0, 0, 0, 0, nullptr, &n, ids.data()), 933u);
    // The temporary string lives until the end of the full expression, so its pointer is good for
    // the whole call.
    EXPECT_EQ(QHLSEARCHADV(std::string(33, 'C').c_str(), "x", 0, 0, 0, 0, nullptr, &n, ids.data()), 901u);
}

} // namespace
} // namespace kqz::syskit
