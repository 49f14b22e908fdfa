// The configuration store against the kit's real servers: settings put
// through the store reach the configuration server as the golden records,
// stored records load back into every setting, the codes of the common
// checks, library-held settings, and saved searches.
#include "kqzaucf.h"
#include "kqzaucf_env.h"
#include "kqzaucfrec.h"
#include "sample_settings.h"
#include "syslogon.h"

#include "kqzfmitem.h"
#include "kqzfmwf.h"
#include "kqzlm.h"

#include "kqz/bytes.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kqz::aucf;
using kqz::syskit::kAdmin;
using kqz::syskit::kLibrary;
namespace bytes = kqz::bytes;

constexpr USHORT kLogonNumber = 25064;
// Names two things on the server: the item of the main record inside kMainRecGroup, and the group
// that holds the class, view and attribute arrays together with the attribute values and window
// layouts.
const std::string kSettings = std::string("CNF_VARIABLE_DATA_FOR_") + kLibrary;

// Put and Get go through the store under test, while Owner reads and writes the configuration
// server directly. Each test uses one side to prepare or change data and the other to check it, so
// an error in the store cannot hide behind its own reads.
class ConfigStore : public kqz::syskit::LogonSystemTest {
protected:
    // gtest constructs the fixture before it calls SetUp, so these choices are in place when the
    // base class's SetUp runs.
    ConfigStore()
    {
        options_.objectServer = false;
        options_.indexClass = false;
    }

    // Tests that need the state before initialisation, or extra work between logon and
    // initialisation, make the two calls themselves. The ASSERT ends only this helper: after a
    // failure here the calling test still runs on.
    void Init()
    {
        Logon("KQZOIMG");
        ASSERT_EQ(Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary), 0) << system_.Logs();
    }

    // A session of the server's own machine: the owner's, which reads and
    // writes every list, as the settings dump program does.
    struct Owner {
        // A constructor cannot use ASSERT, which returns from its function, so a failed logon is
        // recorded and the object lives on. The destructor ends the session, so the tests put an
        // Owner in a block of its own where the session has to close before the store goes on.
        Owner() { EXPECT_EQ(CnfLogon(nullptr, "TESTOWNR", 0, &s), 0u); }
        ~Owner()
        {
            if (s)
                CnfLogoff(s);
        }
        // Returns the n data bytes that follow the CNFRECORD header, or an empty vector when the
        // call fails or does not find exactly one record. A comparison with golden bytes therefore
        // fails cleanly for an absent record. Callers that must tell the reasons apart pass rc.
        std::vector<uint8_t> Read(const std::string &list, const std::string &group, const std::string &item, size_t n,
                                  uint32_t *rc = nullptr)
        {
            ULONG count = 0;
            void *records = nullptr;
            const uint32_t r = CnfReadData(s, list.c_str(), group.c_str(), item.c_str(), static_cast<ULONG>(n), 0,
                                           &count, &records, nullptr);
            if (rc)
                *rc = r;
            std::vector<uint8_t> out;
            if (r == 0 && count == 1) {
                const auto *p = static_cast<const uint8_t *>(records) + sizeof(CNFRECORD);
                out.assign(p, p + n);
            }
            // Comes after the copy into out, because the records lie in the block that is released
            // here.
            CnfFree(&records);
            return out;
        }
        void Write(const std::string &list, const std::string &group, const std::string &item,
                   const std::vector<uint8_t> &data)
        {
            EXPECT_EQ(CnfWriteData(s, list.c_str(), group.c_str(), item.c_str(), data.data(),
                                   static_cast<ULONG>(data.size()), 0, nullptr),
                      0u)
                << item;
        }
        // Member initialisers run before the constructor's body although this one is written last,
        // so s is null until CnfLogon sets it and the destructor can test it.
        LSTSESSION *s = nullptr;
    };

    // Writes to the user group only; cases for other groups call AuCnfPutVal directly. Each call
    // also checks that the returned code and the one in the reply block agree.
    USHORT Put(USHORT item, const void *key, const void *data, LONG len)
    {
        RCSTRUCT rc{};
        const USHORT r = AuCnfPutVal(h, AUCF_GROUP_USER, item, key, nullptr, data, len, &rc);
        EXPECT_EQ(rc.ulRC, r);
        return r;
    }
    // T decides the length handed to the store, so callers name it: PutValue<USHORT>(item, 5)
    // sends 2 bytes, whereas a deduced int would send 4 and a fixed setting refuses a length that
    // is not its own.
    template <typename T>
    USHORT PutValue(USHORT item, T v, const void *key = nullptr)
    {
        return Put(item, key, &v, sizeof v);
    }
    // The length counts the terminator: "A-1,A-2" has 7 characters and is sent as 8 bytes.
    USHORT PutText(USHORT item, const std::string &t, const void *key = nullptr)
    {
        return Put(item, key, t.c_str(), static_cast<LONG>(t.size() + 1));
    }
    // N comes from the type of the encoded array, so the length sent cannot drift from what Encode
    // produces.
    template <size_t N>
    USHORT PutRecord(USHORT item, const std::array<uint8_t, N> &a, const void *key = nullptr)
    {
        return Put(item, key, a.data(), N);
    }
    // Copies of what the reply block held, as the block itself is local to Get. In the successful
    // reads checked below param1 is the length of the value, without a text's terminator: 4 for
    // the browse mode, 16 for a 16-character text. ext carries the extended code, set for example
    // when a key is out of range.
    struct Got {
        USHORT r;
        std::vector<uint8_t> bytes;
        uintptr_t param1;
        ULONG ext;
    };
    // The length goes to the store unchanged, even 0 or -4, but the buffer has at least one byte
    // so that its address is valid and the length check is what answers. The 0xEE fill keeps bytes
    // the store did not write from passing as zeros or as a terminator.
    Got Get(USHORT group, USHORT item, const void *key, LONG len)
    {
        RCSTRUCT rc{};
        std::vector<uint8_t> b(static_cast<size_t>(std::max<LONG>(len, 1)), 0xEE);
        const USHORT r = AuCnfGetVal(h, group, item, key, nullptr, b.data(), len, &rc);
        EXPECT_EQ(rc.ulRC, r);
        return Got{r, b, rc.ulParam1, rc.ulExtRC};
    }
    // On failure the buffer may hold no terminator, so an empty string is returned instead of
    // reading it as text. Work basket ids need an explicit 17, since a longer length is refused
    // for them.
    std::string GetText(USHORT item, const void *key = nullptr, LONG len = 400)
    {
        const Got g = Get(AUCF_GROUP_USER, item, key, len);
        EXPECT_EQ(g.r, 0) << item;
        return g.r ? std::string() : std::string(reinterpret_cast<const char *>(g.bytes.data()));
    }

    // The sample window placement in pixels of this screen.
    static WindowPlacement SamplePlacement()
    {
        // Placements cross the interface in pixels but are stored relative to the screen, so the
        // expected pixels have to be worked out from the screen the test runs on.
        const int32_t sw = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN),
                      sh = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
        const WindowSaveData w = sample::PlacedWindow();
        WindowPlacement p = FromStored(w, sw, sh);
        // Converts the pixels back to show that rounding loses nothing on this screen. Without
        // this check, an unsuitable screen size would show up later as an unexplained difference
        // from the golden main record.
        EXPECT_EQ(ToStored(p, sw, sh), w) << "the screen's size divides the sample's fractions";
        return p;
    }
};

// Puts change the records the store has loaded, and Qx3TermAuCnf writes them to the server. The
// comparison with the golden files therefore has to follow the termination.
TEST_P(ConfigStore, SettingsReachTheServerAsTheGoldenRecords)
{
    Init();
    // The literal numbers put below have to equal the fields inside main_rec.bin, just as the
    // values taken from m do. A change to the sample has to be made in both places and in the
    // golden file.
    const MainRec m = sample::Main();
    EXPECT_EQ(PutText(AUCF_CURRENT_WORKBASKET, m.workBasketId), 0);
    EXPECT_EQ(PutValue<ULONG>(AUCF_BROWSE_MODE, 1), 0);
    EXPECT_EQ(PutValue<ULONG>(AUCF_FILEROOM_BROWSE, 1), 0);
    EXPECT_EQ(PutValue<ULONG>(AUCF_WORKQUEUE_VIEW, 1), 0);
    EXPECT_EQ(PutRecord(AUCF_ADDSEARCH_FILTER, Encode(m.addSearchFilter)), 0);
    EXPECT_EQ(PutRecord(AUCF_SELECT_FILTER, Encode(m.selectFilter)), 0);
    EXPECT_EQ(PutRecord(AUCF_FILEROOM_FILTER, Encode(m.fileroomFilter)), 0);
    // Keys are passed by address as USHORT, which is why they are named variables throughout and
    // not literals.
    const USHORT slot = sample::kPlacedWindow;
    EXPECT_EQ(PutRecord(AUCF_WINDOW_PLACEMENT, Encode(SamplePlacement()), &slot), 0);
    EXPECT_EQ(PutValue<ULONG>(AUCF_AUTO_CLOSE, 1), 0);
    EXPECT_EQ(PutValue<ULONG>(AUCF_CONSOLE_TOC, 1), 0);
    EXPECT_EQ(PutValue<USHORT>(AUCF_DEFAULT_CLASS, 5), 0);
    EXPECT_EQ(PutValue<ULONG>(AUCF_SCALE, 1), 0);
    EXPECT_EQ(PutValue<ULONG>(AUCF_BASKET_COUNTS, 1), 0);
    EXPECT_EQ(PutText(AUCF_DEFAULT_POP, m.defaultPop), 0);
    // Kinds count from 1 and the array from 0: kind 3 is written from zOrder[2].
    for (USHORT k = 1; k <= kZOrderKinds; ++k)
        EXPECT_EQ(PutText(AUCF_Z_ORDER, m.zOrder[k - 1], &k), 0);
    EXPECT_EQ(PutText(AUCF_SCANNER_WORKBASKET, m.scannerBasketId), 0);
    EXPECT_EQ(PutText(AUCF_IMPORT_WORKBASKET, m.importBasketId), 0);
    EXPECT_EQ(PutRecord(AUCF_PRINT_DEFAULTS, Encode(m.print)), 0);
    EXPECT_EQ(PutRecord(AUCF_SCAN_DEFAULTS, Encode(m.scan)), 0);
    EXPECT_EQ(PutRecord(AUCF_IMPORT_DEFAULTS, Encode(m.import)), 0);
    const std::vector<uint8_t> viewWin(20, 0x5A), scanWin(10, 0xA5);
    EXPECT_EQ(Put(AUCF_VIEW_WIN_LAYOUT, nullptr, viewWin.data(), 20), 0);
    EXPECT_EQ(Put(AUCF_SCAN_WIN_LAYOUT, nullptr, scanWin.data(), 10), 0);
    EXPECT_EQ(PutRecord(AUCF_SEND_MESSAGE, Encode(m.sendMessage)), 0);
    EXPECT_EQ(PutRecord(AUCF_SEND_MAIL, Encode(m.sendMail)), 0);
    EXPECT_EQ(PutRecord(AUCF_RECEIVE_MAIL, Encode(m.receiveMail)), 0);
    const USHORT c4 = 4, c9 = 9, v12 = 12, v30 = 30, a26 = 26, a300 = 300;
    EXPECT_EQ(PutText(AUCF_CLASS_FORM_ORDER, "A-1,A-2", &c4), 0);
    EXPECT_EQ(PutValue<USHORT>(AUCF_FOLDER_ADD_CLASS, 6, &c4), 0);
    // Writing 0 still makes an entry. The golden class array is two entries long, for classes 4
    // and 9, and view 30 gets its entry in the same way below.
    EXPECT_EQ(PutValue<USHORT>(AUCF_FOLDER_ADD_CLASS, 0, &c9), 0);
    EXPECT_EQ(PutText(AUCF_VIEW_LIST_LAYOUT, "layout 12", &v12), 0);
    EXPECT_EQ(PutValue<USHORT>(AUCF_VIEW_SORT_FIELD, 3, &v12), 0);
    EXPECT_EQ(PutValue<USHORT>(AUCF_VIEW_SORT_DIR, 1, &v12), 0);
    EXPECT_EQ(PutValue<USHORT>(AUCF_VIEW_SORT_FIELD, 0, &v30), 0);
    // Attribute values are raw bytes of the length given: a terminated text of 6 bytes and a
    // 2-byte value whose low byte comes first.
    const std::vector<uint8_t> value26 = {'v', 'a', 'l', 'u', 'e', 0}, value300 = {7, 0};
    EXPECT_EQ(Put(AUCF_ATTRIBUTE_VALUE, &a26, value26.data(), 6), 0);
    EXPECT_EQ(Put(AUCF_ATTRIBUTE_VALUE, &a300, value300.data(), 2), 0);
    // The changed records are stored here, so a result of 0 also covers the write-back.
    EXPECT_EQ(Qx3TermAuCnf(kAdmin), 0);

    Owner o;
    EXPECT_EQ(o.Read(kAdmin, kMainRecGroup, kSettings, kMainRecLen), sample::Golden("main_rec.bin"));
    EXPECT_EQ(o.Read(kAdmin, kSettings, kClassDataItem, 2 * kClassDataLen), sample::Golden("class_data.bin"));
    EXPECT_EQ(o.Read(kAdmin, kSettings, kViewDataItem, 2 * kViewDataLen), sample::Golden("view_data.bin"));
    EXPECT_EQ(o.Read(kAdmin, kSettings, kAttributeDataItem, 2 * kAttributeDataLen),
              sample::Golden("attribute_data.bin"));
    // Attribute 26's value under "1A", 300's under "12C"; the layouts as put.
    EXPECT_EQ(o.Read(kAdmin, kSettings, "1A", 6), value26);
    // Item names are the attribute numbers in upper-case hexadecimal without leading zeros: 26 is
    // 1*16 + 10, so "1A", and 300 is 1*256 + 2*16 + 12, so "12C".
    EXPECT_EQ(o.Read(kAdmin, kSettings, "12C", 2), value300);
    EXPECT_EQ(o.Read(kAdmin, kSettings, kViewWinDataItem, 20), viewWin);
    EXPECT_EQ(o.Read(kAdmin, kSettings, kScanWinDataItem, 10), scanWin);

    // Terminated: the store answers as before initialisation, and a second
    // initialisation in the process finds the user id kept.
    EXPECT_EQ(Get(AUCF_GROUP_USER, AUCF_BROWSE_MODE, nullptr, 4).r, AUCF_RC_NOT_INITIALISED);
    // The code is not 0 because some state of the process outlives termination. Keep this in mind
    // before adding a second initialisation to another test.
    EXPECT_EQ(Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary), AUCF_RC_INITIALISED);
}

// The reverse of the golden test: an Owner stores the golden records first, and the store has to
// turn them back into single settings. The second half walks through the refusals of get and put.
TEST_P(ConfigStore, StoredRecordsLoadIntoEverySetting)
{
    // Before initialisation.
    Logon("KQZOIMG");
    // The store is uninitialised and the buffer null as well, yet the absent reply block decides
    // the code. The next call supplies one and gets the answer about initialisation.
    EXPECT_EQ(AuCnfGetVal(h, AUCF_GROUP_USER, AUCF_BROWSE_MODE, nullptr, nullptr, nullptr, 4, nullptr), AUCF_RC_NO_RC);
    EXPECT_EQ(Get(AUCF_GROUP_USER, AUCF_BROWSE_MODE, nullptr, 4).r, AUCF_RC_NOT_INITIALISED);
    {
        // The records have to be on the server before the store first loads them; the block also
        // closes the owner's session before initialisation.
        Owner o;
        o.Write(kAdmin, kMainRecGroup, kSettings, sample::Golden("main_rec.bin"));
        o.Write(kAdmin, kSettings, kClassDataItem, sample::Golden("class_data.bin"));
        o.Write(kAdmin, kSettings, kViewDataItem, sample::Golden("view_data.bin"));
        o.Write(kAdmin, kSettings, kAttributeDataItem, sample::Golden("attribute_data.bin"));
        // Sizes equal those put in the golden test, 6, 2, 20 and 10 bytes, while the contents
        // differ. The golden records belong to a store with values of these sizes, so keep the
        // sizes when changing the contents.
        o.Write(kAdmin, kSettings, "1A", {'a', 'b', 'c', 'd', 'e', 0});
        o.Write(kAdmin, kSettings, "12C", {9, 0});
        o.Write(kAdmin, kSettings, kViewWinDataItem, std::vector<uint8_t>(20, 0x11));
        o.Write(kAdmin, kSettings, kScanWinDataItem, std::vector<uint8_t>(10, 0x22));
    }
    ASSERT_EQ(Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary), 0);

    const MainRec m = sample::Main();
    EXPECT_EQ(GetText(AUCF_CURRENT_WORKBASKET, nullptr, 17), m.workBasketId);
    EXPECT_EQ(GetText(AUCF_SCANNER_WORKBASKET, nullptr, 17), m.scannerBasketId);
    EXPECT_EQ(GetText(AUCF_DEFAULT_POP), m.defaultPop);
    const USHORT k3 = 3, c4 = 4, c9 = 9, v12 = 12, a26 = 26;
    EXPECT_EQ(GetText(AUCF_Z_ORDER, &k3), "folder z");
    EXPECT_EQ(GetText(AUCF_CLASS_FORM_ORDER, &c4), "A-1,A-2");
    EXPECT_EQ(GetText(AUCF_VIEW_LIST_LAYOUT, &v12), "layout 12");
    // Class 9 has an entry whose form order is empty, which gives success with length 0. A key
    // without any entry gives AUCF_RC_NOT_SET instead, as the view case in the table below shows.
    const Got empty = Get(AUCF_GROUP_USER, AUCF_CLASS_FORM_ORDER, &c9, 10);
    EXPECT_EQ(empty.r, 0) << "an empty form order is returned as such";
    EXPECT_EQ(empty.param1, 0u);
    const Got browse = Get(AUCF_GROUP_USER, AUCF_BROWSE_MODE, nullptr, 4);
    EXPECT_EQ(browse.r, 0);
    EXPECT_EQ(browse.param1, 4u);
    EXPECT_EQ(bytes::Get32(browse.bytes.data()), 1u);
    const Got print = Get(AUCF_GROUP_USER, AUCF_PRINT_DEFAULTS, nullptr, 100);
    EXPECT_EQ(DecodePrintDialogData(print.bytes), m.print);
    EXPECT_EQ(DecodeReceiveMailData(Get(AUCF_GROUP_USER, AUCF_RECEIVE_MAIL, nullptr, 39).bytes), m.receiveMail);
    EXPECT_EQ(DecodeFilterData(Get(AUCF_GROUP_USER, AUCF_SELECT_FILTER, nullptr, 8).bytes), m.selectFilter);
    const USHORT slot = sample::kPlacedWindow;
    EXPECT_EQ(DecodeWindowPlacement(Get(AUCF_GROUP_USER, AUCF_WINDOW_PLACEMENT, &slot, 43).bytes), SamplePlacement());
    const Got value = Get(AUCF_GROUP_USER, AUCF_ATTRIBUTE_VALUE, &a26, 6);
    EXPECT_EQ(value.r, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(value.bytes.data())), "abcde");
    // A layout has no fixed size, so a buffer larger than the value is accepted and param1 tells
    // how many of the 64 bytes count. For a fixed setting a larger length is an error.
    const Got layout = Get(AUCF_GROUP_USER, AUCF_VIEW_WIN_LAYOUT, nullptr, 64);
    EXPECT_EQ(layout.r, 0);
    EXPECT_EQ(layout.param1, 20u);
    // The value fills the 8-byte buffer to its end, so the string below is built from a byte
    // range; reading it as C text would run past the vector.
    const Got user = Get(AUCF_GROUP_USER, AUCF_USER_ID, nullptr, 8);
    EXPECT_EQ(user.r, 0);
    EXPECT_EQ(std::string(user.bytes.begin(), user.bytes.begin() + 8), kAdmin) << "without a terminator";

    // The codes of the common checks and of the settings' own.
    struct Case {
        const char *name;
        USHORT group, item;
        const void *key;
        LONG length;
        USHORT code;
        ULONG ext;
    };
    // The same number 6 serves two rules: as a view it is a valid key without an entry, as a Z
    // order kind it is out of range. Slot 51 is one past the last placement accepted, 50.
    const USHORT kind6 = 6, slot51 = 51;
    // Plain numbers are used because several of them name no setting. The cases separate checks
    // that lie close together: 3101 is outside group 3000, while 3050 is inside it but unused. For
    // the 4-byte setting 3002, lengths 0, -4 and 8 are bad lengths, while 3 is a buffer too small.
    const Case cases[] = {
        {"group below", 2999, 3001, nullptr, 17, AUCF_RC_BAD_GROUP, 0},
        {"group above", 3601, 3601, nullptr, 4, AUCF_RC_BAD_GROUP, 0},
        {"item beyond the group", 3000, 3101, nullptr, 4, AUCF_RC_ITEM_RANGE, 0},
        {"item below the group", 3300, 3200, nullptr, 4, AUCF_RC_ITEM_RANGE, 0},
        {"no such setting", 3000, 3050, nullptr, 4, AUCF_RC_BAD_ITEM, 0},
        {"no length", 3000, 3002, nullptr, 0, AUCF_RC_BAD_LENGTH, 0},
        {"negative length", 3000, 3002, nullptr, -4, AUCF_RC_BAD_LENGTH, 0},
        {"fixed setting, larger length", 3000, 3002, nullptr, 8, AUCF_RC_BAD_LENGTH, 0},
        {"work basket id, 18", 3000, 3001, nullptr, 18, AUCF_RC_BAD_LENGTH, 0},
        {"fixed setting, shorter buffer", 3000, 3002, nullptr, 3, AUCF_RC_BUFFER_SMALL, 0},
        {"key needed", 3000, 3013, nullptr, 300, AUCF_RC_NO_KEY, 0},
        {"view without entry", 3000, 3017, &kind6, 2, AUCF_RC_NOT_SET, 0},
        {"Z order of another kind", 3000, 3020, &kind6, 300, AUCF_RC_FAILED, AUCF_XRC_KEY_RANGE},
        {"placement 51", 3000, 3007, &slot51, 43, AUCF_RC_FAILED, AUCF_XRC_KEY_RANGE},
        {"layout larger than the buffer", 3000, 3028, nullptr, 19, AUCF_RC_BUFFER_SMALL, 0},
        {"attribute larger than the buffer", 3000, 3025, &a26, 5, AUCF_RC_BUFFER_SMALL, 0},
        {"library setting unknown", 3300, 3399, nullptr, 2, AUCF_RC_BAD_ITEM, 0},
    };
    for (const Case &c : cases) {
        const Got g = Get(c.group, c.item, c.key, c.length);
        EXPECT_EQ(g.r, c.code) << c.name;
        EXPECT_EQ(g.ext, c.ext) << c.name;
    }
    // A value too large for the buffer: its stored size in the first two bytes.
    EXPECT_EQ(bytes::Get16(Get(AUCF_GROUP_USER, AUCF_VIEW_WIN_LAYOUT, nullptr, 19).bytes.data()), 20);
    EXPECT_EQ(bytes::Get16(Get(AUCF_GROUP_USER, AUCF_ATTRIBUTE_VALUE, &a26, 5).bytes.data()), 6);

    // Each is one character too long. With the terminator they are sent as 18 and 302 bytes.
    const std::string longBasket(17, 'W'), longLayout(301, 'L');
    const USHORT kind1 = 1;
    struct PutCase {
        const char *name;
        USHORT group, item;
        const void *key;
        const void *data;
        LONG length;
        USHORT code;
    };
    const ULONG one = 1;
    // Put and get answer some faults differently. Data shorter than a fixed value is a bad length
    // here, not a small buffer, and a key out of range has its own code instead of AUCF_RC_FAILED
    // with an extended one. The user id, though readable, is answered as an item that does not
    // exist, while library settings are answered as read only.
    const PutCase puts[] = {
        {"library settings are read only", 3300, 3301, &c4, &one, 2, AUCF_RC_READ_ONLY},
        {"the user id is not writable", 3000, 3023, nullptr, kAdmin, 9, AUCF_RC_BAD_ITEM},
        {"work basket id of 17", 3000, 3001, nullptr, longBasket.c_str(), 18, AUCF_RC_BAD_LENGTH},
        {"layout of 301", 3000, 3013, &v12, longLayout.c_str(), 302, AUCF_RC_BAD_LENGTH},
        {"fixed value, shorter data", 3000, 3002, nullptr, &one, 2, AUCF_RC_BAD_LENGTH},
        {"Z order of another kind", 3000, 3020, &kind6, "x", 2, AUCF_RC_KEY_RANGE},
        {"placement 51", 3000, 3007, &slot51, std::string(43, '\0').c_str(), 43, AUCF_RC_KEY_RANGE},
        {"Z order of kind 1", 3000, 3020, &kind1, "a,b", 4, 0},
    };
    // Calls the store directly, since the helper Put always uses the user group.
    for (const PutCase &c : puts) {
        RCSTRUCT rc{};
        EXPECT_EQ(AuCnfPutVal(h, c.group, c.item, c.key, nullptr, c.data, c.length, &rc), c.code) << c.name;
        EXPECT_EQ(rc.ulRC, c.code) << c.name;
    }
    EXPECT_EQ(AuCnfPutVal(h, AUCF_GROUP_USER, AUCF_BROWSE_MODE, nullptr, nullptr, &one, 4, nullptr), AUCF_RC_NO_RC);
    EXPECT_EQ(Get(AUCF_GROUP_USER, AUCF_BROWSE_MODE, nullptr, 4).r, 0);
    EXPECT_EQ(Get(AUCF_GROUP_USER, AUCF_BROWSE_MODE, nullptr, 4).r, 0);
    // These calls pin down the order of the checks: with session, buffer and reply block all null,
    // the reply block is reported. Given a reply block and a buffer, the null session is reported,
    // and a null buffer is reported once the session is good.
    EXPECT_EQ(AuCnfGetVal(nullptr, AUCF_GROUP_USER, AUCF_BROWSE_MODE, nullptr, nullptr, nullptr, 4, nullptr),
              AUCF_RC_NO_RC);
    RCSTRUCT rc{};
    ULONG out = 0;
    EXPECT_EQ(AuCnfGetVal(nullptr, AUCF_GROUP_USER, AUCF_BROWSE_MODE, nullptr, nullptr, &out, 4, &rc),
              AUCF_RC_BAD_SESSION);
    EXPECT_EQ(AuCnfGetVal(h, AUCF_GROUP_USER, AUCF_BROWSE_MODE, nullptr, nullptr, nullptr, 4, &rc), AUCF_RC_NO_BUFFER);
    Qx3TermAuCnf(kAdmin);
}

// No owner stores any records beforehand, so what is read after the successful initialisation are
// the store's defaults.
TEST_P(ConfigStore, AFirstUserStartsFromTheDefaults)
{
    Logon("KQZOIMG");
    // A library server's name of 9 characters gives group names the store
    // refuses: no stored settings, and the store stays uninitialised.
    EXPECT_EQ(Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, "LIBSYS123"), AUCF_RC_SERVER_NAME_LONG);
    EXPECT_EQ(Get(AUCF_GROUP_USER, AUCF_BROWSE_MODE, nullptr, 4).r, AUCF_RC_NOT_INITIALISED);
    EXPECT_EQ(AuCnfGetSearchItems(nullptr, AUCF_SEARCH_PUBLIC, nullptr, nullptr), AUCF_RC_NOT_INITIALISED);
    // Succeeds in the same process because the refused initialisation above left nothing behind
    // that counts as initialised.
    ASSERT_EQ(Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary), 0);

    // An id that was never set is reported as such, not as an empty text. A window placement, in
    // contrast, has a default record that can be read straight away.
    EXPECT_EQ(Get(AUCF_GROUP_USER, AUCF_CURRENT_WORKBASKET, nullptr, 17).r, AUCF_RC_NOT_SET);
    // 0 and 50 are the two ends of the placement slots used in these tests; 51 is refused.
    const USHORT zero = 0, fifty = 50, view = 77;
    const Got p0 = Get(AUCF_GROUP_USER, AUCF_WINDOW_PLACEMENT, &zero, 43);
    // Has to stop the test on failure, because the decoded result is dereferenced right after it.
    ASSERT_EQ(p0.r, 0);
    const auto d = DecodeWindowPlacement(p0.bytes);
    EXPECT_EQ(d->childOpen, 1);
    EXPECT_EQ(d->cx, 0);
    EXPECT_EQ(d->cy, 0);
    EXPECT_EQ(d->x, 0);
    EXPECT_EQ(d->y, 0);

    // These pixel values are deliberately uneven. Turning them into stored fractions of the screen
    // and back may round, so each may return one pixel off; the exact comparison is left to the
    // sample placement, which is checked to convert without loss.
    WindowPlacement p;
    p.id = 50;
    p.cy = 333;
    p.cx = 517;
    p.y = 91;
    p.x = 1001;
    p.childOpen = 1;
    EXPECT_EQ(PutRecord(AUCF_WINDOW_PLACEMENT, Encode(p), &fifty), 0);
    const auto back = DecodeWindowPlacement(Get(AUCF_GROUP_USER, AUCF_WINDOW_PLACEMENT, &fifty, 43).bytes);
    EXPECT_LE(std::abs(back->cx - p.cx), 1);
    EXPECT_LE(std::abs(back->cy - p.cy), 1);
    EXPECT_LE(std::abs(back->x - p.x), 1);
    EXPECT_LE(std::abs(back->y - p.y), 1);

    // A layout written for a view without an entry makes one; its sort field is 0.
    EXPECT_EQ(PutText(AUCF_VIEW_LIST_LAYOUT, "A-1", &view), 0);
    const Got sort = Get(AUCF_GROUP_USER, AUCF_VIEW_SORT_FIELD, &view, 2);
    EXPECT_EQ(sort.r, 0);
    EXPECT_EQ(bytes::Get16(sort.bytes.data()), 0);
    Qx3TermAuCnf(kAdmin);
    Owner o;
    // One entry's length is enough, as view 77 is the only view written in this test. The read
    // follows termination because that is when the view array reaches the server.
    EXPECT_EQ(DecodeViewData(o.Read(kAdmin, kSettings, kViewDataItem, kViewDataLen))->at(0).listLayout, "A-1");
}

TEST_P(ConfigStore, ArraysStayWithinOneElementOfTheStore)
{
    // As many view entries as one element of the store holds, and not one
    // more: the write-back then stores them all.
    Init();
    // The division rounds down, so a last entry that would fit only in part is not counted.
    const size_t most = LM_MAX_DATA / kViewDataLen;
    for (size_t i = 0; i < most; ++i) {
        // Keys are 16 bits wide, so the loop makes distinct entries only while most stays within
        // that range; beyond it a key would wrap and hit an existing entry. The ASSERT stops at
        // the first failure instead of reporting each remaining key.
        const auto view = static_cast<USHORT>(i);
        ASSERT_EQ(PutValue<USHORT>(AUCF_VIEW_SORT_FIELD, 1, &view), 0) << i;
    }
    // Keys 0 to most - 1 are taken, so this is the first one that needs a new entry. The refusal
    // carries AUCF_RC_NOT_LOADED, the same code a failed load gives, although the records are
    // loaded here.
    const auto beyond = static_cast<USHORT>(most);
    EXPECT_EQ(PutValue<USHORT>(AUCF_VIEW_SORT_FIELD, 1, &beyond), AUCF_RC_NOT_LOADED);
    const USHORT first = 0;
    // The limit applies to new entries only. The value 2 is looked for in the first stored entry
    // at the end, which shows that this late write was stored too.
    EXPECT_EQ(PutValue<USHORT>(AUCF_VIEW_SORT_DIR, 2, &first), 0) << "an entry that exists takes a write";
    EXPECT_EQ(Qx3TermAuCnf(kAdmin), 0);
    Owner o;
    uint32_t rc = 0;
    const auto views = DecodeViewData(o.Read(kAdmin, kSettings, kViewDataItem, most * kViewDataLen, &rc));
    EXPECT_EQ(rc, 0u);
    ASSERT_TRUE(views);
    EXPECT_EQ(views->size(), most);
    EXPECT_EQ(views->front().sortDirection, 2);
}

// Settings that come from the library rather than from the user's records: the refusals first,
// then a work basket's definition, which has to stay as first read even after the basket is
// changed.
TEST_P(ConfigStore, LibraryHeldSettings)
{
    // A session sees a work basket made before its logon.
    Logon("KQZOIMG");
    const std::string basket = NewWorkBasket("Letters in");
    ASSERT_FALSE(basket.empty());
    Logoff();
    Init();
    char key[17] = {};
    // Copies at most 16 bytes into the zeroed array of 17, so the key stays terminated whatever
    // the length of the id.
    std::memcpy(key, basket.data(), std::min<size_t>(basket.size(), 16));
    const USHORT notAClass = 31999;
    struct Case {
        const char *name;
        USHORT group, item;
        const void *key;
        LONG length;
        USHORT code;
    };
    // The length and the presence of a key are checked before the key's meaning: 31999 is no
    // class, yet a wrong length is what gets reported. The exit pairs take 42 bytes, so 40 is
    // refused.
    const Case cases[] = {
        {"number read with 4", 3300, 3301, &notAClass, 4, AUCF_RC_BAD_LENGTH},
        {"no key", 3300, 3301, nullptr, 2, AUCF_RC_NO_KEY},
        {"exit pair of 40", 3300, 3313, &notAClass, 40, AUCF_RC_BAD_LENGTH},
        {"basket exit of 40", 3600, 3630, key, 40, AUCF_RC_BAD_LENGTH},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Get(c.group, c.item, c.key, c.length).r, c.code) << c.name;
    // A key that is no class id of the library is refused before a search,
    // when the position names an attribute.
    const Got notClass = Get(AUCF_GROUP_CLASS, 3301, &notAClass, 2);
    // Either refusal is accepted because this test defines no settings class of its own.
    EXPECT_TRUE(notClass.r == AUCF_RC_NOT_A_KEY || notClass.r == AUCF_RC_BAD_POSITION) << notClass.r;

    // The work basket's definition, read once and kept for the process.
    const Got name = Get(AUCF_GROUP_BASKET, 3605, key, 81);
    EXPECT_EQ(name.r, 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(name.bytes.data()), "Letters in");
    const Got limit = Get(AUCF_GROUP_BASKET, 3615, key, 2);
    EXPECT_EQ(limit.r, 0);
    EXPECT_EQ(bytes::Get16(limit.bytes.data()), 0xFFFF);
    // The field has to be given its full 81 bytes. 80 is refused even though "Letters in" with its
    // terminator needs only 11.
    EXPECT_EQ(Get(AUCF_GROUP_BASKET, 3605, key, 80).r, AUCF_RC_BAD_LENGTH) << "a buffer short of the field";
    WORKBASKETINFOSTRUCT wb{};
    wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
    std::strcpy(wb.szWorkBasketName, "Letters out");
    std::strcpy(wb.chAccessListName, "All Privileges");
    wb.usWBLoadLimit = 10;
    RCSTRUCT rc{};
    // Has to succeed, or the following read of the old name would prove nothing about the
    // definition being kept.
    ASSERT_EQ(Qx3ModifyWorkBasket(h, key, &wb, nullptr, &rc), 0) << system_.Logs();
    EXPECT_STREQ(reinterpret_cast<const char *>(Get(AUCF_GROUP_BASKET, 3605, key, 81).bytes.data()), "Letters in");
    const Got pair = Get(AUCF_GROUP_BASKET, 3630, key, 42);
    EXPECT_EQ(pair.r, 0);
    EXPECT_EQ(pair.param1, 42u);
    Qx3TermAuCnf(kAdmin);
}

// Builds a settings class and one item in it, reads the item through the store by position, then
// changes it in the library to show that the store goes on answering with what it first read.
TEST_P(ConfigStore, SettingsItemsOfTheReservedClasses)
{
    // A settings class of the library: its first attribute names the class an
    // item describes, the next ones hold the settings by position.
    constexpr USHORT kVarChar = 1;
    constexpr size_t kAttrs = 15;
    Logon("KQZOIMG");
    std::vector<USHORT> ids;
    std::vector<CLASSATTRSTRUCT> attrs;
    for (size_t i = 0; i < kAttrs; ++i) {
        ids.push_back(CreateAttr("Setting " + std::to_string(i), kVarChar, 1, 40));
        attrs.push_back(ClassAttr(ids.back()));
    }
    const USHORT settingsClass = DefineClass("*KQZ$INDX", attrs);
    ASSERT_NE(settingsClass, 0);
    const std::string proc(32, 'P');
    // Index i is served by item 3300 + i: 3301 reads text[1], 3303 reads text[3], 3309 reads
    // text[9]. Index 0 names the class described, here 4, which is the key of the reads. Entries
    // left null become empty positions.
    std::vector<const char *> text(kAttrs, nullptr);
    text[0] = "4";
    text[1] = "17";
    text[3] = "70000";
    text[9] = "WORKFLOW00000001";
    // The pair read as item 3313 takes positions 13 and 14. They are stored with the procedure
    // first and the module second, but returned the other way round.
    text[13] = proc.c_str();
    text[14] = "MODULE01";
    std::vector<ATTRLISTSTRUCT> values;
    for (size_t i = 0; i < kAttrs; ++i)
        values.push_back(ATTRLISTSTRUCT{ATTRLISTSTRUCT_STRUCT, const_cast<char *>(text[i]), 0, ids[i], 0});
    RCSTRUCT rc{};
    ASSERT_EQ(ZarUdiCreateItem(h, 1, settingsClass, static_cast<USHORT>(kAttrs), values.data(), 0, nullptr, &rc), 0)
        << system_.Logs();
    // ulParam1 carries the address of the new item's id. The text is copied into item before the
    // block is freed, because the id is needed again to open the item for the change.
    ASSERT_NE(rc.ulParam1, 0u);
    const std::string item(reinterpret_cast<const char *>(rc.ulParam1));
    Free(rc.ulParam1);
    ASSERT_EQ(Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary), 0) << system_.Logs();

    const USHORT c4 = 4, notAClass = 31999;
    const Got number = Get(AUCF_GROUP_CLASS, 3301, &c4, 2);
    EXPECT_EQ(number.r, 0);
    EXPECT_EQ(number.param1, 2u);
    EXPECT_EQ(bytes::Get16(number.bytes.data()), 17);
    // 70000 does not fit in 16 bits and is not refused: the high part is dropped and 70000 - 65536
    // = 4464 is returned.
    const Got wide = Get(AUCF_GROUP_CLASS, 3303, &c4, 2);
    EXPECT_EQ(wide.r, 0);
    EXPECT_EQ(bytes::Get16(wide.bytes.data()), static_cast<uint16_t>(70000)) << "stored as 16 bits";
    const Got flow = Get(AUCF_GROUP_CLASS, 3309, &c4, 17);
    EXPECT_EQ(flow.r, 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(flow.bytes.data()), "WORKFLOW00000001");
    EXPECT_EQ(flow.param1, 16u);
    // A short buffer for this text gives a cut but terminated value with a code of its own: 5
    // bytes hold "WORK" and the terminator. The basket name, in contrast, is refused outright when
    // its buffer is short.
    const Got cut = Get(AUCF_GROUP_CLASS, 3309, &c4, 5);
    EXPECT_EQ(cut.r, AUCF_RC_TEXT_CUT);
    EXPECT_STREQ(reinterpret_cast<const char *>(cut.bytes.data()), "WORK");
    // A module name of 8 characters and a procedure name of 32 fill the pair.
    const Got pair = Get(AUCF_GROUP_CLASS, 3313, &c4, 42);
    EXPECT_EQ(pair.r, 0);
    EXPECT_EQ(pair.param1, 42u);
    EXPECT_STREQ(reinterpret_cast<const char *>(pair.bytes.data()), "MODULE01");
    // The module takes 8 characters and a terminator, so the procedure begins at byte 9; with its
    // 32 characters and terminator that makes 9 + 33 = 42 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(pair.bytes.data() + 9)), proc);
    struct Case {
        const char *name;
        USHORT item;
        const USHORT *key;
        LONG length;
        USHORT code;
    };
    // Three of these look alike but differ in cause: settingsClass is a real class that no item
    // describes, 31999 is no class at all, and item 3302 belongs to a described class whose
    // position 2 was left null. Item 3317 would need index 17, and the class ends at 14.
    const Case cases[] = {
        {"an empty position", 3302, &c4, 2, AUCF_RC_NO_VALUE},
        {"a class without a settings item", 3301, &settingsClass, 2, AUCF_RC_NOT_SET},
        {"no class of the library", 3301, &notAClass, 2, AUCF_RC_NOT_A_KEY},
        {"a position beyond the class's attributes", 3317, &c4, 42, AUCF_RC_BAD_POSITION},
        {"a number read with 4", 3301, &c4, 4, AUCF_RC_BAD_LENGTH},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Get(AUCF_GROUP_CLASS, c.item, c.key, c.length).r, c.code) << c.name;

    // An administrator changes the settings item: this process keeps what it read.
    rc = RCSTRUCT{};
    ASSERT_EQ(ZarUdiOpenItemAttr(h, item.c_str(), settingsClass, FM_ACCESS_UPDATE, nullptr, &rc), 0) << system_.Logs();
    // The open item's handle is taken out of rc before that block is reset and used again below;
    // the write and the close have reply blocks of their own.
    auto *open = reinterpret_cast<ITEM *>(rc.ulParam1);
    RCSTRUCT w{};
    EXPECT_EQ(ZarUdiWriteAttr(h, open, ids[1], "99", nullptr, &w), 0);
    RCSTRUCT c{};
    EXPECT_EQ(ZarUdiCloseAttr(h, open, FM_CLOSE_STORE, nullptr, &c), 0) << system_.Logs();
    rc = RCSTRUCT{};
    // Reads the attribute back past the store. Only when the library really holds 99 does the 17
    // read afterwards show that the store kept its own copy.
    ASSERT_EQ(ZarUdiOpenItemAttr(h, item.c_str(), settingsClass, FM_ACCESS_READ, nullptr, &rc), 0);
    open = reinterpret_cast<ITEM *>(rc.ulParam1);
    RCSTRUCT r{};
    EXPECT_EQ(ZarUdiReadAttr(h, open, ids[1], nullptr, &r), 0);
    ASSERT_NE(r.ulParam1, 0u);
    EXPECT_STREQ(reinterpret_cast<const char *>(r.ulParam1), "99") << "the library holds the new value";
    Free(r.ulParam1);
    EXPECT_EQ(ZarUdiCloseAttr(h, open, FM_CLOSE_DROP, nullptr, &c), 0);
    EXPECT_EQ(bytes::Get16(Get(AUCF_GROUP_CLASS, 3301, &c4, 2).bytes.data()), 17);
    Qx3TermAuCnf(kAdmin);
}

// Initialisation loads no settings, so the server can be stopped between it and the first use.
// That makes the load itself the step that fails.
TEST_P(ConfigStore, ALoadThatFailsKeepsNothingAndIsTriedAgain)
{
    Init();
    // The configuration server is gone: each get or put tries to load and
    // answers 5424; nothing half-loaded is kept.
    ASSERT_GT(system_.configServerPid(), 0);
    ASSERT_EQ(kill(system_.configServerPid(), SIGKILL), 0);
    // The second round shows that a failed load is not remembered as a finished one, which would
    // let the next get answer with values that were not loaded.
    for (int i = 0; i < 2; ++i) {
        const Got g = Get(AUCF_GROUP_USER, AUCF_BROWSE_MODE, nullptr, 4);
        EXPECT_EQ(g.r, AUCF_RC_NOT_LOADED) << i;
    }
    EXPECT_EQ(PutValue<ULONG>(AUCF_SCALE, 1), AUCF_RC_NOT_LOADED);
    ULONG n = 0;
    void *b = nullptr;
    EXPECT_EQ(AuCnfGetSearchItems(nullptr, AUCF_SEARCH_PRIVATE, &n, &b), AUCF_RC_FAILED);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(Qx3TermAuCnf(kAdmin), 0) << "nothing loaded, nothing to write";
}

// Builds a saved search as the store expects it: a 4-byte length, low byte first, that counts the
// whole record, then the fill, then a 2-byte end marker. Search(100, 1) has 100 in bytes 0 to 3,
// 94 bytes of 1, and the marker in bytes 98 and 99. len must be at least 6 so that the two words
// do not overlap.
std::vector<uint8_t> Search(uint32_t len, uint8_t fill, uint16_t marker = kSearchEndMarker)
{
    std::vector<uint8_t> r(len, fill);
    bytes::PutLe32(r.data(), len);
    bytes::PutLe16(r.data() + len - 2, marker);
    return r;
}

TEST_P(ConfigStore, SavedSearches)
{
    Logon("KQZOIMG");
    // Only a pointer is passed, so the size has to come from the record's own length word. The
    // temporary vector lives until the end of the full expression, which covers the call.
    EXPECT_EQ(AuCnfUpdateSearch("EARLY", AUCF_SEARCH_PRIVATE, Search(100, 1).data()), AUCF_RC_NOT_INITIALISED);
    ASSERT_EQ(Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary), 0);
    // Starting values that no result would have, so the checks below show that the call itself
    // resets both outputs when there is nothing to return.
    ULONG n = 99;
    void *b = reinterpret_cast<void *>(1);
    EXPECT_EQ(AuCnfGetSearchItems(nullptr, AUCF_SEARCH_PRIVATE, &n, &b), AUCF_RC_NOT_SET);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(b, nullptr);
    // Reading, deleting and updating refuse a kind that is neither private nor public with the
    // same code.
    for (const USHORT kind : {USHORT{0}, USHORT{3}}) {
        EXPECT_EQ(AuCnfGetSearchItems(nullptr, kind, &n, &b), AUCF_RC_NO_VALUE);
        EXPECT_EQ(AuCnfDeleteSearch("A", kind, nullptr), AUCF_RC_NO_VALUE);
        EXPECT_EQ(AuCnfUpdateSearch("A", kind, Search(100, 1).data()), AUCF_RC_NO_VALUE);
    }
    EXPECT_EQ(AuCnfUpdateSearch("BAD", AUCF_SEARCH_PRIVATE, Search(100, 1, 12345).data()), AUCF_RC_BAD_LENGTH);

    // 100, 5000 and 300 bytes: the 4096-byte slots cut the second, the read
    // is repeated with 8192, and the three come back packed.
    const auto s1 = Search(100, 1), s2 = Search(5000, 2), s3 = Search(300, 3);
    EXPECT_EQ(AuCnfUpdateSearch("FIRST", AUCF_SEARCH_PRIVATE, s1.data()), 0);
    EXPECT_EQ(AuCnfUpdateSearch("SECOND", AUCF_SEARCH_PRIVATE, s2.data()), 0);
    EXPECT_EQ(AuCnfUpdateSearch("THIRD", AUCF_SEARCH_PRIVATE, s3.data()), 0);
    ASSERT_EQ(AuCnfGetSearchItems(nullptr, AUCF_SEARCH_PRIVATE, &n, &b), 0);
    EXPECT_EQ(n, 3u);
    ASSERT_NE(b, nullptr);
    // 100 + 5000 + 300 = 5400 bytes without gaps, so the records begin at 0, 100 and 5100, each
    // found from the length of the one before. The names sort in the order they were added, so
    // this does not show which of the two orders the store follows.
    std::vector<uint8_t> all(static_cast<uint8_t *>(b), static_cast<uint8_t *>(b) + 5400);
    // The returned block belongs to the caller and is released with free. The bytes are copied
    // first because b is used again for the next read.
    std::free(b);
    std::vector<uint8_t> want = s1;
    want.insert(want.end(), s2.begin(), s2.end());
    want.insert(want.end(), s3.begin(), s3.end());
    EXPECT_EQ(all, want);
    ASSERT_EQ(AuCnfGetSearchItems("SECOND", AUCF_SEARCH_PRIVATE, &n, &b), 0);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t *>(b), static_cast<uint8_t *>(b) + 5000), s2);
    std::free(b);

    // A record another program stored without its end marker fails the read.
    {
        // Written past the store because AuCnfUpdateSearch refuses a record with a wrong marker,
        // as the "BAD" case shows.
        Owner o;
        o.Write(kAdmin, std::string(kPrivateSearchStem) + kLibrary, "BROKEN", Search(64, 4, 1));
    }
    // One bad record fails the whole list, even though three good searches stand beside it.
    // Deleting it by name still works, and it has to go so that the cases below fail for their own
    // reasons.
    EXPECT_EQ(AuCnfGetSearchItems(nullptr, AUCF_SEARCH_PRIVATE, &n, &b), AUCF_RC_FAILED);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(AuCnfDeleteSearch("BROKEN", AUCF_SEARCH_PRIVATE, nullptr), 0);
    // One whose length word announces more than any element holds fails the
    // read at once, as does one too short for its own length word and marker.
    for (const uint32_t claimed : {uint32_t{20'000'000}, uint32_t{2}}) {
        std::vector<uint8_t> r = Search(64, 5);
        bytes::PutLe32(r.data(), claimed);
        {
            Owner o;
            o.Write(kAdmin, std::string(kPrivateSearchStem) + kLibrary, "CLAIMS", r);
        }
        EXPECT_EQ(AuCnfGetSearchItems(nullptr, AUCF_SEARCH_PRIVATE, &n, &b), AUCF_RC_FAILED) << claimed;
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(AuCnfDeleteSearch("CLAIMS", AUCF_SEARCH_PRIVATE, nullptr), 0);
    }
    EXPECT_EQ(AuCnfDeleteSearch("FIRST", AUCF_SEARCH_PRIVATE, nullptr), 0);
    ASSERT_EQ(AuCnfGetSearchItems(nullptr, AUCF_SEARCH_PRIVATE, &n, &b), 0);
    // "SECOND" and "THIRD" remain, which also confirms that both damaged records are gone.
    EXPECT_EQ(n, 2u);
    std::free(b);

    // Public searches live in the list named after the library server.
    EXPECT_EQ(AuCnfUpdateSearch("SHARED", AUCF_SEARCH_PUBLIC, s1.data()), 0);
    Owner o;
    // Read before termination: a search goes to the server with the update call itself and does
    // not wait for the write-back of the settings.
    EXPECT_EQ(o.Read(kLibrary, std::string(kPublicSearchStem) + kLibrary, "SHARED", 100), s1);
    Qx3TermAuCnf(kAdmin);
}

// What the store did to say who is asking.
struct Tickets {
    // Counts calls for a ticket, not successful ones.
    int fetched = 0;
    std::vector<APIRET> presented; // the server's answers
    // Set before Init, because the first ticket is fetched during initialisation.
    bool spoilFirst = false;
};
// Kept at namespace scope because the two hooks are plain functions whose parameters leave no room
// for a fixture.
Tickets tickets;
TicketEnv realTickets;

// Fetches a real ticket and, when asked, damages the first one. Flipping bits in its middle byte
// is sure to change it, so the server has a wrong ticket to judge. The count rises on the left of
// the &&, so it is kept whether or not spoiling is on.
LONG CountFetch(SIMSESSION *h, CNFTICKET *t, RCSTRUCT *rc)
{
    const LONG r = realTickets.getTicket(h, t, rc);
    if (tickets.fetched++ == 0 && tickets.spoilFirst)
        t->abTicket[CNF_TICKET_SIZE / 2] ^= 0x5A;
    return r;
}
// Passes the ticket on unchanged and records the server's answers in order, one for each session
// that presented a ticket.
APIRET CountPresent(LSTSESSION *s, const CNFTICKET *t)
{
    const APIRET r = realTickets.present(s, t);
    tickets.presented.push_back(r);
    return r;
}

class ConfigTickets : public ConfigStore {
protected:
    void SetUp() override
    {
        ConfigStore::SetUp();
        tickets = Tickets{};
        // SetTicketEnv hands back the functions it replaces. The hooks forward to them and
        // TearDown puts them back, so later tests do not run with the counters. Installing them
        // here, ahead of Init, lets the first fetch be counted.
        realTickets = SetTicketEnv(TicketEnv{CountFetch, CountPresent});
    }
    void TearDown() override
    {
        SetTicketEnv(realTickets);
        ConfigStore::TearDown();
    }
};

TEST_P(ConfigTickets, EveryConfigurationSessionPresentsTheUsersTicket)
{
    Init();
    EXPECT_EQ(tickets.fetched, 1) << "once after logon";
    EXPECT_TRUE(tickets.presented.empty()) << "settings are loaded at their first use";
    EXPECT_EQ(PutValue<ULONG>(AUCF_SCALE, 1), 0);
    EXPECT_EQ(AuCnfUpdateSearch("MINE", AUCF_SEARCH_PRIVATE, Search(100, 1).data()), 0);
    EXPECT_EQ(Qx3TermAuCnf(kAdmin), 0);
    // The user's ticket is fetched once and presented anew for each session; a put on loaded
    // settings opens none.
    EXPECT_EQ(tickets.presented, (std::vector<APIRET>{0, 0, 0})) << "the load, the search and the write-back";
    EXPECT_EQ(tickets.fetched, 1);
    Owner o;
    EXPECT_EQ(DecodeMainRec(o.Read(kAdmin, kMainRecGroup, kSettings, kMainRecLen))->scale, 1u);
}

TEST_P(ConfigTickets, ARefusedTicketIsFetchedAgainOnce)
{
    tickets.spoilFirst = true;
    Init();
    EXPECT_EQ(Get(AUCF_GROUP_USER, AUCF_SCALE, nullptr, 4).r, 0);
    // The refused session is followed by a new fetch and a second try within the same get, so the
    // caller sees only success.
    EXPECT_EQ(tickets.presented, (std::vector<APIRET>{LM_RC_BAD_TICKET, 0}));
    EXPECT_EQ(tickets.fetched, 2);
    // The fresh ticket serves the sessions that follow.
    EXPECT_EQ(AuCnfUpdateSearch("MINE", AUCF_SEARCH_PRIVATE, Search(100, 1).data()), 0);
    EXPECT_EQ(tickets.presented.back(), 0u);
    EXPECT_EQ(tickets.fetched, 2);
    Qx3TermAuCnf(kAdmin);
}

TEST_P(ConfigTickets, ReadsDuringTheLoadWaitForIt)
{
    // Threads that ask at once find the records loaded once, whichever
    // loads them; none sees them half-made.
    Init();
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            RCSTRUCT rc{};
            ULONG v = 7;
            // v starts at 7, so a call that returned 0 without writing the value would not count.
            // The expected 0 is the default, as nothing was stored for this user.
            if (AuCnfGetVal(h, AUCF_GROUP_USER, AUCF_BROWSE_MODE, nullptr, nullptr, &v, 4, &rc) == 0 && v == 0)
                ++ok;
        });
    // Joining first means the counters below are read when no thread can still change them.
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(ok, 8);
    EXPECT_EQ(tickets.presented.size(), 1u) << "one load, one session";
    Qx3TermAuCnf(kAdmin);
}

// A client of another machine: only the ticket lets its configuration
// sessions read and write the user's own records; without one the server
// refuses them (9140), the client keeps its defaults and its changes are not
// stored.
TEST_P(ConfigStore, AWorkstationsClientActsForItsUserByTicket)
{
    kqz::syskit::Workstation ws;
    std::string why;
    ASSERT_TRUE(ws.Start(system_.root(), &why, "/tmp", {{"KQZ_CAPI_PASSWORD", system_.adminPassword()}})) << why;
    struct Case {
        const char *mode;
        const char *line;
        bool stored;
    };
    // The order matters: the run without a ticket has to find an empty server, since the run with
    // one leaves records behind. In the first run get and put still return 0, as they work on the
    // client's defaults; only the search reports a failure.
    const Case cases[] = {
        {"noticket", "probe: init 0 get 0 scale 0 put 0 search 5420\n", false},
        {"ticket", "probe: init 0 get 0 scale 0 put 0 search 0\n", true},
    };
    for (const Case &c : cases) {
        // Each mode has its own log, so the line expected from the second run cannot be found in
        // output of the first.
        const std::string log = ws.root() + "/LOG/probe-" + c.mode + ".log";
        EXPECT_EQ(ws.Run(KQZAUCF_PROBE, {kLibrary, c.mode}, log, 120), 0) << ws.Logs();
        std::ifstream in(log);
        const std::string out((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(out.find(c.line), std::string::npos) << c.mode << ": " << out;
        Owner o;
        uint32_t rc = 0;
        const std::vector<uint8_t> main = o.Read(kAdmin, kMainRecGroup, kSettings, kMainRecLen, &rc);
        if (c.stored) {
            ASSERT_EQ(rc, 0u) << c.mode;
            EXPECT_EQ(DecodeMainRec(main)->scale, 1u);
            // Owner::Read returns bytes only when the read succeeds, so a size of 40 shows that
            // the probe's search was stored.
            EXPECT_EQ(o.Read(kAdmin, std::string(kPrivateSearchStem) + kLibrary, "REMOTE", 40).size(), 40u);
        } else {
            EXPECT_NE(rc, 0u) << "nothing was stored without a ticket";
        }
    }
    const std::string serverLog = [&] {
        std::ifstream in(system_.root() + "/LOG/KQZOLMLM.log");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }();
    EXPECT_NE(serverLog.find("list KQZADMIN, group MAIN_REC"), std::string::npos) << serverLog;
    ws.Stop();
}

// Tests written for a derived fixture form a suite of their own. ConfigTickets therefore needs
// this besides the one for ConfigStore, and it does not repeat the tests of its base.
INSTANTIATE_TEST_SUITE_P(Backends, ConfigTickets, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

INSTANTIATE_TEST_SUITE_P(Backends, ConfigStore, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace
