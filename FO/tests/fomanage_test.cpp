// The entries that add, copy, delete, stage and query parts and change their
// storage data, through the dispatcher to stand-ins of their operations:
// what each refuses before dispatch, and what its block carries.
#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfmobj.h"
#include "kqzfmutil.h"

#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What the stand-ins of the operations saw.
struct Seen {
    // The name under which the operation was registered, kept beside the raw bytes of its block.
    std::string name;
    // A copy, because the block is a local of the entry and is gone when the entry returns.
    std::vector<uint8_t> block;
};
std::vector<Seen> g_seen;

// Saves the block byte for byte, then answers success both in the return code record and as return
// value. Block must be the type that belongs to the operation, since its size decides how much is
// read.
template <typename Block>
USHORT Record(const char *name, void *p)
{
    const auto *b = static_cast<const Block *>(p);
    g_seen.push_back(
        {name, std::vector<uint8_t>(static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + sizeof(Block))});
    b->pRC->ulRC = 0;
    return 0;
}

// One function per operation is needed because the table takes a plain function pointer, while the
// block type to copy differs from one operation to the next.
USHORT FakeCreate(void *p)
{
    return Record<CREATEOBJECTDATA>("CreateObject", p);
}
USHORT FakeCatalog(void *p)
{
    return Record<CATALOGOBJECTDATA>("CatalogObject", p);
}
USHORT FakeStore(void *p)
{
    return Record<STORENEWOBJECTDATA>("StoreNewObject", p);
}
USHORT FakeCopy(void *p)
{
    return Record<COPYOBJECTDATA>("CopyObject", p);
}
USHORT FakeQuery(void *p)
{
    return Record<QUERYOBJECTDATA>("QueryObject", p);
}
USHORT FakeChange(void *p)
{
    return Record<CHANGEOBJECTSMSDATA>("ChangeObjectSMS", p);
}

// Rebuilds the block of the latest call. The caller must name the type that was recorded there.
// With nothing recorded it fails the test and returns a zeroed block; it uses EXPECT because
// ASSERT works in void functions only.
template <typename Block>
Block Last()
{
    Block b{};
    EXPECT_FALSE(g_seen.empty());
    if (!g_seen.empty())
        std::memcpy(&b, g_seen.back().block.data(), sizeof b);
    return b;
}

const struct {
    const char *name;
    PFNFMIMPL pfn;
} kFakes[] = {{"CreateObject", FakeCreate}, {"CatalogObject", FakeCatalog}, {"StoreNewObject", FakeStore},
              {"CopyObject", FakeCopy},     {"QueryObject", FakeQuery},     {"ChangeObjectSMS", FakeChange}};

class PartEntries : public LcSessionFixture {
protected:
    void SetUp() override
    {
        LcSessionFixture::SetUp();
        g_seen.clear();
        PLIBSESSION lib = Start();
        ASSERT_NE(lib, nullptr);
        session.pSession = lib;
        ASSERT_EQ(sCreateMutexSem(&session.hmtxDupSessionCounter), 0);
        ASSERT_EQ(sCreateMutexSem(&session.hmtxUserExitSem), 0);
        ASSERT_EQ(FmOpenCallRegistry(&session), 0);
        data.pSession = lib;
        std::memcpy(handle.pszPlatformType, "QX3", 4);
        handle.pPlatsession = &session;
        handle.pvPlatformData = &data;
        handle.ulCheckData = SIM_CHECK_DATA;
        ASSERT_EQ(FmRegisterHandle(&handle), 0);
        // The names must match those the entries pass to RunPartEntry, as the dispatcher finds an
        // operation by its name.
        for (const auto &f : kFakes)
            ASSERT_EQ(FmRegisterFunction(f.name, f.pfn), 0);
        obj.ulStruct = OBJ_STRUCT;
        std::snprintf(obj.szItemID, sizeof obj.szItemID, "ENTRYITEM0000001");
        sms.ulStruct = SMS_STRUCT;
        // A page whose next page is not mapped: a buffer that runs past
        // its end cannot be read whole.
        const long page = sysconf(_SC_PAGESIZE);
        // Two pages are mapped and the second is released again, which leaves edge + pageSize as
        // an address that is known to be unmapped. A buffer at edge + pageSize - 16 then has
        // exactly 16 readable bytes.
        edge =
            static_cast<uint8_t *>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(edge, MAP_FAILED);
        ASSERT_EQ(munmap(edge + page, page), 0);
        pageSize = static_cast<size_t>(page);
    }
    void TearDown() override
    {
        munmap(edge, pageSize);
        for (const auto &f : kFakes)
            (void)FmRegisterFunction(f.name, nullptr);
        FmRetireHandle(&handle);
        FmCloseCallRegistry(&session);
        (void)sCloseMutexSem(session.hmtxDupSessionCounter);
        (void)sCloseMutexSem(session.hmtxUserExitSem);
        LcSessionFixture::TearDown();
    }

    QX3SESSION session{};
    QX3SESSIONDATA data{};
    SIMSESSION handle{};
    RCSTRUCT rc{};
    OBJ obj{};
    SMS sms{};
    uint8_t *edge = nullptr;
    size_t pageSize = 0;
};

// Works at the exact boundary: 16 bytes are readable, so size 17 must fail by one byte and size 16
// must pass.
TEST_F(PartEntries, AStoreBufferShorterThanItsSizeIsRefusedBeforeDispatch)
{
    uint8_t *tail = edge + pageSize - 16;
    // A leftover value that the refusal has to clear, as the check for 0 below shows.
    rc.ulParam2 = 77;
    EXPECT_EQ(ZarUdiStoreNewObject(&handle, &obj, 0, nullptr, tail, 17, 0, 0, nullptr, nullptr, &rc), 6206);
    EXPECT_EQ(rc.ulRC, 6206u);
    EXPECT_EQ(rc.ulParam2, 0u);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(ZarUdiStoreNewObject(&handle, &obj, 0, nullptr, nullptr, 16, 0, 0, nullptr, nullptr, &rc), 6206)
        << "the buffer is required";
    // The buffer is valid this time, so the 6078 can come from the missing part alone.
    EXPECT_EQ(ZarUdiStoreNewObject(&handle, nullptr, 0, nullptr, tail, 16, 0, 0, nullptr, nullptr, &rc), 6078)
        << "and so is the part";
    EXPECT_TRUE(g_seen.empty());

    ASSERT_EQ(ZarUdiStoreNewObject(&handle, &obj, 3, &sms, tail, 16, 0, 0, nullptr, nullptr, &rc), 0);
    const auto b = Last<STORENEWOBJECTDATA>();
    // The frame fills in the size, so this also shows that the block has the expected layout size.
    EXPECT_EQ(b.cbStruct, STORENEWOBJECTDATA_SIZE);
    EXPECT_EQ(b.ulSize, 16u);
    EXPECT_EQ(b.ulConCls, 3u);
}

TEST_F(PartEntries, AffiliatedDataReachesTheOperationOnlyForAnnotations)
{
    void *unreadable = edge + pageSize; // the unmapped page
    // Type 0 has no affiliated data. The call succeeds with an unmapped pointer, which proves that
    // the pointer is dropped before the checks and not merely ignored by the operation.
    EXPECT_EQ(ZarUdiCatalogObject(&handle, &obj, 0, nullptr, "/tmp/x", 0, 0, 0, 0, 0, unreadable, nullptr, &rc), 0);
    EXPECT_EQ(Last<CATALOGOBJECTDATA>().pAffiliatedData, nullptr) << "type 0: the pointer is not passed";
    // Type 3 is a second value without such data; it shows that the rule is not tied to 0.
    EXPECT_EQ(ZarUdiCreateObject(&handle, &obj, 0, nullptr, 0, 0, 0, 0, 3, unreadable, nullptr, &rc), 0);
    EXPECT_EQ(Last<CREATEOBJECTDATA>().pAffiliatedData, nullptr);

    // The two successful calls above were recorded, so the list must be emptied before its
    // emptiness can prove a refusal.
    g_seen.clear();
    EXPECT_EQ(ZarUdiCatalogObject(&handle, &obj, 0, nullptr, "/tmp/x", 0, 0, 0, 0, FM_AFFILIATED_TYPE_DATA, unreadable,
                                  nullptr, &rc),
              6318);
    EXPECT_TRUE(g_seen.empty()) << "an annotation's data is checked before dispatch";
    uint8_t annotation[FM_AFFILIATED_DATA_SIZE] = {};
    ASSERT_EQ(
        ZarUdiCreateObject(&handle, &obj, 0, nullptr, 0, 2, 0, 0, FM_AFFILIATED_TYPE_DATA, annotation, nullptr, &rc),
        0);
    const auto b = Last<CREATEOBJECTDATA>();
    // Now the type matches, and the caller's own address arrives unchanged.
    EXPECT_EQ(b.pAffiliatedData, annotation);
    EXPECT_EQ(b.fCreateControl, 2u);
    EXPECT_EQ(b.ulAffiliatedType, FM_AFFILIATED_TYPE_DATA);
}

TEST_F(PartEntries, TheEntriesOwnRefusalsComeFirstAndTheRecordsGoWhereTheBlockHasThem)
{
    rc.ulParam1 = 5;
    EXPECT_EQ(ZarUdiQueryObject(&handle, nullptr, nullptr, &rc), 6078);
    EXPECT_EQ(rc.ulParam1, 0u);
    // Null gives 6286 and the unreadable record that follows gives 6269, so the two kinds of bad
    // SMS stay distinguishable.
    EXPECT_EQ(ZarUdiChangeObjectSMS(&handle, &obj, nullptr, 0, nullptr, &rc), 6286);
    // Non-null and readable for 100 bytes, but the record runs on into the unmapped page.
    EXPECT_EQ(ZarUdiChangeObjectSMS(&handle, &obj, reinterpret_cast<SMS *>(edge + pageSize - 100), 0, nullptr, &rc),
              6269)
        << "an SMS record must be readable whole";
    EXPECT_TRUE(g_seen.empty());

    ASSERT_EQ(ZarUdiChangeObjectSMS(&handle, &obj, &sms, 9, nullptr, &rc), 0);
    const auto c = Last<CHANGEOBJECTSMSDATA>();
    EXPECT_EQ(c.pObj, &obj);
    EXPECT_EQ(c.fChangeControl, 9u);
    EXPECT_EQ(c.pSMS, &sms);

    // A copy with equal content but another address, so the comparisons below would expose swapped
    // source and destination.
    OBJ src = obj;
    ASSERT_EQ(ZarUdiCopyObject(&handle, &obj, &src, nullptr, 4, 1, nullptr, &rc), 0);
    const auto k = Last<COPYOBJECTDATA>();
    EXPECT_EQ(k.pDestObj, &obj);
    EXPECT_EQ(k.pSrcObj, &src);
    EXPECT_EQ(k.cmdPriority, 0);
    EXPECT_EQ(k.fDelete, 1);
    // The block holds the platform session, not the handle that the caller passed.
    EXPECT_EQ(k.pSession, &session);

    // Zeroed and never registered, so the session check refuses it even though the part is valid.
    SIMSESSION bad{};
    EXPECT_EQ(ZarUdiQueryObject(&bad, &obj, nullptr, &rc), FM_RC_BAD_SESSION);
}

} // namespace
