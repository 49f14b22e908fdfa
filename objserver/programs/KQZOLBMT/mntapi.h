/*
 * What the mounter uses of the mount manager, and the names its operator
 * window gives the mount manager's notices and actions.
 */
#ifndef KQZ_MNTAPI_H
#define KQZ_MNTAPI_H

#include "kqzomt.h"

#endif
