/*
 * Kernel layer: the installation root and its namespace.
 *
 * KQZROOT names the installation root. Every name a program gives a queue,
 * semaphore or shared segment lives in a namespace derived from the root, so
 * two roots on one machine never see each other's objects.
 */
#ifndef KQZ_ROOT_H
#define KQZ_ROOT_H

#include "dos_base.h"

KQZ_BEGIN_C

/* The root folder: KQZROOT, else the build's root tree. No trailing slash. */
KQZAPI const char *KqzRootDir(void);
/* The build's root tree (programs, modules, message files of this build). */
KQZAPI const char *KqzBuildRootDir(void);
/* Finds a file under the root, then the build's tree: sub is "BIN", "DLL" or
 * "" for the top. Writes the path and returns 0, else ERROR_FILE_NOT_FOUND. */
KQZAPI APIRET KqzFindRootFile(const char *sub, const char *name, char *path, ULONG cbPath);
/* Makes the folder path and each missing folder above it owner-only (0700),
 * as every folder the system makes under the root is: a log may hold what a
 * program was told in confidence. 0 when the folder stands (made now or
 * before), else the system's code. Folders that stand keep their modes. */
KQZAPI APIRET KqzMakeOwnerFolder(const char *path);
/* Removes every shared object of the current root's namespace (tests, set-up). */
KQZAPI void KqzRemoveRootNamespace(void);

KQZ_END_C

#endif
