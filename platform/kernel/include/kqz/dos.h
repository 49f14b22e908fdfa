/* Kernel layer: every kernel call. */
#ifndef KQZ_DOS_H
#define KQZ_DOS_H
#include "dos_base.h"
#include "dos_file.h"
#include "dos_mem.h"
#include "dos_nls.h"
#include "dos_proc.h"
#include "dos_queue.h"
#include "dos_sem.h"
#include "dos_sys.h"
#include "kqzroot.h"
#endif
