// What the move tests and their worker share: a fetched candidate classified
// as the pass classifies it, from the control block's tables.
#ifndef KQZ_MOVETEST_H
#define KQZ_MOVETEST_H

#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "migmove.h"

#include "kqzcmn.h"

#include <ctime>
#include <string>
#include <vector>

// Beside the destager's definitions: a second fixed-disk volume VOLF (drive
// F:) of storage class 5 in the same storage group, management class 9
// (class 4 for 10 days, then class 5) and 16 (class 4, staged every 7 days
// three times).
inline std::vector<std::string> SecondVolumeDefinitions()
{
    return {
        "UPDATE BASE_DEVMGR SET DEV_DRIVES = " + std::to_string((1u << ('E' - 'A')) | (1u << ('F' - 'A'))),
        "INSERT INTO BASE_STORAGECLASS VALUES (5, 'SECOND', 1, 0, ' ', ' ', ' ', 50)",
        "INSERT INTO BASE_STGCLSDEV VALUES (5, 1)",
        "INSERT INTO BASE_STGGRPCLASS VALUES (1, 5)",
        "INSERT INTO BASE_VOLUMES VALUES (11, 'VOLF', 48879, 5, 1000000000, 900000000, 0, 1, 'A', 2, "
        "'2026-01-01', ' ')",
        "INSERT INTO BASE_STGGRPVOLUME VALUES (1, 11)",
        "INSERT INTO BASE_MGTCLASS VALUES (9, 'MGMOVE', 0, 0, 90)",
        "INSERT INTO BASE_MGTTRANS VALUES (9, 1, 4, 91, 10, 0, 0)",
        "INSERT INTO BASE_MGTTRANS VALUES (9, 2, 5, 92, 0, 0, 0)",
        "INSERT INTO BASE_MGTCLASS VALUES (16, 'MGSTAGE', 0, 0, 160)",
        "INSERT INTO BASE_MGTTRANS VALUES (16, 1, 4, 161, 0, 7, 3)",
    };
}

// The catalogue's date so many days back (ahead, when negative).
inline std::string DateDaysAgo(int days)
{
    char text[LBS_DATE_LEN + 1] = {};
    (void)CmnCTimeToDBMDate(static_cast<int32_t>(std::time(nullptr) - static_cast<std::time_t>(days) * 86400), text);
    return std::string(text, LBS_DATE_LEN);
}

// Fetches and claims the object and finds its storage group, management
// class, current transition and the transition after it. 0 or the fetch's
// code; classes not found stay null.
inline int16_t FetchCandidate(const LBS_CONTROL *control, const char *name, kqz::mig::MoveCandidate &m)
{
    if (int16_t rc = LbsFetchNLockObjectRowMigrate(name, &m.row))
        return rc;
    const LBS_COLLECTION *coll = LbsFindCollectionByID(static_cast<uint16_t>(m.row.sCollectionId),
                                                       control->usCollectionCount, LbsCollectionTable(control));
    if (!coll)
        return 0;
    m.stgGroup = &LbsStgGroupTable(control)[coll->usStgGroupIndex];
    m.mgtClass = LbsFindMgtClassByID(static_cast<uint16_t>(m.row.sMgtClassId), control->usMgtClassCount,
                                     LbsMgtClassTable(control));
    if (!m.mgtClass)
        return 0;
    m.current = LbsFindTransitionByStgClassByID(static_cast<uint16_t>(m.row.sStgClassId), m.mgtClass->usTransitionCount,
                                                LbsTransitions(control, m.mgtClass));
    if (m.current && m.current->usSequence < m.mgtClass->usTransitionCount)
        m.target = m.current + 1;
    return 0;
}

#endif
