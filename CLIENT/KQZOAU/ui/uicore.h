/*
 * What the window, menu, container, user-exit and work-basket routines take
 * from the rest of the client base and its neighbours: the base's trace, error
 * log, message boxes, allocator and the client resource module it holds, its
 * text functions, the kernel layer's check of a module file, and the settings
 * read of the configuration module.
 *
 * The settings come from the configuration module KQZOAUCF, which itself
 * rests on this library: it is loaded by name when a setting is first read,
 * so that neither library links the other.
 */
#ifndef KQZAU_UICORE_H
#define KQZAU_UICORE_H

#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "kqzapi.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzaustr.h"
#include "kqzautrace.h"

namespace kqz::au {

// Reads a client setting through the configuration module (AuCnfGetVal): its code, or
// 5418 when the module or its entry cannot be had.
USHORT ReadSetting(SIMSESSION *session, USHORT group, USHORT item, void *key, void *buffer, LONG length, RCSTRUCT *rc);

// Traces the entry of a routine and its exit when the scope ends.
class Traced {
public:
    explicit Traced(const char *name) : name_(name)
    {
        if (lDATrace)
            XDATrace(DATRACE_ENTER, name_);
    }
    ~Traced()
    {
        if (lDATrace)
            XDATrace(DATRACE_EXIT, name_);
    }
    Traced(const Traced &) = delete;
    Traced &operator=(const Traced &) = delete;

private:
    const char *name_;
};

} // namespace kqz::au

#endif
