/*
 * The walk through the access-lists record: the administrator opens access
 * control, which shows its records, and the access lists; finds "All
 * Privileges" shown but neither changeable nor deletable and saves it under
 * another name; creates AL2 with a group and the public, the group's line
 * offering no second Add; changes AL2 by removing the group and adding it
 * again with another set and removing the public entry; keeps the lines of
 * AL2 under a typed new name; deletes a list. What each OK sent is read
 * back from the library by a second session.
 */
#include "sasteps.h"
#include "sawalk.h"

#include "kqzapi.h"

#include "kqz/win.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::walk;
namespace steps = kqz::sa::steps;

constexpr ULONG kAccessListsLine = 2;
constexpr ULONG kAclDlg = 1600, kName = 1601, kPatrons = 1603, kSets = 1604, kEntries = 1605, kAdd = 1606,
                kRemove = 1607, kOk = 155, kCancel = 156, kDelete = 159, kSaveAs = 161;
constexpr ULONG kDesc = 1602, kSaveAsDlg = 1650, kNewName = 1651, kNewDesc = 1652, kNameExistsBox = 8466,
                kConfirmDeleteBox = 4600, kLibraryClientBox = 6288;
constexpr const char *kAllPrivileges = "All Privileges";
constexpr const char *kPublic = "(Public)";
// Groups of the walk, made by the second session: no user shares their names.
constexpr const char *kGroupA = "GACLA", *kGroupB = "GACLB";
constexpr const char *kListDesc = "The walk's list";

// An entry as the library lists it: patron type, patron (the public's
// none), privilege set.
using Entry = steps::AclEntry;

class Walk : public AdminWalk {
protected:
    template <class F>
    bool WaitFor(F &&done)
    {
        for (int waited = 0; waited <= kWaitMs; waited += 50) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    static LONG LineOf(HWND list, const std::string &text) { return steps::LineOf(list, text); }
    static bool Enabled(HWND dlg, ULONG id) { return steps::Enabled(dlg, id); }
    static APIRET Press(HWND dlg, ULONG id) { return steps::Press(dlg, id); }
    static APIRET Pick(HWND dlg, ULONG list, const std::string &text) { return steps::Pick(dlg, list, text); }
    static std::string EntryLine(const std::string &patron, const std::string &set)
    {
        std::string line = patron;
        line.resize(29, ' ');
        return line + set;
    }

    // The second session's view and changes.
    template <class F>
    void AsAdministrator(F &&request)
    {
        SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s, nullptr);
        request(s);
        LogOffSession(s);
    }
    // The entries of the named access list, sorted; false when it is not listed.
    bool Listed(const std::string &name, std::vector<Entry> *entries, std::string *desc = nullptr)
    {
        SecondSession s(kLibrary, kAdmin, system_.adminPassword());
        EXPECT_NE(s.get(), nullptr);
        entries->clear();
        return s.get() && steps::AccessListEntries(s.get(), name, entries, desc);
    }
    void AddGroups()
    {
        AsAdministrator([&](SIMSESSION *s) {
            for (const char *name : {kGroupA, kGroupB}) {
                char n[FM_USERNAME_SIZE] = {};
                std::snprintf(n, sizeof n, "%s", name);
                RCSTRUCT rc{};
                EXPECT_EQ(Qx3AddGroup(s, n, nullptr, &rc), 0) << name << " " << rc.ulExtRC;
            }
        });
    }

    // The access-lists record opened, once the dialog has its lists and takes input.
    HWND OpenDialog()
    {
        HWND records = 0;
        EXPECT_EQ(WinDrvControl(access_, kFolderCnr, &records), NO_ERROR);
        EXPECT_EQ(LinesOnceFilled(records, kWaitMs).size(), 3u);
        EXPECT_EQ(WinDrvClick(records, 0, kAccessListsLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND dlg = Visible(kAclDlg);
        if (!dlg)
            return 0;
        const bool ready = WaitFor([&] {
            return Query(dlg).fEnabled && LineOf(Control(dlg, kPatrons), kPublic) >= 0 &&
                   LineOf(Control(dlg, kPatrons), kGroupA) >= 0 && !Lines(Control(dlg, kSets)).empty() &&
                   LineOf(Control(dlg, kName), kAllPrivileges) >= 0;
        });
        EXPECT_TRUE(ready) << Seen();
        return ready ? dlg : 0;
    }
    std::string set1_, set2_; // two privilege sets the dialog offers

public:
    void AccessControlShowsItsRecords();
    void AllPrivilegesOnlySavedAs();
    void NewListWithAGroupAndThePublic();
    void RemovedAndAddedAgain();
    void TypedNameKeepsTheLines();
    void DeletedListLeavesTheNameBox();
};

// 1. The access-control window shows its three records where a person sees
// them: its container fills the window from the start.
void Walk::AccessControlShowsItsRecords()
{
    ASSERT_NO_FATAL_FAILURE(AddGroups());
    ASSERT_NO_FATAL_FAILURE(StartAndOpenAccessControl());
    HWND records = 0;
    ASSERT_EQ(WinDrvControl(access_, kFolderCnr, &records), NO_ERROR);
    ASSERT_EQ(LinesOnceFilled(records, kWaitMs).size(), 3u);
    const std::string png = system_.root() + "/LOG/access-records.png";
    ASSERT_EQ(WinDrvGrab(records, png.c_str()), NO_ERROR);
    const QImage shown(QString::fromStdString(png));
    EXPECT_GE(shown.width(), 200) << "the container is as wide as the window";
    EXPECT_GE(shown.height(), 100);
    // The records' names are drawn in dark letters on the light background.
    long dark = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            dark += qGray(shown.pixel(x, y)) < 96;
    EXPECT_GT(dark, 50) << "the records are drawn";
}

// 2. The patrons start with an empty line and hold the public once; "All
// Privileges" shows its entries, cannot be changed or deleted, and is
// saved under another name, which must be new.
void Walk::AllPrivilegesOnlySavedAs()
{
    const HWND dlg = OpenDialog();
    ASSERT_NE(dlg, 0u);
    const std::vector<std::string> patrons = Lines(Control(dlg, kPatrons));
    ASSERT_FALSE(patrons.empty());
    EXPECT_EQ(patrons.front(), "");
    EXPECT_EQ(std::count(patrons.begin(), patrons.end(), kPublic), 1);
    const std::vector<std::string> sets = Lines(Control(dlg, kSets));
    ASSERT_GE(sets.size(), 2u);
    set1_ = sets[0];
    set2_ = sets[1];
    for (ULONG id : {kOk, kSaveAs, kDelete, kAdd, kRemove})
        EXPECT_FALSE(Enabled(dlg, id)) << id << " with no list shown";

    std::vector<Entry> all;
    ASSERT_TRUE(Listed(kAllPrivileges, &all));
    ASSERT_EQ(TypeInField(dlg, kName, kAllPrivileges), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return Enabled(dlg, kSaveAs); }));
    EXPECT_EQ(Lines(Control(dlg, kEntries)).size(), all.size());
    EXPECT_FALSE(Enabled(dlg, kOk));
    EXPECT_FALSE(Enabled(dlg, kDelete));

    ASSERT_EQ(Press(dlg, kSaveAs), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kSaveAsDlg, kWaitMs, &box)) << Seen();
    EXPECT_STREQ(Query(box.hwnd).szText, "Save Access List As");
    EXPECT_FALSE(Enabled(box.hwnd, kOk)) << "no name yet";
    ASSERT_EQ(TypeInField(box.hwnd, kNewName, kAllPrivileges), NO_ERROR);
    ASSERT_EQ(Press(box.hwnd, kOk), NO_ERROR);
    WDRVBOX refused{};
    ASSERT_TRUE(boxes_.WaitOpen(kNameExistsBox, kWaitMs, &refused)) << Seen();
    ASSERT_EQ(WinDrvAnswerBox(refused.hwnd, kBoxOk), NO_ERROR);
    ASSERT_EQ(TypeInField(box.hwnd, kNewName, "ALCOPY"), NO_ERROR);
    ASSERT_EQ(TypeInField(box.hwnd, kNewDesc, "The walk's copy"), NO_ERROR);
    ASSERT_EQ(Press(box.hwnd, kOk), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return LineOf(Control(dlg, kName), "ALCOPY") >= 0; })) << Seen();
    std::vector<Entry> copy;
    std::string desc;
    EXPECT_TRUE(Listed("ALCOPY", &copy, &desc));
    EXPECT_EQ(copy, all);
    EXPECT_EQ(desc, "The walk's copy");
    ASSERT_TRUE(WaitFor([&] { return Query(dlg).fEnabled != 0; }));
    ASSERT_EQ(Press(dlg, kCancel), NO_ERROR);
    EXPECT_TRUE(Gone(kAclDlg, kWaitMs));
}

// 3. A new name: a group and the public added, each line offering no
// second Add for its patron; OK without a description is refused and keeps
// the dialog as it was; with one it creates AL2 with both entries.
void Walk::NewListWithAGroupAndThePublic()
{
    const HWND dlg = OpenDialog();
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(TypeInField(dlg, kName, "AL2"), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return Enabled(dlg, kOk); }));
    EXPECT_FALSE(Enabled(dlg, kSaveAs)) << "a list not yet listed";
    EXPECT_FALSE(Enabled(dlg, kDelete));
    ASSERT_EQ(Pick(dlg, kPatrons, kGroupA), NO_ERROR);
    EXPECT_FALSE(Enabled(dlg, kAdd)) << "no set chosen";
    ASSERT_EQ(Pick(dlg, kSets, set1_), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return Enabled(dlg, kAdd); }));
    ASSERT_EQ(Press(dlg, kAdd), NO_ERROR);
    EXPECT_EQ(Lines(Control(dlg, kEntries)), std::vector<std::string>{EntryLine(kGroupA, set1_)});
    EXPECT_FALSE(Enabled(dlg, kAdd));
    ASSERT_EQ(Pick(dlg, kPatrons, kGroupB), NO_ERROR);
    EXPECT_TRUE(Enabled(dlg, kAdd));
    ASSERT_EQ(Pick(dlg, kPatrons, kGroupA), NO_ERROR);
    EXPECT_FALSE(Enabled(dlg, kAdd)) << "the group has its line";
    ASSERT_EQ(Pick(dlg, kPatrons, kPublic), NO_ERROR);
    ASSERT_EQ(Pick(dlg, kSets, set2_), NO_ERROR);
    ASSERT_EQ(Press(dlg, kAdd), NO_ERROR);
    EXPECT_EQ(Lines(Control(dlg, kEntries)).size(), 2u);
    // The library creates no list without a description: the refusal is
    // shown and the dialog keeps what was entered for another OK.
    ASSERT_EQ(Press(dlg, kOk), NO_ERROR);
    WDRVBOX refused{};
    ASSERT_TRUE(boxes_.WaitOpen(kLibraryClientBox, kWaitMs, &refused)) << Seen();
    ASSERT_EQ(WinDrvAnswerBox(refused.hwnd, kBoxOk), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Query(dlg).fEnabled != 0; }));
    EXPECT_EQ(Lines(Control(dlg, kEntries)).size(), 2u);
    std::vector<Entry> none;
    EXPECT_FALSE(Listed("AL2", &none));
    ASSERT_EQ(TypeInField(dlg, kDesc, kListDesc), NO_ERROR);
    ASSERT_EQ(Press(dlg, kOk), NO_ERROR);
    ASSERT_TRUE(Gone(kAclDlg, kWaitMs)) << Seen();
    std::vector<Entry> entries;
    std::string desc;
    ASSERT_TRUE(Listed("AL2", &entries, &desc));
    EXPECT_EQ(desc, kListDesc);
    const std::vector<Entry> expected = {{FM_ACL_PATRON_PUBLIC, "", set2_}, {FM_ACL_PATRON_GROUP, kGroupA, set1_}};
    EXPECT_EQ(entries, expected);
    if (entries == expected)
        std::printf("sa: access list AL2 saved with %zu entries\n", entries.size());
}

// 4. The group removed and added again with the other set, the public
// removed: the library holds the group with its new set alone (a second
// add of the group without its delete would be refused as a duplicate).
void Walk::RemovedAndAddedAgain()
{
    const HWND dlg = OpenDialog();
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(TypeInField(dlg, kName, "AL2"), NO_ERROR);
    const HWND entries = Control(dlg, kEntries);
    ASSERT_TRUE(WaitFor([&] { return Lines(entries).size() == 2; })) << Lines(entries).size();
    EXPECT_TRUE(Enabled(dlg, kDelete));
    EXPECT_TRUE(Enabled(dlg, kRemove)) << "the first line is selected";
    ASSERT_EQ(Pick(dlg, kEntries, EntryLine(kGroupA, set1_)), NO_ERROR);
    ASSERT_EQ(Press(dlg, kRemove), NO_ERROR);
    EXPECT_EQ(Lines(entries), std::vector<std::string>{EntryLine(kPublic, set2_)});
    ASSERT_EQ(Pick(dlg, kPatrons, kGroupA), NO_ERROR);
    ASSERT_EQ(Pick(dlg, kSets, set2_), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return Enabled(dlg, kAdd); })) << "the removed group may be added again";
    ASSERT_EQ(Press(dlg, kAdd), NO_ERROR);
    ASSERT_EQ(Pick(dlg, kEntries, EntryLine(kPublic, set2_)), NO_ERROR);
    ASSERT_EQ(Press(dlg, kRemove), NO_ERROR);
    EXPECT_EQ(Lines(entries), std::vector<std::string>{EntryLine(kGroupA, set2_)});
    ASSERT_EQ(Press(dlg, kOk), NO_ERROR);
    ASSERT_TRUE(Gone(kAclDlg, kWaitMs)) << Seen();
    std::vector<Entry> now;
    ASSERT_TRUE(Listed("AL2", &now));
    EXPECT_EQ(now, (std::vector<Entry>{{FM_ACL_PATRON_GROUP, kGroupA, set2_}}));
}

// 5. A name typed on after a listed one is not listed: the lines stay, and
// OK creates the new list with them.
void Walk::TypedNameKeepsTheLines()
{
    const HWND dlg = OpenDialog();
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(TypeInField(dlg, kName, "AL2"), NO_ERROR);
    const HWND entries = Control(dlg, kEntries);
    ASSERT_TRUE(WaitFor([&] { return Lines(entries).size() == 1; }));
    ASSERT_EQ(WinDrvType(Control(dlg, kName), "{End}B"), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return !Enabled(dlg, kDelete); }));
    EXPECT_EQ(Lines(entries).size(), 1u);
    EXPECT_TRUE(Enabled(dlg, kOk));
    ASSERT_EQ(Press(dlg, kOk), NO_ERROR);
    ASSERT_TRUE(Gone(kAclDlg, kWaitMs)) << Seen();
    std::vector<Entry> made;
    std::string desc;
    ASSERT_TRUE(Listed("AL2B", &made, &desc));
    EXPECT_EQ(desc, kListDesc) << "the description shown goes with the lines";
    EXPECT_EQ(made, (std::vector<Entry>{{FM_ACL_PATRON_GROUP, kGroupA, set2_}}));
    std::vector<Entry> kept;
    EXPECT_TRUE(Listed("AL2", &kept));
    EXPECT_EQ(kept, made) << "the list it came from is as it was";
}

// 6. Deleted after its confirmation, a list leaves the library and the name
// box, which shows the list that took its place; Cancel on the confirmation
// deletes nothing.
void Walk::DeletedListLeavesTheNameBox()
{
    const HWND dlg = OpenDialog();
    ASSERT_NE(dlg, 0u);
    const HWND names = Control(dlg, kName);
    const std::vector<std::string> before = Lines(names);
    const auto at = std::find(before.begin(), before.end(), "AL2B");
    ASSERT_NE(at, before.end());
    ASSERT_NE(at + 1, before.end()) << "a list sorts after AL2B";
    ASSERT_EQ(TypeInField(dlg, kName, "AL2B"), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kDelete); }));
    WDRVBOX box{};
    ASSERT_EQ(Press(dlg, kDelete), NO_ERROR);
    ASSERT_TRUE(boxes_.WaitOpen(kConfirmDeleteBox, kWaitMs, &box)) << Seen();
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, kBoxCancel), NO_ERROR);
    std::vector<Entry> kept;
    EXPECT_TRUE(Listed("AL2B", &kept)) << "a cancelled delete sends nothing";
    ASSERT_TRUE(WaitFor([&] { return Query(dlg).fEnabled != 0 && !Query(box.hwnd).fVisible; }));
    ASSERT_EQ(Press(dlg, kDelete), NO_ERROR);
    ASSERT_TRUE(boxes_.WaitOpen(kConfirmDeleteBox, kWaitMs, &box)) << Seen();
    EXPECT_NE(std::string(box.szText).find("AL2B"), std::string::npos) << box.szText;
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, kBoxOk), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return LineOf(names, "AL2B") < 0; })) << Seen();
    EXPECT_TRUE(WaitFor([&] { return Query(names).szText == *(at + 1); })) << Query(names).szText;
    std::vector<Entry> gone;
    EXPECT_FALSE(Listed("AL2B", &gone));
    EXPECT_TRUE(Listed("AL2", &kept)) << "only the one shown is deleted";
    ASSERT_TRUE(WaitFor([&] { return Query(dlg).fEnabled != 0; }));
    ASSERT_EQ(Press(dlg, kCancel), NO_ERROR);
    ASSERT_TRUE(Gone(kAclDlg, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(Close());
}

TEST_P(Walk, AdminAccessLists)
{
    static const WalkStep<Walk> steps[] = {
        {"1 access control shows its records", &Walk::AccessControlShowsItsRecords},
        {"2 All Privileges: saved as another name only", &Walk::AllPrivilegesOnlySavedAs},
        {"3 AL2 with a group and the public", &Walk::NewListWithAGroupAndThePublic},
        {"4 an entry removed and added again, the public removed", &Walk::RemovedAndAddedAgain},
        {"5 a typed new name keeps the lines", &Walk::TypedNameKeepsTheLines},
        {"6 a deleted list leaves the name box", &Walk::DeletedListLeavesTheNameBox},
    };
    RunSteps(static_cast<Walk *>(this), steps);
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
