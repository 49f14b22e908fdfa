/*
 * The client resource module: the dialogs, menus, accelerator tables,
 * pointers, bitmaps, help tables and strings of every client window module.
 * Client modules link it by name, or find it among the loaded modules, and
 * load their resources through the handle it gives.
 */
#ifndef KQZOAR_H
#define KQZOAR_H

#include "kqz/dos_base.h"

KQZ_BEGIN_C

/* Writes the handle of the module that holds the client resources and answers
 * 0; non-zero (the loader's code) when the module cannot be found. Every call
 * gives the same handle; it stays valid for the life of the process. */
KQZAPI APIRET GetResourceDLLHandle(HMODULE *phmod);

KQZ_END_C

#endif
