// What is due for a candidate: management-class change, storage-class move,
// a move to another object server, periodic staging or re-evaluation, over
// small management classes and the days spent in them.
#include "migclassify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace kqz::mig;

namespace {

// A nonzero remoteServer sets both the remote attribute and the server id, and 0 gives a local
// class, so the two fields agree in every entry built here. Leaving period and count at 0 gives a
// storage class without periodic staging.
LBS_TRANSITION Transition(uint16_t mgtClass, uint16_t sequence, uint16_t stgClass, int32_t days, int32_t period = 0,
                          int32_t count = 0, uint16_t remoteServer = 0)
{
    LBS_TRANSITION t{};
    t.usMgtClassId = mgtClass;
    t.usSequence = sequence;
    t.usStgClassId = stgClass;
    t.ulStgClassAttributes = remoteServer ? LBS_STC_REMOTE : LBS_STC_LOCAL;
    t.usStgClassServerId = remoteServer;
    t.lDays = days;
    t.lCycleDays = period;
    t.lCycleCount = count;
    return t;
}

// The transitions argument is only a number: nothing ties it to a vector, so an entry added to a
// Fixture list needs the count of its class raised by hand.
LBS_MGTCLASS MgtClass(uint16_t id, int32_t days, int16_t next, uint16_t transitions)
{
    LBS_MGTCLASS m{};
    m.usMgtClassId = id;
    m.lDays = days;
    m.sNextMgtClassId = next;
    m.usTransitionCount = transitions;
    return m;
}

// Class 1: storage classes 10 (30 days), 11 (60 days, staged every 7 days
// three times), 12 (the last); after 365 days the object moves on to class 2,
// whose first storage class is 20. Class 3's second storage class lies on
// object server 5; class 4 moves on to class 5, whose first lies on server 6.
struct Fixture {
    // The views built from a Fixture hold plain pointers into these vectors, so a Fixture has to
    // outlive its views and its vectors must not grow once a view exists.
    std::vector<LBS_TRANSITION> one{Transition(1, 1, 10, 30), Transition(1, 2, 11, 60, 7, 3), Transition(1, 3, 12, 0)};
    std::vector<LBS_TRANSITION> two{Transition(2, 1, 20, 10)};
    std::vector<LBS_TRANSITION> three{Transition(3, 1, 30, 5), Transition(3, 2, 31, 5, 0, 0, 5)};
    std::vector<LBS_TRANSITION> five{Transition(5, 1, 50, 5, 0, 0, 6)};
    LBS_MGTCLASS classOne = MgtClass(1, 365, 2, 3);
    LBS_MGTCLASS classTwo = MgtClass(2, 0, 0, 1);
    LBS_MGTCLASS classThree = MgtClass(3, 0, 0, 2);
    LBS_MGTCLASS classFour = MgtClass(4, 10, 5, 1);
    LBS_MGTCLASS classFive = MgtClass(5, 0, 0, 1);
};

// The target is compared by address, not by content: it must point into the same Fixture the view
// was built from, and an equal entry elsewhere would fail.
struct Case {
    const char *what;
    ClassView classes;
    int32_t mgtDays, stgDays;
    uint16_t rc;
    MigrationType type;
    const LBS_TRANSITION *target;
    uint16_t remoteServer;
};

TEST(MigrationClassification, TheRulesInTheirOrder)
{
    const Fixture f;
    // Each copy differs from class 1 in a single field, so a failing row points at the rule for
    // that field.
    LBS_MGTCLASS noDays = f.classOne, noNext = f.classOne;
    noDays.lDays = 0;
    noNext.sNextMgtClassId = 0;
    // A view lists the management class, its transitions, the entry the object is in now, then the
    // next management class and its transitions.
    const ClassView atFirst{&f.classOne, f.one.data(), &f.one[0], &f.classTwo, f.two.data()};
    const ClassView atLast{&f.classOne, f.one.data(), &f.one[2], &f.classTwo, f.two.data()};
    // Class 1 still names class 2 as its successor here, but the view carries none. That is an
    // error once 365 days are reached, unlike a next class of 0, which means there is no
    // successor.
    const ClassView nextMissing{&f.classOne, f.one.data(), &f.one[0], nullptr, nullptr};
    // This view and the next stand on the last transition, so no storage-class move can hide
    // whether the management class changed.
    const ClassView daysZero{&noDays, f.one.data(), &f.one[2], &f.classTwo, f.two.data()};
    const ClassView nextZero{&noNext, f.one.data(), &f.one[2], &f.classTwo, f.two.data()};
    const ClassView beforeRemote{&f.classThree, f.three.data(), &f.three[0], nullptr, nullptr};
    const ClassView onRemote{&f.classThree, f.three.data(), &f.three[1], nullptr, nullptr};
    // Class 4 has no list of its own and borrows class 1's. The expected target comes from class
    // 5's list, since 10 days reach class 4's limit of 10.
    const ClassView toRemoteClass{&f.classFour, f.one.data(), &f.one[2], &f.classFive, f.five.data()};

    const Case cases[] = {
        {"management class due: its next class's first transition", atFirst, 365, 400, 0, LBSMIG_MGTCLASS, &f.two[0],
         0},
        {"management class not yet due, storage class due", atFirst, 364, 30, 0, LBSMIG_STGCLASS, &f.one[1], 0},
        {"storage class not yet due, no staging", atFirst, 10, 29, 0, LBSMIG_REEVALUATE, nullptr, 0},
        {"next management class missing", nextMissing, 365, 0, LBS_RC_BAD_TARGET, LBSMIG_MGTCLASS, nullptr, 0},
        {"transition days 0 never change the management class", daysZero, 100000, 0, 0, LBSMIG_REEVALUATE, nullptr, 0},
        {"next class 0 never changes the management class", nextZero, 100000, 0, 0, LBSMIG_REEVALUATE, nullptr, 0},
        {"the last transition gives no storage-class move", atLast, 10, 100000, 0, LBSMIG_REEVALUATE, nullptr, 0},
        {"a move to a storage class on another server", beforeRemote, 0, 5, 0, LBSMIG_REMOTE, &f.three[1], 5},
        {"a storage class on another server", onRemote, 0, 0, 0, LBSMIG_REMOTE, nullptr, 5},
        {"a next management class starting on another server", toRemoteClass, 10, 0, 0, LBSMIG_REMOTE, &f.five[0], 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const DueAction a = ClassifyDue(c.classes, c.mgtDays, c.stgDays);
        EXPECT_EQ(a.rc, c.rc);
        // On an error only the code is compared; the type, target and server in such a row are
        // fillers.
        if (c.rc)
            continue;
        EXPECT_EQ(a.type, c.type);
        EXPECT_EQ(a.target, c.target);
        EXPECT_EQ(a.remoteServer, c.remoteServer);
    }
}

TEST(MigrationClassification, StagedOnWholePeriodsUpToTheCount)
{
    const Fixture f;
    // Storage class 11 stays 60 days; its staging period is 7 days, 3 times.
    const ClassView inEleven{&f.classOne, f.one.data(), &f.one[1], &f.classTwo, f.two.data()};
    std::vector<int32_t> staged;
    // Starting at -7 covers a class date in the future: -7 is a whole multiple of the period, yet
    // must not be staged. Day 0 counts as well as the three periods after it, so 21 is the last
    // staging day and 28, the fourth period, is none.
    for (int32_t day = -7; day < 60; ++day)
        if (ClassifyDue(inEleven, 0, day).type == LBSMIG_STAGE)
            staged.push_back(day);
    EXPECT_EQ(staged, (std::vector<int32_t>{0, 7, 14, 21}));
    EXPECT_EQ(ClassifyDue(inEleven, 0, 28).type, LBSMIG_REEVALUATE);
    EXPECT_EQ(ClassifyDue(inEleven, 0, 60).type, LBSMIG_STGCLASS) << "its days reached: the move wins";
}

TEST(MigrationClassification, TheStatusComesFirst)
{
    const Fixture f;
    const ClassView atFirst{&f.classOne, f.one.data(), &f.one[0], &f.classTwo, f.two.data()};
    // With every pointer null, the 'D' row passes only if the status is decided before the classes
    // are looked at.
    const ClassView unknown{nullptr, nullptr, nullptr, nullptr, nullptr};
    const struct {
        char status;
        const ClassView *classes;
        uint16_t rc;
        MigrationType type;
    } cases[] = {
        {'D', &unknown, 0, LBSMIG_DISCARD}, // classes not found: discarded all the same
        {'D', &atFirst, 0, LBSMIG_DISCARD}, {'A', &atFirst, 0, LBSMIG_STGCLASS}, {'S', &atFirst, 0, LBSMIG_STGCLASS},
        {'U', &atFirst, 9884, {}},          {'X', &atFirst, 9884, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("status ") + c.status);
        const DueAction a = ClassifyCandidate(c.status, *c.classes, 0, 30);
        EXPECT_EQ(a.rc, c.rc);
        if (!c.rc) {
            EXPECT_EQ(a.type, c.type);
        }
    }
}

TEST(MigrationClassification, WholeDaysAreTruncated)
{
    // The start is arbitrary, as only the difference counts: 86399 seconds are one short of a day
    // and give 0, and 604805 seconds give 7.
    const std::time_t date = 1000000;
    EXPECT_EQ(WholeDaysSince(date, date), 0);
    EXPECT_EQ(WholeDaysSince(date, date + 86399), 0);
    EXPECT_EQ(WholeDaysSince(date, date + 86400), 1);
    EXPECT_EQ(WholeDaysSince(date, date + 7 * 86400 + 5), 7);
}

} // namespace

namespace {

TEST(MigrationBatchOrder, OneServerOneGroupOneTargetAndOneSourceVolumeTogether)
{
    const LBS_TRANSITION to20 = Transition(2, 1, 20, 0), to30 = Transition(3, 1, 30, 0);
    // Entries at different addresses with the same storage class must sort as one target;
    // otherwise G would not stay beside C.
    const LBS_TRANSITION alsoTo20 = Transition(9, 2, 20, 0); // another class's entry, the same target
    struct Candidate {
        std::string name;
        // The key's values are the object server (0 for local), the group, the target and the
        // source volume. The name is no part of it.
        BatchOrderKey key;
    };
    // In name order, as the candidate query gives them.
    std::vector<Candidate> batch{
        {"A", {0, 1, &to30, 7}},     {"B", {5, 1, nullptr, 1}}, {"C", {0, 1, &to20, 8}},
        {"D", {0, 1, nullptr, 9}},   {"E", {0, 1, &to20, 7}},   {"F", {0, 2, nullptr, 1}},
        {"G", {0, 1, &alsoTo20, 8}}, {"H", {0, 1, nullptr, 3}}, {"I", {0, 1, &to30, 7}},
    };
    std::stable_sort(batch.begin(), batch.end(),
                     [](const Candidate &a, const Candidate &b) { return BatchBefore(a.key, b.key); });
    std::string order;
    for (const Candidate &c : batch)
        order += c.name;
    // Local first: group 1 without a target (by volume), to 20 from volume 7,
    // then from 8 (C and G in name order), to 30 from 7; group 2; server 5.
    EXPECT_EQ(order, "HDECGAIFB");
}

} // namespace
