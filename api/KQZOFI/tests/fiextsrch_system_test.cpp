// The extended-search part entries against the real servers of the test
// kit, on SQLite and PostgreSQL: with a search class "KQZ$SEARCH" of eight
// attributes defined through the public calls, a part is stored with its
// search item, whose values name the part, and the default exit is called by
// name.
#include "syslogon.h"

#include "kqzapi.h"
#include "kqzfmcore.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

constexpr const char *kLanguage = "ENU";
constexpr auto kModuleWait = std::chrono::seconds(300);
constexpr auto kPoll = std::chrono::milliseconds(200);
constexpr uintptr_t kModuleBuilt = 0, kModuleRequested = 0xFFFF, kModuleBuilding = 7376;
constexpr USHORT kVarChar = 1, kChar = 2, kSmall = 3, kInteger = 4;
// The view reads and updates every attribute of the search class.
constexpr ULONG kReadAndUpdate = 6;
// The library's built-in access list that grants everything.
constexpr const char *kAccessList = "All Privileges";

class ExtSearchSystem : public LogonSystemTest {
protected:
    void Logon() { LogonSystemTest::Logon("FIEXTSRC"); }
    // A search may hand out no block at all.
    void Free(uintptr_t block)
    {
        if (block)
            LogonSystemTest::Free(block);
    }
    USHORT CreateAttr(const char *name, USHORT type, LONG min, LONG max)
    {
        ATTRINFOSTRUCT a{};
        a.ulStruct = ATTRINFOSTRUCT_SIZE;
        a.usAttrType = type;
        a.lMin = min;
        a.lMax = max;
        std::snprintf(a.szAttributeName, sizeof a.szAttributeName, "%s", name);
        std::snprintf(a.achLanguageCode, sizeof a.achLanguageCode, "%s", kLanguage);
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3CreateAttr(h, &a, nullptr, &rc), 0) << name << "\n" << system_.Logs();
        return static_cast<USHORT>(rc.ulParam1);
    }
    // The search class of eight attributes, its module built, seen by a new
    // logon: the attribute ids in the class's order.
    std::vector<USHORT> DefineSearchClass()
    {
        Logon();
        std::vector<USHORT> ids = {
            CreateAttr("ES value 1", kVarChar, 1, 40), CreateAttr("ES value 2", kVarChar, 1, 40),
            CreateAttr("ES state", kSmall, 0, 0),      CreateAttr("ES stamp", kChar, 26, 26),
            CreateAttr("ES item", kChar, 16, 16),      CreateAttr("ES class", kSmall, 0, 0),
            CreateAttr("ES part", kInteger, 0, 0),     CreateAttr("ES value 3", kVarChar, 1, 40),
        };
        std::vector<CLASSATTRSTRUCT> attrs;
        for (USHORT id : ids)
            attrs.push_back(CLASSATTRSTRUCT{CLASSATTRSTRUCT_SIZE, 0, kReadAndUpdate, id});
        CLASSINFOSTRUCT c{};
        c.ulStruct = CLASSINFOSTRUCT_SIZE;
        std::snprintf(c.szClassName, sizeof c.szClassName, "%s", FM_ES_CLASS_NAME);
        std::snprintf(c.achLanguageCode, sizeof c.achLanguageCode, "%s", kLanguage);
        std::snprintf(c.szACLName, sizeof c.szACLName, "%s", kAccessList);
        c.usNbrAttrIds = static_cast<USHORT>(attrs.size());
        c.pClassAttrStruct = attrs.data();
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3CreateClass(h, &c, 0, FM_ACL_BY_NAME, nullptr, &rc), 0) << system_.Logs();
        classId = static_cast<USHORT>(rc.ulParam1);
        Logoff();
        Logon();
        uintptr_t status = kModuleRequested;
        const auto until = std::chrono::steady_clock::now() + kModuleWait;
        while (std::chrono::steady_clock::now() < until) {
            EXPECT_EQ(Qx3GetIndexClassStatus(h, classId, nullptr, &rc), 0);
            status = rc.ulParam1;
            if (status != kModuleRequested && status != kModuleBuilding)
                break;
            std::this_thread::sleep_for(kPoll);
        }
        EXPECT_EQ(status, kModuleBuilt) << system_.Logs();
        Logoff();
        Logon();
        return ids;
    }
    // An attribute value of an item of the search class.
    std::string Value(const char *item, USHORT attr)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiOpenItemAttr(h, item, classId, FM_ACCESS_READ, nullptr, &rc), 0) << system_.Logs();
        auto *open = reinterpret_cast<ITEM *>(rc.ulParam1);
        std::string value;
        RCSTRUCT r{};
        EXPECT_EQ(ZarUdiReadAttr(h, open, attr, nullptr, &r), 0);
        if (r.ulParam1)
            value = reinterpret_cast<const char *>(r.ulParam1);
        Free(r.ulParam1);
        RCSTRUCT c{};
        EXPECT_EQ(ZarUdiCloseAttr(h, open, FM_CLOSE_DROP, nullptr, &c), 0);
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        return value;
    }

    USHORT classId = 0;
};

TEST_P(ExtSearchSystem, APartIsStoredWithASearchItemOfItsEightValues)
{
    const std::vector<USHORT> attrs = DefineSearchClass();
    ASSERT_FALSE(HasFailure());

    RCSTRUCT rc{};
    OBJ first{};
    first.ulStruct = OBJ_SIZE;
    ASSERT_EQ(ZarUdiCreateObject(h, &first, 0, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, &rc), 0) << system_.Logs();
    const std::string item = reinterpret_cast<const OBJ *>(rc.ulParam1)->szItemID;
    Free(rc.ulParam1);

    const std::vector<uint8_t> bytes(3000, 0x41);
    OBJ part{};
    part.ulStruct = OBJ_SIZE;
    part.ulPart = 2;
    ASSERT_EQ(ZarUdiCreateItemPartExtSrch(h, nullptr, 0, 0, item.c_str(), &part, 0, 0, nullptr, nullptr, bytes.data(),
                                          static_cast<ULONG>(bytes.size()), "XQ", "second", "third", 1, 0, &rc),
              0)
        << rc.hErrLog << "\n"
        << system_.Logs();
    ASSERT_NE(rc.ulParam2, 0u);
    const std::string searchItem = reinterpret_cast<const char *>(rc.ulParam2);
    Free(rc.ulParam2);
    EXPECT_EQ(Value(searchItem.c_str(), attrs[2]), "256");
    EXPECT_EQ(Value(searchItem.c_str(), attrs[4]), item);
    EXPECT_EQ(Value(searchItem.c_str(), attrs[6]), "2");
}

INSTANTIATE_TEST_SUITE_P(Backends, ExtSearchSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
