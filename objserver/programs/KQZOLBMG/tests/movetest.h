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
