/* A program in C that uses what an administrator defined in the
 * administration program's windows, through the client interface alone:
 * it stores a document of the index class C2 with values of the attributes
 * A1 and A2, finds it through the class view V2, starts it on the workflow
 * WF1 and routes it from the work basket WB1 to WB2. Every definition is
 * found by its name, as a program that did not make them finds them.
 *
 * It prints, once the library answered each step as it should,
 *   api: item <id> of class C2 routed from WB1 to WB2
 * and exits 0; every wrong code is printed on standard error, and the exit
 * is 1. The library's name comes as the first argument, the administrator's
 * password in KQZ_CAPI_PASSWORD and the installation root in KQZROOT. */
#define _POSIX_C_SOURCE 200809L

#include "capi_common.h"

#include <stdio.h>
#include <string.h>

#define CLASS_NAME     "C2"
#define VIEW_NAME      "V2"
#define TEXT_ATTR      "A1"
#define NUMBER_ATTR    "A2"
#define FLOW_NAME      "WF1"
#define BASKET_FROM    "WB1"
#define BASKET_TO      "WB2"
#define TEXT_VALUE     "HARBOUR"
#define NUMBER_VALUE   "20260417"
#define START_PRIO     10
#define SEARCH_LIMIT   100
#define LISTED_CLASSES 1 /* index classes, without the system's */

struct Names {
    USHORT cls, view, text, number;
    char flow[FM_ITEM_ID_SIZE], from[FM_ITEM_ID_SIZE], to[FM_ITEM_ID_SIZE];
};

/* The id of the work basket or workflow listed under name into id; 1 when
 * it is listed. */
static int listed_id(SIMSESSION *s, int flows, const char *name, char *id)
{
    RCSTRUCT rc;
    const WFLISTSTRUCT *w;
    const size_t n = strlen(name);
    ULONG i;
    memset(&rc, 0, sizeof rc);
    id[0] = 0;
    if (!capi_check(flows ? "Qx3ListWorkFlows" : "Qx3ListWorkBaskets",
                    flows ? Qx3ListWorkFlows(s, NULL, &rc) : Qx3ListWorkBaskets(s, NULL, &rc), 0, &rc))
        return 0;
    w = (const WFLISTSTRUCT *)rc.ulParam1;
    for (i = 0; w && i < rc.ulParam2; ++i) {
        size_t k = strnlen(w[i].szWorkFlowName, sizeof w[i].szWorkFlowName);
        while (k > n && w[i].szWorkFlowName[k - 1] == ' ')
            --k;
        if (k == n && memcmp(w[i].szWorkFlowName, name, n) == 0)
            snprintf(id, FM_ITEM_ID_SIZE, "%.*s", FM_ITEM_ID_SIZE - 1, w[i].itemidWF);
    }
    capi_free(s, rc.ulParam1);
    return capi_expect_true(name, id[0] != 0);
}

/* Every definition the road uses, by name: 1 when each is there. */
static int find_names(SIMSESSION *s, struct Names *d)
{
    RCSTRUCT rc;
    memset(d, 0, sizeof *d);
    memset(&rc, 0, sizeof rc);
    if (!CAPI_CHECK(ZarUdiListClasses(s, LISTED_CLASSES, NULL, &rc), rc))
        return 0;
    d->cls = capi_named((const NAMESTRUCT *)rc.ulParam1, rc.ulParam2, CLASS_NAME);
    capi_free(s, rc.ulParam1);
    if (!capi_expect_true("the index class " CLASS_NAME, d->cls != 0))
        return 0;
    memset(&rc, 0, sizeof rc);
    if (!CAPI_CHECK(ZarUdiListClassViews(s, d->cls, NULL, &rc), rc))
        return 0;
    d->view = capi_named((const NAMESTRUCT *)rc.ulParam1, rc.ulParam2, VIEW_NAME);
    capi_free(s, rc.ulParam1);
    memset(&rc, 0, sizeof rc);
    if (!capi_expect_true("the view " VIEW_NAME " of " CLASS_NAME, d->view != 0) ||
        !CAPI_CHECK(Qx3ListAttrs(s, NULL, &rc), rc))
        return 0;
    d->text = capi_named((const NAMESTRUCT *)rc.ulParam1, rc.ulParam2, TEXT_ATTR);
    d->number = capi_named((const NAMESTRUCT *)rc.ulParam1, rc.ulParam2, NUMBER_ATTR);
    capi_free(s, rc.ulParam1);
    return capi_expect_true("the attributes " TEXT_ATTR " and " NUMBER_ATTR, d->text && d->number) &&
           listed_id(s, 1, FLOW_NAME, d->flow) && listed_id(s, 0, BASKET_FROM, d->from) &&
           listed_id(s, 0, BASKET_TO, d->to);
}

/* The document with its two values; its id into id. */
static int store(SIMSESSION *s, const struct Names *d, char *id)
{
    RCSTRUCT rc;
    ATTRLISTSTRUCT v[2];
    memset(&rc, 0, sizeof rc);
    memset(v, 0, sizeof v);
    v[0].ulStruct = v[1].ulStruct = ATTRLISTSTRUCT_STRUCT;
    v[0].usAttrId = d->text;
    v[0].pszAttributeValue = (char *)TEXT_VALUE;
    v[1].usAttrId = d->number;
    v[1].pszAttributeValue = (char *)NUMBER_VALUE;
    id[0] = 0;
    if (!CAPI_CHECK(ZarUdiCreateItem(s, FM_ITEMTYPE_DOCUMENT, d->cls, 2, v, 0, NULL, &rc), rc) ||
        !capi_expect_true("the new item's id", rc.ulParam1 != 0))
        return 0;
    snprintf(id, FM_ITEM_ID_SIZE, "%s", (const char *)rc.ulParam1);
    capi_free(s, rc.ulParam1);
    return capi_expect("the new id's length", (long)strlen(id), FM_ITEM_ID_SIZE - 1);
}

/* Whether a search of the view by both values finds the document. */
static int found_through_view(SIMSESSION *s, const struct Names *d, const char *id)
{
    LIBSEARCHCRITERIASTRUCT c;
    RCSTRUCT rc;
    char expr[128];
    const char *ids;
    int found = 0;
    uintptr_t i;
    snprintf(expr, sizeof expr, "A%u EQ %s AND A%u EQ '%s'", (unsigned)d->number, NUMBER_VALUE, (unsigned)d->text,
             TEXT_VALUE);
    memset(&c, 0, sizeof c);
    memset(&rc, 0, sizeof rc);
    c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
    c.fSearch = FM_SEARCH_VIEW;
    c.ulReturnLimit = SEARCH_LIMIT;
    c.pszSearchString = expr;
    c.usViewID = d->view;
    if (!CAPI_CHECK(ZarUdiSearch(s, NULL, NULL, 1, FM_ITEMTYPE_DOCUMENT, FM_WIPFILTER_ALL, FM_SUSPEND_BOTH, 0, 1, &c,
                                 SIM_SEARCH_MEMLIST, NULL, &rc),
                    rc))
        return 0;
    ids = (const char *)rc.ulParam1;
    for (i = 0; ids && i < rc.ulParam2; ++i)
        if (strncmp(ids + i * FM_ITEM_ID_SIZE, id, FM_ITEM_ID_SIZE - 1) == 0)
            found = 1;
    capi_free(s, rc.ulParam1);
    return capi_expect_true("the document found through " VIEW_NAME, found);
}

/* The basket after the item's current one in its flow: 1 when it is next
 * (NULL: the item is at the flow's last). */
static int next_basket_is(SIMSESSION *s, char *id, const char *next)
{
    RCSTRUCT rc;
    int ok;
    memset(&rc, 0, sizeof rc);
    if (!CAPI_CHECK(Qx3GetNextWorkBasketInWorkFlow(s, id, NULL, &rc), rc))
        return 0;
    ok = capi_expect("a following basket", rc.usParam, next != NULL);
    if (ok && next)
        ok = capi_expect_true("the following basket", rc.ulParam1 && strcmp((const char *)rc.ulParam1, next) == 0);
    capi_free(s, rc.ulParam1);
    return ok;
}

int main(int argc, char **argv)
{
    CapiEnv env;
    SIMSESSION *s;
    struct Names d;
    RCSTRUCT rc;
    char doc[FM_ITEM_ID_SIZE] = "";
    int ok;

    if (!capi_begin(&env, argc, argv, "api", "KQZSAAPI"))
        return 2;
    /* The class's module is built once the session that defined it ended;
     * a session that logs on after it sees the class. */
    if (!(s = capi_logon_admin(&env)))
        return 1;
    if (!find_names(s, &d) || !capi_wait_for_module(s, d.cls) || !capi_logoff(s))
        return 1;
    if (!(s = capi_logon_admin(&env)))
        return 1;
    ok = find_names(s, &d) && store(s, &d, doc) && found_through_view(s, &d, doc);
    memset(&rc, 0, sizeof rc);
    ok = ok && CAPI_CHECK(Qx3StartWorkFlow(s, doc, d.flow, NULL, 0, START_PRIO, NULL, &rc), rc) &&
         next_basket_is(s, doc, d.to);
    memset(&rc, 0, sizeof rc);
    ok = ok && CAPI_CHECK(Qx3RouteWipItem(s, doc, d.to, 0, START_PRIO, NULL, &rc), rc) && next_basket_is(s, doc, NULL);
    capi_logoff(s);
    if (!ok || capi_failures() != 0)
        return 1;
    printf("api: item %s of class " CLASS_NAME " routed from " BASKET_FROM " to " BASKET_TO "\n", doc);
    return 0;
}
