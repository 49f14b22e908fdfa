// Users, groups, privilege sets and access lists through the public entries
// against the real servers of the test kit, on SQLite and PostgreSQL: a
// privilege set, a user of it and a group with the user in it, listed both
// ways; a logon of the new user; an access list with two entries, listed;
// and everything deleted again in reverse order, after which nothing is
// listed. A user changes its own password in its own session, and only the
// new one logs it on afterwards.
#include "syslogon.h"

#include "kqzapi.h"
#include "kqzfmtrans.h"
#include "kqzfmusers.h"
#include "kqzfmwf.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

constexpr const char *kSet = "UTCLERKS";
constexpr const char *kUser = "UTUSER";
constexpr const char *kGroup = "UTSTAFF";
constexpr const char *kAcl = "UTACL";

std::string Trimmed(const char *psz)
{
    std::string s(psz);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

class UsersSystem : public LogonSystemTest {
protected:
    void SetUp() override
    {
        options_.objectServer = false;
        options_.indexClass = false;
        SystemTest::SetUp();
    }
    static char *Text(const char *psz) { return const_cast<char *>(psz); }

    // A user of the set with the administrator's storage and access
    // defaults, the owner of its own items.
    static USERINFOSTRUCT NewUser(const USERINFOSTRUCT &admin, const char *pszName, const char *pszPassword,
                                  const char *pszSet)
    {
        USERINFOSTRUCT u{};
        u.ulStruct = USERINFOSTRUCT_STRUCT;
        std::strcpy(u.szUserName, pszName);
        std::strcpy(u.szUserPassword, pszPassword);
        std::strcpy(u.szPrivSetName, pszSet);
        std::strcpy(u.szDfltACLItemID, Trimmed(admin.szDfltACLItemID).c_str());
        std::strcpy(u.szDfltItemOwner, pszName);
        std::strcpy(u.szDfltObjServName, Trimmed(admin.szDfltObjServName).c_str());
        std::strcpy(u.szDfltCollName, Trimmed(admin.szDfltCollName).c_str());
        return u;
    }
    // The administrator's own user record, as listed.
    USERINFOSTRUCT Admin()
    {
        RCSTRUCT rc{};
        USERINFOSTRUCT admin{};
        EXPECT_EQ(Qx3ListUser(h, Text("kqzadmin"), nullptr, &rc), 0) << system_.Logs();
        EXPECT_EQ(rc.ulParam2, 1u);
        if (rc.ulParam1) {
            admin = *reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
            Free(rc.ulParam1);
        }
        return admin;
    }
    // A logon of the user: its code; *pOther the session, null when refused.
    USHORT LogonAs(const char *pszUser, const char *pszPassword, SIMSESSION **pOther)
    {
        RCSTRUCT rc{};
        const USHORT code =
            ZarUdiLogon(kLibrary, "FIPUSERS", pszUser, pszPassword, nullptr, nullptr, nullptr, 0, nullptr, &rc);
        *pOther = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        if (*pOther && rc.ulParam2) {
            RCSTRUCT frc{};
            EXPECT_EQ(ZarUdiFree(*pOther, reinterpret_cast<void *>(rc.ulParam2), &frc), 0);
        }
        return code;
    }
    void LogoffOther(SIMSESSION *other)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiLogoff(other, nullptr, &rc), 0) << system_.Logs();
    }
};

TEST_P(UsersSystem, AUserOfANewSetInAGroupLivesUntilItIsDeleted)
{
    Logon("FIPUSERS");
    RCSTRUCT rc{};

    // The new user takes the administrator's storage and access defaults.
    const USERINFOSTRUCT admin = Admin();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(Trimmed(admin.szUserPassword), "") << "no password is ever listed";

    // A set of fewer flags than 400 keeps the rest clear.
    PRIVILEGESTRUCT set{};
    set.ulStruct = PRIVILEGESTRUCT_STRUCT;
    std::strcpy(set.szPrivName, "UTSHORT");
    std::strcpy(set.szPrivDesc, "Unit clerks");
    std::strcpy(set.szPrivilege, "1101");
    ASSERT_EQ(Qx3CreatePrivSet(h, &set, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(Qx3ModifyPrivSet(h, &set, FM_MODPRIV_DESC, nullptr, &rc), FM_RC_LIBCLIENT_FAILED);
    EXPECT_EQ(rc.ulExtRC, 8718u) << "no layer changes a privilege set";
    ASSERT_EQ(Qx3ListPrivSet(h, Text("UTSHORT"), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(rc.ulParam2, 1u);
    {
        const auto *p = reinterpret_cast<const PRIVILEGESTRUCT *>(rc.ulParam1);
        EXPECT_EQ(Trimmed(p->szPrivName), "UTSHORT");
        EXPECT_EQ(Trimmed(p->szPrivDesc), "Unit clerks");
        EXPECT_EQ(std::string(p->szPrivilege), "1101" + std::string(396, '0'));
        Free(rc.ulParam1);
    }
    ASSERT_EQ(Qx3DeletePrivSet(h, Text("UTSHORT"), nullptr, &rc), 0) << system_.Logs();

    // The new user's set grants everything, its logon's queries included.
    std::strcpy(set.szPrivName, kSet);
    std::memset(set.szPrivilege, '1', FM_PRIVSTRING_SIZE - 1);
    ASSERT_EQ(Qx3CreatePrivSet(h, &set, nullptr, &rc), 0) << system_.Logs();

    USERINFOSTRUCT u = NewUser(admin, "utuser", "utpw1", kSet);
    u.sPatronSecurity = 1;
    u.sDfltItemSecurity = 2;
    ASSERT_EQ(Qx3AddUser(h, &u, nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3ListUser(h, Text("utuser"), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(rc.ulParam2, 1u);
    {
        const auto *l = reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
        EXPECT_EQ(Trimmed(l->szUserName), kUser);
        EXPECT_EQ(Trimmed(l->szUserPassword), "");
        EXPECT_EQ(Trimmed(l->szPrivSetName), kSet);
        EXPECT_EQ(l->sPatronSecurity, 1);
        EXPECT_EQ(l->sDfltItemSecurity, 2);
        Free(rc.ulParam1);
    }

    ASSERT_EQ(Qx3AddGroup(h, Text("utstaff"), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3AddUserToGroup(h, Text("utstaff"), Text("utuser"), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3ListUsersInGroup(h, Text("utstaff"), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(rc.ulParam2, 1u);
    EXPECT_EQ(Trimmed(reinterpret_cast<const USERINGROUPINFO *>(rc.ulParam1)->szUserName), kUser);
    Free(rc.ulParam1);
    ASSERT_EQ(Qx3ListGroupsOfUser(h, Text("utuser"), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(rc.ulParam2, 1u);
    EXPECT_EQ(Trimmed(reinterpret_cast<const GROUPINFOSTRUCT *>(rc.ulParam1)->szGroupName), kGroup);
    Free(rc.ulParam1);
    // A user of two groups is listed in both, and both are listed as its
    // groups (the admin a member too): a list by one name has many rows.
    char adminName[FM_USERNAME_SIZE] = {};
    std::strcpy(adminName, Trimmed(admin.szUserName).c_str());
    ASSERT_EQ(Qx3AddGroup(h, Text("utcrew"), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3AddUserToGroup(h, Text("utcrew"), Text("utuser"), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3AddUserToGroup(h, Text("utcrew"), adminName, nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3ListGroupsOfUser(h, Text("utuser"), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(rc.ulParam2, 2u);
    {
        const auto *gr = reinterpret_cast<const GROUPINFOSTRUCT *>(rc.ulParam1);
        EXPECT_EQ(Trimmed(gr[0].szGroupName), "UTCREW");
        EXPECT_EQ(Trimmed(gr[1].szGroupName), kGroup);
        Free(rc.ulParam1);
    }
    ASSERT_EQ(Qx3ListUsersInGroup(h, Text("utcrew"), nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(rc.ulParam2, 2u);
    Free(rc.ulParam1);
    ASSERT_EQ(Qx3RemoveUserFromGroup(h, Text("UTCREW"), Text(kUser), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3RemoveUserFromGroup(h, Text("UTCREW"), adminName, nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3DeleteGroup(h, Text("UTCREW"), nullptr, &rc), 0) << system_.Logs();

    // The new user's password works.
    {
        SIMSESSION *other = nullptr;
        ASSERT_EQ(LogonAs("utuser", "utpw1", &other), 0) << system_.Logs();
        LogoffOther(other);
    }

    // Everything goes again, in reverse order.
    ASSERT_EQ(Qx3RemoveUserFromGroup(h, Text(kGroup), Text(kUser), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3DeleteGroup(h, Text("utstaff"), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3DeleteUser(h, Text("utuser"), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3DeletePrivSet(h, Text(kSet), nullptr, &rc), 0) << system_.Logs();

    EXPECT_EQ(Qx3ListUser(h, Text("utuser"), nullptr, &rc), FM_RC_USER_NOT_FOUND);
    EXPECT_EQ(Qx3ListGroups(h, Text("utstaff"), nullptr, &rc), 0);
    EXPECT_EQ(rc.ulParam2, 0u);
    EXPECT_EQ(Qx3ListPrivSet(h, Text(kSet), nullptr, &rc), FM_RC_PRIVSET_NAME);
}

// A user changes its own password in its own session, alone and together
// with another field, each right after the session's other calls and at the
// first try: the library server refuses a change while the patron has
// another logon (7215), and the server session of the call before ended,
// logon and all, before that call answered. The session goes on, and after
// the log off only the last password logs the user on.
TEST_P(UsersSystem, AUserChangesItsOwnPasswordAndOnlyTheNewOneLogsOnAfterwards)
{
    Logon("FIPUSERS");
    RCSTRUCT rc{};
    const USERINFOSTRUCT admin = Admin();
    ASSERT_FALSE(HasFailure());
    PRIVILEGESTRUCT set{};
    set.ulStruct = PRIVILEGESTRUCT_STRUCT;
    std::strcpy(set.szPrivName, "UTSELFSET");
    std::memset(set.szPrivilege, '1', FM_PRIVSTRING_SIZE - 1);
    ASSERT_EQ(Qx3CreatePrivSet(h, &set, nullptr, &rc), 0) << system_.Logs();
    USERINFOSTRUCT u = NewUser(admin, "utself", "oldpw1", "UTSELFSET");
    ASSERT_EQ(Qx3AddUser(h, &u, nullptr, &rc), 0) << system_.Logs();

    SIMSESSION *self = nullptr;
    ASSERT_EQ(LogonAs("utself", "oldpw1", &self), 0) << system_.Logs();
    // Each change follows a call of the session at once.
    for (const char *password : {"newpw1", "cycle1", "cycle2", "cycle3", "newpw1"}) {
        SCOPED_TRACE(password);
        ASSERT_EQ(Qx3ListUser(self, Text("utself"), nullptr, &rc), 0) << system_.Logs();
        RCSTRUCT frc{};
        EXPECT_EQ(ZarUdiFree(self, reinterpret_cast<void *>(rc.ulParam1), &frc), 0);
        std::strcpy(u.szUserPassword, password);
        EXPECT_EQ(Qx3ModifyUser(self, &u, FM_MODUSER_PASSWORD, nullptr, &rc), 0) << rc.ulExtRC << system_.Logs();
    }
    // The session goes on under the new password, and a change with
    // another field takes both.
    std::strcpy(u.szUserPassword, "newpw2");
    u.sPatronSecurity = 3;
    EXPECT_EQ(Qx3ModifyUser(self, &u, FM_MODUSER_PASSWORD | FM_MODUSER_SECURITY, nullptr, &rc), 0)
        << rc.ulExtRC << system_.Logs();
    ASSERT_EQ(Qx3ListUser(self, Text("utself"), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(rc.ulParam2, 1u);
    EXPECT_EQ(reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1)->sPatronSecurity, 3);
    {
        RCSTRUCT frc{};
        EXPECT_EQ(ZarUdiFree(self, reinterpret_cast<void *>(rc.ulParam1), &frc), 0);
    }
    LogoffOther(self);

    const struct {
        const char *password;
        USHORT rc;
    } logons[] = {{"oldpw1", FM_RC_WRONG_PASSWORD}, {"newpw1", FM_RC_WRONG_PASSWORD}, {"newpw2", 0}};
    for (const auto &l : logons) {
        SCOPED_TRACE(l.password);
        SIMSESSION *other = nullptr;
        EXPECT_EQ(LogonAs("utself", l.password, &other), l.rc) << system_.Logs();
        if (other && l.rc == 0)
            LogoffOther(other);
    }

    ASSERT_EQ(Qx3DeleteUser(h, Text("utself"), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3DeletePrivSet(h, Text("UTSELFSET"), nullptr, &rc), 0) << system_.Logs();
}

// With the daemon keeping library-server sessions (-s): the administrator's
// session and a user "UTKEPT" (password "OLDPW1") of a set that grants
// everything, deleted again at the end.
class KeptUserSystem : public UsersSystem {
protected:
    void SetUp() override
    {
        UsersSystem::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_GT(system_.StartDaemon({"-s"}), 0) << system_.Logs();
        Logon("FIPUSERS");
        const USERINFOSTRUCT admin = Admin();
        ASSERT_FALSE(HasFailure());
        PRIVILEGESTRUCT set{};
        set.ulStruct = PRIVILEGESTRUCT_STRUCT;
        std::strcpy(set.szPrivName, kKeptSet);
        std::memset(set.szPrivilege, '1', FM_PRIVSTRING_SIZE - 1);
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3CreatePrivSet(h, &set, nullptr, &rc), 0) << system_.Logs();
        user = NewUser(admin, "utkept", "oldpw1", kKeptSet);
        ASSERT_EQ(Qx3AddUser(h, &user, nullptr, &rc), 0) << system_.Logs();
        added_ = true;
    }
    void TearDown() override
    {
        if (added_) {
            RCSTRUCT rc{};
            EXPECT_EQ(Qx3DeleteUser(h, Text("utkept"), nullptr, &rc), 0) << system_.Logs();
            EXPECT_EQ(Qx3DeletePrivSet(h, Text(kKeptSet), nullptr, &rc), 0) << system_.Logs();
        }
        UsersSystem::TearDown();
    }
    // The user's own record, as one of its sessions lists it: the call's code.
    LONG ListSelf(SIMSESSION *session, SIMSESSION *owner)
    {
        RCSTRUCT rc{};
        const LONG r = Qx3ListUser(session, Text("utkept"), nullptr, &rc);
        EXPECT_EQ(r, 0) << rc.ulExtRC << system_.Logs();
        if (rc.ulParam1) {
            RCSTRUCT frc{};
            EXPECT_EQ(ZarUdiFree(owner, reinterpret_cast<void *>(rc.ulParam1), &frc), 0);
        }
        return r;
    }
    static constexpr const char *kKeptSet = "UTKEPTSET";
    USERINFOSTRUCT user{};

private:
    bool added_ = false;
};

// A user's own password change goes on the kept session that the user's
// calls use, at the first try; a transaction started before the change logs
// on with the new password when its first call opens a library-server
// session of its own.
TEST_P(KeptUserSystem, AnOwnPasswordChangeReachesAnOpenTransaction)
{
    SIMSESSION *self = nullptr;
    ASSERT_EQ(LogonAs("utkept", "oldpw1", &self), 0) << system_.Logs();
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3StartTransaction(self, nullptr, &rc), 0) << system_.Logs();
    auto *transaction = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    ASSERT_NE(transaction, nullptr);
    std::strcpy(user.szUserPassword, "newpw1");
    EXPECT_EQ(Qx3ModifyUser(self, &user, FM_MODUSER_PASSWORD, nullptr, &rc), 0) << rc.ulExtRC << system_.Logs();
    EXPECT_EQ(ListSelf(transaction, self), 0);
    EXPECT_EQ(Qx3EndTransaction(transaction, FM_END_COMMIT, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(system_.LibraryNumber("SELECT FAILEDLOGONS FROM QDTPATRONS WHERE USERNAME = 'UTKEPT'"), 0)
        << "no logon offered the old password";
    LogoffOther(self);
}

// A change refused on a kept session (the user has another logon) ends that
// session's logon at the library server; the session's next call logs on
// anew, with the password that still holds.
TEST_P(KeptUserSystem, AnOwnPasswordChangeRefusedLeavesTheSessionWorking)
{
    SIMSESSION *self = nullptr, *other = nullptr;
    ASSERT_EQ(LogonAs("utkept", "oldpw1", &self), 0) << system_.Logs();
    ASSERT_EQ(LogonAs("utkept", "oldpw1", &other), 0) << system_.Logs();
    std::strcpy(user.szUserPassword, "newpw1");
    RCSTRUCT rc{};
    EXPECT_EQ(Qx3ModifyUser(self, &user, FM_MODUSER_PASSWORD, nullptr, &rc), FM_RC_LIBCLIENT_FAILED);
    EXPECT_EQ(rc.ulExtRC, 7215u) << "logged on elsewhere";
    EXPECT_EQ(ListSelf(self, self), 0);
    LogoffOther(other);
    LogoffOther(self);
}

TEST_P(UsersSystem, AnAccessListWithTwoEntriesIsListedUntilItIsDeleted)
{
    Logon("FIPUSERS");
    RCSTRUCT rc{};
    char clerks[] = "UTACLSET", members[] = "UTACLGRP";
    PRIVILEGESTRUCT set{};
    set.ulStruct = PRIVILEGESTRUCT_STRUCT;
    std::strcpy(set.szPrivName, clerks);
    std::strcpy(set.szPrivilege, "1");
    ASSERT_EQ(Qx3CreatePrivSet(h, &set, nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3AddGroup(h, members, nullptr, &rc), 0) << system_.Logs();
    ACCESSDATA entries[2] = {{ACCESSDATA_STRUCT, FM_ACL_ROW_ADD, FM_ACL_PATRON_PUBLIC, "", "UTACLSET"},
                             {ACCESSDATA_STRUCT, FM_ACL_ROW_ADD, FM_ACL_PATRON_GROUP, "UTACLGRP", "UTACLSET"}};
    ASSERT_EQ(Qx3UpdateAccessList(h, Text(kAcl), Text("Unit office"), FM_ACL_CREATE, entries, 2, nullptr, &rc), 0)
        << system_.Logs();
    ASSERT_EQ(Qx3ListAccessLists(h, Text(kAcl), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(rc.usParam, 1);
    ASSERT_EQ(rc.ulParam2, 1u);
    {
        const auto *a = reinterpret_cast<const ACCESSLISTSUMMARY *>(rc.ulParam1);
        EXPECT_EQ(Trimmed(a->chAccessListName), kAcl);
        EXPECT_EQ(Trimmed(a->chAccessListDesc), "Unit office");
        ASSERT_EQ(a->iACLRecordCount, 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(a->pAccessData[i].ulRowCommand, 0u);
            EXPECT_EQ(Trimmed(a->pAccessData[i].chPrivName), clerks);
        }
        Free(rc.ulParam1);
    }

    // The list is its own item's list and guards nothing else: it goes, with
    // its entries, and no list of its name is left.
    ASSERT_EQ(Qx3UpdateAccessList(h, Text(kAcl), nullptr, FM_ACL_DELETE, nullptr, 0, nullptr, &rc), 0)
        << system_.Logs();
    EXPECT_EQ(Qx3ListAccessLists(h, Text(kAcl), nullptr, &rc), FM_RC_ACL_UNKNOWN);
    ASSERT_EQ(Qx3DeleteGroup(h, members, nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3DeletePrivSet(h, clerks, nullptr, &rc), 0) << system_.Logs();
}

// A membership added by lower-case names is removed by the same names: both
// calls fold them as the library keeps them.
TEST_P(UsersSystem, AMembershipIsRemovedByTheNamesItWasAddedBy)
{
    Logon("FIPUSERS");
    RCSTRUCT rc{};
    const USERINFOSTRUCT admin = Admin();
    ASSERT_FALSE(HasFailure());
    USERINFOSTRUCT u = NewUser(admin, "utmember", "utpw1", Trimmed(admin.szPrivSetName).c_str());
    ASSERT_EQ(Qx3AddUser(h, &u, nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3AddGroup(h, Text("utclub"), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3AddUserToGroup(h, Text("utclub"), Text("utmember"), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3RemoveUserFromGroup(h, Text("utclub"), Text("utmember"), nullptr, &rc), 0)
        << rc.ulExtRC << system_.Logs();
    ASSERT_EQ(Qx3ListUsersInGroup(h, Text("UTCLUB"), nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(rc.ulParam2, 0u) << "the membership is gone";
    if (rc.ulParam1)
        Free(rc.ulParam1);
    ASSERT_EQ(Qx3DeleteGroup(h, Text("utclub"), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3DeleteUser(h, Text("utmember"), nullptr, &rc), 0) << system_.Logs();
}

// A user's listing names the owner of the user's new items, never the
// administrator who defined the user: a user of its own items, and one
// whose items another user owns. A rename that sends the listed record back
// keeps the owner.
TEST_P(UsersSystem, AUserIsListedWithItsDefaultItemOwner)
{
    Logon("FIPUSERS");
    RCSTRUCT rc{};
    const USERINFOSTRUCT admin = Admin();
    ASSERT_FALSE(HasFailure());
    const std::string set = Trimmed(admin.szPrivSetName);
    USERINFOSTRUCT owner = NewUser(admin, "utowner", "utpw1", set.c_str());
    ASSERT_EQ(Qx3AddUser(h, &owner, nullptr, &rc), 0) << system_.Logs();
    USERINFOSTRUCT owned = NewUser(admin, "utowned", "utpw2", set.c_str());
    std::strcpy(owned.szDfltItemOwner, "utowner");
    ASSERT_EQ(Qx3AddUser(h, &owned, nullptr, &rc), 0) << system_.Logs();
    auto listed = [&](const char *pszName) {
        USERINFOSTRUCT u{};
        RCSTRUCT one{};
        EXPECT_EQ(Qx3ListUser(h, Text(pszName), nullptr, &one), 0) << pszName << system_.Logs();
        if (one.ulParam1) {
            u = *reinterpret_cast<const USERINFOSTRUCT *>(one.ulParam1);
            Free(one.ulParam1);
        }
        return u;
    };
    EXPECT_EQ(Trimmed(listed("utowner").szDfltItemOwner), "UTOWNER");
    USERINFOSTRUCT u = listed("utowned");
    EXPECT_EQ(Trimmed(u.szDfltItemOwner), "UTOWNER");
    // All users in one listing, the same way.
    ASSERT_EQ(Qx3ListUser(h, nullptr, nullptr, &rc), 0) << system_.Logs();
    {
        const auto *all = reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
        int seen = 0;
        for (ULONG i = 0; i < rc.ulParam2; ++i) {
            const std::string name = Trimmed(all[i].szUserName);
            if (name == "UTOWNER" || name == "UTOWNED") {
                ++seen;
                EXPECT_EQ(Trimmed(all[i].szDfltItemOwner), "UTOWNER") << name;
            }
        }
        EXPECT_EQ(seen, 2);
        Free(rc.ulParam1);
    }
    // The listed record goes back as the administration program sends it:
    // the id trimmed, the rest as listed.
    std::strcpy(u.szUserName, "UTOWNED");
    std::strcpy(u.szNewUserName, "UTRENAMED");
    ASSERT_EQ(Qx3ModifyUser(h, &u, FM_MODUSER_NAME | FM_MODUSER_OWNER, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(Trimmed(listed("utrenamed").szDfltItemOwner), "UTOWNER");
    for (const char *name : {"utrenamed", "utowner"})
        ASSERT_EQ(Qx3DeleteUser(h, Text(name), nullptr, &rc), 0) << name << system_.Logs();
}

// The access-list listing holds the access lists only: the built-in two and
// a new one, each once, and not the top folder, a work basket or a work
// flow, whose items the library also keeps.
TEST_P(UsersSystem, OnlyAccessListsAreListedAsAccessLists)
{
    Logon("FIPUSERS");
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3UpdateAccessList(h, Text(kAcl), Text("Unit office"), FM_ACL_CREATE, nullptr, 0, nullptr, &rc), 0)
        << system_.Logs();
    // A work basket and a work flow under the list that grants everything;
    // each call hands back the new definition's item id.
    const auto created = [&](LONG code) {
        EXPECT_EQ(code, 0) << system_.Logs();
        const std::string id = rc.ulParam1 ? reinterpret_cast<const char *>(rc.ulParam1) : "";
        if (rc.ulParam1)
            Free(rc.ulParam1);
        return id;
    };
    WORKBASKETINFOSTRUCT wb{};
    wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
    std::strcpy(wb.szWorkBasketName, "UTBASKET");
    std::strcpy(wb.chAccessListName, "All Privileges");
    wb.usWBLoadLimit = 1;
    std::string basket = created(Qx3CreateWorkBasket(h, &wb, nullptr, &rc));
    ASSERT_FALSE(basket.empty());
    WFINFOSTRUCT wf{};
    wf.cbStruct = WFINFOSTRUCT_STRUCT;
    std::strcpy(wf.szWorkFlowName, "UTFLOW");
    std::strcpy(wf.chAccessListName, "All Privileges");
    wf.cmdHistoryLogDisposition = 2;
    std::string flow = created(Qx3CreateWorkFlow(h, &wf, nullptr, &rc));

    ASSERT_EQ(Qx3ListAccessLists(h, nullptr, nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(rc.usParam, 1);
    std::vector<std::string> names;
    std::vector<ULONG> codes;
    {
        const auto *a = reinterpret_cast<const ACCESSLISTSUMMARY *>(rc.ulParam1);
        for (ULONG i = 0; i < rc.ulParam2; ++i) {
            names.push_back(Trimmed(a[i].chAccessListName));
            codes.push_back(a[i].ulACLID);
        }
        Free(rc.ulParam1);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"All Privileges", "No Privileges", kAcl}));
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end()) << "no list twice";
    EXPECT_EQ(Qx3ListAccessLists(h, Text("Top Folder System Created"), nullptr, &rc), FM_RC_ACL_UNKNOWN);
    EXPECT_EQ(Qx3ListAccessLists(h, Text(("KQZ$WB" + basket).c_str()), nullptr, &rc), FM_RC_ACL_UNKNOWN);

    if (!flow.empty()) {
        EXPECT_EQ(Qx3DeleteWorkFlow(h, flow.data(), nullptr, &rc), 0) << system_.Logs();
    }
    EXPECT_EQ(Qx3DeleteWorkBasket(h, basket.data(), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3UpdateAccessList(h, Text(kAcl), nullptr, FM_ACL_DELETE, nullptr, 0, nullptr, &rc), 0)
        << system_.Logs();
}

// Users and groups share one name space, but each listing holds its own
// kind only: a new group is no user, the administrator no group.
TEST_P(UsersSystem, UsersAndGroupsAreListedApart)
{
    Logon("FIPUSERS");
    RCSTRUCT rc{};
    char group[] = "UTAPART";
    ASSERT_EQ(Qx3AddGroup(h, group, nullptr, &rc), 0) << system_.Logs();
    auto names = [&](bool users) {
        std::vector<std::string> out;
        RCSTRUCT list{};
        EXPECT_EQ(users ? Qx3ListUser(h, nullptr, nullptr, &list) : Qx3ListGroups(h, nullptr, nullptr, &list), 0);
        for (ULONG i = 0; i < list.ulParam2; ++i)
            out.push_back(users ? Trimmed(reinterpret_cast<const USERINFOSTRUCT *>(list.ulParam1)[i].szUserName)
                                : Trimmed(reinterpret_cast<const GROUPINFOSTRUCT *>(list.ulParam1)[i].szGroupName));
        Free(list.ulParam1);
        return out;
    };
    const std::vector<std::string> users = names(true), groups = names(false);
    auto has = [](const std::vector<std::string> &v, const char *n) {
        return std::find(v.begin(), v.end(), n) != v.end();
    };
    EXPECT_TRUE(has(users, "KQZADMIN"));
    EXPECT_FALSE(has(users, "UTAPART"));
    EXPECT_TRUE(has(groups, "UTAPART"));
    EXPECT_FALSE(has(groups, "KQZADMIN"));
    ASSERT_EQ(Qx3DeleteGroup(h, group, nullptr, &rc), 0) << system_.Logs();
}

INSTANTIATE_TEST_SUITE_P(Backends, UsersSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, KeptUserSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
