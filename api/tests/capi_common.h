/* What every C program of the client interface does around its own road:
 * it reads its settings (the library's name as its first argument, the
 * passwords and folders from the environment, never from its command line),
 * logs on and off, frees what a call handed back, and checks each call's
 * code, printing the call, its code and its extended code when it is not
 * the one expected. Failures are counted; the program exits 0 only when
 * there were none.
 *
 * Only kqzapi.h and the C library: a program that includes this header
 * still uses nothing but the public interface. Everything here is static
 * inline, so a program pays for and is warned about only what it uses. */
#ifndef KQZ_CAPI_COMMON_H
#define KQZ_CAPI_COMMON_H

#include "kqzapi.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <threads.h>

/* The administrator every program logs on as. */
#define CAPI_ADMIN "KQZADMIN"

/* The states of an index class's module while the jobber builds it. */
#define CAPI_MODULE_BUILT      0ul
#define CAPI_MODULE_REQUESTED  0xFFFFul
#define CAPI_MODULE_BUILDING   7376ul
#define CAPI_MODULE_WAIT_POLLS 1500 /* of 200 ms: five minutes for the jobber */
#define CAPI_MODULE_POLL_NS    200000000L

/* The program's settings. library, password and root are always there once
 * capi_begin accepted them; the others only when the launcher gave them. */
typedef struct CapiEnv {
    const char *program;          /* the start of every line the program prints */
    const char *application;      /* the application name of its logons */
    const char *library;          /* the first argument */
    const char *password;         /* KQZ_CAPI_PASSWORD: the administrator's */
    const char *root;             /* KQZROOT: the installation root */
    const char *user2;            /* KQZ_CAPI_USER2: a second user, or NULL */
    const char *password2;        /* KQZ_CAPI_USER2_PASSWORD, or NULL */
    const char *staging;          /* KQZ_CAPI_STAGING: the object server's staging folder, or NULL */
    const char *library2;         /* the second argument: a second library, or NULL */
    const char *library2Password; /* KQZ_CAPI_LIBRARY2_PASSWORD: its administrator's, or NULL */
} CapiEnv;

typedef struct CapiState {
    const char *program;
    int failures;
    int stepFailures;
    int trace; /* every call's code is printed, not only a wrong one */
} CapiState;

/* One state for the whole program, without a file-scope variable a program
 * that uses none of this would be warned about. */
static inline CapiState *capi_state(void)
{
    static CapiState state = {"capi", 0, 0, 0};
    return &state;
}

static inline int capi_failures(void)
{
    return capi_state()->failures;
}

/* When on, every call checked prints its code and extended code, so that
 * the output shows how far a road went. */
static inline void capi_trace(int on)
{
    capi_state()->trace = on;
}

/* The settings from argv and the environment: 1 when the library, the
 * password and the root are given; otherwise the usage is printed and the
 * program should exit 2. */
static inline int capi_begin(CapiEnv *env, int argc, char **argv, const char *program, const char *application)
{
    memset(env, 0, sizeof *env);
    env->program = program;
    env->application = application;
    env->library = argc > 1 ? argv[1] : NULL;
    env->password = getenv("KQZ_CAPI_PASSWORD");
    env->root = getenv("KQZROOT");
    env->user2 = getenv("KQZ_CAPI_USER2");
    env->password2 = getenv("KQZ_CAPI_USER2_PASSWORD");
    env->staging = getenv("KQZ_CAPI_STAGING");
    env->library2 = argc > 2 ? argv[2] : NULL;
    env->library2Password = getenv("KQZ_CAPI_LIBRARY2_PASSWORD");
    capi_state()->program = program;
    if (!env->library || !env->password || !env->root) {
        fprintf(stderr, "usage: %s LIBRARY (KQZ_CAPI_PASSWORD and KQZROOT in the environment)\n", program);
        return 0;
    }
    return 1;
}

/* A value against the one it should be: 1 when equal. */
static inline int capi_expect(const char *what, long got, long want)
{
    if (got == want)
        return 1;
    fprintf(stderr, "%s: %s: %ld, expected %ld\n", capi_state()->program, what, got, want);
    ++capi_state()->failures;
    return 0;
}

static inline int capi_expect_true(const char *what, int ok)
{
    return capi_expect(what, ok ? 1 : 0, 1);
}

/* A call's code against the one it should answer, with the extended code
 * and reason of its RCSTRUCT (rc may be NULL): 1 when equal. */
static inline int capi_check(const char *call, LONG got, LONG want, const RCSTRUCT *rc)
{
    CapiState *st = capi_state();
    const unsigned long ext = rc ? (unsigned long)rc->ulExtRC : 0ul;
    const unsigned long reason = rc ? (unsigned long)rc->ulExtReason : 0ul;
    if (got == want) {
        if (st->trace)
            printf("%s: %s: code %ld, extended %lu, reason %lu\n", st->program, call, (long)got, ext, reason);
        return 1;
    }
    fprintf(stderr, "%s: %s: code %ld, extended %lu, reason %lu; expected %ld\n", st->program, call, (long)got, ext,
            reason, (long)want);
    ++st->failures;
    return 0;
}

/* A call that should succeed: CAPI_CHECK(ZarUdiLogoff(s, NULL, &rc), rc)
 * names the entry called in what it prints. */
#define CAPI_CHECK(call, rc) capi_check(#call, (call), 0, &(rc))

/* Steps of a road: one line each, with its number, what it did and whether
 * every code in it was as expected. */
static inline void capi_step_begin(void)
{
    capi_state()->stepFailures = capi_state()->failures;
}

static inline int capi_step_end(int n, const char *what)
{
    const CapiState *st = capi_state();
    const int ok = st->failures == st->stepFailures;
    printf("%s: step %d, %s: %s\n", st->program, n, what, ok ? "ok" : "FAILED");
    fflush(stdout);
    return ok;
}

/* The length of a message text without the line end the message file
 * gives it, for printing it on a line of its own. */
static inline int capi_line_length(const char *text)
{
    size_t n = text ? strlen(text) : 0;
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        --n;
    return (int)n;
}

/* A block a call handed back, given back once. */
static inline void capi_free(SIMSESSION *s, uintptr_t block)
{
    RCSTRUCT rc;
    memset(&rc, 0, sizeof rc);
    if (block)
        capi_check("ZarUdiFree", ZarUdiFree(s, (void *)block, &rc), 0, &rc);
}

/* The id of the entry of that name in a list of names (trailing blanks
 * aside), 0 when there is none. */
static inline USHORT capi_named(const NAMESTRUCT *list, uintptr_t count, const char *name)
{
    const size_t n = strlen(name);
    uintptr_t i;
    for (i = 0; list && i < count; ++i) {
        const char *got = list[i].szName;
        size_t k = strlen(got);
        while (k > n && got[k - 1] == ' ')
            --k;
        if (k == n && memcmp(got, name, n) == 0)
            return list[i].usID;
    }
    return 0;
}

/* A session of user on the library, or NULL; the logon's information is freed. */
static inline SIMSESSION *capi_logon_to(const CapiEnv *env, const char *library, const char *user, const char *password)
{
    RCSTRUCT rc;
    memset(&rc, 0, sizeof rc);
    if (!capi_check("ZarUdiLogon",
                    ZarUdiLogon(library, env->application, user, password, NULL, NULL, NULL, 0, NULL, &rc), 0, &rc))
        return NULL;
    capi_free((SIMSESSION *)rc.ulParam1, rc.ulParam2);
    return (SIMSESSION *)rc.ulParam1;
}

static inline SIMSESSION *capi_logon(const CapiEnv *env, const char *user, const char *password)
{
    return capi_logon_to(env, env->library, user, password);
}

static inline SIMSESSION *capi_logon_admin(const CapiEnv *env)
{
    return capi_logon(env, CAPI_ADMIN, env->password);
}

/* The administrator's session on the second library, or NULL. */
static inline SIMSESSION *capi_logon_second(const CapiEnv *env)
{
    if (!env->library2 || !env->library2Password) {
        fprintf(stderr, "%s: no second library (its name as the second argument, KQZ_CAPI_LIBRARY2_PASSWORD)\n",
                env->program);
        ++capi_state()->failures;
        return NULL;
    }
    return capi_logon_to(env, env->library2, CAPI_ADMIN, env->library2Password);
}

/* 1 when the session ended well; a NULL session is none to end. */
static inline int capi_logoff(SIMSESSION *s)
{
    RCSTRUCT rc;
    memset(&rc, 0, sizeof rc);
    return !s || capi_check("ZarUdiLogoff", ZarUdiLogoff(s, NULL, &rc), 0, &rc);
}

/* Waits until the class's module is built: 1 when it is. The jobber builds
 * it once the session that defined the class has ended. */
static inline int capi_wait_for_module(SIMSESSION *s, USHORT classId)
{
    const struct timespec pause = {0, CAPI_MODULE_POLL_NS};
    unsigned long status = CAPI_MODULE_REQUESTED;
    RCSTRUCT rc;
    int i;
    for (i = 0; i < CAPI_MODULE_WAIT_POLLS; ++i) {
        memset(&rc, 0, sizeof rc);
        if (!capi_check("Qx3GetIndexClassStatus", Qx3GetIndexClassStatus(s, classId, NULL, &rc), 0, &rc))
            return 0;
        status = (unsigned long)rc.ulParam1;
        if (status != CAPI_MODULE_REQUESTED && status != CAPI_MODULE_BUILDING)
            break;
        thrd_sleep(&pause, NULL);
    }
    return capi_expect("the class's module state", (long)status, (long)CAPI_MODULE_BUILT);
}

/* ---- work baskets and flows --------------------------------------------- */

/* A work basket of that name and access list; its id into id
 * (FM_ITEM_ID_SIZE bytes). 1 when it was made. */
static inline int capi_create_basket(SIMSESSION *s, const char *name, const char *accessList, USHORT loadLimit,
                                     char *id)
{
    RCSTRUCT rc;
    WORKBASKETINFOSTRUCT wb;
    memset(&rc, 0, sizeof rc);
    memset(&wb, 0, sizeof wb);
    id[0] = 0;
    wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
    snprintf(wb.szWorkBasketName, sizeof wb.szWorkBasketName, "%s", name);
    snprintf(wb.chAccessListName, sizeof wb.chAccessListName, "%s", accessList);
    wb.usWBLoadLimit = loadLimit;
    if (!CAPI_CHECK(Qx3CreateWorkBasket(s, &wb, NULL, &rc), rc) ||
        !capi_expect_true("the new basket's id", rc.ulParam1 != 0))
        return 0;
    snprintf(id, FM_ITEM_ID_SIZE, "%s", (const char *)rc.ulParam1);
    capi_free(s, rc.ulParam1);
    return 1;
}

/* A work flow of two baskets, first then second; its id into id. 1 when it
 * was made. */
static inline int capi_create_flow(SIMSESSION *s, const char *name, const char *accessList, const char *first,
                                   const char *second, char *id)
{
    RCSTRUCT rc;
    WFINFOSTRUCT wf;
    char baskets[2 * FM_ITEM_ID_SIZE];
    memset(&rc, 0, sizeof rc);
    memset(&wf, 0, sizeof wf);
    memset(baskets, 0, sizeof baskets);
    id[0] = 0;
    snprintf(baskets, FM_ITEM_ID_SIZE, "%s", first);
    snprintf(baskets + FM_ITEM_ID_SIZE, FM_ITEM_ID_SIZE, "%s", second);
    wf.cbStruct = WFINFOSTRUCT_STRUCT;
    snprintf(wf.szWorkFlowName, sizeof wf.szWorkFlowName, "%s", name);
    snprintf(wf.chAccessListName, sizeof wf.chAccessListName, "%s", accessList);
    wf.cmdHistoryLogDisposition = FM_WF_HISTORY_1;
    wf.usNbrWbIds = 2;
    wf.pWbIds = baskets;
    if (!CAPI_CHECK(Qx3CreateWorkFlow(s, &wf, NULL, &rc), rc) ||
        !capi_expect_true("the new flow's id", rc.ulParam1 != 0))
        return 0;
    snprintf(id, FM_ITEM_ID_SIZE, "%s", (const char *)rc.ulParam1);
    capi_free(s, rc.ulParam1);
    return 1;
}

#endif
