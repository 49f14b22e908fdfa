/*
 * The mount manager's entries as the sources of KQZOLBLB reach them: the mount
 * manager lies above this library (it links it), so its entries are found by
 * module name on first use. An entry that cannot be found stays null; callers
 * answer MNT_RC_INIT_FAILED for it.
 */
#ifndef KQZ_LBMTENTRY_H
#define KQZ_LBMTENTRY_H

#include "kqzomt.h"

#include <cstdint>

namespace kqz::lbdb::detail {

struct MountEntries {
    uint16_t (*query)(uint16_t, MNT_VOLKEY *, MNT_VOLINFO *, uint32_t, MNT_RESULT *) = nullptr;
    uint16_t (*mount)(MNT_CLIENTAREA *, const char *, uint32_t, uint16_t, uint32_t, MNT_VOLKEY *, MNT_VOLINFO *,
                      uint16_t *) = nullptr;
    uint16_t (*dismount)(uint16_t) = nullptr;
};

const MountEntries &MountManager();

} // namespace kqz::lbdb::detail

#endif
