/* The steps of a document's road through the client interface that more
 * than one C program walks: an index class of five attributes and a
 * document of it with five values and a multi-page image, its search by
 * the number attribute, the image read back (in memory, and in a work file
 * whose pages are counted), a folder that files it, and the route through
 * a work flow of two baskets with the document's history.
 *
 * Like capi_common.h: only kqzapi.h, the C library and the TIFF fixture;
 * every call's code is checked and counted; static inline throughout. */
#ifndef KQZ_CAPI_DOCROAD_H
#define KQZ_CAPI_DOCROAD_H

#include "capi_common.h"
#include "tifffix.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define CAPI_DOC_ATTRS       5
#define CAPI_DOC_NUMBER_ATTR 1 /* the integer, which the search names */
#define CAPI_DOC_IMAGE_PAGES 3
#define CAPI_DOC_LANGUAGE    "ENU"
#define CAPI_DOC_CLASS       "Correspondence"
#define CAPI_DOC_ACCESS_LIST "All Privileges"
#define CAPI_BASKET_FROM     "Incoming mail"
#define CAPI_BASKET_TO       "Answered mail"
#define CAPI_FLOW_NAME       "Mail handling"
#define CAPI_NO_LOAD_LIMIT   0xFFFFu
#define CAPI_START_PRIO      10
#define CAPI_SEARCH_LIMIT    10
#define CAPI_IMAGE_PART      1ul

/* One attribute of the class and the document's value of it. */
typedef struct CapiDocAttr {
    const char *name;
    USHORT type;
    LONG min, max;
    const char *value;
} CapiDocAttr;

static inline const CapiDocAttr *capi_doc_attrs(void)
{
    static const CapiDocAttr attrs[CAPI_DOC_ATTRS] = {
        {"Correspondent", FM_ATTR_VARCHAR, 1, 40, "Harbour board of trade"},
        {"Letter no", FM_ATTR_INTEGER, 0, 0, "20260417"},
        {"Received on", FM_ATTR_DATE, 10, 10, "2026-04-17"},
        {"Fee", FM_ATTR_DECIMAL, 2, 10, "125.00"},
        {"File mark", FM_ATTR_CHAR, 1, 16, "HB/2026/04"},
    };
    return attrs;
}

/* A result that is not as it should be: counted, and 0 for the caller's
 * return. */
static inline int capi_wrong(const char *what)
{
    fprintf(stderr, "%s: %s is not as it should be\n", capi_state()->program, what);
    ++capi_state()->failures;
    return 0;
}

/* The CAPI_DOC_ATTRS attributes of def and a class of them whose first
 * attribute is required; their ids into attrs and *pClass. */
static inline int capi_define_class(SIMSESSION *s, const CapiDocAttr *def, const char *className, USHORT *attrs,
                                    USHORT *pClass)
{
    RCSTRUCT rc;
    CLASSATTRSTRUCT members[CAPI_DOC_ATTRS];
    CLASSINFOSTRUCT cls;
    int i;
    memset(members, 0, sizeof members);
    for (i = 0; i < CAPI_DOC_ATTRS; ++i) {
        ATTRINFOSTRUCT a;
        memset(&a, 0, sizeof a);
        memset(&rc, 0, sizeof rc);
        a.ulStruct = ATTRINFOSTRUCT_STRUCT;
        a.usAttrType = def[i].type;
        a.lMin = def[i].min;
        a.lMax = def[i].max;
        snprintf(a.szAttributeName, sizeof a.szAttributeName, "%s", def[i].name);
        snprintf(a.achLanguageCode, sizeof a.achLanguageCode, "%s", CAPI_DOC_LANGUAGE);
        if (!capi_check(def[i].name, Qx3CreateAttr(s, &a, NULL, &rc), 0, &rc) ||
            !capi_expect_true("a new attribute's id", rc.ulParam1 != 0))
            return 0;
        attrs[i] = (USHORT)rc.ulParam1;
        members[i].ulStruct = CLASSATTRSTRUCT_STRUCT;
        members[i].fAttrRequiredField = i == 0;
        members[i].usAttrId = attrs[i];
    }
    memset(&cls, 0, sizeof cls);
    memset(&rc, 0, sizeof rc);
    cls.ulStruct = CLASSINFOSTRUCT_STRUCT;
    snprintf(cls.szClassName, sizeof cls.szClassName, "%s", className);
    snprintf(cls.achLanguageCode, sizeof cls.achLanguageCode, "%s", CAPI_DOC_LANGUAGE);
    cls.usNbrAttrIds = CAPI_DOC_ATTRS;
    cls.pClassAttrStruct = members;
    if (!capi_check("Qx3CreateClass", Qx3CreateClass(s, &cls, 0, FM_ACL_KEEP, NULL, &rc), 0, &rc))
        return 0;
    *pClass = (USHORT)rc.ulParam1;
    return capi_expect_true("the new class's id", *pClass != 0);
}

/* The class defined in a session that then ends, its module built, and a
 * session of the next logon (whose caches see the class) into *ps; its
 * own view into *pView. 1 when all of it holds. */
static inline int capi_define_and_wait(const CapiEnv *env, SIMSESSION **ps, USHORT *attrs, USHORT *pClass,
                                       USHORT *pView)
{
    RCSTRUCT rc;
    if (!capi_define_class(*ps, capi_doc_attrs(), CAPI_DOC_CLASS, attrs, pClass) || !capi_logoff(*ps) ||
        !(*ps = capi_logon_admin(env)) || !capi_wait_for_module(*ps, *pClass) || !capi_logoff(*ps) ||
        !(*ps = capi_logon_admin(env)))
        return 0;
    memset(&rc, 0, sizeof rc);
    if (!capi_check("ZarUdiListClassViews", ZarUdiListClassViews(*ps, *pClass, NULL, &rc), 0, &rc) || !rc.ulParam1)
        return 0;
    *pView = ((const NAMESTRUCT *)rc.ulParam1)[0].usID;
    capi_free(*ps, rc.ulParam1);
    return 1;
}

/* A new item: one with the values of def when attrs is given (number, when
 * not NULL, in place of the number attribute's), else an item of the type
 * without values. Its id into id (FM_ITEM_ID_SIZE bytes). */
static inline int capi_create_item_of(SIMSESSION *s, USHORT type, USHORT classId, const CapiDocAttr *def,
                                      const USHORT *attrs, const char *number, char *id)
{
    RCSTRUCT rc;
    ATTRLISTSTRUCT values[CAPI_DOC_ATTRS];
    USHORT n = 0;
    int i;
    memset(&rc, 0, sizeof rc);
    memset(values, 0, sizeof values);
    id[0] = 0;
    for (i = 0; attrs && i < CAPI_DOC_ATTRS; ++i, ++n) {
        values[i].ulStruct = ATTRLISTSTRUCT_STRUCT;
        values[i].pszAttributeValue = (char *)(i == CAPI_DOC_NUMBER_ATTR && number ? number : def[i].value);
        values[i].usAttrId = attrs[i];
    }
    if (!capi_check("ZarUdiCreateItem", ZarUdiCreateItem(s, type, classId, n, n ? values : NULL, 0, NULL, &rc), 0,
                    &rc) ||
        !capi_expect_true("the new id in ulParam1", rc.ulParam1 != 0))
        return 0;
    snprintf(id, FM_ITEM_ID_SIZE, "%s", (const char *)rc.ulParam1);
    capi_free(s, rc.ulParam1);
    return capi_expect("the new id's length", (long)strlen(id), FM_ITEM_ID_SIZE - 1);
}

/* A new item of the road's class with its values, or without values when
 * attrs is NULL. */
static inline int capi_create_item(SIMSESSION *s, USHORT type, USHORT classId, const USHORT *attrs, char *id)
{
    return capi_create_item_of(s, type, classId, capi_doc_attrs(), attrs, NULL, id);
}

static inline OBJ capi_part(const char *item, ULONG part)
{
    OBJ o;
    memset(&o, 0, sizeof o);
    o.ulStruct = OBJ_STRUCT;
    o.ulPart = part;
    snprintf(o.szItemID, sizeof o.szItemID, "%s", item);
    return o;
}

static inline unsigned char *capi_read_file(const char *path, size_t *pcb)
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

/* A multi-page image made at path, stored as the document's image part
 * and kept in memory: its bytes (freed by the caller) and length, or NULL. */
static inline unsigned char *capi_store_image(SIMSESSION *s, const char *doc, const char *path, size_t *pcb)
{
    RCSTRUCT rc;
    OBJ o = capi_part(doc, CAPI_IMAGE_PART);
    unsigned char *image;
    if (KqzTiffWriteFile(path, CAPI_DOC_IMAGE_PAGES) != 0 || !(image = capi_read_file(path, pcb))) {
        capi_wrong("the image file");
        return NULL;
    }
    memset(&rc, 0, sizeof rc);
    if (!capi_check("ZarUdiCatalogObject", ZarUdiCatalogObject(s, &o, 0, NULL, path, 0, 0, 0, 0, 0, NULL, NULL, &rc), 0,
                    &rc)) {
        free(image);
        return NULL;
    }
    capi_free(s, rc.ulParam1);
    return image;
}

/* A part's whole content in memory: the bytes (freed by the caller) and
 * their length, or NULL. limit bounds what is read. */
static inline unsigned char *capi_read_part(SIMSESSION *s, const char *item, ULONG part, size_t limit, size_t *pcb)
{
    RCSTRUCT rc;
    OBJ o = capi_part(item, part);
    OBJACC *h;
    unsigned char *got = malloc(limit + 1);
    int ok = 0;
    *pcb = 0;
    memset(&rc, 0, sizeof rc);
    if (got && capi_check("ZarUdiOpenObject",
                          ZarUdiOpenObject(s, &o, FM_OBJ_ACCESS_READ, 0, 0, FM_OPEN_MEMORY, NULL, &rc), 0, &rc)) {
        h = (OBJACC *)rc.ulParam1;
        memset(&rc, 0, sizeof rc);
        ok = capi_check("ZarUdiReadObject", ZarUdiReadObject(s, h, got, (ULONG)(limit + 1), NULL, &rc), 0, &rc);
        *pcb = ok ? (size_t)rc.ulParam2 : 0;
        memset(&rc, 0, sizeof rc);
        ok = capi_check("ZarUdiCloseObject", ZarUdiCloseObject(s, h, 0, NULL, &rc), 0, &rc) && ok;
    }
    if (!ok) {
        free(got);
        return NULL;
    }
    return got;
}

/* The image in the part read back in memory equal to the image, and its
 * pages counted in a work file: the page count, or -1. */
static inline int capi_read_back_part(SIMSESSION *s, const char *doc, ULONG part, const unsigned char *image, size_t cb)
{
    RCSTRUCT rc;
    OBJ o = capi_part(doc, part);
    OBJACC *h;
    size_t cbGot = 0;
    unsigned char *got = capi_read_part(s, doc, part, cb, &cbGot);
    int pages = -1;
    const int equal = got && cbGot == cb && memcmp(got, image, cb) == 0;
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

/* The same of the image part the road stores. */
static inline int capi_read_back(SIMSESSION *s, const char *doc, const unsigned char *image, size_t cb)
{
    return capi_read_back_part(s, doc, CAPI_IMAGE_PART, image, cb);
}

/* The documents of the view whose number attribute holds the document's
 * number: their count (-1 when the search failed), the first one's id
 * into first. */
static inline long capi_search_number(SIMSESSION *s, USHORT view, USHORT numberAttr, char *first)
{
    RCSTRUCT rc;
    LIBSEARCHCRITERIASTRUCT c;
    char text[64];
    long n;
    first[0] = 0;
    snprintf(text, sizeof text, "A%u EQ %s", (unsigned)numberAttr, capi_doc_attrs()[CAPI_DOC_NUMBER_ATTR].value);
    memset(&c, 0, sizeof c);
    memset(&rc, 0, sizeof rc);
    c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
    c.fSearch = FM_SEARCH_VIEW;
    c.ulReturnLimit = CAPI_SEARCH_LIMIT;
    c.pszSearchString = text;
    c.usViewID = view;
    if (!capi_check("ZarUdiSearch",
                    ZarUdiSearch(s, NULL, NULL, 1, 1, FM_WIPFILTER_ALL, FM_SUSPEND_BOTH, 0, 1, &c, SIM_SEARCH_MEMLIST,
                                 NULL, &rc),
                    0, &rc))
        return -1;
    if (rc.ulParam1)
        snprintf(first, FM_ITEM_ID_SIZE, "%s", (const char *)rc.ulParam1);
    n = (long)rc.ulParam2;
    capi_free(s, rc.ulParam1);
    return n;
}

/* 1 when the folder holds exactly the one item. */
static inline int capi_folder_holds(SIMSESSION *s, char *folder, const char *item)
{
    RCSTRUCT rc, rcClose;
    int ok;
    memset(&rc, 0, sizeof rc);
    if (!capi_check("ZarUdiGetTOC",
                    ZarUdiGetTOC(s, folder, FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, NULL, NULL, NULL, &rc), 0,
                    &rc))
        return 0;
    ok = rc.usParam == 1 && rc.ulParam1 && strcmp(((const TOCENTRYSTRUCT *)rc.ulParam1)[0].szItemID, item) == 0;
    memset(&rcClose, 0, sizeof rcClose);
    (void)Qx3CloseTOC(s, (TOCCONTROLSTRUCT *)rc.ulParam2, NULL, &rcClose);
    return ok || capi_wrong("the folder's contents");
}

/* A new folder that files the item: its id into folder. */
static inline int capi_file_in_new_folder(SIMSESSION *s, char *item, char *folder)
{
    RCSTRUCT rc;
    if (!capi_create_item(s, FM_ITEMTYPE_FOLDER, 0, NULL, folder))
        return 0;
    memset(&rc, 0, sizeof rc);
    return capi_check("ZarUdiAddFolderItem", ZarUdiAddFolderItem(s, folder, item, NULL, &rc), 0, &rc) &&
           capi_folder_holds(s, folder, item);
}

/* The item checked out and in again. */
static inline int capi_check_out_and_in(SIMSESSION *s, char *item)
{
    RCSTRUCT rc;
    memset(&rc, 0, sizeof rc);
    return capi_check("Qx3CheckOutItem", Qx3CheckOutItem(s, item, NULL, &rc), 0, &rc) &&
           capi_check("Qx3CheckInItem", Qx3CheckInItem(s, item, NULL, &rc), 0, &rc);
}

/* The baskets and the flow, seen by the next logon's caches: the session
 * of that logon into *ps. 1 when the document went from the first basket
 * to the second. */
static inline int capi_route(const CapiEnv *env, SIMSESSION **ps, char *doc)
{
    char from[FM_ITEM_ID_SIZE], to[FM_ITEM_ID_SIZE], flow[FM_ITEM_ID_SIZE];
    RCSTRUCT rc;
    if (!capi_create_basket(*ps, CAPI_BASKET_FROM, CAPI_DOC_ACCESS_LIST, CAPI_NO_LOAD_LIMIT, from) ||
        !capi_create_basket(*ps, CAPI_BASKET_TO, CAPI_DOC_ACCESS_LIST, CAPI_NO_LOAD_LIMIT, to) ||
        !capi_create_flow(*ps, CAPI_FLOW_NAME, CAPI_DOC_ACCESS_LIST, from, to, flow) || !capi_logoff(*ps) ||
        !(*ps = capi_logon_admin(env)))
        return 0;
    memset(&rc, 0, sizeof rc);
    if (!CAPI_CHECK(Qx3StartWorkFlow(*ps, doc, flow, NULL, 0, CAPI_START_PRIO, NULL, &rc), rc))
        return 0;
    memset(&rc, 0, sizeof rc);
    if (!CAPI_CHECK(Qx3GetNextWorkBasketItem(*ps, from, 0, 0, NULL, &rc), rc) || !rc.ulParam2 ||
        strcmp((const char *)rc.ulParam2, doc) != 0) {
        capi_free(*ps, rc.ulParam2);
        return capi_wrong("the first basket's next item");
    }
    capi_free(*ps, rc.ulParam2);
    memset(&rc, 0, sizeof rc);
    if (!CAPI_CHECK(Qx3RouteWipItem(*ps, doc, to, 0, CAPI_START_PRIO, NULL, &rc), rc))
        return 0;
    printf("%s: %s routed from basket %s to basket %s\n", capi_state()->program, doc, CAPI_BASKET_FROM, CAPI_BASKET_TO);
    return 1;
}

/* The number of the document's events, each printed with its message; -1
 * when they cannot be listed. */
static inline long capi_history(SIMSESSION *s, char *doc)
{
    const char *program = capi_state()->program;
    RCSTRUCT rc;
    const LISTHISTORYSTRUCT *list;
    ULONG i;
    long n;
    memset(&rc, 0, sizeof rc);
    if (!CAPI_CHECK(Qx3ListHistory(s, doc, FM_HISTORY_ALL, NULL, &rc), rc) || !rc.ulParam1)
        return -1;
    list = (const LISTHISTORYSTRUCT *)rc.ulParam1;
    n = (long)list->ulNumOfEntries;
    printf("%s: history of %s: %ld events\n", program, doc, n);
    for (i = 0; i < list->ulNumOfEntries; ++i)
        printf("%s:   %.*s\n", program, capi_line_length(list->EventLogEntries[i].pszEventText),
               list->EventLogEntries[i].pszEventText ? list->EventLogEntries[i].pszEventText : "");
    capi_free(s, rc.ulParam1);
    return n;
}

#endif
