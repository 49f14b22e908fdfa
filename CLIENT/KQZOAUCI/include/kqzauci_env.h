// What the item cache calls of the world, replaceable as a whole: the library
// interface's calls and the pause between retries. Tests count the library
// calls through it and count the pauses instead of sleeping them.
#ifndef KQZAUCI_ENV_H
#define KQZAUCI_ENV_H

#include "kqzauci.h"

#include "kqz/dos_base.h"

namespace kqz::auci {

struct Env {
    LONG (*getItemSnapshot)(SIMSESSION *, char *, ULONG, ASYNCCTLSTRUCT *, RCSTRUCT *);
    LONG (*getItemInfo)(SIMSESSION *, const char *, USHORT, ASYNCCTLSTRUCT *, RCSTRUCT *);
    LONG (*listHistory)(SIMSESSION *, char *, ULONG, ASYNCCTLSTRUCT *, RCSTRUCT *);
    LONG (*getSuspendCriteria)(SIMSESSION *, char *, ASYNCCTLSTRUCT *, RCSTRUCT *);
    LONG (*getTOCData)(SIMSESSION *, TOCENTRYSTRUCT *, ULONG, ULONG, ASYNCCTLSTRUCT *, RCSTRUCT *);
    LONG (*free)(SIMSESSION *, void *, RCSTRUCT *);
    void (*pause)(ULONG ms);
};

// The library's own calls and a real sleep.
KQZAPI Env DefaultEnv();
// Replaces what the cache calls; returns what it called before.
KQZAPI Env SetEnv(const Env &env);

} // namespace kqz::auci

#endif
