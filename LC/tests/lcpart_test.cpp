// The item-part operations of the library client over the real element
// store, with a session of the library client whose daemon is never there; a
// part the daemon holds is held by lcst_child under the daemon's name, and the
// daemon's give-element call is answered by that child.
#include "fixture.h"
#include "kqzcmn.h"
#include "kqzdmn.h"
#include "kqzlcpart.h"
#include "kqzlcst.h"
#include "kqzstor.h"
#include "lcstchild.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using kqz::lcsttest::Child;
namespace st = kqz::lcst; // the store's calls share the list manager's names

namespace {

Child *g_daemon = nullptr; // the process that answers DmnGiveElement

} // namespace

// The request daemon's give-element call, as the daemon answers it: the slot
// named by its offset is given to the calling process.
extern "C" uint16_t DmnGiveElement(PDMNCONNECTION, ULONG ulElement)
{
    if (!g_daemon)
        return DMN_RC_NO_DAEMON;
    return static_cast<uint16_t>(
        std::stoul(g_daemon->Ask("giveat " + std::to_string(ulElement) + " " + std::to_string(getpid()))));
}

namespace {

constexpr const char *kItem = "A0000001B0000001";

std::string KeyOf(const char *item, const char *part, ULONG number)
{
    char name[16], key[DMN_OBJECT_KEY_LEN];
    std::strcpy(name, part);
    const char *k = DmnCreateObjectIDKey(item, name, number, 0, key);
    return k ? k : "";
}

class ItemPart : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_EQ(CmnCreateKey(), 0u);
        ASSERT_EQ(LibStartSession("", "", "PARTTEST", "", 0, 0, &session, 0), 0);
    }
    void TearDown() override
    {
        g_daemon = nullptr;
        if (session)
            LibEndSession(session);
        FreshRoot::TearDown();
    }
    LSTELEMHANDLE *Allocate(ULONG length, ULONG kind, ULONG retention = 5)
    {
        LSTELEMHANDLE *e = nullptr;
        EXPECT_EQ(LibAllocateItemPart(session, length, kind, retention, &e), 0);
        return e;
    }
    // A kind-2 part of length bytes 0, 1, 2, ... (mod 251).
    LSTELEMHANDLE *Patterned(ULONG length)
    {
        LSTELEMHANDLE *e = Allocate(length, LIB_PART_KIND_STORE);
        auto *p = static_cast<unsigned char *>(LstQueryElementStorage(e));
        for (ULONG i = 0; p && i < length; ++i)
            p[i] = static_cast<unsigned char>(i % 251);
        return e;
    }
    PLIBSESSION session = nullptr;
};

TEST_F(ItemPart, EachPartKindGetsItsStoreType)
{
    struct {
        ULONG kind, type;
        bool storage;
    } cases[] = {{0, st::kTypeSuppliedLater, false},
                 {1, st::kTypeSuppliedLater, false},
                 {2, st::kTypePart, true},
                 {3, st::kTypeReceived, false}};
    for (auto c : cases) {
        LSTELEMHANDLE *e = Allocate(64, c.kind, 9);
        ASSERT_NE(e, nullptr) << "kind " << c.kind;
        EXPECT_EQ(LstQueryElementStoreType(e), c.type) << "kind " << c.kind;
        EXPECT_EQ(LstQueryElementRetention(e), 9u);
        EXPECT_EQ(LstQueryElementStorage(e) != nullptr, c.storage) << "kind " << c.kind;
    }
    LSTELEMHANDLE *none = nullptr;
    EXPECT_EQ(LibAllocateItemPart(session, 64, 4, 0, &none), LCERR_INVALID_PARM2);
    EXPECT_EQ(none, nullptr);
}

TEST_F(ItemPart, EveryOperationWithASessionChecksItFirst)
{
    LSTELEMHANDLE *e = Allocate(8, LIB_PART_KIND_STORE);
    LSTELEMHANDLE *out = nullptr;
    struct {
        const char *what;
        uint16_t rc;
    } cases[] = {
        {"allocate", LibAllocateItemPart(nullptr, 8, 2, 0, &out)},
        {"find", LibFindItemPart(nullptr, kItem, "PART", 1, 0, 0, 0, &out)},
        {"name", LibNameItemPart(nullptr, e, kItem, "PART", 1)},
        {"save", LibSaveItemPart(nullptr, e)},
        {"set storage", LibSetItemPartStorage(nullptr, e, nullptr)},
        {"free", LibFreeItemPart(nullptr, 1, e)},
        {"resize", LibResizeItemPart(nullptr, &e, 4)},
    };
    for (auto c : cases)
        EXPECT_EQ(c.rc, LCERR_NULL_SESSION) << c.what;
    EXPECT_NE(LstQueryElementStorage(e), nullptr) << "nothing was done";
}

TEST_F(ItemPart, ANamedPartIsFoundByItsObjectKey)
{
    LSTELEMHANDLE *e = Patterned(100);
    ASSERT_EQ(LibNameItemPart(session, e, kItem, "part", 3), 0);
    char key[76];
    LstQueryElementKey(e, key);
    EXPECT_EQ(key, KeyOf(kItem, "PART", 3));

    LSTELEMHANDLE *found = nullptr;
    EXPECT_EQ(LibFindItemPart(session, kItem, "PART", 3, 0, 0, 0, &found), 0);
    EXPECT_EQ(found, e);

    // A key the daemon cannot build leaves the element as it was.
    EXPECT_EQ(LibNameItemPart(session, e, "not an item id", "PART", 3), LCERR_BAD_ITEM_ID);
    EXPECT_EQ(LibNameItemPart(session, e, kItem, "NINELETTR", 3), LCERR_BAD_ITEM_ID);
    LstQueryElementKey(e, key);
    EXPECT_EQ(key, KeyOf(kItem, "PART", 3));
    LSTELEMHANDLE *fresh = Allocate(0, LIB_PART_KIND_LATER0);
    EXPECT_EQ(LibNameItemPart(session, fresh, kItem, "NINELETTR", 3), LCERR_BAD_ITEM_ID);
    LstQueryElementKey(fresh, key);
    EXPECT_STREQ(key, st::kKeyInUse) << "a held slot never looks free";

    LSTELEMHANDLE local{};
    EXPECT_EQ(LibNameItemPart(session, &local, kItem, "PART", 3), LCERR_BAD_ELEMENT);
    EXPECT_EQ(LibSaveItemPart(session, &local), LCERR_BAD_ELEMENT);
    EXPECT_EQ(LibNameItemPart(session, nullptr, kItem, "PART", 3), LCERR_BAD_ELEMENT);
}

// The daemon holds a part an object server sent: finding it has the daemon
// give it, and the caller then owns its storage.
TEST_F(ItemPart, APartTheDaemonHoldsIsGivenToTheFinder)
{
    Child daemon({st::kDaemonName});
    ASSERT_EQ(daemon.Line(), "0");
    g_daemon = &daemon;
    std::string key = KeyOf(kItem, "IMAGE", 1);
    ASSERT_EQ(daemon.Ask("make " + key + " the-part-bytes"), "0");

    LSTELEMHANDLE *e = nullptr;
    ASSERT_EQ(LibFindItemPart(session, kItem, "image", 1, 0, 0, 0, &e), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ulOwner, static_cast<uint32_t>(getpid()));
    void *p = nullptr;
    ASSERT_EQ(LibXtractItemPartStorage(e, &p), 0);
    EXPECT_STREQ(static_cast<char *>(p), "the-part-bytes");
    ULONG cb = 0;
    EXPECT_EQ(LibXtractItemPartLength(e, &cb), 0);
    EXPECT_EQ(cb, 15u);
    EXPECT_EQ(daemon.Ask("find " + key), "0 -") << "the daemon no longer reaches it";

    EXPECT_EQ(LibFreeItemPart(session, 0, e), 0);
    e = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LibFindItemPart(session, kItem, "IMAGE", 1, 0, 0, 0, &e), st::kRcNotFound) << "the slot is free";
    testing::internal::GetCapturedStdout();
}

TEST_F(ItemPart, ASavedPartPassesToTheDaemon)
{
    Child daemon({st::kDaemonName});
    ASSERT_EQ(daemon.Line(), "0");
    LSTELEMHANDLE *e = Allocate(6, LIB_PART_KIND_STORE);
    std::strcpy(static_cast<char *>(LstQueryElementStorage(e)), "saved");
    ASSERT_EQ(LibNameItemPart(session, e, kItem, "TEXT", 2), 0);
    ASSERT_EQ(LibSaveItemPart(session, e), 0);
    EXPECT_EQ(e->ulOwner, static_cast<uint32_t>(daemon.Pid()));
    EXPECT_EQ(daemon.Ask("find " + KeyOf(kItem, "TEXT", 2)), "0 saved");

    // A part in the caller's own buffer is copied when it is saved.
    char buffer[] = "from-a-buffer";
    LSTELEMHANDLE *r = Allocate(sizeof buffer, LIB_PART_KIND_RECEIVED);
    ASSERT_EQ(LibSetItemPartStorage(session, r, buffer), 0);
    ASSERT_EQ(LibNameItemPart(session, r, kItem, "TEXT", 3), 0);
    ASSERT_EQ(LibSaveItemPart(session, r), 0);
    EXPECT_EQ(daemon.Ask("find " + KeyOf(kItem, "TEXT", 3)), "0 from-a-buffer");
}

TEST_F(ItemPart, StorageAndLengthAreReadAndSet)
{
    LSTELEMHANDLE *later = Allocate(0, LIB_PART_KIND_LATER1);
    void *p = &p;
    ULONG cb = 99;
    EXPECT_EQ(LibXtractItemPartStorage(later, &p), LCERR_NO_STORAGE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(LibXtractItemPartLength(later, &cb), LCERR_ZERO_LENGTH);
    EXPECT_EQ(cb, 0u);
    EXPECT_EQ(LibXtractItemPartStorage(nullptr, &p), LCERR_NO_STORAGE);
    EXPECT_EQ(LibXtractItemPartLength(nullptr, &cb), LCERR_ZERO_LENGTH);

    void *block = nullptr;
    ULONG id = 0;
    ASSERT_EQ(DosAllocIdMem(&block, 32, &id), NO_ERROR);
    EXPECT_EQ(LibSetItemPartStorage(session, later, block), 0);
    EXPECT_EQ(LibXtractItemPartStorage(later, &p), 0);
    EXPECT_EQ(p, block);
    char local[4];
    EXPECT_EQ(LibSetItemPartStorage(session, later, local), LCERR_NO_STORAGE) << "no other process could reach it";
    EXPECT_EQ(LibSetItemPartStorage(session, nullptr, block), LCERR_NO_STORAGE);
    EXPECT_EQ(LibFreeItemPart(session, 1, later), 0);
    EXPECT_EQ(DosGetIdMem(&p, id), ERROR_INVALID_BLOCK) << "freed with its slot";
}

TEST_F(ItemPart, FreeTellsStoreSlotsFromLocalHandles)
{
    LSTELEMHANDLE *bare = Allocate(0, LIB_PART_KIND_LATER0);
    ASSERT_EQ(LibNameItemPart(session, bare, kItem, "BARE", 1), 0);
    LSTELEMHANDLE *found = nullptr;
    EXPECT_EQ(LibFreeItemPart(session, 0, bare), 0);
    EXPECT_EQ(LibFindItemPart(session, kItem, "BARE", 1, 0, 0, 0, &found), 0) << "kept without force";
    EXPECT_EQ(LibFreeItemPart(session, LIB_PART_FREE_FORCE, bare), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LibFindItemPart(session, kItem, "BARE", 1, 0, 0, 0, &found), st::kRcNotFound);
    testing::internal::GetCapturedStdout();

    // A handle made for a response: its storage and the handle both go.
    void *storage = CmnGetStorage(128);
    ASSERT_NE(storage, nullptr);
    LSTELEMHANDLE *local = nullptr;
    unsigned char holder[158] = {};
    ASSERT_EQ(LstLCMakeElementHandle(holder, storage, 128, 0, 1, &local), NO_ERROR);
    EXPECT_EQ(LibFreeItemPart(session, 0, local), 0);
    ULONG cb = 0, flags = 0;
    EXPECT_EQ(DosQueryMem(storage, &cb, &flags), ERROR_INVALID_ADDRESS);
}

TEST_F(ItemPart, ResizeKeepsTheDataUpToTheSmallerLength)
{
    struct {
        ULONG from, to;
    } cases[] = {{1000, 400}, {1000, 3000}, {1, 1}, {5000, 1}};
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        LSTELEMHANDLE *e = Patterned(c.from);
        ASSERT_EQ(LibNameItemPart(session, e, kItem, "GROW", c.from), 0);
        LSTELEMHANDLE *resized = e;
        ASSERT_EQ(LibResizeItemPart(session, &resized, c.to), 0);
        ASSERT_NE(resized, nullptr);
        EXPECT_EQ(LstQueryElementLength(resized), c.to);
        EXPECT_EQ(LstQueryElementStoreType(resized), st::kTypePart);
        EXPECT_EQ(LstQueryElementRetention(resized), 5u);
        char key[76];
        LstQueryElementKey(resized, key);
        EXPECT_EQ(key, KeyOf(kItem, "GROW", c.from));
        auto *p = static_cast<unsigned char *>(LstQueryElementStorage(resized));
        ASSERT_NE(p, nullptr);
        ULONG kept = std::min(c.from, c.to), wrong = 0;
        for (ULONG i = 0; i < c.to; ++i)
            wrong += p[i] != (i < kept ? static_cast<unsigned char>(i % 251) : 0);
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(LibFreeItemPart(session, 1, resized), 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(root + "/WORK")) << "no temporary file is left";
}

TEST_F(ItemPart, ResizeRefusesWhatItCannotCarryOver)
{
    struct {
        ULONG kind, length, to;
        uint16_t rc;
    } cases[] = {
        {LIB_PART_KIND_LATER0, 0, 10, LCERR_NO_ELEMENT_STORAGE},
        {LIB_PART_KIND_LATER1, 0, 10, LCERR_NO_ELEMENT_STORAGE},
        {LIB_PART_KIND_RECEIVED, 10, 10, LCERR_BAD_ELEMENT}, // its storage word is not the part's memory
        {LIB_PART_KIND_STORE, 10, 0, LCERR_NO_ELEMENT_STORAGE},
    };
    for (auto c : cases) {
        LSTELEMHANDLE *e = Allocate(c.length, c.kind);
        LSTELEMHANDLE *same = e;
        EXPECT_EQ(LibResizeItemPart(session, &same, c.to), c.rc) << "kind " << c.kind << " to " << c.to;
        EXPECT_EQ(same, e) << "the element is left as it was";
        EXPECT_EQ(LstQueryElementLength(e), c.length);
    }
    LSTELEMHANDLE local{};
    LSTELEMHANDLE *pLocal = &local;
    EXPECT_EQ(LibResizeItemPart(session, &pLocal, 10), LCERR_BAD_ELEMENT);
    EXPECT_EQ(LibResizeItemPart(session, nullptr, 10), LCERR_BAD_ELEMENT);
}

TEST_F(ItemPart, ResizeWorksInAFullStore)
{
    std::vector<LSTELEMHANDLE *> taken;
    LSTELEMHANDLE *e = nullptr;
    while (LibAllocateItemPart(session, 16, LIB_PART_KIND_STORE, 0, &e) == 0)
        taken.push_back(e);
    ASSERT_FALSE(taken.empty());
    LSTELEMHANDLE *last = taken.back();
    std::strcpy(static_cast<char *>(LstQueryElementStorage(last)), "full");
    ASSERT_EQ(LibResizeItemPart(session, &last, 64), 0);
    EXPECT_STREQ(static_cast<char *>(LstQueryElementStorage(last)), "full");
}

TEST_F(ItemPart, QueryCacheAndRemoveItemPartChangeNothing)
{
    LSTELEMHANDLE *e = Patterned(10);
    EXPECT_EQ(LibQueryCache(), 0);
    EXPECT_EQ(LibRemoveItemPart(), 0);
    EXPECT_EQ(LstQueryElementLength(e), 10u);
    EXPECT_EQ(static_cast<unsigned char *>(LstQueryElementStorage(e))[9], 9);
}

} // namespace
