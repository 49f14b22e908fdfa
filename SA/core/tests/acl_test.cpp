// The rows the access-lists dialog sends for what a person did to the
// entries of a listed access list.
#include "kqzsaacl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::sa {
namespace {

constexpr const char *kPublic = "(Public)";

// Builds a row as the library lists it: sized by cbStruct and with padded names, unlike the rows
// the dialog sends, whose cbStruct stays 0.
ACCESSDATA Listed(ULONG type, const char *patron, const char *set)
{
    ACCESSDATA r{};
    r.cbStruct = ACCESSDATA_STRUCT;
    r.usPatronType = type;
    // The library pads its names with blanks.
    std::snprintf(r.chPatron, sizeof r.chPatron, "%-26s", patron);
    std::snprintf(r.chPrivName, sizeof r.chPrivName, "%-26s", set);
    return r;
}

// A listed access list: the public, a user and a group that shares the user's name.
const std::vector<ACCESSDATA> kListing = {
    Listed(FM_ACL_PATRON_PUBLIC, "", "READERS"),
    Listed(FM_ACL_PATRON_USER, "CLERK1", "CLERKS"),
    Listed(FM_ACL_PATRON_GROUP, "CLERK1", "READERS"),
};

// The part of a sent row the tests compare. The defaulted operator== compares member by member,
// and std::string makes that a comparison of text, not of array bytes behind the terminator.
struct Sent {
    ULONG command, type;
    std::string patron, set;
    bool operator==(const Sent &) const = default;
};

// Reduces rows to Sent values in their order, so the comparisons below also check the sequence.
// The size check sits here so that it runs for the rows of each caller.
std::vector<Sent> Of(const std::vector<ACCESSDATA> &rows)
{
    std::vector<Sent> out;
    for (const ACCESSDATA &r : rows) {
        EXPECT_EQ(r.cbStruct, 0u) << "rows the dialog builds carry no size";
        out.push_back({r.ulRowCommand, r.usPatronType, r.chPatron, r.chPrivName});
    }
    return out;
}

// Stands in the namespace of Sent so that GoogleTest finds it by argument-dependent lookup and
// prints readable rows on a mismatch.
std::ostream &operator<<(std::ostream &os, const Sent &s)
{
    return os << "{" << s.command << ", " << s.type << ", " << s.patron << ", " << s.set << "}";
}

// One action in the dialog; a removal leaves set null, since type and patron identify the entry.
struct Step {
    bool add; // else remove
    ULONG type;
    const char *patron, *set;
};

// create is passed to AclApplyRows: false sends the changes to the listed access list, true writes
// a list under a new name.
struct Case {
    const char *what;
    std::vector<Step> steps;
    bool create;
    std::vector<Sent> rows;
};

TEST(AclRows, ApplySendsOnlyWhatChanged)
{
    const std::vector<Case> cases = {
        {"nothing changed", {}, false, {}},
        {"a removed entry and the same patron added with another set: one delete, one add",
         {{false, FM_ACL_PATRON_USER, "CLERK1", nullptr}, {true, FM_ACL_PATRON_USER, "CLERK1", "READERS"}},
         false,
         {{FM_ACL_ROW_REMOVE, FM_ACL_PATRON_USER, "CLERK1", "CLERKS"},
          {FM_ACL_ROW_ADD, FM_ACL_PATRON_USER, "CLERK1", "READERS"}}},
        {"a removed public entry is named by the public's text",
         {{false, FM_ACL_PATRON_PUBLIC, kPublic, nullptr}},
         false,
         {{FM_ACL_ROW_REMOVE, FM_ACL_PATRON_PUBLIC, kPublic, "READERS"}}},
        {"the group of a user's name is removed, the user stays",
         {{false, FM_ACL_PATRON_GROUP, "CLERK1", nullptr}},
         false,
         {{FM_ACL_ROW_REMOVE, FM_ACL_PATRON_GROUP, "CLERK1", "READERS"}}},
        {"an entry added and removed again sends nothing",
         {{true, FM_ACL_PATRON_USER, "CLERK2", "READERS"}, {false, FM_ACL_PATRON_USER, "CLERK2", nullptr}},
         false,
         {}},
        {"a new name: every shown line is added, removed ones are not",
         {{false, FM_ACL_PATRON_GROUP, "CLERK1", nullptr}, {true, FM_ACL_PATRON_USER, "CLERK2", "CLERKS"}},
         true,
         {{FM_ACL_ROW_ADD, FM_ACL_PATRON_PUBLIC, kPublic, "READERS"},
          {FM_ACL_ROW_ADD, FM_ACL_PATRON_USER, "CLERK1", "CLERKS"},
          {FM_ACL_ROW_ADD, FM_ACL_PATRON_USER, "CLERK2", "CLERKS"}}},
    };
    for (const Case &c : cases) {
        // Each case starts from a fresh listing, since the steps change the entries in place.
        AclChanges changes = AclChangesOfEntries(kListing.data(), kListing.size(), kPublic);
        for (const Step &s : c.steps) {
            if (s.add)
                AclAddShown(&changes, s.type, s.patron, s.set);
            else
                EXPECT_TRUE(AclRemoveShown(&changes, s.type, s.patron)) << c.what;
        }
        EXPECT_EQ(Of(AclApplyRows(changes, c.create)), c.rows) << c.what;
    }
}

// An entry whose patron has no line (deleted since it was listed) keeps its
// node as listed: a change neither deletes nor repeats it, and a new list,
// by a typed name or a save-as, does not take it.
TEST(AclRows, EntryWithoutLineIsLeftAlone)
{
    AclChanges changes = AclChangesOfEntries(kListing.data(), kListing.size(), kPublic);
    ASSERT_EQ(changes.size(), 3u);
    // Stands for a patron without a line. The ASSERT before it keeps the index within the vector.
    changes[2].lined = false;
    EXPECT_TRUE(AclApplyRows(changes, false).empty());
    const std::vector<Sent> taken = {{FM_ACL_ROW_ADD, FM_ACL_PATRON_PUBLIC, kPublic, "READERS"},
                                     {FM_ACL_ROW_ADD, FM_ACL_PATRON_USER, "CLERK1", "CLERKS"}};
    EXPECT_EQ(Of(AclApplyRows(changes, true)), taken);
    // The second argument limits how many lines are taken; here it equals the number of lined
    // entries.
    EXPECT_EQ(Of(AclSaveAsRows(changes, 2)), taken) << "the lines are two, and both are taken";
    changes[2].lined = true;
    EXPECT_EQ(changes[1].listedPatron, "CLERK1") << "trailing blanks go";
    EXPECT_EQ(changes[1].privSet, "CLERKS");
    EXPECT_EQ(changes[0].listedPatron, kPublic);
    EXPECT_FALSE(AclRemoveShown(&changes, FM_ACL_PATRON_USER, "CLERK")) << "a whole name only";
    // The refused removal above left no mark, and with all three entries lined again there is
    // still nothing to send.
    EXPECT_TRUE(AclApplyRows(changes, false).empty());
    // Removed once, it cannot be removed twice.
    EXPECT_TRUE(AclRemoveShown(&changes, FM_ACL_PATRON_USER, "CLERK1"));
    // The group CLERK1 is still shown, but a removal matches the type as well as the name.
    EXPECT_FALSE(AclRemoveShown(&changes, FM_ACL_PATRON_USER, "CLERK1"));
}

TEST(AclRows, SaveAsAddsTheShownEntriesUpToTheLines)
{
    AclChanges changes = AclChangesOfEntries(kListing.data(), kListing.size(), kPublic);
    AclRemoveShown(&changes, FM_ACL_PATRON_USER, "CLERK1");
    AclAddShown(&changes, FM_ACL_PATRON_USER, "CLERK2", "CLERKS");
    const std::vector<Sent> all = {{FM_ACL_ROW_ADD, FM_ACL_PATRON_PUBLIC, kPublic, "READERS"},
                                   {FM_ACL_ROW_ADD, FM_ACL_PATRON_GROUP, "CLERK1", "READERS"},
                                   {FM_ACL_ROW_ADD, FM_ACL_PATRON_USER, "CLERK2", "CLERKS"}};
    EXPECT_EQ(Of(AclSaveAsRows(changes, 3)), all);
    // The limit counts shown entries: the removed CLERK1 user takes no place, so 2 yields the
    // public and the group.
    EXPECT_EQ(Of(AclSaveAsRows(changes, 2)), std::vector<Sent>(all.begin(), all.begin() + 2));
    EXPECT_TRUE(AclSaveAsRows({}, 3).empty());
}

TEST(AclRows, NamesFillTheirFields)
{
    // One character less than the field leaves room for the terminator, so this name must survive
    // whole, while the 40 characters of the set name must be cut.
    const std::string longest(FM_USERNAME_SIZE - 1, 'U'), tooLong(40, 'X');
    AclChanges changes;
    AclAddShown(&changes, FM_ACL_PATRON_USER, longest, tooLong);
    const std::vector<ACCESSDATA> rows = AclApplyRows(changes, true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::string(rows[0].chPatron), longest);
    EXPECT_EQ(std::string(rows[0].chPrivName), std::string(FM_PRIVNAME_SIZE - 1, 'X')) << "cut, and terminated";
    // Six characters and 23 blanks put the privilege set at column 29, counted from 0.
    EXPECT_EQ(AclEntryLine("CLERK1", "READERS"), "CLERK1" + std::string(23, ' ') + "READERS");
}

} // namespace
} // namespace kqz::sa
