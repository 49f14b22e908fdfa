/* The document road of the client interface as a demonstration, in C with
 * only the public header: as the administrator it defines an index class of
 * five attributes, stores a document of the class with five values and a
 * three-page image, finds it by its number, reads the image back whole (in
 * memory, and in a work file whose pages it counts), files the document in
 * a new folder and checks it out and in; then it defines two work baskets
 * and a work flow of both, routes the document from the first basket to the
 * second and lists its history. One line for each of these; exit 0 only
 * when every call answered as it should.
 *
 * The library's name comes as the first argument, the administrator's
 * password in KQZ_CAPI_PASSWORD and the installation root in KQZROOT. */
#define _POSIX_C_SOURCE 200809L

#include "capi_common.h"
#include "tifffix.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define NUM_ATTRS     5
#define NUMBER_ATTR   1
#define IMAGE_PAGES   3
#define SEARCH_LIMIT  10
#define PATH_CHARS    1024
#define LANGUAGE      "ENU"
#define CLASS_NAME    "Correspondence"
#define BASKET_FROM   "Incoming mail"
#define BASKET_TO     "Answered mail"
#define FLOW_NAME     "Mail handling"
#define ACCESS_LIST   "All Privileges"
#define NO_LOAD_LIMIT 0xFFFFu
#define START_PRIO    10

static const struct {
    const char *name;
    USHORT type;
    LONG min, max;
    const char *value;
} kAttrs[NUM_ATTRS] = {
    {"Correspondent", FM_ATTR_VARCHAR, 1, 40, "Harbour board of trade"},
    {"Letter no", FM_ATTR_INTEGER, 0, 0, "20260417"},
    {"Received on", FM_ATTR_DATE, 10, 10, "2026-04-17"},
    {"Fee", FM_ATTR_DECIMAL, 2, 10, "125.00"},
    {"File mark", FM_ATTR_CHAR, 1, 16, "HB/2026/04"},
};

/* A result that is not as it should be: the program's exit code. */
static int stop(const char *what)
{
    fprintf(stderr, "api: %s is not as it should be\n", what);
    return 1;
}

/* The attributes and the class; their ids into attrs and *pClass. */
static int define(SIMSESSION *s, USHORT *attrs, USHORT *pClass)
{
    RCSTRUCT rc;
    CLASSATTRSTRUCT members[NUM_ATTRS];
    CLASSINFOSTRUCT cls;
    int i;
    memset(members, 0, sizeof members);
    for (i = 0; i < NUM_ATTRS; ++i) {
        ATTRINFOSTRUCT a;
        memset(&a, 0, sizeof a);
        memset(&rc, 0, sizeof rc);
        a.ulStruct = ATTRINFOSTRUCT_SIZE;
        a.usAttrType = kAttrs[i].type;
        a.lMin = kAttrs[i].min;
        a.lMax = kAttrs[i].max;
        snprintf(a.szAttributeName, sizeof a.szAttributeName, "%s", kAttrs[i].name);
        snprintf(a.achLanguageCode, sizeof a.achLanguageCode, "%s", LANGUAGE);
        if (!capi_check("Qx3CreateAttr", Qx3CreateAttr(s, &a, NULL, &rc), 0, &rc))
            return 0;
        attrs[i] = (USHORT)rc.ulParam1;
        members[i].ulStruct = CLASSATTRSTRUCT_SIZE;
        members[i].fAttrRequiredField = i == 0;
        members[i].usAttrId = attrs[i];
    }
    memset(&cls, 0, sizeof cls);
    memset(&rc, 0, sizeof rc);
    cls.ulStruct = CLASSINFOSTRUCT_SIZE;
    snprintf(cls.szClassName, sizeof cls.szClassName, "%s", CLASS_NAME);
    snprintf(cls.achLanguageCode, sizeof cls.achLanguageCode, "%s", LANGUAGE);
    cls.usNbrAttrIds = NUM_ATTRS;
    cls.pClassAttrStruct = members;
    if (!capi_check("Qx3CreateClass", Qx3CreateClass(s, &cls, 0, FM_ACL_KEEP, NULL, &rc), 0, &rc))
        return 0;
    *pClass = (USHORT)rc.ulParam1;
    return 1;
}

static int create(SIMSESSION *s, USHORT type, USHORT classId, const USHORT *attrs, char *id)
{
    RCSTRUCT rc;
    ATTRLISTSTRUCT values[NUM_ATTRS];
    USHORT n = 0;
    int i;
    memset(&rc, 0, sizeof rc);
    memset(values, 0, sizeof values);
    for (i = 0; attrs && i < NUM_ATTRS; ++i, ++n) {
        values[i].ulStruct = ATTRLISTSTRUCT_SIZE;
        values[i].pszAttributeValue = (char *)kAttrs[i].value;
        values[i].usAttrId = attrs[i];
    }
    if (!capi_check("ZarUdiCreateItem", ZarUdiCreateItem(s, type, classId, n, n ? values : NULL, 0, NULL, &rc), 0, &rc))
        return 0;
    snprintf(id, FM_ITEM_ID_SIZE, "%s", (const char *)rc.ulParam1);
    capi_free(s, rc.ulParam1);
    return 1;
}

static OBJ image_part(const char *item)
{
    OBJ o;
    memset(&o, 0, sizeof o);
    o.ulStruct = OBJ_SIZE;
    o.ulPart = 1;
    snprintf(o.szItemID, sizeof o.szItemID, "%s", item);
    return o;
}

static unsigned char *read_file(const char *path, size_t *pcb)
{
    FILE *f = fopen(path, "rb");
    unsigned char *b = NULL;
    long n;
    *pcb = 0;
    if (!f)
        return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0 &&
        (b = malloc((size_t)n + 1)) != NULL) {
        if (fread(b, 1, (size_t)n, f) == (size_t)n) {
            *pcb = (size_t)n;
        } else {
            free(b);
            b = NULL;
        }
    }
    fclose(f);
    return b;
}

/* The image read back in memory equal to the file, and its pages counted
 * in a work file: the page count, or -1. */
static int read_back(SIMSESSION *s, const char *doc, const unsigned char *image, size_t cb)
{
    RCSTRUCT rc;
    OBJ o = image_part(doc);
    OBJACC *h;
    unsigned char *got = malloc(cb + 1);
    int pages = -1, equal = 0;
    memset(&rc, 0, sizeof rc);
    if (got && capi_check("ZarUdiOpenObject",
                          ZarUdiOpenObject(s, &o, FM_OBJ_ACCESS_READ, 0, 0, FM_OPEN_MEMORY, NULL, &rc), 0, &rc)) {
        h = (OBJACC *)rc.ulParam1;
        memset(&rc, 0, sizeof rc);
        equal = capi_check("ZarUdiReadObject", ZarUdiReadObject(s, h, got, (ULONG)(cb + 1), NULL, &rc), 0, &rc) &&
                rc.ulParam2 == cb && memcmp(got, image, cb) == 0;
        (void)capi_check("ZarUdiCloseObject", ZarUdiCloseObject(s, h, 0, NULL, &rc), 0, &rc);
    }
    free(got);
    memset(&rc, 0, sizeof rc);
    if (equal &&
        capi_check("ZarUdiOpenObject", ZarUdiOpenObject(s, &o, FM_OBJ_ACCESS_READ, 0, 0, 0, NULL, &rc), 0, &rc)) {
        h = (OBJACC *)rc.ulParam1;
        memset(&rc, 0, sizeof rc);
        if (capi_check("Qx3GetObjectFileName", Qx3GetObjectFileName(s, h, NULL, &rc), 0, &rc)) {
            pages = KqzTiffCountPages((const char *)rc.ulParam1);
            capi_free(s, rc.ulParam1);
        }
        (void)capi_check("ZarUdiCloseObject", ZarUdiCloseObject(s, h, 0, NULL, &rc), 0, &rc);
    }
    return pages;
}

/* The baskets and the flow, seen by the next logon's caches: the session
 * of that logon into *ps. 1 when the document went from the first basket
 * to the second. */
static int route(const CapiEnv *env, SIMSESSION **ps, char *doc)
{
    char from[FM_ITEM_ID_SIZE], to[FM_ITEM_ID_SIZE], flow[FM_ITEM_ID_SIZE];
    RCSTRUCT rc;
    if (!capi_create_basket(*ps, BASKET_FROM, ACCESS_LIST, NO_LOAD_LIMIT, from) ||
        !capi_create_basket(*ps, BASKET_TO, ACCESS_LIST, NO_LOAD_LIMIT, to) ||
        !capi_create_flow(*ps, FLOW_NAME, ACCESS_LIST, from, to, flow) || !capi_logoff(*ps) ||
        !(*ps = capi_logon_admin(env)))
        return 0;
    memset(&rc, 0, sizeof rc);
    if (!CAPI_CHECK(Qx3StartWorkFlow(*ps, doc, flow, NULL, 0, START_PRIO, NULL, &rc), rc))
        return 0;
    memset(&rc, 0, sizeof rc);
    if (!CAPI_CHECK(Qx3GetNextWorkBasketItem(*ps, from, 0, 0, NULL, &rc), rc) || !rc.ulParam2 ||
        strcmp((const char *)rc.ulParam2, doc) != 0) {
        capi_free(*ps, rc.ulParam2);
        return !stop("the first basket's next item");
    }
    capi_free(*ps, rc.ulParam2);
    memset(&rc, 0, sizeof rc);
    if (!CAPI_CHECK(Qx3RouteWipItem(*ps, doc, to, 0, START_PRIO, NULL, &rc), rc))
        return 0;
    printf("api: %s routed from basket %s to basket %s\n", doc, BASKET_FROM, BASKET_TO);
    return 1;
}

/* The number of the document's events, each with its message; -1 when they
 * cannot be listed. */
static long history(SIMSESSION *s, char *doc)
{
    RCSTRUCT rc;
    const LISTHISTORYSTRUCT *list;
    ULONG i;
    long n;
    memset(&rc, 0, sizeof rc);
    if (!CAPI_CHECK(Qx3ListHistory(s, doc, FM_HISTORY_ALL, NULL, &rc), rc) || !rc.ulParam1)
        return -1;
    list = (const LISTHISTORYSTRUCT *)rc.ulParam1;
    n = (long)list->ulNumOfEntries;
    printf("api: history of %s: %ld events\n", doc, n);
    for (i = 0; i < list->ulNumOfEntries; ++i)
        printf("api:   %.*s\n", capi_line_length(list->EventLogEntries[i].pszEventText),
               list->EventLogEntries[i].pszEventText ? list->EventLogEntries[i].pszEventText : "");
    capi_free(s, rc.ulParam1);
    return n;
}

int main(int argc, char **argv)
{
    CapiEnv env;
    SIMSESSION *s;
    USHORT attrs[NUM_ATTRS] = {0}, classId = 0, view = 0;
    char doc[FM_ITEM_ID_SIZE] = "", folder[FM_ITEM_ID_SIZE] = "", path[PATH_CHARS], text[64];
    unsigned char *image = NULL;
    size_t cbImage = 0;
    RCSTRUCT rc;
    LIBSEARCHCRITERIASTRUCT c;
    int ok;

    if (!capi_begin(&env, argc, argv, "api", "DOCDEMO"))
        return 2;
    snprintf(path, sizeof path, "%s/capi_docdemo.tif", env.root);

    /* The definitions reach the caches of the next logon. */
    if (!(s = capi_logon_admin(&env)) || !define(s, attrs, &classId) || !capi_logoff(s) ||
        !(s = capi_logon_admin(&env)) || !capi_wait_for_module(s, classId) || !capi_logoff(s) ||
        !(s = capi_logon_admin(&env)))
        return 1;
    memset(&rc, 0, sizeof rc);
    if (!capi_check("ZarUdiListClassViews", ZarUdiListClassViews(s, classId, NULL, &rc), 0, &rc) || !rc.ulParam1)
        return 1;
    view = ((const NAMESTRUCT *)rc.ulParam1)[0].usID;
    capi_free(s, rc.ulParam1);

    /* The document with its values and its image. */
    if (KqzTiffWriteFile(path, IMAGE_PAGES) != 0 || !(image = read_file(path, &cbImage)))
        return stop("the image file");
    if (!create(s, FM_ITEMTYPE_DOCUMENT, classId, attrs, doc))
        return 1;
    {
        OBJ o = image_part(doc);
        memset(&rc, 0, sizeof rc);
        if (!capi_check("ZarUdiCatalogObject",
                        ZarUdiCatalogObject(s, &o, 0, NULL, path, 0, 0, 0, 0, 0, NULL, NULL, &rc), 0, &rc))
            return 1;
        capi_free(s, rc.ulParam1);
    }
    printf("api: document %s stored in class %s: %d attributes, %d-page image (%lu bytes)\n", doc, CLASS_NAME,
           NUM_ATTRS, IMAGE_PAGES, (unsigned long)cbImage);

    /* Found by its number. */
    snprintf(text, sizeof text, "A%u EQ %s", (unsigned)attrs[NUMBER_ATTR], kAttrs[NUMBER_ATTR].value);
    memset(&c, 0, sizeof c);
    memset(&rc, 0, sizeof rc);
    c.ulStruct = LIBSEARCHCRITERIASTRUCT_SIZE;
    c.fSearch = FM_SEARCH_VIEW;
    c.ulReturnLimit = SEARCH_LIMIT;
    c.pszSearchString = text;
    c.usViewID = view;
    if (!capi_check("ZarUdiSearch",
                    ZarUdiSearch(s, NULL, NULL, 1, 1, FM_WIPFILTER_ALL, FM_SUSPEND_BOTH, 0, 1, &c, SIM_SEARCH_MEMLIST,
                                 NULL, &rc),
                    0, &rc))
        return 1;
    ok = rc.ulParam1 && strcmp((const char *)rc.ulParam1, doc) == 0;
    printf("api: search found %lu document%s\n", (unsigned long)rc.ulParam2, rc.ulParam2 == 1 ? "" : "s");
    capi_free(s, rc.ulParam1);
    if (!ok || rc.ulParam2 != 1)
        return stop("the search for the document");

    /* Read back. */
    if (read_back(s, doc, image, cbImage) != IMAGE_PAGES)
        return stop("the image read back");
    printf("api: part read back equal (%d pages)\n", IMAGE_PAGES);

    /* Filed in a new folder, which lists it. */
    if (!create(s, FM_ITEMTYPE_FOLDER, 0, NULL, folder))
        return 1;
    memset(&rc, 0, sizeof rc);
    if (!capi_check("ZarUdiAddFolderItem", ZarUdiAddFolderItem(s, folder, doc, NULL, &rc), 0, &rc))
        return 1;
    memset(&rc, 0, sizeof rc);
    if (!capi_check("ZarUdiGetTOC",
                    ZarUdiGetTOC(s, folder, FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, NULL, NULL, NULL, &rc), 0,
                    &rc))
        return 1;
    ok = rc.usParam == 1 && rc.ulParam1 && strcmp(((const TOCENTRYSTRUCT *)rc.ulParam1)[0].szItemID, doc) == 0;
    {
        RCSTRUCT rcClose;
        memset(&rcClose, 0, sizeof rcClose);
        (void)Qx3CloseTOC(s, (TOCCONTROLSTRUCT *)rc.ulParam2, NULL, &rcClose);
    }
    if (!ok)
        return stop("the folder's contents");
    printf("api: document filed in folder %s\n", folder);

    /* Checked out and in. */
    memset(&rc, 0, sizeof rc);
    if (!capi_check("Qx3CheckOutItem", Qx3CheckOutItem(s, doc, NULL, &rc), 0, &rc) ||
        !capi_check("Qx3CheckInItem", Qx3CheckInItem(s, doc, NULL, &rc), 0, &rc))
        return 1;
    printf("api: checked out and in\n");

    /* Through a work flow: started (2) in the first basket (9), routed (3). */
    if (!route(&env, &s, doc))
        return 1;
    if (history(s, doc) != 3)
        return stop("the document's history");

    free(image);
    remove(path);
    return capi_logoff(s) ? 0 : 1;
}
