/* The road of items from one library to another as an interchange file,
 * for the C programs that walk it: the export of items of the first
 * library, the import into the second (its definitions first, seen by the
 * next logon, then the units), the imported document found there by the
 * road's class and number attribute, and an item's parts, listed with
 * their affiliations and read whole, compared between the two libraries.
 *
 * Like capi_docroad.h, on which it builds: the public headers of the
 * client interface and of the interchange calls, checked and counted
 * calls, static inline throughout. */
#ifndef KQZ_CAPI_CIFROAD_H
#define KQZ_CAPI_CIFROAD_H

#include "capi_docroad.h"
#include "kqzcifimp.h"
#include "kqzcifse.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define CAPI_MAX_PARTS  8
#define CAPI_PART_LIMIT (1ul << 20) /* the most of a part the road reads */
/* Import with the definitions: matched, and created where the library lacks them. */
#define CAPI_IMPORT_DEFINITIONS 1ul

/* One part of an item as the library lists it, with its content. */
typedef struct CapiPart {
    ULONG affiliation;
    ULONG part;
    unsigned char *bytes;
    size_t cb;
} CapiPart;

typedef struct CapiParts {
    ULONG count;
    CapiPart parts[CAPI_MAX_PARTS];
} CapiParts;

static inline void capi_free_parts(CapiParts *p)
{
    ULONG i;
    for (i = 0; i < p->count; ++i)
        free(p->parts[i].bytes);
    memset(p, 0, sizeof *p);
}

/* Every part of the item, each with its affiliation and its content, by
 * affiliation and within one by part number (an import numbers an item's
 * notes before its content parts): 1 when all were listed and read. */
static inline int capi_list_parts(SIMSESSION *s, char *item, CapiParts *out)
{
    RCSTRUCT rc;
    const AFFTOCENTRYSTRUCT *list;
    ULONG i, j;
    int ok = 1;
    memset(out, 0, sizeof *out);
    memset(&rc, 0, sizeof rc);
    if (!capi_check("ZarUdiGetItemAffiliatedTOC", ZarUdiGetItemAffiliatedTOC(s, item, FM_AFF_ALL_PARTS, NULL, &rc), 0,
                    &rc))
        return 0;
    list = (const AFFTOCENTRYSTRUCT *)rc.ulParam1;
    if (!capi_expect_true("the item's parts fit the program's list", rc.ulParam2 <= CAPI_MAX_PARTS)) {
        capi_free(s, rc.ulParam1);
        return 0;
    }
    for (i = 0; list && i < (ULONG)rc.ulParam2; ++i) {
        /* An insertion into the ones before. */
        CapiPart p;
        memset(&p, 0, sizeof p);
        p.affiliation = list[i].ulObjType;
        p.part = list[i].Obj.ulPart;
        for (j = out->count;
             j > 0 && (out->parts[j - 1].affiliation > p.affiliation ||
                       (out->parts[j - 1].affiliation == p.affiliation && out->parts[j - 1].part > p.part));
             --j)
            out->parts[j] = out->parts[j - 1];
        out->parts[j] = p;
        ++out->count;
    }
    capi_free(s, rc.ulParam1);
    for (i = 0; i < out->count && ok; ++i) {
        CapiPart *p = &out->parts[i];
        ok = (p->bytes = capi_read_part(s, item, p->part, CAPI_PART_LIMIT, &p->cb)) != NULL;
    }
    return ok;
}

/* The number of the first content part, 0 when there is none. */
static inline ULONG capi_first_content(const CapiParts *p)
{
    ULONG i;
    for (i = 0; i < p->count; ++i)
        if (p->parts[i].affiliation == FM_AFF_CONTENT)
            return p->parts[i].part;
    return 0;
}

/* 1 when the two items have the same parts: in the same order, each of the
 * same affiliation and with the same bytes. */
static inline int capi_same_parts(const CapiParts *a, const CapiParts *b)
{
    ULONG i;
    if (!capi_expect("the number of parts", (long)b->count, (long)a->count))
        return 0;
    for (i = 0; i < a->count; ++i) {
        const CapiPart *x = &a->parts[i], *y = &b->parts[i];
        if (!capi_expect("a part's affiliation", (long)y->affiliation, (long)x->affiliation) ||
            !capi_expect("a part's length", (long)y->cb, (long)x->cb) ||
            !capi_expect_true("a part's bytes", memcmp(x->bytes, y->bytes, x->cb) == 0))
            return 0;
    }
    return 1;
}

/* The interchange calls put a failed library call's record over the
 * caller's: its code says which call failed and why. */
static inline void capi_failed_call(const char *what, const RCSTRUCT *rc)
{
    fprintf(stderr, "%s: %s: the failed call answered %lu\n", capi_state()->program, what, (unsigned long)rc->ulRC);
}

/* The items, each with everything it holds, as one interchange file at
 * path: 1 when it was written. */
static inline int capi_export(SIMSESSION *s, const char *path, ULONG items, char **ids)
{
    RCSTRUCT rc;
    memset(&rc, 0, sizeof rc);
    (void)remove(path);
    if (capi_check("Qx3Export", Qx3Export(s, path, 0, NULL, NULL, NULL, NULL, NULL, items, ids, &rc), 0, &rc))
        return 1;
    capi_failed_call("the export", &rc);
    return 0;
}

/* The file imported into the second library: its definitions are created
 * first (9401, no unit imported), a new logon sees them, and the import
 * again brings the units. The session into *ps, the item table (freed by
 * the caller with ZarUdiFree) into *ppTable and its length into *pcTable.
 * 1 when both imports answered as they should. */
static inline int capi_import_second(const CapiEnv *env, const char *path, SIMSESSION **ps, CIFITEMMAPSTRUCT **ppTable,
                                     ULONG *pcTable)
{
    RCSTRUCT rc;
    LONG got;
    *ppTable = NULL;
    *pcTable = 0;
    if (!(*ps = capi_logon_second(env)))
        return 0;
    memset(&rc, 0, sizeof rc);
    got = Qx3Import(*ps, path, CAPI_IMPORT_DEFINITIONS, &rc);
    capi_free(*ps, rc.ulParam1);
    if (!capi_check("Qx3Import (definitions)", got, CIF_RC_DEFS_CREATED, &rc)) {
        capi_failed_call("the import of the definitions", &rc);
        return 0;
    }
    /* A session's caches see new definitions at its next logon. */
    if (!capi_logoff(*ps) || !(*ps = capi_logon_second(env)))
        return 0;
    memset(&rc, 0, sizeof rc);
    got = Qx3Import(*ps, path, CAPI_IMPORT_DEFINITIONS, &rc);
    *ppTable = (CIFITEMMAPSTRUCT *)rc.ulParam1;
    *pcTable = (ULONG)rc.ulParam2;
    if (!capi_check("Qx3Import (units)", got, 0, &rc)) {
        capi_failed_call("the import of the units", &rc);
        return 0;
    }
    return capi_expect_true("the import's item table", *ppTable != NULL);
}

/* 1 when the library of the session holds the road's class and each of
 * its attributes by name. */
static inline int capi_has_road_definitions(SIMSESSION *s)
{
    RCSTRUCT rc;
    int i, ok;
    memset(&rc, 0, sizeof rc);
    if (!capi_check("ZarUdiListClasses", ZarUdiListClasses(s, 0, NULL, &rc), 0, &rc))
        return 0;
    ok = capi_expect_true("the road's class in the library",
                          capi_named((const NAMESTRUCT *)rc.ulParam1, rc.ulParam2, CAPI_DOC_CLASS) != 0);
    capi_free(s, rc.ulParam1);
    memset(&rc, 0, sizeof rc);
    if (!capi_check("Qx3ListAttrs", Qx3ListAttrs(s, NULL, &rc), 0, &rc))
        return 0;
    for (i = 0; i < CAPI_DOC_ATTRS; ++i)
        if (!capi_named((const NAMESTRUCT *)rc.ulParam1, rc.ulParam2, capi_doc_attrs()[i].name))
            ok = capi_wrong(capi_doc_attrs()[i].name);
    capi_free(s, rc.ulParam1);
    return ok;
}

/* The documents of the road's class whose number attribute holds the
 * road's number, found in the library of the session by the class's and
 * the attribute's names: their count (-1 when they cannot be searched),
 * the first one's id into first. */
static inline long capi_search_by_names(SIMSESSION *s, char *first)
{
    RCSTRUCT rc;
    USHORT classId, view, attr;
    first[0] = 0;
    memset(&rc, 0, sizeof rc);
    if (!capi_check("ZarUdiListClasses", ZarUdiListClasses(s, 0, NULL, &rc), 0, &rc))
        return -1;
    classId = capi_named((const NAMESTRUCT *)rc.ulParam1, rc.ulParam2, CAPI_DOC_CLASS);
    capi_free(s, rc.ulParam1);
    memset(&rc, 0, sizeof rc);
    if (!capi_expect_true("the road's class in the library", classId != 0) ||
        !capi_check("Qx3ListAttrs", Qx3ListAttrs(s, NULL, &rc), 0, &rc))
        return -1;
    attr = capi_named((const NAMESTRUCT *)rc.ulParam1, rc.ulParam2, capi_doc_attrs()[CAPI_DOC_NUMBER_ATTR].name);
    capi_free(s, rc.ulParam1);
    memset(&rc, 0, sizeof rc);
    if (!capi_expect_true("the number attribute in the library", attr != 0) ||
        !capi_check("ZarUdiListClassViews", ZarUdiListClassViews(s, classId, NULL, &rc), 0, &rc) || !rc.ulParam1)
        return -1;
    view = ((const NAMESTRUCT *)rc.ulParam1)[0].usID;
    capi_free(s, rc.ulParam1);
    return capi_search_number(s, view, attr, first);
}

#endif
