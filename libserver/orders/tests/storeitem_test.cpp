// The store-item order over a fresh library database: the access-list rule by
// option and control-row choice, item flags, owner, name and container checks,
// and that a refused order writes nothing.
#include "itemfixture.h"
#include "kqzllsec.h"

#include <cstring>
#include <string>

namespace {

using namespace kqz::pipetest;
namespace item = kqz::ls::item;

constexpr const char *kUserTs = "2026-03-04-05.06.07.000008";

class StoreItemTest : public ItemOrders {
protected:
    void SetUp() override
    {
        ItemOrders::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Distinct lists for the patron's default and the control row's.
        s->patron.lAccessListCode = 2;
        s->control.lAccessListCode = 1;
        std::memcpy(s->control.achAccessListItemId, "ALLPRIVILEGESACL", 16);
        s->control.sAccessListChoice = 0;
    }
    APIRET Store(const item::StoreItem &v)
    {
        const APIRET rc = Run(LLsProcessStoreItemOrder, item::EncodeStoreItem(v), item::kSiReplyLength);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(reply_) + item::kSiReplyItem, 16),
                  (v.item + std::string(16, ' ')).substr(0, 16));
        return rc;
    }
    static item::StoreItem Doc(const char *id)
    {
        item::StoreItem v;
        v.item = id;
        return v;
    }
    struct Row {
        int32_t owner = -1, acl = -1;
        int16_t security = -1, flags = -1, cls = -1;
        std::string userTs, name;
    };
    static bool Read(const char *id, Row &r)
    {
        char container[16], created[26], changed[26], userts[26], name[51];
        int16_t sem, status, uflags;
        if (LdbSelectItems(nullptr, id, container, &sem, &r.owner, &status, &r.acl, &r.security, &r.cls, created,
                           changed, userts, &uflags, &r.flags, name) != 0)
            return false;
        r.userTs.assign(userts, 26);
        r.name = name;
        return true;
    }
    static bool Exists(const char *id)
    {
        Row r;
        return Read(id, r);
    }
};

// The access list by the order's option and the control row's choice: a
// refusal is 7109 and writes nothing; the chosen list's code is the item's.
TEST_P(StoreItemTest, AccessListByOptionAndChoice)
{
    constexpr int32_t kOwn = -2; // a new code of the item's own
    struct Case {
        char option;
        int16_t choice;
        const char *list;
        APIRET rc;
        int32_t acl;
    } cases[] = {
        {'0', 4, "SELF", 0, kOwn},
        {'0', 7, "SELF", 0, kOwn},
        {'0', 0, "ALLPRIVILEGESACL", 0, 1},
        {'0', 4, "ALLPRIVILEGESACL", LS_RC_SI_ACL_NOT_ALLOWED, 0},
        {'0', 1, "ALLPRIVILEGESACL", LS_RC_SI_ACL_NOT_ALLOWED, 0}, // not the patron's list
        {'0', 1, "NOPRIVILEGESACL", 0, 2},
        {'0', 3, "ALLPRIVILEGESACL", 0, 1},
        {'0', 3, "NOPRIVILEGESACL", LS_RC_SI_ACL_NOT_ALLOWED, 0},
        {'1', 4, "", 0, 2},
        {'1', 3, "", LS_RC_SI_ACL_NOT_ALLOWED, 0},
        {'2', 0, "", LS_RC_SI_ACL_NOT_ALLOWED, 0},
        {'2', 2, "", LS_RC_SI_ACL_NOT_ALLOWED, 0},
        {'3', 2, "", 0, 1},
        {'3', 1, "", LS_RC_SI_ACL_NOT_ALLOWED, 0},
        {'4', 3, "", 0, 1},
        {'4', 1, "", 0, 2},
        {'4', 5, "", LS_RC_SI_ACL_NOT_ALLOWED, 0},
        {'5', 2, "", 0, 0},
        {'5', 1, "", LS_RC_SI_ACL_NOT_ALLOWED, 0},
        {'9', 0, "", LS_RC_SI_ACL_OPTION, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string id = "ITEM" + std::to_string(n++);
        SCOPED_TRACE(id + " option " + c.option + " choice " + std::to_string(c.choice));
        s->control.sAccessListChoice = c.choice;
        item::StoreItem v = Doc(id.c_str());
        v.aclOption = c.option;
        v.aclItem = std::string(c.list) == "SELF" ? id : c.list;
        ASSERT_EQ(Store(v), c.rc);
        Row r;
        ASSERT_EQ(Read(id.c_str(), r), c.rc == 0);
        if (c.rc != 0)
            continue;
        if (c.acl == kOwn) {
            int32_t code = -1;
            ASSERT_EQ(LdbSelectACLCode(nullptr, id.c_str(), &code), 0);
            EXPECT_EQ(r.acl, code);
            EXPECT_GT(r.acl, 2);
        } else {
            EXPECT_EQ(r.acl, c.acl);
        }
    }
}

TEST_P(StoreItemTest, FlagsOwnerSecurityAndName)
{
    struct Case {
        const char *id;
        char f40, f80;
        int16_t flags;
    } cases[] = {{"F00", '0', '0', 0x12}, {"F10", '1', '0', 0x52}, {"F01", '0', '1', 0x92}, {"F11", '1', '1', 0xD2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        item::StoreItem v = Doc(c.id);
        v.flag40 = c.f40;
        v.flag80 = c.f80;
        ASSERT_EQ(Store(v), 0u);
        Row r;
        ASSERT_TRUE(Read(c.id, r));
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.name, c.id); // without the name flag the id is the name
    }

    // Owner: the patron's default, a named patron, or the session patron itself.
    s->patron.lUserId = 77;
    s->patron.sSecurityDefault = 9;
    item::StoreItem v = Doc("OWN1");
    v.ownerFlag = '1';
    v.securityFlag = '0';
    v.security = 4;
    v.userTsFlag = '0';
    v.userTs = kUserTs;
    v.nameFlag = '1';
    v.name = "a name";
    ASSERT_EQ(Store(v), 0u);
    Row r;
    ASSERT_TRUE(Read("OWN1", r));
    EXPECT_EQ(r.owner, 77);
    EXPECT_EQ(r.security, 4);
    EXPECT_EQ(r.userTs, kUserTs);
    EXPECT_EQ(r.name, "a name");

    v = Doc("OWN2");
    v.owner = "KQZADMIN";
    ASSERT_EQ(Store(v), 0u);
    ASSERT_TRUE(Read("OWN2", r));
    EXPECT_EQ(r.owner, s->patron.lPatronNumber);
    EXPECT_EQ(r.security, 9);
    EXPECT_EQ(r.userTs, std::string(s->control.achTimestamp, 26));

    v = Doc("OWN3");
    v.owner = "NOSUCHPATRON";
    EXPECT_EQ(Store(v), static_cast<APIRET>(LS_RC_ROW_MISSING));
    EXPECT_FALSE(Exists("OWN3"));
}

TEST_P(StoreItemTest, NameContainerAndExistingId)
{
    struct Case {
        const char *id;
        uint16_t word;
        const char *name;
        APIRET rc;
    } names[] = {{"N2", 2, "", 0},
                 {"N52", 52, nullptr, 0},
                 {"N53", 53, nullptr, LS_RC_SI_NAME_LENGTH},
                 {"N1", 1, "", LS_RC_SI_NAME_LENGTH}};
    for (const Case &c : names) {
        SCOPED_TRACE(c.id);
        item::StoreItem v = Doc(c.id);
        v.nameFlag = '1';
        v.name = c.name ? c.name : std::string(50, 'n');
        v.nameLengthWord = c.word;
        ASSERT_EQ(Store(v), c.rc);
        Row r;
        ASSERT_EQ(Read(c.id, r), c.rc == 0);
        if (c.rc == 0) {
            EXPECT_EQ(r.name, v.name);
        }
    }

    // "Top Folder" is never looked up, even when its row is gone.
    ASSERT_EQ(LdbDeleteItem(nullptr, "Top Folder"), 0);
    ASSERT_EQ(Store(Doc("C1")), 0u);
    item::StoreItem v = Doc("C2");
    v.container = "C1";
    ASSERT_EQ(Store(v), 0u);
    v = Doc("C3");
    v.container = "NOFOLDER";
    EXPECT_EQ(Store(v), static_cast<APIRET>(LS_RC_SI_NO_CONTAINER));
    EXPECT_FALSE(Exists("C3"));

    EXPECT_EQ(Store(Doc("C1")), static_cast<APIRET>(LS_RC_SI_ITEM_EXISTS));
    EXPECT_EQ(kqz::ls::reply::Secondary(reply_), kqz::sql::kDuplicateKey);
}

// A patron without the privilege is refused before anything is written: not
// the item, and not the new access-list code of an item that is its own list.
TEST_P(StoreItemTest, AccessCheckComesFirst)
{
    constexpr int kStoreItemPrivilege = 49;
    s->patron.abPrivileges[kStoreItemPrivilege / 8] &= static_cast<uint8_t>(~(0x80u >> (kStoreItemPrivilege % 8)));
    item::StoreItem v = Doc("DENIED");
    v.aclOption = '0';
    v.aclItem = "DENIED";
    EXPECT_NE(Store(v), 0u);
    EXPECT_FALSE(Exists("DENIED"));
    int32_t code = -1;
    EXPECT_EQ(LdbSelectACLCode(nullptr, "DENIED", &code), kqz::sql::kNotFound);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, StoreItemTest, KQZ_DB_BACKENDS, BackendName);
