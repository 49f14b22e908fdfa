// The checks of handles, records, pointer arguments and strings: each answer
// comes from the registries and the process's mappings, never from touching
// a bad address (a test that faulted would end the test program).
#include "kqzfmcore.h"
#include "kqzfmtrace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Pages of the kinds the checks tell apart, unmapped at the end.
class Pages {
public:
    explicit Pages(int prot, size_t n = 1) : size_(n * static_cast<size_t>(::sysconf(_SC_PAGESIZE)))
    {
        base_ = ::mmap(nullptr, size_, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // A constructor returns nothing, so the fatal ASSERT form cannot be used here; a failed
        // mapping is reported and the test runs on.
        EXPECT_NE(base_, MAP_FAILED);
    }
    ~Pages() { ::munmap(base_, size_); }
    char *at(size_t off = 0) const { return static_cast<char *>(base_) + off; }
    size_t size() const { return size_; }

private:
    size_t size_;
    void *base_;
};

size_t PageSize()
{
    return static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Its address stands for code that belongs to a loaded module, in contrast to the anonymous
// executable page, which no module backs.
int ACodeAddress(int x)
{
    return x + 1;
}

TEST(PointerCheck, TheKindsOfMemoryAreToldApartWithoutTouchingThem)
{
    void *heap = std::calloc(1, 64);
    int stack = 0;
    Pages readOnly(PROT_READ), none(PROT_NONE), anonCode(PROT_READ | PROT_EXEC);
    // A writable page directly followed by an inaccessible one.
    Pages split(PROT_READ | PROT_WRITE, 2);
    // The boundary falls at PageSize(). With pages of 4096 bytes, a range of 16 from offset 4088
    // ends at 4104 and so reaches 8 bytes into the closed page, while 8 bytes from the same start
    // end exactly at the boundary.
    ASSERT_EQ(::mprotect(split.at(PageSize()), PageSize(), PROT_NONE), 0);
    Pages gone(PROT_READ | PROT_WRITE);
    // The address is kept from a mapping that really existed, so it is well formed and page
    // aligned and fails for no other reason than being unmapped.
    char *unmapped = gone.at();
    ::munmap(unmapped, gone.size());
    // If this page lands on the freed address, the expected answers still hold, since an
    // inaccessible page is refused for the same three kinds as unmapped memory.
    Pages placeholder(PROT_NONE); // keeps nothing else from landing there soon
    const void *code = reinterpret_cast<const void *>(&ACodeAddress);

    struct Case {
        const char *what;
        const void *p;
        ULONG cb;
        // The answers wanted for the three kinds of check: 0 accepts the pointer, 1 refuses it.
        // Read-only data, for example, is 0, 1, 1: readable, not writable, not code.
        USHORT data, write, code;
    } cases[] = {
        {"heap", heap, 64, 0, 0, 1},
        {"stack", &stack, sizeof stack, 0, 0, 1},
        {"read-only data", readOnly.at(), 16, 0, 1, 1},
        {"an inaccessible page", none.at(), 1, 1, 1, 1},
        {"unmapped memory", unmapped, 1, 1, 1, 1},
        {"null", nullptr, 1, 1, 1, 1},
        {"a module's code", code, 4, 1, 1, 0},
        {"executable memory of no module is data, not code", anonCode.at(), 4, 0, 1, 1},
        {"a range running into an inaccessible page", split.at(PageSize() - 8), 16, 1, 1, 1},
        {"the same range ending before it", split.at(PageSize() - 8), 8, 0, 0, 1},
        {"length 0 checks one byte", split.at(PageSize() - 1), 0, 0, 0, 1},
        {"a range far beyond its mapping", split.at(), 0xFFFFFFFFu, 1, 1, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sCheckPointer(c.p, c.cb, FM_PTR_DATA), c.data) << c.what;
        EXPECT_EQ(sCheckPointer(c.p, c.cb, FM_PTR_WRITE), c.write) << c.what;
        EXPECT_EQ(sCheckPointer(c.p, c.cb, FM_PTR_CODE), c.code) << c.what;
    }
    // The memory is good for reading and writing, so the refusal can come from the kind alone.
    EXPECT_EQ(sCheckPointer(heap, 8, 7), 1) << "an unknown kind";
    std::free(heap);
}

class HandleCheck : public ::testing::Test {
protected:
    // Fills the next free slot and registers its address. A test can take at most eight handles,
    // the size of the array, and type must be a three-letter literal because four bytes,
    // terminator included, are copied.
    SIMSESSION *Handle(const char *type, bool fData, ULONG check = SIM_CHECK_DATA)
    {
        SIMSESSION &h = handles[used++];
        std::memcpy(h.pszPlatformType, type, 4);
        h.pPlatsession = &session;
        h.pvPlatformData = fData ? &data : nullptr;
        h.ulCheckData = check;
        EXPECT_EQ(FmRegisterHandle(&h), 0);
        return &h;
    }
    // The registry knows handles by address, and these addresses die with the fixture, so every
    // slot is retired. That includes slots that were not registered and handles a test has already
    // retired, which FmRetireHandle has to accept.
    void TearDown() override
    {
        for (SIMSESSION &h : handles)
            FmRetireHandle(&h);
    }

    QX3SESSION session{};
    QX3SESSIONDATA data{};
    SIMSESSION handles[8]{};
    int used = 0;
};

TEST_F(HandleCheck, OnlyRegisteredHandlesOfAKnownTypeWithWhatTheyNeedPass)
{
    SIMSESSION *qx3 = Handle("QX3", true);
    SIMSESSION *qx3NoData = Handle("QX3", false);
    SIMSESSION *duxData = Handle("DUX", true);
    SIMSESSION *zep = Handle("ZEP", false);
    SIMSESSION *other = Handle("QX4", true);
    // Registered with a check value of 0 instead of SIM_CHECK_DATA. This is the one row where the
    // two checks differ: CheckSession refuses the handle and CheckSessionPatron lets it pass.
    SIMSESSION *halfOpen = Handle("QX3", true, 0);
    SIMSESSION *noPlatform = Handle("QX3", true);
    // Cleared after the registration, so the checks must look at the handle's present contents and
    // not rely on its having been registered.
    noPlatform->pPlatsession = nullptr;
    SIMSESSION copy = *qx3; // the same bytes elsewhere: not a handle a logon made
    struct Case {
        const char *what;
        SIMSESSION *h;
        // The codes wanted from CheckSession and CheckSessionPatron. The rows also show that
        // session data is required by type: QX3 fails without it, ZEP passes without it.
        USHORT ordinary, patron;
    } cases[] = {
        {"a good QX3 handle", qx3, 0, 0},
        {"a QX3 handle without session data", qx3NoData, FM_RC_BAD_SESSION, FM_RC_BAD_SESSION},
        {"a DUX handle with session data", duxData, 0, 0},
        {"a ZEP handle without", zep, 0, 0},
        {"an unknown type", other, FM_RC_BAD_SESSION, FM_RC_BAD_SESSION},
        {"a half-open handle", halfOpen, FM_RC_BAD_SESSION, 0},
        {"no platform session", noPlatform, FM_RC_BAD_SESSION, FM_RC_BAD_SESSION},
        {"a foreign handle", &copy, FM_RC_BAD_SESSION, FM_RC_BAD_SESSION},
        {"null", nullptr, FM_RC_BAD_SESSION, FM_RC_BAD_SESSION},
        {"a wild address", reinterpret_cast<SIMSESSION *>(64), FM_RC_BAD_SESSION, FM_RC_BAD_SESSION},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CheckSession(c.h), c.ordinary) << c.what;
        EXPECT_EQ(CheckSessionPatron(c.h), c.patron) << c.what;
    }
}

TEST_F(HandleCheck, AHandleIsLiveUntilTheCallThatEndsItAndRefusedWhileItEnds)
{
    SIMSESSION *h = Handle("QX3", true);
    // From here the handle is in an in-between state: still registered, but refused to new calls.
    // It leaves that state either by FmCancelHandleEnd, which makes it live again, or by
    // FmRetireHandle, which is final.
    ASSERT_EQ(FmBeginHandleEnd(h), 0);
    EXPECT_EQ(CheckSession(h), FM_RC_BAD_SESSION) << "a call arriving while the handle ends";
    EXPECT_EQ(CheckSessionPatron(h), FM_RC_BAD_SESSION);
    // The refusal of a second begin decides between two calls that try to end the same handle: one
    // wins, and the other must not go on to release anything.
    EXPECT_EQ(FmBeginHandleEnd(h), FM_RC_BAD_SESSION) << "one call ends a handle";
    FmCancelHandleEnd(h);
    EXPECT_EQ(CheckSession(h), 0) << "an end that failed leaves the handle live";
    ASSERT_EQ(FmBeginHandleEnd(h), 0);
    FmRetireHandle(h);
    EXPECT_EQ(CheckSession(h), FM_RC_BAD_SESSION);
    EXPECT_EQ(FmBeginHandleEnd(h), FM_RC_BAD_SESSION);
}

TEST(ArgumentCheck, TheRecordsAndNotificationOptionsGiveTheirCodes)
{
    Pages readOnly(PROT_READ);
    constexpr ULONG kWin = FM_OPT_NOTIFY_WIN, kSem = FM_OPT_NOTIFY_SEM;
    struct Case {
        const char *what;
        ULONG fOptions, hSync, ulMsgId;
        USHORT want;
    } cases[] = {
        {"synchronous", FM_OPT_SYNC, 0, 0, 0},
        {"asynchronous without notification", FM_OPT_ASYNC, 0, 0, 0},
        {"an unknown bit", 16, 0, 0, FM_RC_BAD_OPTIONS},
        {"a window message without a window", kWin, 0, 4096, FM_RC_BAD_HSYNC},
        {"a semaphore without one", kSem, 0, 0, FM_RC_BAD_HSYNC},
        {"a handle without a notification", FM_OPT_SYNC, 5, 0, FM_RC_BAD_HSYNC},
        {"message 4095", kWin, 5, 4095, FM_RC_BAD_MSGID},
        {"message 4096", kWin, 5, 4096, 0},
        {"both run modes", FM_OPT_SYNC | FM_OPT_ASYNC, 0, 0, FM_RC_BAD_OPTIONS},
        {"both notifications", kWin | kSem, 5, 4096, FM_RC_BAD_OPTIONS},
        {"a semaphore", FM_OPT_ASYNC | kSem, 5, 0, 0},
    };
    for (const Case &c : cases) {
        RCSTRUCT rc{};
        // A value no case expects, so a check that passes must be seen to write 0 into the record
        // and not merely leave it alone.
        rc.ulRC = 77;
        ASYNCCTLSTRUCT ac{};
        ac.fOptions = c.fOptions;
        ac.hSync = c.hSync;
        ac.ulMsgId = c.ulMsgId;
        EXPECT_EQ(CheckArgs(&rc, &ac), c.want) << c.what;
        EXPECT_EQ(rc.ulRC, c.want) << c.what;
    }
    // The control block is optional and the return record is not: a null second argument passes, a
    // null first one is an error that can be told by the return value alone.
    RCSTRUCT rc{};
    EXPECT_EQ(CheckArgs(&rc, nullptr), 0);
    EXPECT_EQ(CheckArgs(nullptr, nullptr), FM_RC_BAD_RCSTRUCT);
    // Written into, it would fault: the check must refuse it untouched.
    EXPECT_EQ(CheckArgs(reinterpret_cast<RCSTRUCT *>(readOnly.at()), nullptr), FM_RC_BAD_RCSTRUCT);
    // A readable control block is not enough; it has to be writable too. As the record itself is
    // good here, the code is also stored in it.
    EXPECT_EQ(CheckArgs(&rc, reinterpret_cast<ASYNCCTLSTRUCT *>(readOnly.at())), FM_RC_BAD_ASYNCCTL);
    EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_BAD_ASYNCCTL));
}

TEST(ArgumentCheck, DescribedPointersGiveTheFirstBadOnesCode)
{
    struct Block {
        USHORT cbStruct;
        const char *pszRequired;
        const char *pszOptional;
        void *pRecord;
    } b{};
    // Not null, so it counts as given: an optional string may be absent, but once given it must be
    // readable.
    const char *bad = reinterpret_cast<const char *>(32);
    char record[8] = {};
    // Each entry holds a length, the code to return, whether the argument is required, and the
    // address of the pointer to check. Because the entries point at b's members, the loop below
    // can change b and reuse the same list. The entries are taken in order, so with both 6201 and
    // 6202 due, 6201 is returned.
    PARMDESC d[] = {{0xFFFFFFFFu, 1, 1, &b}, // the block itself is never checked
                    {0, 6201, 1, &b.pszRequired},
                    {0, 6202, 0, &b.pszOptional},
                    {8, 6203, 1, &b.pRecord}};
    struct Case {
        const char *what;
        const char *required, *optional;
        void *record;
        USHORT want;
    } cases[] = {
        {"all good", "a", nullptr, record, 0},
        {"a required string missing", nullptr, nullptr, record, 6201},
        {"an optional string given badly", "a", bad, record, 6202},
        {"two bad: the first one's code", nullptr, bad, nullptr, 6201},
        {"a record too short to be usable", "a", "b", reinterpret_cast<void *>(48), 6203},
    };
    for (const Case &c : cases) {
        b.pszRequired = c.required;
        b.pszOptional = c.optional;
        b.pRecord = c.record;
        EXPECT_EQ(sCheckPointerList(d, 4), c.want) << c.what;
    }
    EXPECT_EQ(sCheckPointerList(d, 0), 0) << "no descriptors";
    d[1].ulErrorCode = 0; // a code of 0 lets a bad argument pass: it only serves the copy
    b.pszRequired = nullptr;
    b.pszOptional = nullptr;
    b.pRecord = record;
    EXPECT_EQ(sCheckPointerList(d, 4), 0);
}

TEST(ArgumentCheck, InternalHandlesAndSizedBlocks)
{
    // The tag comes first because it is what identifies the kind; the room behind it keeps the
    // item larger than FM_SIZE_OBJACC bytes, so a check over that length stays within it.
    struct Item {
        ULONG tag;
        char rest[FM_SIZE_OBJACC];
    } item{};
    item.tag = FM_TAG_ITEM;
    EXPECT_EQ(ulCheckInternalStruct(FM_HANDLE_ITEM, &item), 0u);
    EXPECT_EQ(ulCheckInternalStruct(FM_HANDLE_TOC, &item), 1u) << "another kind's tag";
    EXPECT_EQ(ulCheckInternalStruct(4, &item), 1u);
    EXPECT_EQ(ulCheckInternalStruct(FM_HANDLE_ITEM, nullptr), 1u);
    item.tag = FM_TAG_OBJACC;
    EXPECT_EQ(ulCheckInternalStruct(FM_HANDLE_OBJACC, &item), 0u);
    Pages none(PROT_NONE);
    EXPECT_EQ(ulCheckInternalStruct(FM_HANDLE_OBJACC, none.at()), 1u);

    // The block states its own size in its first member, 2 + 30 = 32 bytes here. The size must
    // match exactly: asking for 30 is refused although the block is larger.
    struct Sized {
        USHORT cbStruct;
        char rest[30];
    } s{32, {}};
    EXPECT_EQ(sCheckOIMPointer(&s, 32), 0);
    EXPECT_EQ(sCheckOIMPointer(&s, 30), 1);
    EXPECT_EQ(sCheckOIMPointer(none.at(), 32), 1);
}

TEST(StringCheck, NamesAreCheckedAgainstTheValidCharactersOfTheMessageFile)
{
    // Two codes show which rule failed. "A B TOO LONG" breaks both, with blanks and 12 characters
    // against a maximum of 8, and gives kBadChar, so characters are judged before length. A null
    // string passes with a minimum of 0.
    constexpr USHORT kBadChar = 6201, kBadLength = 6202;
    struct Case {
        const char *s;
        ULONG min, max;
        USHORT want;
    } cases[] = {
        {"", 1, 8, kBadLength},           {"KQZADMIN", 1, 8, 0},   {"Ab$#@_09", 1, 8, 0},
        {"NINECHARS", 1, 8, kBadLength},  {"A B", 1, 8, kBadChar}, {"A-B", 1, 8, kBadChar},
        {"A B TOO LONG", 1, 8, kBadChar}, {nullptr, 0, 8, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ValidateString(c.s, c.min, c.max, kBadChar, kBadLength), c.want) << (c.s ? c.s : "(null)");
}

TEST(StringCheck, LanguageCodesAreThreeCapitalsOfTheList)
{
    for (const char *good : {"ENU", "AFR", "URD", "FRA"})
        EXPECT_EQ(CheckValidLanguageCode(good), 1u) << good;
    // Each entry fails in its own way: lower case, mixed case, four letters, two letters, nothing,
    // and three capitals that are not in the list.
    for (const char *bad : {"enu", "Enu", "ENUS", "EN", "", "XYZ"})
        EXPECT_EQ(CheckValidLanguageCode(bad), 0u) << bad;
    EXPECT_EQ(CheckValidLanguageCode(nullptr), 0u);
}

TEST(StringCheck, UpperCaseInPlace)
{
    // An array and not a pointer to a literal, because the conversion writes into the string.
    char s[] = "kqzAdmin_1";
    EXPECT_EQ(NLSstrupr(s), 0);
    EXPECT_STREQ(s, "KQZADMIN_1");
}

class SystemType : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so a value left set would reach the tests that
    // run afterwards.
    void TearDown() override { unsetenv("KQZLIB"); }
    std::string Type(const char *lib, USHORT want)
    {
        char buf[FM_SYSTYPE_SIZE];
        // The filler makes a missing terminator visible: the string built below would then carry x
        // characters and differ from the expected type.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(sGetSystemType(lib, buf), want) << lib;
        return std::string(buf, strnlen(buf, sizeof buf));
    }
};

TEST_F(SystemType, KqzlibNamesTheTypeOfALibraryByItsWholeName)
{
    unsetenv("KQZLIB");
    EXPECT_EQ(Type("LIBRARY", 0), "QX3") << "unset";
    // Semicolons part the entries and a comma parts name from type. " LIBB , ZEP " thus gives LIBB
    // and ZEP, and the empty entry before LIBF is passed over. A library that is not listed, or
    // has no type, falls back to QX3.
    setenv("KQZLIB", "  LIBA,DUX;LIBB , ZEP ;LIBC,ABC;LIBD,;LIBE,DUXPLUS;;  LIBF,QX3", 1);
    EXPECT_EQ(Type("LIBA", 0), "DUX");
    EXPECT_EQ(Type("LIBB", 0), "ZEP") << "blanks around the separators";
    EXPECT_EQ(Type("LIBC", FM_RC_BAD_SYSTEM_TYPE), "ABC") << "the unknown type stays in the buffer";
    EXPECT_EQ(Type("LIBD", 0), "QX3") << "an empty type";
    EXPECT_EQ(Type("LIBE", 0), "DUX") << "a type that begins with DUX, cut to the buffer";
    EXPECT_EQ(Type("LIBF", 0), "QX3");
    EXPECT_EQ(Type("LIB", 0), "QX3") << "a prefix of a listed name does not match";
    EXPECT_EQ(Type("LIBAX", 0), "QX3");
}

TEST_F(SystemType, LongValuesAreReadWholeAndNeverOverflowTheBuffer)
{
    std::string value;
    // The sixty entries take 10 * 19 + 50 * 20 = 1190 characters, and the last one 49 more. The
    // name looked for stands at the very end, so it is found only if the whole value of 1239
    // characters is read.
    for (int i = 0; i < 60; ++i)
        value += "LIBRARYNUMBER" + std::to_string(i) + ",QX3;";
    const std::string longName(40, 'N');
    value += longName + ",ZEPPELIN";
    setenv("KQZLIB", value.c_str(), 1);
    EXPECT_GT(value.size(), 299u);
    EXPECT_EQ(Type(longName.c_str(), 0), "ZEP");
    // The first 19 characters of the long name are no entry of their own, so the default comes
    // back; a comparison that cut names short would find ZEP.
    EXPECT_EQ(Type(longName.substr(0, 19).c_str(), 0), "QX3");
}

TEST(TraceNames, EveryNumberHasTheTracesNameOrNone)
{
    EXPECT_STREQ(TraceCallName(0), "QX3ACTIVATEITEM");
    EXPECT_STREQ(TraceCallName(73), "ZARUDIFREE");
    EXPECT_STREQ(TraceCallName(86), "ZARUDILOGON");
    EXPECT_STREQ(TraceCallName(146), "QX3LISTSERVERS");
    EXPECT_STREQ(TraceCallName(148), "QX3QUERYCLASSPRIV");
    EXPECT_STREQ(TraceCallName(149), "QX3GETCONFIGTICKET");
    int named = 0;
    // The name is dereferenced directly, so a number without a name must give an empty string, not
    // null. Of the 150 numbers from 0 to 149, ten have none, which leaves 140.
    for (ULONG n = 0; n <= FM_FN_LAST; ++n)
        named += *TraceCallName(n) != '\0';
    EXPECT_EQ(named, 140) << "all but 12, 16, 22 to 26, 31, 58 and 88";
    for (ULONG n : {12u, 16u, 22u, 26u, 31u, 58u, 88u, 150u, 0xFFFFFFFFu})
        EXPECT_STREQ(TraceCallName(n), "") << n;
}

} // namespace

// A handle lives while any call uses it: a close marks it, and the last use
// given back frees it once; a closed, unknown or other-kind handle is refused.
TEST(InternalHandles, AClosedHandleIsFreedByItsLastUseAndRefusedAfterTheClose)
{
    // Being static, the counter can be used by the lambda without a capture. It is reset because
    // its value would survive into a repeated run of the test.
    static int freed;
    freed = 0;
    auto count = [](void *) { ++freed; };
    int a = 0;
    int b = 0;
    ASSERT_EQ(FmRegisterInternal(FM_HANDLE_OBJACC, &a, count), 0);
    ASSERT_EQ(FmRegisterInternal(FM_HANDLE_TOC, &b, count), 0);
    // Kind and address must both match: each address here is registered, but under another kind.
    EXPECT_EQ(FmUseInternal(FM_HANDLE_ITEM, &a), 1u) << "another kind";
    EXPECT_EQ(FmUseInternal(FM_HANDLE_OBJACC, &b), 1u) << "another kind";
    int unknown = 0;
    EXPECT_EQ(FmUseInternal(FM_HANDLE_OBJACC, &unknown), 1u);

    ASSERT_EQ(FmUseInternal(FM_HANDLE_OBJACC, &a), 0u); // a running read
    ASSERT_EQ(FmUseInternal(FM_HANDLE_OBJACC, &a), 0u); // the close's own use
    // The close succeeds with two uses out, so it only marks the handle. The first end leaves one
    // use and frees nothing; the second brings the count to zero and runs the callback.
    EXPECT_EQ(FmCloseInternal(FM_HANDLE_OBJACC, &a), 0u);
    EXPECT_EQ(FmCloseInternal(FM_HANDLE_OBJACC, &a), 1u) << "a second close";
    EXPECT_EQ(FmUseInternal(FM_HANDLE_OBJACC, &a), 1u) << "closed handles are refused";
    FmEndUseInternal(FM_HANDLE_OBJACC, &a);
    EXPECT_EQ(freed, 0) << "the read still uses it";
    FmEndUseInternal(FM_HANDLE_OBJACC, &a);
    EXPECT_EQ(freed, 1);
    FmEndUseInternal(FM_HANDLE_OBJACC, &a); // an extra end is harmless
    EXPECT_EQ(freed, 1);

    // Closed without a use out: freed at once.
    EXPECT_EQ(FmCloseInternal(FM_HANDLE_TOC, &b), 0u);
    // One call for each handle: a's from its last use, b's from the close itself.
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(FmUseInternal(FM_HANDLE_TOC, &b), 1u);
}
