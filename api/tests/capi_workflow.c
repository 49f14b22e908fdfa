/* A program in C that takes an item through a work flow of two work baskets
 * against running library servers, through the client interface alone: it
 * defines the baskets, the flow and two index classes, starts a folder of
 * the first class in the flow, hands it out as the first basket's next
 * item, routes it to the second, suspends it until tomorrow and until an
 * item of the second class arrives, reads the criteria back, activates it,
 * completes the flow and lists the folder's history with its message texts.
 *
 * The item is a folder because only a folder can wait for items of other
 * classes to arrive: the same suspension of a document is refused, and the
 * program checks that too.
 *
 * Every state is read back through the interface's own work-flow calls
 * (priorities, the next basket in the flow, the next item of a basket, the
 * criteria, the refusals of a second activation or completion, the
 * history), never from the database. Every call's code is printed, so a
 * failure shows where it happened; the program exits 0 only when every code
 * and state is as expected.
 *
 * The library's name comes as the first argument, the administrator's
 * password in KQZ_CAPI_PASSWORD and the installation root in KQZROOT. */
#define _POSIX_C_SOURCE 200809L

#include "capi_common.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define LANGUAGE      "ENU"
#define ATTR_NAME     "Claim number"
#define ATTR_MAX      20
#define CLAIMS_CLASS  "Claims"
#define RECEIPT_CLASS "Receipts"
#define CLAIM_NUMBER  "C-2026-0815"
#define RECEIPT_NO    "R-2026-0816"
#define BASKET_A      "Intake"
#define BASKET_B      "Review"
#define FLOW_NAME     "Claim handling"
#define ACCESS_LIST   "All Privileges"
#define NO_LOAD_LIMIT 0xFFFFu
#define START_PRIO    10
#define ROUTE_PRIO    20
#define STAMP_CHARS   26
#define SECONDS_A_DAY 86400

/* The events of the road, in the order the history lists them. */
static const struct {
    USHORT code;
    const char *shows; /* a text the formatted message holds */
} kEvents[] = {
    {FM_EVENT_WF_START, FLOW_NAME},          {FM_EVENT_WB_ENTER, BASKET_A},    {FM_EVENT_WF_ROUTE, BASKET_B},
    {FM_EVENT_SUSPENDED_ANY, RECEIPT_CLASS}, {FM_EVENT_ACTIVATED, CAPI_ADMIN}, {FM_EVENT_WF_COMPLETE, CAPI_ADMIN},
};
#define NUM_EVENTS ((int)(sizeof kEvents / sizeof kEvents[0]))

/* ---- definitions ----------------------------------------------------------- */

struct Catalogue {
    USHORT attr;
    USHORT claims;   /* the class of the item in the flow */
    USHORT receipts; /* the class it waits for */
    char basketA[FM_ITEM_ID_SIZE], basketB[FM_ITEM_ID_SIZE], flow[FM_ITEM_ID_SIZE];
};

static USHORT create_class(SIMSESSION *s, const char *name, USHORT attr)
{
    RCSTRUCT rc;
    CLASSATTRSTRUCT member;
    CLASSINFOSTRUCT cls;
    memset(&rc, 0, sizeof rc);
    memset(&member, 0, sizeof member);
    memset(&cls, 0, sizeof cls);
    member.ulStruct = CLASSATTRSTRUCT_STRUCT;
    member.fAttrRequiredField = 1;
    member.usAttrId = attr;
    cls.ulStruct = CLASSINFOSTRUCT_STRUCT;
    snprintf(cls.szClassName, sizeof cls.szClassName, "%s", name);
    snprintf(cls.achLanguageCode, sizeof cls.achLanguageCode, "%s", LANGUAGE);
    cls.usNbrAttrIds = 1;
    cls.pClassAttrStruct = &member;
    if (!CAPI_CHECK(Qx3CreateClass(s, &cls, 0, FM_ACL_KEEP, NULL, &rc), rc))
        return 0;
    return (USHORT)rc.ulParam1;
}

/* The attribute and the two classes; their numbers into cat. */
static int define_classes(SIMSESSION *s, struct Catalogue *cat)
{
    RCSTRUCT rc;
    ATTRINFOSTRUCT a;
    memset(&rc, 0, sizeof rc);
    memset(&a, 0, sizeof a);
    a.ulStruct = ATTRINFOSTRUCT_STRUCT;
    a.usAttrType = FM_ATTR_VARCHAR;
    a.lMin = 1;
    a.lMax = ATTR_MAX;
    snprintf(a.szAttributeName, sizeof a.szAttributeName, "%s", ATTR_NAME);
    snprintf(a.achLanguageCode, sizeof a.achLanguageCode, "%s", LANGUAGE);
    if (!CAPI_CHECK(Qx3CreateAttr(s, &a, NULL, &rc), rc))
        return 0;
    cat->attr = (USHORT)rc.ulParam1;
    cat->claims = create_class(s, CLAIMS_CLASS, cat->attr);
    cat->receipts = create_class(s, RECEIPT_CLASS, cat->attr);
    return capi_expect_true("both classes have numbers", cat->claims != 0 && cat->receipts != 0);
}

/* The flow as the session gives it: two baskets, in the order it was
 * defined with. */
static void expect_flow(SIMSESSION *s, char *flow, const char *first, const char *second)
{
    RCSTRUCT rc;
    const WFINFOSTRUCT *wf;
    memset(&rc, 0, sizeof rc);
    if (!CAPI_CHECK(Qx3GetWorkFlowInfo(s, flow, 0, NULL, &rc), rc) ||
        !capi_expect_true("a work-flow record", rc.ulParam1 != 0))
        return;
    wf = (const WFINFOSTRUCT *)rc.ulParam1;
    capi_expect_true("the flow's name", strcmp(wf->szWorkFlowName, FLOW_NAME) == 0);
    if (capi_expect("the flow's baskets", wf->usNbrWbIds, 2) &&
        capi_expect_true("the basket ids", wf->pWbIds != NULL)) {
        capi_expect_true("the first basket comes first", strcmp(wf->pWbIds, first) == 0);
        capi_expect_true("the second basket comes second", strcmp(wf->pWbIds + FM_ITEM_ID_SIZE, second) == 0);
    }
    capi_free(s, (uintptr_t)wf->pWbIds);
    capi_free(s, rc.ulParam1);
}

/* ---- items ----------------------------------------------------------------- */

/* A new item's id into id (FM_ITEM_ID_SIZE bytes); 1 when it was made. */
static int create_item(SIMSESSION *s, USHORT type, USHORT classId, USHORT attr, const char *value, char *id)
{
    RCSTRUCT rc;
    ATTRLISTSTRUCT v;
    memset(&rc, 0, sizeof rc);
    memset(&v, 0, sizeof v);
    v.ulStruct = ATTRLISTSTRUCT_STRUCT;
    v.pszAttributeValue = (char *)value;
    v.usAttrId = attr;
    id[0] = 0;
    if (!CAPI_CHECK(ZarUdiCreateItem(s, type, classId, 1, &v, 0, NULL, &rc), rc) ||
        !capi_expect_true("the new item's id", rc.ulParam1 != 0))
        return 0;
    snprintf(id, FM_ITEM_ID_SIZE, "%s", (const char *)rc.ulParam1);
    capi_free(s, rc.ulParam1);
    return capi_expect("the new id's length", (long)strlen(id), FM_ITEM_ID_SIZE - 1);
}

/* The next item of a basket: want is the code; with 0 the item handed out
 * must be id. */
static void expect_next_item(SIMSESSION *s, char *basket, LONG want, const char *id)
{
    RCSTRUCT rc;
    memset(&rc, 0, sizeof rc);
    if (capi_check("Qx3GetNextWorkBasketItem", Qx3GetNextWorkBasketItem(s, basket, 0, 0, NULL, &rc), want, &rc) &&
        want == 0 && capi_expect_true("an item handed out", rc.ulParam2 != 0))
        capi_expect_true("the basket's next item is the folder", strcmp((const char *)rc.ulParam2, id) == 0);
    capi_free(s, rc.ulParam2);
}

static void expect_priority(SIMSESSION *s, char *id, long want)
{
    RCSTRUCT rc;
    memset(&rc, 0, sizeof rc);
    if (CAPI_CHECK(Qx3GetWorkBasketItemPriority(s, id, NULL, &rc), rc)) {
        capi_expect("the current priority", (long)rc.ulParam2, want);
        capi_expect_true("the time it entered its basket",
                         rc.ulParam1 && strlen((const char *)rc.ulParam1) == STAMP_CHARS);
    }
    capi_free(s, rc.ulParam1);
}

/* The basket after the item's current one: NULL when it is at the flow's
 * last. */
static void expect_next_basket(SIMSESSION *s, char *id, const char *next)
{
    RCSTRUCT rc;
    memset(&rc, 0, sizeof rc);
    if (CAPI_CHECK(Qx3GetNextWorkBasketInWorkFlow(s, id, NULL, &rc), rc)) {
        capi_expect("a following basket", rc.usParam, next != NULL);
        if (next && rc.ulParam1)
            capi_expect_true("the following basket", strcmp((const char *)rc.ulParam1, next) == 0);
    }
    capi_free(s, rc.ulParam1);
}

/* Tomorrow at this time as a time stamp. */
static void tomorrow(char *stamp, size_t cb)
{
    const time_t t = time(NULL) + SECONDS_A_DAY;
    struct tm tm;
    localtime_r(&t, &tm);
    if (strftime(stamp, cb, "%Y-%m-%d-%H.%M.%S.000000", &tm) == 0)
        stamp[0] = 0;
}

static void expect_criteria(SIMSESSION *s, char *id, const RELCRITERIASTRUCT *want)
{
    RCSTRUCT rc;
    const RELCRITERIASTRUCT *got;
    memset(&rc, 0, sizeof rc);
    if (!CAPI_CHECK(Qx3GetSuspendCriteria(s, id, NULL, &rc), rc))
        return;
    got = (const RELCRITERIASTRUCT *)rc.ulParam1;
    if (!want) {
        capi_expect_true("no criteria once activated", got == NULL);
    } else if (capi_expect_true("the criteria", got != NULL)) {
        capi_expect("the release type", got->usReleaseType, want->usReleaseType);
        capi_expect_true("the date", strcmp(got->tsExpDateTime, want->tsExpDateTime) == 0);
        capi_expect_true("the deadline basket", strcmp(got->itemidDeadlineWB, want->itemidDeadlineWB) == 0);
        capi_expect_true("the ready basket", strcmp(got->itemidReadyWB, want->itemidReadyWB) == 0);
        if (capi_expect("the awaited classes", got->usNumAwaitedClasses, want->usNumAwaitedClasses) &&
            capi_expect_true("the awaited class array", got->pusAwaitedClasses != NULL))
            capi_expect("the awaited class", got->pusAwaitedClasses[0], want->pusAwaitedClasses[0]);
        capi_free(s, (uintptr_t)got->pusAwaitedClasses);
    }
    capi_free(s, rc.ulParam1);
}

/* Every event of the road in order, each with its formatted text. */
static void expect_history(SIMSESSION *s, char *id)
{
    RCSTRUCT rc;
    const LISTHISTORYSTRUCT *list;
    ULONG i;
    memset(&rc, 0, sizeof rc);
    if (!CAPI_CHECK(Qx3ListHistory(s, id, FM_HISTORY_ALL, NULL, &rc), rc) ||
        !capi_expect_true("a history block", rc.ulParam1 != 0))
        return;
    list = (const LISTHISTORYSTRUCT *)rc.ulParam1;
    for (i = 0; i < list->ulNumOfEntries; ++i) {
        const HISTLOGENTRY *e = &list->EventLogEntries[i];
        printf("capi_workflow:   event %u at %s: %.*s\n", (unsigned)e->usEventCode, e->tsCreated,
               capi_line_length(e->pszEventText), e->pszEventText ? e->pszEventText : "");
    }
    if (capi_expect("events listed", (long)list->ulNumOfEntries, NUM_EVENTS))
        for (i = 0; i < (ULONG)NUM_EVENTS; ++i) {
            const HISTLOGENTRY *e = &list->EventLogEntries[i];
            capi_expect("the event's code", e->usEventCode, kEvents[i].code);
            if (!capi_expect_true("the event's message names what it did",
                                  e->pszEventText && strstr(e->pszEventText, kEvents[i].shows)))
                fprintf(stderr, "capi_workflow:   \"%s\" expected in event %u\n", kEvents[i].shows,
                        (unsigned)kEvents[i].code);
        }
    fflush(stdout);
    capi_free(s, rc.ulParam1);
}

/* ---- the road ---------------------------------------------------------------- */

int main(int argc, char **argv)
{
    CapiEnv env;
    SIMSESSION *s;
    struct Catalogue cat;
    RCSTRUCT rc;
    char folder[FM_ITEM_ID_SIZE] = "", receipt[FM_ITEM_ID_SIZE] = "";
    RELCRITERIASTRUCT crit;
    USHORT awaited[1];

    if (!capi_begin(&env, argc, argv, "capi_workflow", "CAPIWF"))
        return 2;
    capi_trace(1);
    memset(&cat, 0, sizeof cat);

    /* 1: the classes, two baskets and a flow of the first then the second;
     * a session sees definitions at its next logon, and a class's module is
     * built once the session that defined it has ended. */
    capi_step_begin();
    if (!(s = capi_logon_admin(&env)))
        return 1;
    if (define_classes(s, &cat)) {
        capi_create_basket(s, BASKET_A, ACCESS_LIST, NO_LOAD_LIMIT, cat.basketA);
        capi_create_basket(s, BASKET_B, ACCESS_LIST, NO_LOAD_LIMIT, cat.basketB);
        capi_create_flow(s, FLOW_NAME, ACCESS_LIST, cat.basketA, cat.basketB, cat.flow);
    }
    capi_logoff(s);
    if (!capi_step_end(1, "two classes, two work baskets and a work flow defined"))
        return 1;

    /* 2: the classes' modules built; the next logon caches the flow, whose
     * baskets come in the order it was defined with. */
    capi_step_begin();
    if (!(s = capi_logon_admin(&env)))
        return 1;
    capi_wait_for_module(s, cat.claims);
    capi_wait_for_module(s, cat.receipts);
    capi_logoff(s);
    if (!(s = capi_logon_admin(&env)))
        return 1;
    expect_flow(s, cat.flow, cat.basketA, cat.basketB);
    if (!capi_step_end(2, "logged on again: the classes are built and the flow is first then second basket"))
        return 1;

    /* 3: a folder of the first class, and a document of the second. */
    capi_step_begin();
    create_item(s, FM_ITEMTYPE_FOLDER, cat.claims, cat.attr, CLAIM_NUMBER, folder);
    create_item(s, FM_ITEMTYPE_DOCUMENT, cat.receipts, cat.attr, RECEIPT_NO, receipt);
    if (!capi_step_end(3, "a folder and a document created"))
        return 1;

    /* 4: started at the flow's first basket, order 1: the basket after it is
     * the second (an item that entered elsewhere would be sent to the
     * first). */
    capi_step_begin();
    memset(&rc, 0, sizeof rc);
    CAPI_CHECK(Qx3StartWorkFlow(s, folder, cat.flow, NULL, 0, START_PRIO, NULL, &rc), rc);
    expect_priority(s, folder, START_PRIO);
    expect_next_basket(s, folder, cat.basketB);
    capi_step_end(4, "started in the work flow, in the first basket at order 1");

    /* 5: handed out as the first basket's next item; the second has none. */
    capi_step_begin();
    expect_next_item(s, cat.basketA, 0, folder);
    expect_next_item(s, cat.basketB, FM_RC_WB_EMPTY, NULL);
    capi_step_end(5, "the first basket's next item");

    /* 6: routed on to the second basket, the flow's last. */
    capi_step_begin();
    memset(&rc, 0, sizeof rc);
    CAPI_CHECK(Qx3RouteWipItem(s, folder, cat.basketB, 0, ROUTE_PRIO, NULL, &rc), rc);
    expect_next_item(s, cat.basketA, FM_RC_WB_EMPTY, NULL);
    expect_next_item(s, cat.basketB, 0, folder);
    expect_priority(s, folder, ROUTE_PRIO);
    expect_next_basket(s, folder, NULL);
    capi_step_end(6, "routed to the second basket");

    /* 7: suspended until tomorrow (then to the first basket) and until an
     * item of the second class arrives (then to the second). A document
     * cannot wait for items: the same criteria are refused for it. A
     * suspended item is not handed out. */
    capi_step_begin();
    memset(&crit, 0, sizeof crit);
    crit.ulStruct = RELCRITERIASTRUCT_SIZE;
    crit.usReleaseType = FM_RELTYPE_ANY;
    snprintf(crit.itemidDeadlineWB, sizeof crit.itemidDeadlineWB, "%s", cat.basketA);
    tomorrow(crit.tsExpDateTime, sizeof crit.tsExpDateTime);
    snprintf(crit.itemidReadyWB, sizeof crit.itemidReadyWB, "%s", cat.basketB);
    awaited[0] = cat.receipts;
    crit.usNumAwaitedClasses = 1;
    crit.pusAwaitedClasses = awaited;
    memset(&rc, 0, sizeof rc);
    capi_check("Qx3SuspendItem of a document", Qx3SuspendItem(s, receipt, &crit, NULL, &rc), FM_RC_SUSP_NOT_FOLDER,
               &rc);
    memset(&rc, 0, sizeof rc);
    CAPI_CHECK(Qx3SuspendItem(s, folder, &crit, NULL, &rc), rc);
    expect_criteria(s, folder, &crit);
    expect_next_item(s, cat.basketB, FM_RC_WB_EMPTY, NULL);
    capi_step_end(7, "suspended until tomorrow and until a document of the second class arrives");

    /* 8: activated: no criteria left, handed out again, and a second
     * activation is refused. */
    capi_step_begin();
    memset(&rc, 0, sizeof rc);
    CAPI_CHECK(Qx3ActivateItem(s, folder, NULL, &rc), rc);
    expect_criteria(s, folder, NULL);
    expect_next_item(s, cat.basketB, 0, folder);
    memset(&rc, 0, sizeof rc);
    capi_check("Qx3ActivateItem once more", Qx3ActivateItem(s, folder, NULL, &rc), FM_RC_NOT_SUSPENDED, &rc);
    capi_step_end(8, "activated");

    /* 9: completed: in no flow any more, and not to be completed twice. */
    capi_step_begin();
    memset(&rc, 0, sizeof rc);
    CAPI_CHECK(Qx3CompleteWorkFlow(s, folder, NULL, &rc), rc);
    memset(&rc, 0, sizeof rc);
    capi_check("Qx3CompleteWorkFlow once more", Qx3CompleteWorkFlow(s, folder, NULL, &rc), FM_RC_NOT_IN_WORKFLOW, &rc);
    memset(&rc, 0, sizeof rc);
    capi_check("Qx3GetNextWorkBasketInWorkFlow after the end", Qx3GetNextWorkBasketInWorkFlow(s, folder, NULL, &rc),
               FM_RC_NOT_IN_WORKFLOW, &rc);
    /* The workslip keeps its basket: the item waits there in no flow until
     * someone takes it out. */
    expect_next_item(s, cat.basketB, 0, folder);
    capi_step_end(9, "the work flow completed");

    /* 10: the history, every event in order with its message. */
    capi_step_begin();
    expect_history(s, folder);
    capi_logoff(s);
    capi_step_end(10, "the history lists every event in order; logged off");

    return capi_failures() == 0 ? 0 : 1;
}
