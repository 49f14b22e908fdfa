// The document-part operations over the library client's stand-in for the
// request daemon (whose replies the tests shape) and a stand-in element
// store that holds the parts the "object server" delivers and keeps what is
// stored: opens at every level into memory and work files, the reads,
// writes, seeks and resizes of an open part, and commits of parts in pieces.
#include "fo2int.h"

#include "kqzfmcheckout.h"
#include "kqzfmitem.h"
#include "kqzllcodes.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"

#include <cstring> // before the stand-in's fixture, which uses it

#include "fmresponses.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace kqz::fo;
using kqz::fmtest::Bytes;

// The tests reach the operations through these untyped entry points: the helpers of the fixture
// below fill the typed data block that each one expects, and read the answer from the result block
// it names.
KQZ_BEGIN_C
KQZAPI USHORT OpenObject(void *);
KQZAPI USHORT OpenObjectByUniqueName(void *);
KQZAPI USHORT ReadObject(void *);
KQZAPI USHORT WriteObject(void *);
KQZAPI USHORT SeekObject(void *);
KQZAPI USHORT ResizeObject(void *);
KQZAPI USHORT GetObjectFileName(void *);
KQZAPI USHORT CloseObject(void *);
KQZAPI USHORT ReopenObject(void *);
KQZ_END_C

// Responses of the stand-in daemon are handle-made elements.
extern "C" uint16_t LibFreeItemPart(PLIBSESSION, ULONG, LSTELEMHANDLE *pElement)
{
    // Elements of FakeLibrary do not come this way; they are released through its ReleaseElement.
    kqz::lcfake::FreeElement(pElement);
    return 0;
}

namespace {

constexpr const char *kItem = "PARTSITEM0000001";
constexpr const char *kRep = "TIFF";
// The piece size used throughout: a part of 2 500 000 bytes becomes pieces of 1 000 000, 1 000 000
// and 500 000.
constexpr uint32_t kMillion = 1000000;
constexpr uint16_t kRetrieveOrder = static_cast<uint16_t>(kqz::ls::OrderCode::kRetrieve);
constexpr uint16_t kStoreOrder = static_cast<uint16_t>(kqz::ls::OrderCode::kStore);
constexpr uint16_t kStatQueryOrder = static_cast<uint16_t>(kqz::ls::OrderCode::kStaticQuery);

// The element store and the object server behind it: parts by
// representation type, and every call in order. Orders are queued through
// the library client (stores without bytes), so the stand-in daemon answers
// them and the tests shape those answers.
//
// A delivered part's element owns a block of its own, freed when the element
// is released with its storage, as the store frees it: a handle that read it
// afterwards, or a second free, is what the sanitizer build tells.
struct FakeLibrary final : PartPort {
    // Block and storage start out equal. They differ while the storage is detached, which is how
    // the tests see who holds the bytes.
    struct Element {
        std::string rep;
        uint8_t *block = nullptr;   // the storage it was delivered with
        uint8_t *storage = nullptr; // null while detached
    };
    // Keyed by representation type alone, since the tests use a single item and part number.
    // Pieces and their map lie side by side here.
    std::map<std::string, Bytes> parts;
    std::vector<std::string> log;
    // The refused store is still logged, but the part it would replace stays as it was.
    std::string failStoreOf;               // a store of this representation type is refused
    std::map<uintptr_t, Element> elements; // found and not yet freed
    // Handles are made-up numbers counted upwards, the first being 0x1001. None is used twice, so
    // a handle kept after its release is not found again.
    uintptr_t lastElement = 0x1000;
    // Runs after the new bytes are in parts and before the order is queued, so a test can change
    // what a later retrieve delivers.
    std::function<void()> afterStore;

    USHORT QueueRetrieve(void *pLib, USHORT usOption, const PartKey &key, const char **ppszApi) override
    {
        log.push_back("retrieve" + std::to_string(usOption) + " " + key.repType);
        *ppszApi = "LibRetrieveItemPart";
        // The library call takes a writable string, so it gets a copy and the key stays untouched.
        std::string rep = key.repType;
        // The order carries no content. It is there for the daemon's answer, while the bytes come
        // from FindDelivered.
        return LibRetrieveItemPart(static_cast<PLIBSESSION>(pLib), usOption, key.itemId.c_str(), rep.data(), key.ulPart,
                                   0);
    }
    USHORT FindDelivered(void *, const PartKey &key, DeliveredPart *pPart, bool *pfFound, const char **ppszApi) override
    {
        *ppszApi = "LibFindItemPart";
        auto it = parts.find(key.repType);
        *pfFound = it != parts.end();
        // A find that misses leaves no line in the log, so "find" lines count the parts delivered.
        if (!*pfFound)
            return LCERR_LST_NOT_FOUND;
        log.push_back("find " + key.repType);
        // At least one byte is asked for, because malloc(0) may return null, and null storage
        // means detached here.
        auto *block = static_cast<uint8_t *>(std::malloc(std::max<size_t>(it->second.size(), 1)));
        std::copy(it->second.begin(), it->second.end(), block);
        // The same block is named twice: block stays as the record, storage follows SetStorage.
        elements[++lastElement] = Element{key.repType, block, block};
        *pPart = DeliveredPart{reinterpret_cast<void *>(lastElement), block, static_cast<ULONG>(it->second.size())};
        return 0;
    }
    USHORT SetStorage(void *, void *hElement, void *pStorage, const char **ppszApi) override
    {
        *ppszApi = "LibSetItemPartStorage";
        auto it = elements.find(reinterpret_cast<uintptr_t>(hElement));
        if (it == elements.end()) {
            ADD_FAILURE() << "storage set on an element that is gone";
            return LCERR_NO_STORAGE;
        }
        log.push_back((pStorage ? "attach " : "detach ") + it->second.rep);
        // The previous storage is not freed. Whoever detached it has to keep the pointer and give
        // it back, or the block is lost.
        it->second.storage = static_cast<uint8_t *>(pStorage);
        return 0;
    }
    USHORT ReleaseElement(void *, void *hElement, const char **ppszApi) override
    {
        *ppszApi = "LibFreeItemPart";
        auto it = elements.find(reinterpret_cast<uintptr_t>(hElement));
        if (it == elements.end()) {
            ADD_FAILURE() << "an element released twice";
            return LCERR_BAD_ELEMENT;
        }
        // An element without storage survives its release and still answers 0. A memory open at
        // level 0 relies on this: it detaches, releases, attaches again and so keeps its element.
        if (!it->second.storage) {
            log.push_back("release, left as it is, " + it->second.rep);
            return 0;
        }
        log.push_back("release " + it->second.rep);
        // Frees what is attached at this moment, so a handle must not leave a buffer of its own
        // attached that it means to free as well.
        std::free(it->second.storage);
        elements.erase(it);
        return 0;
    }
    // The element whose storage the handle reads, or null.
    const Element *ElementOf(const OBJACC *pAcc) const
    {
        // A handle that keeps no element has a null hElement, which is not among the numbers given
        // out, so the answer is null.
        auto it = elements.find(reinterpret_cast<uintptr_t>(pAcc->hElement));
        return it == elements.end() ? nullptr : &it->second;
    }
    USHORT QueueStore(void *pLib, USHORT usMode, const PartKey &key, std::span<const uint8_t> bytes,
                      const char **ppszApi) override
    {
        // Reads for example "store3 TIFF 10": mode, representation type and number of bytes. It is
        // logged before the refusal below, so failed attempts show too.
        log.push_back("store" + std::to_string(usMode) + " " + key.repType + " " + std::to_string(bytes.size()));
        *ppszApi = "LibStoreItemPart";
        if (key.repType == failStoreOf)
            return LCERR_NO_STORAGE;
        // The content changes at once, not when the daemon answers. A store whose request fails
        // later has therefore already replaced the part here.
        parts[key.repType].assign(bytes.begin(), bytes.end());
        if (afterStore)
            afterStore();
        std::string rep = key.repType;
        // Length 0 and no element: the order goes through the daemon without its bytes, which
        // parts already holds.
        return LibStoreItemPart(static_cast<PLIBSESSION>(pLib), usMode, key.itemId.c_str(), rep.data(), key.ulPart, 0,
                                nullptr, nullptr);
    }
    USHORT QueueDiscard(void *pLib, const PartKey &key, const char **ppszApi) override
    {
        log.push_back("discard " + key.repType);
        *ppszApi = "LibDiscardBlobs";
        // Gone at once, whatever the daemon answers to the order queued below.
        parts.erase(key.repType);
        std::string rep = key.repType;
        return LibDiscardBlobs(static_cast<PLIBSESSION>(pLib), 3, 0, 0, key.itemId.c_str(), rep.data(), key.ulPart, 0,
                               1);
    }
    USHORT RemovePart(const char **) override { return 0; }
};

// Set by SetUp and cleared by TearDown. Port() at the end of the file hands it to the operations.
FakeLibrary *g_library = nullptr;

Bytes Pattern(size_t cb, uint8_t seed = 1)
{
    Bytes b(cb);
    // Repeatable content that differs along its length, so swapped or shifted pieces show. With
    // seed 1 the first bytes are 0, 16 and 32; other seeds mark bytes added later.
    for (size_t i = 0; i < cb; ++i)
        b[i] = static_cast<uint8_t>((i * 131 + seed) >> 3);
    return b;
}

// Keeps the order of the log. rfind from position 0 matches at the start only, so "store" picks
// "store0 ..." and "store3 ..." but no line that merely contains the word.
std::vector<std::string> Filter(const std::vector<std::string> &log, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const auto &l : log)
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

class Parts : public LcSessionFixture {
protected:
    void SetUp() override
    {
        LcSessionFixture::SetUp();
        // Must be set before the first operation runs, since Port() reads through it.
        g_library = &library;
        s.pSession = Connected();
        ASSERT_NE(s.pSession, nullptr);
        ASSERT_EQ(sCreateMutexSem(&s.hmtxTimeoutSem), 0);
        ASSERT_EQ(sCreateMutexSem(&s.hmtxCheckoutSem), 0);
        ASSERT_EQ(sCreateMutexSem(&s.hmtxUserExitSem), 0);
        std::strcpy(s.pszUserIDSession, "ALICE");
        std::strcpy(obj.szItemID, kItem);
        std::strcpy(obj.chRepType, kRep);
        obj.ulStruct = OBJ_STRUCT;
        obj.ulPart = 1;
        // The number of handles before the test, so that TearDown compares against it and not
        // against zero.
        handlesBefore = FmCountInternal(FM_HANDLE_OBJACC);
    }
    void TearDown() override
    {
        EXPECT_EQ(FmCountInternal(FM_HANDLE_OBJACC), handlesBefore) << "every handle freed";
        EXPECT_TRUE(library.elements.empty()) << "every element released";
        // Elements left by a failing test are freed here through block, which is known even while
        // their storage is detached.
        for (auto &[h, e] : library.elements)
            std::free(e.block);
        FmFreeCheckOutList(&s);
        (void)sCloseMutexSem(s.hmtxTimeoutSem);
        (void)sCloseMutexSem(s.hmtxCheckoutSem);
        (void)sCloseMutexSem(s.hmtxUserExitSem);
        (void)LibAbortRequest(static_cast<PLIBSESSION>(s.pSession));
        // Cleared after the check-out list and the open request are dealt with, and before the
        // fixture that owns the library goes.
        g_library = nullptr;
        LcSessionFixture::TearDown();
    }

    USHORT Open(ULONG ulLevel, bool fMemory, OBJACC **ppAcc, const OBJ *pObj = nullptr)
    {
        OPENOBJECTDATA b{};
        b.cbStruct = OPENOBJECTDATA_SIZE;
        b.pSession = &s;
        // The block points at this local copy, which ends with the call. The tests read pAcc->Obj
        // afterwards, so the handle has to hold an OBJ of its own.
        OBJ o = pObj ? *pObj : obj;
        b.pObj = &o;
        b.ulAccessLevel = ulLevel;
        b.fOpenControl = fMemory ? FM_OPEN_MEMORY : 0;
        b.pRC = &rc.rc;
        const USHORT r = OpenObject(&b);
        // The return value and the code in the result block have to agree, on failures as well.
        // The first result parameter then holds the handle, or null, or for an item held by
        // someone else a structure naming the user.
        EXPECT_EQ(rc.rc.ulRC, r);
        *ppAcc = reinterpret_cast<OBJACC *>(rc.rc.ulParam1);
        return r;
    }
    USHORT Read(OBJACC *pAcc, void *p, ULONG cb, ULONG *pcbRead = nullptr)
    {
        READOBJECTDATA b{READOBJECTDATA_SIZE, &s, pAcc, p, cb, &rc.rc};
        const USHORT r = ReadObject(&b);
        // The count comes from the second result parameter and is copied whatever the return code
        // is.
        if (pcbRead)
            *pcbRead = static_cast<ULONG>(rc.rc.ulParam2);
        return r;
    }
    Bytes ReadAll(OBJACC *pAcc)
    {
        Bytes out;
        // Smaller than a piece and no divisor of a million, so reads run across piece borders. 2
        // 500 000 bytes take eight full reads and one of 100 000.
        std::vector<uint8_t> chunk(300000);
        for (;;) {
            ULONG got = 0;
            const USHORT r = Read(pAcc, chunk.data(), static_cast<ULONG>(chunk.size()), &got);
            // Both ends are needed: a memory part tells its end with 0 bytes, a work file with a
            // return code. Reading starts at the handle's current position, not at the beginning.
            if (r != 0 || got == 0)
                break;
            out.insert(out.end(), chunk.begin(), chunk.begin() + got);
        }
        return out;
    }
    USHORT Write(OBJACC *pAcc, const void *p, ULONG cb)
    {
        WRITEOBJECTDATA b{WRITEOBJECTDATA_SIZE, &s, pAcc, p, cb, &rc.rc};
        return WriteObject(&b);
    }
    USHORT Seek(OBJACC *pAcc, ULONG ulOrigin, LONG lOffset)
    {
        // The new position comes back in the first result parameter, so a seek by 0 from the
        // current position serves the tests as a question.
        SEEKOBJECTDATA b{SEEKOBJECTDATA_SIZE, &s, pAcc, ulOrigin, lOffset, &rc.rc};
        return SeekObject(&b);
    }
    USHORT Resize(OBJACC *pAcc, ULONG cb)
    {
        RESIZEOBJECTDATA b{RESIZEOBJECTDATA_SIZE, &s, pAcc, cb, &rc.rc};
        return ResizeObject(&b);
    }
    USHORT Close(OBJACC *pAcc, BOOL32 fCommit)
    {
        CLOSEOBJECTDATA b{CLOSEOBJECTDATA_SIZE, &s, pAcc, fCommit, 0, &rc.rc};
        return CloseObject(&b);
    }
    USHORT Reopen(OBJACC *pAcc, ULONG ulLevel, BOOL32 fCommit, bool fMemory)
    {
        // Level and place are chosen anew, so one handle can change between them without being
        // closed by the caller.
        REOPENOBJECTDATA b{REOPENOBJECTDATA_SIZE, &s, pAcc, ulLevel, 0, fCommit, fMemory ? FM_OPEN_MEMORY : 0u, &rc.rc};
        return ReopenObject(&b);
    }
    std::string FileName(OBJACC *pAcc)
    {
        GETOBJECTFILENAMEDATA b{GETOBJECTFILENAMEDATA_SIZE, &s, pAcc, &rc.rc};
        if (GetObjectFileName(&b) != 0)
            return "";
        auto *psz = reinterpret_cast<char *>(rc.rc.ulParam1);
        // Copied before the block is freed. The name came as a result block that the caller has to
        // take over with FmTakeResultBlock before freeing it.
        std::string name = psz;
        EXPECT_TRUE(FmTakeResultBlock(psz));
        std::free(psz);
        return name;
    }
    // A part stored as pieces of a million bytes and their map.
    Bytes StoreInPieces(size_t cb)
    {
        const Bytes whole = Pattern(cb);
        // For 2 500 000 bytes this gives PCE00001, PCE00002 and PCE00003. The tests that grow the
        // part count on those names being in use.
        const PieceMap map = SplitPieces(static_cast<uint32_t>(cb), kMillion);
        size_t at = 0;
        for (const PieceEntry &e : map.entries) {
            library.parts[e.name].assign(whole.begin() + at, whole.begin() + at + e.ulLength);
            at += e.ulLength;
        }
        // The map lies under the part's own representation type, where an undivided part would
        // have its content.
        library.parts[kRep] = EncodePieceMap(map);
        return whole;
    }
    // A part stored in pieces (2 500 000 bytes) opened for update and grown
    // by the bytes given: what it holds now.
    Bytes OpenPiecedGrown(bool fMemory, const Bytes &more, OBJACC **ppAcc)
    {
        // Pieces of an earlier round would otherwise stay behind and upset the checks on what is
        // stored.
        library.parts.clear();
        Bytes whole = StoreInPieces(2500000);
        EXPECT_EQ(Open(2, fMemory, ppAcc), 0);
        EXPECT_EQ(Seek(*ppAcc, FM_SEEK_END, 0), 0);
        // The growth is in the handle only. Nothing is stored until a close with commit or a
        // reopen.
        EXPECT_EQ(Write(*ppAcc, more.data(), static_cast<ULONG>(more.size())), 0);
        whole.insert(whole.end(), more.begin(), more.end());
        return whole;
    }
    // Whether the item stands in the session's check-out list.
    bool CheckedOut()
    {
        ITEMCHECKOUTLIST *pEntry = nullptr;
        // Starts as found, so a call that leaves it untouched cannot pass for an item that is not
        // checked out.
        BOOL32 fFound = 1;
        EXPECT_EQ(FmCheckOutStatus(&s, kItem, &pEntry, &fFound, &rc.rc), 0);
        // The entry handed out by the status call is given back before the answer is returned.
        if (pEntry)
            (void)FmCheckOutStatusRelease(&s, kItem, pEntry, &rc.rc);
        return fFound != 0;
    }
    // What the stand-in keeps of the part, pieces put back together.
    Bytes Stored()
    {
        const Bytes &content = library.parts.at(kRep);
        // A part that is not in pieces is returned as it lies.
        if (!IsPieceMap(content))
            return content;
        PieceMap map;
        EXPECT_EQ(DecodePieceMap(content, &map), 0);
        Bytes whole;
        for (const PieceEntry &e : map.entries) {
            const Bytes &piece = library.parts.at(e.name);
            // Each piece must be as long as its map entry says; comparing the joined bytes alone
            // would not show which piece is wrong.
            EXPECT_EQ(piece.size(), e.ulLength) << e.name;
            whole.insert(whole.end(), piece.begin(), piece.end());
        }
        return whole;
    }
    size_t WorkFiles() const
    {
        const std::filesystem::path work = std::filesystem::path(root) / "WORK";
        // The directory need not exist yet, and iterating over a missing one would throw.
        if (!std::filesystem::exists(work))
            return 0;
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(work), {}));
    }

    FakeLibrary library;
    QX3SESSION s{};
    // Shared by all helpers and overwritten by each call, so a test has to look at it before its
    // next call.
    kqz::fmtest::RC rc;
    OBJ obj{};
    ULONG handlesBefore = 0;
};

TEST_F(Parts, OpensAtEveryLevelIntoMemoryAndWorkFilesWithTheStoredBytes)
{
    const Bytes content = Pattern(70000);
    library.parts[kRep] = content;
    for (ULONG level : {0u, 1u, 2u}) {
        for (bool fMemory : {true, false}) {
            SCOPED_TRACE(testing::Message() << "level " << level << (fMemory ? " memory" : " file"));
            OBJACC *pAcc = nullptr;
            ASSERT_EQ(Open(level, fMemory, &pAcc), 0);
            ASSERT_NE(pAcc, nullptr);
            EXPECT_EQ(rc.rc.usParam, 0);
            EXPECT_EQ(pAcc->ulCheckValue, FM_TAG_OBJACC);
            EXPECT_EQ(pAcc->ucCmdAcc, level);
            EXPECT_EQ(pAcc->accessBlob, fMemory ? 1 : 0);
            // Only an open for update holds the item; levels 0 and 1 leave it free.
            EXPECT_EQ(pAcc->bCheckedOut, level == 2 ? 1u : 0u);
            EXPECT_STREQ(pAcc->Obj.szItemID, kItem);
            if (fMemory) {
                EXPECT_EQ(pAcc->ulMemSize, content.size());
                EXPECT_EQ(pAcc->szWorkFileName[0], '\0');
            } else {
                struct stat st {};
                ASSERT_EQ(::stat(pAcc->szWorkFileName, &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0600u) << "the owner's only";
                EXPECT_EQ(std::string(pAcc->szWorkFileName).rfind(root + "/WORK/", 0), 0u);
                // Only the length of this sample name counts: eight characters and the extension,
                // right below the WORK directory.
                EXPECT_EQ(std::strlen(pAcc->szWorkFileName), root.size() + std::strlen("/WORK/ABCDEFGH.TMP"));
            }
            EXPECT_EQ(ReadAll(pAcc), content);
            EXPECT_EQ(Close(pAcc, 0), 0);
            EXPECT_EQ(WorkFiles(), 0u) << "the work file goes at the close";
        }
    }
    // Level 2 checked the item out and back in.
    EXPECT_EQ(Filter(library.log, "store").size(), 0u) << "closing without commit stores nothing";
}

TEST_F(Parts, ALevelZeroMemoryOpenReadsItsElementsStorageUntilTheCloseReleasesIt)
{
    const Bytes content = Pattern(5000);
    library.parts[kRep] = content;
    // Of the four cases only level 0 in memory reads the element's storage in place. Levels 1 and
    // 2 get a copy, and a work file needs no element after it is written.
    const struct Case {
        ULONG level;
        bool fMemory;
        bool fShares;
    } cases[] = {{0, true, true}, {1, true, false}, {2, true, false}, {0, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << (c.fMemory ? " memory" : " file"));
        library.log.clear();
        OBJACC *pAcc = nullptr;
        ASSERT_EQ(Open(c.level, c.fMemory, &pAcc), 0);
        const std::vector<std::string> elementWork = Filter(library.log, "find");
        EXPECT_EQ(elementWork.size(), 1u);
        if (c.fShares) {
            ASSERT_NE(pAcc->hElement, nullptr);
            const auto *e = library.ElementOf(pAcc);
            ASSERT_NE(e, nullptr) << "the store still holds the element";
            // Equal addresses are what proves the sharing; equal content would not tell it from a
            // copy.
            EXPECT_EQ(e->storage, pAcc->pBuff) << "the content is the element's storage, not a copy";
            EXPECT_EQ(library.elements.size(), 1u);
            // Released as every open releases its element, with the storage
            // detached meanwhile and given back.
            const std::vector<std::string> tail(library.log.end() - 3, library.log.end());
            EXPECT_EQ(tail, (std::vector<std::string>{"detach TIFF", "release, left as it is, TIFF", "attach TIFF"}));
        } else {
            EXPECT_EQ(pAcc->hElement, nullptr);
            EXPECT_TRUE(library.elements.empty()) << "a copy's element is released at once";
        }
        EXPECT_EQ(ReadAll(pAcc), content);
        // Emptied so that the release checked below is the one made by the close.
        library.log.clear();
        ASSERT_EQ(Close(pAcc, 0), 0);
        EXPECT_TRUE(library.elements.empty()) << "the close frees the kept element with its storage";
        EXPECT_EQ(Filter(library.log, "release"),
                  c.fShares ? std::vector<std::string>{"release TIFF"} : std::vector<std::string>{});
    }
}

TEST_F(Parts, ALevelZeroPartGrowsInACopyAndItsElementIsFreedOnce)
{
    library.parts[kRep] = Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    OBJACC *pAcc = nullptr;
    ASSERT_EQ(Open(0, true, &pAcc), 0);
    ASSERT_EQ(Seek(pAcc, FM_SEEK_SET, 3), 0);
    // The end is at 8, and 100 beyond it gives the 108 bytes checked next.
    ASSERT_EQ(Seek(pAcc, FM_SEEK_END, 100), 0) << "a seek past the end grows a memory part";
    EXPECT_EQ(pAcc->ulMemSize, 108u);
    const auto *e = library.ElementOf(pAcc);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(pAcc->pBuff, e->storage) << "the growth is the handle's own";
    // If the grown buffer were attached to the element, the close would have two owners for one
    // block. The element therefore still has the block it came with.
    EXPECT_EQ(e->storage, e->block) << "the element keeps its storage";
    ASSERT_EQ(Seek(pAcc, FM_SEEK_SET, 0), 0);
    Bytes head(8);
    ASSERT_EQ(Read(pAcc, head.data(), 8), 0);
    // The growth must carry the old eight bytes over.
    EXPECT_EQ(head, library.parts[kRep]);

    // Reopened at level 0, the part is closed and opened again: the old
    // element goes, a new one is kept.
    ASSERT_EQ(Reopen(pAcc, 0, 0, true), 0);
    ASSERT_EQ(library.elements.size(), 1u);
    EXPECT_EQ(library.ElementOf(pAcc)->storage, pAcc->pBuff);
    // Back to 8 bytes: the growth to 108 belonged to a level 0 handle and was not stored, so the
    // reopen reads the part afresh.
    EXPECT_EQ(pAcc->ulMemSize, 8u);
    // And at level 1 it reads a copy.
    ASSERT_EQ(Reopen(pAcc, 1, 0, true), 0);
    EXPECT_EQ(pAcc->hElement, nullptr);
    EXPECT_TRUE(library.elements.empty());
    EXPECT_EQ(ReadAll(pAcc), library.parts[kRep]);
    ASSERT_EQ(Close(pAcc, 0), 0);
}

TEST_F(Parts, AnEmptyRepresentationTypeIsLookedUpAsTheNullType)
{
    // The part is filed under the null type only, so the open succeeds just when the empty type is
    // translated for the lookup.
    library.parts[FM_OBJ_NULL_REPTYPE] = Pattern(33);
    OBJ o = obj;
    o.chRepType[0] = '\0';
    OBJACC *pAcc = nullptr;
    ASSERT_EQ(Open(1, true, &pAcc, &o), 0);
    EXPECT_EQ(Filter(library.log, "retrieve"), std::vector<std::string>{"retrieve1 KQZ$NULL"});
    EXPECT_EQ(ReadAll(pAcc), Pattern(33));
    EXPECT_STREQ(pAcc->Obj.chRepType, "") << "the handle keeps the caller's OBJ";
    EXPECT_EQ(Close(pAcc, 0), 0);
}

TEST_F(Parts, ALevelAboveTwoIsRefusedBeforeAnything)
{
    library.parts[kRep] = Pattern(10);
    OBJACC *pAcc = nullptr;
    EXPECT_EQ(Open(3, true, &pAcc), FM_RC_OBJ_BAD_ACCESS);
    EXPECT_EQ(pAcc, nullptr);
    EXPECT_TRUE(library.log.empty());
    // The level is checked before any order is handed over; one request may stand there from
    // connecting in SetUp.
    EXPECT_TRUE(fake->requests.size() <= 1u) << "only the connect";
}

TEST_F(Parts, TwoFileOpensOfOnePartGetTwoWorkFiles)
{
    library.parts[kRep] = Pattern(10);
    OBJACC *a = nullptr, *b = nullptr;
    ASSERT_EQ(Open(1, false, &a), 0);
    ASSERT_EQ(Open(1, false, &b), 0);
    // Handles on the same part must not share a file, or closing one would take the content from
    // the other.
    EXPECT_STRNE(a->szWorkFileName, b->szWorkFileName);
    EXPECT_EQ(WorkFiles(), 2u);
    EXPECT_EQ(Close(a, 0), 0);
    EXPECT_EQ(Close(b, 0), 0);
    EXPECT_EQ(WorkFiles(), 0u);
}

TEST_F(Parts, AFileOpenWithoutRootIsRefusedAndLeavesNothing)
{
    library.parts[kRep] = Pattern(10);
    // Copied into a string, because unsetenv may end the life of the text getenv points at.
    const std::string saved = std::getenv("KQZROOT");
    ::unsetenv("KQZROOT");
    OBJACC *pAcc = nullptr;
    // Opened at level 2 on purpose: the failure comes with an item to be held, and that hold has
    // to be undone along with the file.
    EXPECT_EQ(Open(2, false, &pAcc), FM_RC_OBJ_FILE_OPEN);
    ::setenv("KQZROOT", saved.c_str(), 1);
    EXPECT_EQ(pAcc, nullptr);
    // The level-2 hold was given back: a second open holds the item anew.
    ASSERT_EQ(Open(2, true, &pAcc), 0);
    EXPECT_EQ(Close(pAcc, 0), 0);
}

TEST_F(Parts, APartWithoutContentOpensAsOneByteAndIsStoredSoAtLevelTwo)
{
    // Only retrieves get this answer, and the part is absent from the store as well. The checks
    // below expect the open to take it as a part without content, not as a failure.
    fake->replyOf = [](uint16_t usCode, uint16_t) {
        return usCode == kRetrieveOrder ? kqz::fmtest::Reply(1521, {.library = 7736}) : Bytes{};
    };
    for (ULONG level : {1u, 2u}) {
        library.log.clear();
        OBJACC *pAcc = nullptr;
        ASSERT_EQ(Open(level, true, &pAcc), 0) << level;
        EXPECT_EQ(pAcc->ulMemSize, 1u);
        // Opening for update writes the single byte to the library straight away, before any
        // commit. Opening for reading leaves the library as it is.
        EXPECT_EQ(Filter(library.log, "store"),
                  level == 2 ? std::vector<std::string>{"store3 TIFF 1"} : std::vector<std::string>{});
        EXPECT_EQ(Close(pAcc, 0), 0);
        // The store at level 2 left a one-byte part in the fake.
        library.parts.erase(kRep);
    }
}

TEST_F(Parts, AnItemHeldByAnotherUserIsNamedAndTheCheckOutListStaysAsItWas)
{
    library.parts[kRep] = Pattern(10);
    constexpr uint16_t kCheckOutOrder = static_cast<uint16_t>(kqz::ls::OrderCode::kCheckout);
    fake->replyOf = [](uint16_t usCode, uint16_t) {
        if (usCode != kCheckOutOrder)
            return Bytes{};
        // A reply longer than its fixed fields, to leave room for one list entry: the count goes
        // to offset 148 and the entry to 152.
        Bytes r = kqz::fmtest::Reply(kqz::ls::Wire(kqz::ls::ReplyCode::kCheckout), {.library = 7126}, 200);
        kqz::bytes::PutLe16(r.data() + 148, 1);
        // Item id first, then the user id filled with blanks. The operation has to cut them, since
        // "BOB" alone is expected below.
        const std::string entry = std::string(kItem) + "BOB                       ";
        std::memcpy(r.data() + 152, entry.data(), entry.size());
        return r;
    };
    OBJACC *pAcc = nullptr;
    EXPECT_EQ(Open(2, true, &pAcc), FM_RC_OBJ_CHECKED_OUT);
    EXPECT_EQ(rc.rc.usParam, 1);
    // On this failure the first result parameter is not a handle but a structure naming the
    // holder, so the pointer is read as what it is.
    auto *u = reinterpret_cast<USERACCESSSTRUCT *>(pAcc);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->ulStruct, USERACCESSSTRUCT_STRUCT);
    EXPECT_STREQ(u->useridCheckout, "BOB");
    EXPECT_STREQ(u->szItemID, kItem);
    // The structure is the caller's to free once it is taken over; otherwise it would stay on
    // record as a result block.
    ASSERT_TRUE(FmTakeResultBlock(u));
    std::free(u);
    EXPECT_TRUE(Filter(library.log, "retrieve").empty()) << "nothing retrieved";
    EXPECT_FALSE(CheckedOut()) << "the hold was given back";
}

TEST_F(Parts, AnUnmountedVolumeAsksForAStageAndTellsTheCallerToComeBack)
{
    library.parts[kRep] = Pattern(10);
    int cRetrieves = 0;
    fake->replyOf = [&](uint16_t usCode, uint16_t) {
        // The counter moves for retrieves alone, because the first test ends the condition for
        // other orders. The first retrieve fails and the second one, the stage request, goes
        // through.
        if (usCode != kRetrieveOrder || cRetrieves++ > 0)
            return Bytes{};
        return kqz::fmtest::Reply(1521, {.library = 7030, .objServer = 9936});
    };
    OBJACC *pAcc = nullptr;
    EXPECT_EQ(Open(1, false, &pAcc), FM_RC_OBJ_NOT_MOUNTED);
    EXPECT_EQ(pAcc, nullptr);
    // The second retrieve differs in its option, 6 instead of 1. It asks for the part without
    // waiting for its content, so no work file may remain.
    EXPECT_EQ(Filter(library.log, "retrieve"), (std::vector<std::string>{"retrieve1 TIFF", "retrieve6 TIFF"}));
    EXPECT_EQ(WorkFiles(), 0u);
}

TEST_F(Parts, AUniqueNameMatchingTwoPartsOpensNothing)
{
    // A row of fixed columns: 16 characters of item id, 11 for the part number, 8 for the
    // representation type and 6 more, 41 in all.
    const std::string row = std::string(kItem) + "          1" + "TIFF    " + "     0";
    ASSERT_EQ(row.size(), 41u);
    // Two matches and none are told with the same code: the name has to lead to exactly one part.
    for (const auto &rows : {std::vector<std::string>{row, row}, std::vector<std::string>{}}) {
        fake->replyOf = [&](uint16_t usCode, uint16_t) {
            return usCode == kStatQueryOrder ? kqz::fmtest::QueryReply(rows, 41) : Bytes{};
        };
        OPENOBJECTBYUNIQUENAMEDATA b{OPENOBJECTBYUNIQUENAMEDATA_SIZE, &s, "THE NAME", 1, 0, 0, 0, &rc.rc};
        EXPECT_EQ(OpenObjectByUniqueName(&b), FM_RC_OBJ_UNIQUE_NAME) << rows.size();
        EXPECT_EQ(rc.rc.ulParam1, 0u);
    }
    // One row opens its part.
    library.parts[kRep] = Pattern(12);
    fake->replyOf = [&](uint16_t usCode, uint16_t) {
        return usCode == kStatQueryOrder ? kqz::fmtest::QueryReply({row}, 41) : Bytes{};
    };
    OPENOBJECTBYUNIQUENAMEDATA b{OPENOBJECTBYUNIQUENAMEDATA_SIZE, &s, "THE NAME", 1, 0, 0, FM_OPEN_MEMORY, &rc.rc};
    ASSERT_EQ(OpenObjectByUniqueName(&b), 0);
    auto *pAcc = reinterpret_cast<OBJACC *>(rc.rc.ulParam1);
    ASSERT_NE(pAcc, nullptr);
    // The column holds "TIFF" and four blanks; the handle has it without them.
    EXPECT_STREQ(pAcc->Obj.chRepType, "TIFF");
    EXPECT_EQ(pAcc->Obj.ulPart, 1u);
    EXPECT_EQ(ReadAll(pAcc), Pattern(12));
    EXPECT_EQ(Close(pAcc, 0), 0);
}

TEST_F(Parts, APiecedPartOpensWithItsPiecesInMapOrder)
{
    const Bytes whole = StoreInPieces(2500000);
    // Both ways have to join the pieces: one in a buffer, one in a work file.
    for (bool fMemory : {true, false}) {
        OBJACC *pAcc = nullptr;
        ASSERT_EQ(Open(1, fMemory, &pAcc), 0);
        if (fMemory) {
            EXPECT_EQ(pAcc->ulMemSize, whole.size());
        }
        EXPECT_EQ(ReadAll(pAcc), whole) << fMemory;
        EXPECT_EQ(Close(pAcc, 0), 0);
    }
}

TEST_F(Parts, APiecedPartAtLevelZeroKeepsTheMapsElementAndPutsThePiecesTogetherInABufferOfItsOwn)
{
    const Bytes whole = StoreInPieces(2500000);
    OBJACC *pAcc = nullptr;
    ASSERT_EQ(Open(0, true, &pAcc), 0);
    ASSERT_NE(pAcc->hElement, nullptr);
    const auto *e = library.ElementOf(pAcc);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->rep, kRep) << "the map's element";
    // One element for four finds: those of the three pieces are gone, while the map's is kept as
    // at any memory open at level 0.
    EXPECT_EQ(library.elements.size(), 1u) << "each piece's element released at once";
    EXPECT_EQ(pAcc->ulMemSize, whole.size());
    // The element holds the map and not the content, so the joined pieces cannot lie in its
    // storage.
    EXPECT_NE(pAcc->pBuff, e->storage);
    EXPECT_EQ(ReadAll(pAcc), whole);
    ASSERT_EQ(Close(pAcc, 0), 0);
    EXPECT_TRUE(library.elements.empty());
}

TEST_F(Parts, AMapThatDoesNotHoldTogetherOpensNothing)
{
    StoreInPieces(2500000);
    // The entry still says 1 000 000 bytes. Joined regardless, the content would be one byte
    // short.
    library.parts["PCE00002"].resize(999999); // a piece shorter than its entry
    OBJACC *pAcc = nullptr;
    EXPECT_EQ(Open(1, true, &pAcc), FM_RC_OBJ_BAD_PIECE_MAP);
    // Level 0 is tried as well, since there the map's element is kept during the open and must be
    // let go on the way out.
    EXPECT_EQ(Open(0, true, &pAcc), FM_RC_OBJ_BAD_PIECE_MAP);
    EXPECT_TRUE(library.elements.empty()) << "the map's element is not kept by a failed open";
    Bytes &map = library.parts[kRep];
    // The head now claims 1000 entries while the map holds three, so the count has to be checked
    // against the map's size before entries are read.
    kqz::bytes::PutLe32(map.data() + kHeadCountAt, 1000); // entries past the map's end
    EXPECT_EQ(Open(1, false, &pAcc), FM_RC_OBJ_BAD_PIECE_MAP);
    EXPECT_EQ(WorkFiles(), 0u) << "the failure's work file is removed";
}

// ---- reads, writes, seeks and resizes ------------------------------------------

class OpenPart : public Parts, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        Parts::SetUp();
        library.parts[kRep] = Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
        // Each of these tests starts with eight bytes opened for update, in memory when the
        // parameter is true and in a work file when it is false.
        ASSERT_EQ(Open(2, GetParam(), &pAcc), 0);
    }
    void TearDown() override
    {
        // A test that closes the handle itself has to set pAcc to null, or it would be closed a
        // second time here.
        if (pAcc) {
            EXPECT_EQ(Close(pAcc, 0), 0);
        }
        Parts::TearDown();
    }
    bool Memory() const { return GetParam(); }
    OBJACC *pAcc = nullptr;
};

TEST_P(OpenPart, ReadsAdvanceAndTheEndIsToldAsTheModeTells)
{
    char buf[16] = {};
    ULONG got = 0;
    ASSERT_EQ(Read(pAcc, buf, 5, &got), 0);
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(rc.rc.usParam, 1);
    // The first result parameter points just behind the bytes read: five bytes from buf give buf +
    // 5.
    EXPECT_EQ(rc.rc.ulParam1, reinterpret_cast<uintptr_t>(buf) + 5);
    // Sixteen bytes asked for with three left: a short read is no error.
    EXPECT_EQ(Read(pAcc, buf, 16, &got), 0);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::string(buf, 3), "FGH");
    // At the end: a memory part answers 0 bytes, a work file 3353.
    EXPECT_EQ(Read(pAcc, buf, 0, &got), Memory() ? 0 : FM_RC_OBJ_READ_AT_END);
    EXPECT_EQ(Read(pAcc, buf, 4, &got), Memory() ? 0 : FM_RC_OBJ_READ_AT_END);
    if (Memory()) {
        EXPECT_EQ(got, 0u);
    }
}

TEST_P(OpenPart, AWritePastTheEndGrowsThePart)
{
    ASSERT_EQ(Seek(pAcc, FM_SEEK_SET, 5), 0);
    // Five bytes stay in front and ten are written from there, so the three old bytes at the end
    // are overwritten and the part grows from 8 to 15.
    ASSERT_EQ(Write(pAcc, "0123456789", 10), 0);
    EXPECT_EQ(rc.rc.ulParam1, 10u);
    // Moves nothing; it asks for the position after the write.
    ASSERT_EQ(Seek(pAcc, FM_SEEK_CUR, 0), 0);
    EXPECT_EQ(rc.rc.ulParam1, 15u);
    ASSERT_EQ(Seek(pAcc, FM_SEEK_END, 0), 0);
    EXPECT_EQ(rc.rc.ulParam1, 15u);
    ASSERT_EQ(Seek(pAcc, FM_SEEK_SET, 0), 0);
    const Bytes all = ReadAll(pAcc);
    EXPECT_EQ(std::string(all.begin(), all.end()), "ABCDE0123456789");
}

TEST_P(OpenPart, SeeksBelowZeroAreRefusedAndPastTheEndGrowOnlyAMemoryPart)
{
    // The position is 0 after the open, so one step back is already below the start.
    EXPECT_EQ(Seek(pAcc, FM_SEEK_CUR, -1), FM_RC_OBJ_NEGATIVE_SEEK);
    EXPECT_EQ(Seek(pAcc, 3, 0), FM_RC_OBJ_BAD_ORIGIN);
    ASSERT_EQ(Seek(pAcc, FM_SEEK_END, 100), 0);
    // Both modes report the new position 108. The seek to the end that follows shows the
    // difference: the work file still ends at 8.
    EXPECT_EQ(rc.rc.ulParam1, 108u);
    ASSERT_EQ(Seek(pAcc, FM_SEEK_END, 0), 0);
    EXPECT_EQ(rc.rc.ulParam1, Memory() ? 108u : 8u);
}

TEST_P(OpenPart, ResizesCutAtThePositionAndKeepItInside)
{
    ASSERT_EQ(Seek(pAcc, FM_SEEK_SET, 6), 0);
    // The cut leaves the position 6 outside the three bytes that remain, so it has to be pulled
    // back.
    ASSERT_EQ(Resize(pAcc, 3), 0);
    ASSERT_EQ(Seek(pAcc, FM_SEEK_CUR, 0), 0);
    EXPECT_EQ(rc.rc.ulParam1, 3u) << "the position moves to the new end";
    ASSERT_EQ(Seek(pAcc, FM_SEEK_SET, 2), 0);
    // With the position at 2 a length of 0 keeps two bytes; it does not mean an empty part.
    ASSERT_EQ(Resize(pAcc, 0), 0) << "0 cuts at the position";
    ASSERT_EQ(Seek(pAcc, FM_SEEK_END, 0), 0);
    EXPECT_EQ(rc.rc.ulParam1, 2u);
    ASSERT_EQ(Seek(pAcc, FM_SEEK_SET, 0), 0);
    // At the start, a memory part refuses to become empty; a file becomes so.
    EXPECT_EQ(Resize(pAcc, 0), Memory() ? FM_RC_OBJ_RESIZE_AT_START : 0);
}

TEST_P(OpenPart, AReadHandleNeitherWritesNorResizes)
{
    OBJACC *pRead = nullptr;
    // A second handle on the part that the fixture already holds for update.
    ASSERT_EQ(Open(1, Memory(), &pRead), 0);
    EXPECT_EQ(Write(pRead, "x", 1), FM_RC_OBJ_READONLY);
    EXPECT_EQ(Resize(pRead, 1), FM_RC_OBJ_READONLY);
    EXPECT_EQ(ReadAll(pRead), (Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
    // A missing buffer is refused even on a handle that may write.
    EXPECT_EQ(Write(pAcc, nullptr, 1), FM_RC_OBJ_NO_BUFFER);
    // A seek past the end grows a memory part even for reading.
    ASSERT_EQ(Seek(pRead, FM_SEEK_END, 100), 0);
    ASSERT_EQ(Seek(pRead, FM_SEEK_END, 0), 0);
    EXPECT_EQ(rc.rc.ulParam1, Memory() ? 108u : 8u);
    // Commit of a read handle: 6207, nothing stored, the handle freed.
    EXPECT_EQ(Close(pRead, 1), FM_RC_OBJ_COMMIT_READONLY);
    EXPECT_EQ(Filter(library.log, "store").size(), 0u);
    // The refused commit above still ended the handle, so a caller must not close again after that
    // code.
    EXPECT_EQ(Close(pRead, 0), FM_RC_OBJ_BAD_HANDLE) << "the handle is gone";
}

TEST_P(OpenPart, TheWorkFileHandedOverEndsTheHandlesOwnAccessAndIsCommitted)
{
    if (Memory()) {
        GETOBJECTFILENAMEDATA b{GETOBJECTFILENAMEDATA_SIZE, &s, pAcc, &rc.rc};
        EXPECT_EQ(GetObjectFileName(&b), FM_RC_OBJ_NO_WORK_FILE);
        return;
    }
    const std::string name = FileName(pAcc);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name, pAcc->szWorkFileName);
    char c = 0;
    // While the caller has the file, the handle's position and size cannot be relied on, so all
    // four operations are refused alike.
    EXPECT_EQ(Read(pAcc, &c, 1), FM_RC_OBJ_USER_HAS_FILE);
    EXPECT_EQ(Write(pAcc, &c, 1), FM_RC_OBJ_USER_HAS_FILE);
    EXPECT_EQ(Seek(pAcc, FM_SEEK_SET, 0), FM_RC_OBJ_USER_HAS_FILE);
    EXPECT_EQ(Resize(pAcc, 1), FM_RC_OBJ_USER_HAS_FILE);
    {
        // Changes the file behind the handle's back, as a caller with the name may do.
        std::FILE *f = std::fopen(name.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fputs("IJ", f);
        std::fclose(f);
    }
    // The commit takes the ten bytes now in the file, not the eight the handle knew of.
    ASSERT_EQ(Close(pAcc, 1), 0);
    pAcc = nullptr;
    EXPECT_EQ(Stored(), (Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'}));
    EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_P(OpenPart, ABadHandleIsRefusedAndNeverRead)
{
    OBJACC forged{};
    // The forged handle carries the right tag, so the refusals show that the tag alone is not
    // enough.
    forged.ulCheckValue = FM_TAG_OBJACC;
    char c = 0;
    EXPECT_EQ(Read(&forged, &c, 1), FM_RC_OBJ_BAD_HANDLE);
    EXPECT_EQ(Write(&forged, &c, 1), FM_RC_OBJ_BAD_HANDLE);
    EXPECT_EQ(Seek(&forged, FM_SEEK_SET, 0), FM_RC_OBJ_BAD_HANDLE);
    EXPECT_EQ(Resize(&forged, 1), FM_RC_OBJ_BAD_HANDLE);
    EXPECT_EQ(Close(&forged, 0), FM_RC_OBJ_BAD_HANDLE);
    EXPECT_EQ(Reopen(&forged, 1, 0, false), FM_RC_OBJ_BAD_HANDLE);
    EXPECT_EQ(Close(nullptr, 0), FM_RC_OBJ_BAD_HANDLE);
}

TEST_P(OpenPart, ReopenFromUpdateToReadStoresChecksInFetchesBackAndRewinds)
{
    ASSERT_EQ(Seek(pAcc, FM_SEEK_END, 0), 0);
    ASSERT_EQ(Write(pAcc, "XY", 2), 0);
    // The library serves the part back as it holds it, which need not be
    // byte for byte what the handle had.
    Bytes stored;
    const Bytes servedBack{'S', 'E', 'R', 'V', 'E', 'D'};
    // QueueStore calls this after writing: the bytes the handle sent are kept for the check, then
    // replaced, so the retrieve that follows delivers something else.
    library.afterStore = [&] {
        stored = library.parts[kRep];
        library.parts[kRep] = servedBack;
    };
    library.log.clear();
    // Asked for without commit, and yet the content is stored: leaving the update level this way
    // does not drop the changes.
    ASSERT_EQ(Reopen(pAcc, 1, 0, Memory()), 0);
    library.afterStore = nullptr;
    EXPECT_EQ(pAcc->ucCmdAcc, 1);
    EXPECT_EQ(pAcc->bCheckedOut, 0u);
    EXPECT_EQ(stored, (Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'X', 'Y'}));
    // The order matters: the store must come before the retrieve, or the old content would be
    // fetched back. The last entry shows that the copy's element is released.
    EXPECT_EQ(library.log, (std::vector<std::string>{"store3 TIFF 10", "retrieve1 TIFF", "find TIFF", "release TIFF"}));
    EXPECT_EQ(pAcc->hElement, nullptr);
    EXPECT_EQ(ReadAll(pAcc), servedBack) << "the content fetched back, read from the start";
    EXPECT_EQ(Write(pAcc, "Z", 1), FM_RC_OBJ_READONLY);
    EXPECT_FALSE(CheckedOut()) << "the item was checked in";
    // A read handle reopened for update is closed and opened again.
    ASSERT_EQ(Reopen(pAcc, 2, 0, Memory()), 0);
    EXPECT_EQ(pAcc->ucCmdAcc, 2);
    EXPECT_EQ(Write(pAcc, "Z", 1), 0);
}

TEST_F(Parts, AReopenTakesTheWorkFileBackFromTheCaller)
{
    library.parts[kRep] = Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    OBJACC *pAcc = nullptr;
    ASSERT_EQ(Open(2, false, &pAcc), 0);
    const std::string name = FileName(pAcc);
    ASSERT_FALSE(name.empty());
    {
        std::FILE *f = std::fopen(name.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        // Two bytes the handle has not seen; the reopen has to read the file itself to store them.
        std::fputs("IJ", f);
        std::fclose(f);
    }
    ASSERT_EQ(Reopen(pAcc, 2, 0, false), 0);
    EXPECT_EQ(Stored(), (Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'}));
    // With the mark cleared the handle may use its file again, which the read below needs.
    EXPECT_EQ(pAcc->bUserHasFile, 0u);
    EXPECT_EQ(ReadAll(pAcc), Stored()) << "the handle reads its file again, from the start";
    EXPECT_EQ(Close(pAcc, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(name));
}

// Every OpenPart test runs twice, once for each value, with Memory or File in its name.
INSTANTIATE_TEST_SUITE_P(MemoryAndFile, OpenPart, testing::Bool(),
                         [](const auto &info) { return info.param ? "Memory" : "File"; });

// ---- commits of parts in pieces ------------------------------------------------

TEST_F(Parts, AGrownPiecedPartIsStoredInWholePiecesUnderNewNamesThenItsMap)
{
    // An exact multiple must not leave an empty last piece: 3 000 000 gives three pieces, 3 200
    // 000 a fourth of 200 000.
    struct Case {
        size_t grown;
        std::vector<size_t> pieces;
    } cases[] = {{3000000, {kMillion, kMillion, kMillion}}, {3200000, {kMillion, kMillion, kMillion, 200000}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.grown);
        library.parts.clear();
        library.log.clear();
        Bytes whole = StoreInPieces(2500000);
        OBJACC *pAcc = nullptr;
        ASSERT_EQ(Open(2, true, &pAcc), 0);
        const Bytes more = Pattern(c.grown - whole.size(), 7);
        ASSERT_EQ(Seek(pAcc, FM_SEEK_END, 0), 0);
        ASSERT_EQ(Write(pAcc, more.data(), static_cast<ULONG>(more.size())), 0);
        whole.insert(whole.end(), more.begin(), more.end());
        // Emptied after the open, so the log holds the work of the commit alone.
        library.log.clear();
        ASSERT_EQ(Close(pAcc, 1), 0);

        PieceMap map;
        ASSERT_EQ(DecodePieceMap(library.parts.at(kRep), &map), 0);
        std::vector<size_t> lengths;
        for (const auto &e : map.entries)
            lengths.push_back(e.ulLength);
        EXPECT_EQ(lengths, c.pieces);
        // The old map uses 1 to 3, so counting goes on at 4. New names keep the old pieces
        // readable until the new map is stored.
        EXPECT_EQ(map.entries.front().name, "PCE00004") << "names the old map does not use";
        EXPECT_EQ(Stored(), whole);
        // The new pieces, then the map, then the old pieces discarded.
        std::vector<std::string> order;
        // Cuts each line at its second blank: "store0 PCE00004 1000000" becomes "store0 PCE00004".
        // A discard has no second blank and stays whole.
        for (const auto &l : library.log)
            if (l.rfind("retrieve", 0) != 0)
                order.push_back(l.substr(0, l.find(' ', l.find(' ') + 1)));
        std::vector<std::string> expected;
        for (size_t i = 0; i < c.pieces.size(); ++i)
            expected.push_back("store0 PCE0000" + std::to_string(i + 4));
        // The map goes last among the stores: until then the part still leads to its old pieces,
        // and a failure before it costs nothing.
        expected.push_back("store3 TIFF");
        for (const char *old : {"discard PCE00001", "discard PCE00002", "discard PCE00003"})
            expected.push_back(old);
        EXPECT_EQ(order, expected);
        EXPECT_FALSE(library.parts.count("PCE00001"));
    }
}

TEST_F(Parts, AFailedPieceStoreDiscardsOnlyTheNewPiecesAndKeepsTheOldContent)
{
    const Bytes whole = StoreInPieces(2500000);
    const Bytes oldMap = library.parts.at(kRep);
    OBJACC *pAcc = nullptr;
    ASSERT_EQ(Open(2, false, &pAcc), 0);
    // 700 000 more make 3 200 000 bytes and so four new pieces, of which the third will fail.
    const Bytes more = Pattern(700000, 9);
    ASSERT_EQ(Seek(pAcc, FM_SEEK_END, 0), 0);
    ASSERT_EQ(Write(pAcc, more.data(), static_cast<ULONG>(more.size())), 0);
    library.log.clear();
    library.failStoreOf = "PCE00006"; // the third new piece

    EXPECT_EQ(Close(pAcc, 1), FM_RC_LIBCLIENT_FAILED);
    // The fourth piece is not tried. Only the two that were stored are discarded: not the refused
    // one, and not those the old map names.
    EXPECT_EQ(library.log,
              (std::vector<std::string>{"store0 PCE00004 1000000", "store0 PCE00005 1000000", "store0 PCE00006 1000000",
                                        "discard PCE00004", "discard PCE00005"}));
    EXPECT_EQ(library.parts.at(kRep), oldMap) << "the map is the old one";
    EXPECT_EQ(Stored(), whole) << "the part keeps its content";
    EXPECT_TRUE(std::filesystem::exists(pAcc->szWorkFileName)) << "the handle stays open";

    // The commit can be repeated once the store works.
    library.failStoreOf.clear();
    // The handle has to keep its content and its old map through the failed commit for this to
    // work.
    ASSERT_EQ(Close(pAcc, 1), 0);
    Bytes grown = whole;
    grown.insert(grown.end(), more.begin(), more.end());
    EXPECT_EQ(Stored(), grown);
}

TEST_F(Parts, AFailedMapStoreDiscardsTheNewPiecesOnly)
{
    StoreInPieces(2500000);
    OBJACC *pAcc = nullptr;
    ASSERT_EQ(Open(2, true, &pAcc), 0);
    library.log.clear();
    // The request that carries the map's store fails.
    int cStores = 0;
    fake->replyOf = [&](uint16_t usCode, uint16_t) {
        // Store orders alone are counted. 2 500 000 bytes make three pieces, so the fourth store
        // is the map's.
        if (usCode != kStoreOrder || ++cStores != 4)
            return Bytes{};
        return kqz::fmtest::Reply(1621, {.library = 7999});
    };
    EXPECT_NE(Close(pAcc, 1), 0);
    // By now the fake has taken the new map's bytes, so the test looks at the discards and not at
    // the content. The old pieces must not be among them.
    EXPECT_EQ(Filter(library.log, "discard"),
              (std::vector<std::string>{"discard PCE00004", "discard PCE00005", "discard PCE00006"}));
    fake->replyOf = nullptr;
    // The failed commit left the handle open, so it still has to be closed.
    ASSERT_EQ(Close(pAcc, 0), 0);
}

TEST_F(Parts, AReopenedPiecedPartIsStoredAsACommitStoresItAndFetchedBackWhole)
{
    for (bool fMemory : {true, false}) {
        SCOPED_TRACE(fMemory ? "memory" : "file");
        const Bytes more = Pattern(700000, 5);
        OBJACC *pAcc = nullptr;
        // 2 500 000 and 700 000 bytes give the 3 200 000 that the expected stores below add up to.
        Bytes whole = OpenPiecedGrown(fMemory, more, &pAcc);
        ASSERT_NE(pAcc, nullptr);
        library.log.clear();
        ASSERT_EQ(Reopen(pAcc, 2, 0, fMemory), 0);
        EXPECT_EQ(Filter(library.log, "store"),
                  (std::vector<std::string>{"store0 PCE00004 1000000", "store0 PCE00005 1000000",
                                            "store0 PCE00006 1000000", "store0 PCE00007 200000", "store3 TIFF 168"}));
        EXPECT_EQ(Stored(), whole);
        EXPECT_EQ(Filter(library.log, "retrieve"),
                  (std::vector<std::string>{"retrieve1 TIFF", "retrieve1 PCE00004", "retrieve1 PCE00005",
                                            "retrieve1 PCE00006", "retrieve1 PCE00007"}))
            << "the map fetched back and its pieces";
        EXPECT_EQ(ReadAll(pAcc), whole);

        // The handle's map is the one stored: a later commit takes names it
        // does not use and leaves no piece behind.
        ASSERT_EQ(Seek(pAcc, FM_SEEK_END, 0), 0);
        ASSERT_EQ(Write(pAcc, more.data(), 100), 0);
        whole.insert(whole.end(), more.begin(), more.begin() + 100);
        ASSERT_EQ(Close(pAcc, 1), 0);
        EXPECT_EQ(Stored(), whole);
        PieceMap map;
        ASSERT_EQ(DecodePieceMap(library.parts.at(kRep), &map), 0);
        // The current map uses 4 to 7 and the first three pieces were discarded, so their names
        // are free again. A handle still working from the first map would not choose them.
        EXPECT_EQ(map.entries.front().name, "PCE00001");
        // Four pieces and the map make five parts; a piece left behind would raise the number.
        EXPECT_EQ(library.parts.size(), map.entries.size() + 1) << "only the map and its pieces";
    }
}

TEST_F(Parts, AReopenWhoseFetchFailsKeepsWhatWasStoredAtTheNewLevel)
{
    for (bool fMemory : {true, false}) {
        SCOPED_TRACE(fMemory ? "memory" : "file");
        OBJACC *pAcc = nullptr;
        // Two bytes more keep it at three pieces, the last one of 500 002 bytes.
        const Bytes whole = OpenPiecedGrown(fMemory, Bytes{'X', 'Y'}, &pAcc);
        ASSERT_NE(pAcc, nullptr);
        // The map comes back, its first piece does not: a work file has been
        // emptied for the new content by then.
        int cRetrieves = 0;
        fake->replyOf = [&](uint16_t usCode, uint16_t) {
            // Lets the first retrieve, the map's, pass and fails the second, that of the first
            // piece.
            if (usCode != kRetrieveOrder || ++cRetrieves != 2)
                return Bytes{};
            return kqz::fmtest::Reply(1521, {.library = 7999});
        };
        EXPECT_NE(Reopen(pAcc, 1, 0, fMemory), 0);
        fake->replyOf = nullptr;
        // After the failed piece no further retrieve is made.
        EXPECT_EQ(cRetrieves, 2);
        EXPECT_EQ(Stored(), whole);
        // The error is about the fetch alone. The store had succeeded, so the handle stands at the
        // new level and the item is no longer held.
        EXPECT_EQ(pAcc->ucCmdAcc, 1) << "stored and checked in";
        EXPECT_EQ(pAcc->bCheckedOut, 0u);
        EXPECT_FALSE(CheckedOut()) << "the check-out list agrees with the library";
        EXPECT_EQ(ReadAll(pAcc), whole) << "the handle keeps the content it stored, from the start";
        ASSERT_EQ(Close(pAcc, 0), 0);
    }
}

} // namespace

// The stand-in store in place of the library client's.
namespace kqz::fo {
PartPort &Port()
{
    // Valid from SetUp to TearDown of a test; outside that span the pointer is null.
    return *g_library;
}
} // namespace kqz::fo
