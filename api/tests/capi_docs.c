/* A program in C that takes a document along the whole road of the client
 * interface against running library and object servers: it defines an
 * index class with five attributes, creates a folder and a document with
 * values, stores a three-page image and other parts (one of them in
 * pieces), finds the document by its attributes, reads its parts back into
 * memory and into a work file, files it in the folder, changes a value,
 * checks it out against a second user, groups calls into library
 * transactions that are backed out and committed, and deletes it. It prints
 * one line per step and exits 0 only when every code is as expected.
 *
 * The library's name comes as the first argument. The environment holds the
 * administrator's password (KQZ_CAPI_PASSWORD), the second user's name and
 * password (KQZ_CAPI_USER2, KQZ_CAPI_USER2_PASSWORD), the installation root
 * (KQZROOT, whose WORK folder holds the work files) and, when the object
 * server's staging folder can be seen from here, its path
 * (KQZ_CAPI_STAGING). Passwords are never on a command line. */
#define _POSIX_C_SOURCE 200809L

#include "capi_docroad.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#define NUM_ATTRS      5
#define IMAGE_PAGES    3
#define LARGE_SIZE     2500000ul /* three pieces of 1 000 000 bytes at most */
#define PIECE_SIZE     1000000ul
#define LARGE_PIECES   3
#define MAP_SIZE       140ul /* 56 + 28 for each piece */
#define MAXPIECE_MB    "1"
#define TXN_PART_SIZE  54321ul /* a size no other part of the program has */
#define SEARCH_LIMIT   10
#define FIRST_PART     1
#define PAGE_PARTS     3 /* parts 2 to 4 */
#define LARGE_PART     5
#define PATH_MAX_CHARS 1024
#define CLASS_NAME     "Letters"
#define INDEX_NAME     "IXLETTERNUMBER"
#define NUMBER_VALUE   "4711"
#define TXN_NUMBER     "4712"
#define NEW_SUBJECT    "Letter answered"

static int write_file(const char *path, const unsigned char *b, size_t cb)
{
    FILE *f = fopen(path, "wb");
    int ok;
    if (!f)
        return 0;
    ok = fwrite(b, 1, cb, f) == cb;
    return fclose(f) == 0 && ok;
}

/* Content that differs from byte to byte and from seed to seed. */
static unsigned char *pattern(size_t cb, unsigned seed)
{
    unsigned char *b = malloc(cb);
    size_t i;
    for (i = 0; b && i < cb; ++i)
        b[i] = (unsigned char)(seed + i * 13 + i / 97);
    return b;
}

/* How many files of cb bytes the object server's staging folder holds; -1
 * when the folder is not known here. */
static long staged_files_of(const char *staging, size_t cb)
{
    DIR *d;
    struct dirent *e;
    long n = 0;
    char path[PATH_MAX_CHARS];
    struct stat st;
    if (!staging || !*staging || !(d = opendir(staging)))
        return -1;
    while ((e = readdir(d)) != NULL) {
        if (snprintf(path, sizeof path, "%s/%s", staging, e->d_name) >= (int)sizeof path)
            continue;
        if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && (size_t)st.st_size == cb)
            ++n;
    }
    closedir(d);
    return n;
}

static void trim(char *s)
{
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == ' ')
        s[--n] = 0;
}

static OBJ part_of(const char *item, ULONG part, const char *rep)
{
    OBJ o;
    memset(&o, 0, sizeof o);
    o.ulStruct = OBJ_STRUCT;
    o.ulPart = part;
    snprintf(o.szItemID, sizeof o.szItemID, "%s", item);
    snprintf(o.chRepType, sizeof o.chRepType, "%s", rep);
    return o;
}

/* ---- the library's catalogue ------------------------------------------- */

struct Catalogue {
    USHORT attrs[NUM_ATTRS]; /* subject, number, dated, amount, reference */
    USHORT classId;
    USHORT viewId;
};
enum { SUBJECT, NUMBER, DATED, AMOUNT, REFERENCE };
_Static_assert(NUMBER == CAPI_DOC_NUMBER_ATTR, "the number is the attribute the road's calls name");

static const CapiDocAttr kAttrs[NUM_ATTRS] = {
    {"Subject", FM_ATTR_VARCHAR, 1, 40, "Quarterly letter to the board"},
    {"Letter number", FM_ATTR_INTEGER, 0, 0, NUMBER_VALUE},
    {"Dated", FM_ATTR_DATE, 10, 10, "2026-03-31"},
    {"Amount", FM_ATTR_DECIMAL, 2, 10, "1234.50"},
    {"Reference", FM_ATTR_CHAR, 1, 16, "REF-2026-117"},
};

static void add_index(SIMSESSION *s, const struct Catalogue *cat)
{
    RCSTRUCT rc;
    CLASSINDEXATTRSTRUCT on;
    CLASSINDEXSTRUCT index;
    memset(&rc, 0, sizeof rc);
    memset(&index, 0, sizeof index);
    on.ulStruct = CLASSINDEXATTRSTRUCT_STRUCT;
    on.usAttrId = cat->attrs[NUMBER];
    on.usIndexSortOrder = FM_SORT_ASCENDING;
    index.ulStruct = CLASSINDEXSTRUCT_STRUCT;
    index.fIndexFlags = FM_INDEX_NONUNIQUE;
    index.usNbrAttrIds = 1;
    index.pClassIndexAttr = &on;
    snprintf(index.szIndexName, sizeof index.szIndexName, "%s", INDEX_NAME);
    capi_check("Qx3AddIndex", Qx3AddIndex(s, cat->classId, &index, NULL, &rc), 0, &rc);
}

/* The class's view, as the session's catalogue knows it. */
static USHORT class_view(SIMSESSION *s, USHORT classId)
{
    RCSTRUCT rc;
    USHORT view = 0;
    memset(&rc, 0, sizeof rc);
    if (!capi_check("ZarUdiListClassViews", ZarUdiListClassViews(s, classId, NULL, &rc), 0, &rc))
        return 0;
    if (capi_expect_true("the class has a view", rc.ulParam1 && rc.ulParam2 > 0))
        view = ((const NAMESTRUCT *)rc.ulParam1)[0].usID;
    capi_free(s, rc.ulParam1);
    return view;
}

/* ---- items ------------------------------------------------------------- */

/* A new item's id into id (FM_ITEM_ID_SIZE bytes); 1 when it was made. */
static int create_item(SIMSESSION *s, USHORT type, USHORT classId, const struct Catalogue *cat, const char *number,
                       char *id)
{
    return capi_create_item_of(s, type, classId, kAttrs, cat ? cat->attrs : NULL, number, id);
}

/* A search of the class's view; the RCSTRUCT holds the result. */
static LONG search(SIMSESSION *s, USHORT view, const char *expression, ULONG form, RCSTRUCT *rc)
{
    LIBSEARCHCRITERIASTRUCT c;
    char text[256];
    snprintf(text, sizeof text, "%s", expression);
    memset(&c, 0, sizeof c);
    memset(rc, 0, sizeof *rc);
    c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
    c.fSearch = FM_SEARCH_VIEW;
    c.ulReturnLimit = SEARCH_LIMIT;
    c.pszSearchString = text;
    c.usViewID = view;
    return ZarUdiSearch(s, NULL, NULL, 1, 1, FM_WIPFILTER_ALL, FM_SUSPEND_BOTH, 0, 1, &c, form, NULL, rc);
}

/* The ids a SIM_SEARCH_MEMLIST search found: 1 when it is exactly id (or
 * none when id is NULL). */
static int search_finds(SIMSESSION *s, USHORT view, const char *expression, const char *id)
{
    RCSTRUCT rc;
    int ok;
    if (!capi_expect(expression, search(s, view, expression, SIM_SEARCH_MEMLIST, &rc), 0))
        return 0;
    if (!id) {
        ok = capi_expect("nothing found", rc.usParam, 0) && capi_expect("no list", rc.ulParam1 != 0, 0);
    } else {
        ok = capi_expect("one document found", (long)rc.ulParam2, 1) && rc.ulParam1 &&
             capi_expect_true("the document's id found", strcmp((const char *)rc.ulParam1, id) == 0);
    }
    capi_free(s, rc.ulParam1);
    return ok;
}

static void expression_eq(char *out, size_t cb, USHORT attr, const char *value, int quoted)
{
    snprintf(out, cb, quoted ? "A%u EQ '%s'" : "A%u EQ %s", (unsigned)attr, value);
}

/* The snapshot's five values against those stored. */
static void check_snapshot(const SNAPSHOTSTRUCT *sn, const struct Catalogue *cat, const char *id)
{
    int i;
    USHORT k;
    if (!capi_expect_true("the snapshot is of the document", strcmp(sn->szItemID, id) == 0) ||
        !capi_expect_true("the snapshot has values", sn->pICView != NULL))
        return;
    capi_expect("the snapshot's class", sn->pICView->usIndexClass, cat->classId);
    for (i = 0; i < NUM_ATTRS; ++i) {
        int seen = 0;
        for (k = 0; k < sn->pICView->usNumAttributes; ++k) {
            const ATTRLISTSTRUCT *a = &sn->pICView->PATTRLISTSTRUCT[k];
            char value[128];
            if (a->usAttrId != cat->attrs[i])
                continue;
            seen = 1;
            snprintf(value, sizeof value, "%s", a->pszAttributeValue ? a->pszAttributeValue : "");
            trim(value);
            if (i == AMOUNT) /* a decimal compares as its number */
                capi_expect_true(kAttrs[i].name, strtod(value, NULL) == strtod(kAttrs[i].value, NULL));
            else if (!capi_expect_true(kAttrs[i].name, strcmp(value, kAttrs[i].value) == 0))
                fprintf(stderr, "capi_docs:   \"%s\" against \"%s\"\n", value, kAttrs[i].value);
        }
        capi_expect_true("the attribute is in the snapshot", seen);
    }
}

/* ---- parts ------------------------------------------------------------- */

static void close_part(SIMSESSION *s, OBJACC *h);

/* An open that should answer want: the handle when it is 0. A handle that
 * an open which should have been refused handed out is closed again. */
static OBJACC *open_part(SIMSESSION *s, OBJ o, ULONG level, ULONG control, LONG want, RCSTRUCT *pOut)
{
    RCSTRUCT rc;
    LONG got;
    memset(&rc, 0, sizeof rc);
    got = ZarUdiOpenObject(s, &o, level, 0, 0, control, NULL, &rc);
    capi_check("ZarUdiOpenObject", got, want, &rc);
    if (pOut)
        *pOut = rc;
    if (got == 0 && want != 0) {
        close_part(s, (OBJACC *)rc.ulParam1);
        if (pOut)
            memset(pOut, 0, sizeof *pOut);
    }
    return got == 0 && want == 0 ? (OBJACC *)rc.ulParam1 : NULL;
}

static void close_part(SIMSESSION *s, OBJACC *h)
{
    RCSTRUCT rc;
    memset(&rc, 0, sizeof rc);
    if (h)
        capi_check("ZarUdiCloseObject", ZarUdiCloseObject(s, h, 0, NULL, &rc), 0, &rc);
}

/* Reads an open part whole and compares it with want: 1 when equal. */
static int read_equals(SIMSESSION *s, OBJACC *h, const unsigned char *want, size_t cb)
{
    RCSTRUCT rc;
    unsigned char *got = malloc(cb + 1);
    int ok = 0;
    memset(&rc, 0, sizeof rc);
    if (got && capi_check("ZarUdiReadObject", ZarUdiReadObject(s, h, got, (ULONG)(cb + 1), NULL, &rc), 0, &rc))
        ok = capi_expect("bytes read", (long)rc.ulParam2, (long)cb) &&
             capi_expect_true("the bytes read equal those stored", memcmp(got, want, cb) == 0);
    free(got);
    return ok;
}

/* The part's length at the library, or -1 with the code in *pCode. */
static long part_size(SIMSESSION *s, OBJ o, LONG *pCode)
{
    RCSTRUCT rc;
    long n = -1;
    memset(&rc, 0, sizeof rc);
    *pCode = ZarUdiQueryObject(s, &o, NULL, &rc);
    if (*pCode == 0 && rc.ulParam1)
        n = (long)((const OBJINFOSTRUCT *)rc.ulParam1)->ulObjSize;
    capi_free(s, rc.ulParam1);
    return n;
}

static void expect_no_part(SIMSESSION *s, OBJ o, const char *what)
{
    LONG code = 0;
    (void)part_size(s, o, &code);
    capi_expect(what, code, FM_RC_OBJ_NO_PART_INFO);
}

/* ---- the road ---------------------------------------------------------- */

int main(int argc, char **argv)
{
    CapiEnv env;
    SIMSESSION *s;
    struct Catalogue cat;
    RCSTRUCT rc;
    char folder[FM_ITEM_ID_SIZE] = "", doc[FM_ITEM_ID_SIZE] = "", txnDoc[FM_ITEM_ID_SIZE] = "";
    char imagePath[PATH_MAX_CHARS], largePath[PATH_MAX_CHARS], expr[128];
    unsigned char *image = NULL, *large = NULL, *txnPart = NULL;
    size_t cbImage = 0;
    int i;

    if (!capi_begin(&env, argc, argv, "capi_docs", "CAPIDOCS"))
        return 2;
    memset(&cat, 0, sizeof cat);
    snprintf(imagePath, sizeof imagePath, "%s/capi_docs_image.tif", env.root);
    snprintf(largePath, sizeof largePath, "%s/capi_docs_large.bin", env.root);

    /* 1: the definitions, seen by the next logon's caches. The class's
     * module is built once the defining session has ended. */
    capi_step_begin();
    s = capi_logon_admin(&env);
    if (!s)
        return 1;
    (void)capi_define_class(s, kAttrs, CLASS_NAME, cat.attrs, &cat.classId);
    capi_logoff(s);
    s = capi_logon_admin(&env);
    if (!s)
        return 1;
    if (cat.classId && capi_wait_for_module(s, cat.classId))
        add_index(s, &cat);
    capi_logoff(s);
    s = capi_logon_admin(&env);
    if (!s)
        return 1;
    cat.viewId = class_view(s, cat.classId);
    capi_step_end(1, "five attributes, an index class built and indexed");
    if (capi_failures())
        return 1;

    /* 2: a folder and a document with five values. */
    capi_step_begin();
    create_item(s, FM_ITEMTYPE_FOLDER, 0, NULL, NULL, folder);
    create_item(s, FM_ITEMTYPE_DOCUMENT, cat.classId, &cat, NUMBER_VALUE, doc);
    capi_step_end(2, "a folder and a document created");
    if (capi_failures())
        return 1;

    /* 3: the parts. */
    capi_step_begin();
    capi_expect("the three-page image is made", KqzTiffWriteFile(imagePath, IMAGE_PAGES), 0);
    image = capi_read_file(imagePath, &cbImage);
    capi_expect_true("the image is read", image != NULL);
    {
        OBJ o = part_of(doc, FIRST_PART, "");
        memset(&rc, 0, sizeof rc);
        capi_check("ZarUdiCatalogObject of the image",
                   ZarUdiCatalogObject(s, &o, 0, NULL, imagePath, 0, 0, 0, 0, 0, NULL, NULL, &rc), 0, &rc);
        capi_free(s, rc.ulParam1);
    }
    for (i = 0; i < PAGE_PARTS; ++i) {
        unsigned char *page = NULL;
        size_t cbPage = 0;
        OBJ o = part_of(doc, (ULONG)(FIRST_PART + 1 + i), "");
        capi_expect("a single page is made", KqzTiffWriteMemory(1, &page, &cbPage), 0);
        memset(&rc, 0, sizeof rc);
        if (page)
            capi_check("ZarUdiStoreNewObject of a page",
                       ZarUdiStoreNewObject(s, &o, 0, NULL, page, (ULONG)cbPage, 0, 0, NULL, NULL, &rc), 0, &rc);
        free(page);
    }
    large = pattern(LARGE_SIZE, 7);
    capi_expect_true("the large file is written", large && write_file(largePath, large, LARGE_SIZE));
    setenv("MAXPIECE", MAXPIECE_MB, 1);
    {
        OBJ o = part_of(doc, LARGE_PART, "");
        memset(&rc, 0, sizeof rc);
        capi_check("ZarUdiCatalogObject in pieces",
                   ZarUdiCatalogObject(s, &o, 0, NULL, largePath, 0, 0, 0, 0, 0, NULL, NULL, &rc), 0, &rc);
        capi_free(s, rc.ulParam1);
    }
    unsetenv("MAXPIECE");
    {
        /* The part holds the map; the pieces are parts of their own. */
        static const char *const pieces[LARGE_PIECES] = {"PCE00001", "PCE00002", "PCE00003"};
        static const long sizes[LARGE_PIECES] = {PIECE_SIZE, PIECE_SIZE, LARGE_SIZE - 2 * PIECE_SIZE};
        LONG code = 0;
        capi_expect("the map's length", part_size(s, part_of(doc, LARGE_PART, ""), &code), (long)MAP_SIZE);
        for (i = 0; i < LARGE_PIECES; ++i)
            capi_expect(pieces[i], part_size(s, part_of(doc, LARGE_PART, pieces[i]), &code), sizes[i]);
        capi_expect("the image part's length", part_size(s, part_of(doc, FIRST_PART, ""), &code), (long)cbImage);
    }
    capi_step_end(3, "a three-page image, three single pages and a part in three pieces stored");

    /* 4: found by the integer attribute, as a list and as a snapshot. */
    capi_step_begin();
    expression_eq(expr, sizeof expr, cat.attrs[NUMBER], NUMBER_VALUE, 0);
    search_finds(s, cat.viewId, expr, doc);
    if (capi_expect(expr, search(s, cat.viewId, expr, SIM_SEARCH_USER_ATTR, &rc), 0) &&
        capi_expect("one snapshot", (long)rc.ulParam2, 1) && rc.ulParam1)
        check_snapshot((const SNAPSHOTSTRUCT *)rc.ulParam1, &cat, doc);
    capi_free(s, rc.ulParam1);
    capi_step_end(4, "the document found with its five values");

    /* 5: the parts read back. */
    capi_step_begin();
    {
        OBJACC *h = open_part(s, part_of(doc, FIRST_PART, ""), FM_OBJ_ACCESS_READ0, FM_OPEN_MEMORY, 0, NULL);
        if (capi_expect_true("an open handle", h != NULL) && image)
            read_equals(s, h, image, cbImage);
        close_part(s, h);

        h = open_part(s, part_of(doc, FIRST_PART, ""), FM_OBJ_ACCESS_READ, 0, 0, NULL);
        if (capi_expect_true("an open handle of a work file", h != NULL)) {
            memset(&rc, 0, sizeof rc);
            if (capi_check("Qx3GetObjectFileName", Qx3GetObjectFileName(s, h, NULL, &rc), 0, &rc) && rc.ulParam1) {
                char work[PATH_MAX_CHARS];
                snprintf(work, sizeof work, "%s", (const char *)rc.ulParam1);
                capi_expect("pages of the work file", KqzTiffCountPages(work), IMAGE_PAGES);
                capi_expect_true("the work file lies in the root's WORK folder",
                                 strncmp(work, env.root, strlen(env.root)) == 0 && strstr(work, "/WORK/") != NULL);
                capi_free(s, rc.ulParam1);
            }
        }
        close_part(s, h);

        h = open_part(s, part_of(doc, LARGE_PART, ""), FM_OBJ_ACCESS_READ, FM_OPEN_MEMORY, 0, NULL);
        if (capi_expect_true("an open handle of the pieced part", h != NULL) && large)
            read_equals(s, h, large, LARGE_SIZE);
        close_part(s, h);
    }
    capi_step_end(5, "the parts read back whole, in memory and in a work file");

    /* 6: filed in the folder. */
    capi_step_begin();
    memset(&rc, 0, sizeof rc);
    capi_check("ZarUdiAddFolderItem", ZarUdiAddFolderItem(s, folder, doc, NULL, &rc), 0, &rc);
    memset(&rc, 0, sizeof rc);
    if (capi_check("ZarUdiGetTOC",
                   ZarUdiGetTOC(s, folder, FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, NULL, NULL, NULL, &rc), 0,
                   &rc)) {
        RCSTRUCT rcClose;
        const TOCENTRYSTRUCT *e = (const TOCENTRYSTRUCT *)rc.ulParam1;
        if (capi_expect("entries of the folder", rc.usParam, 1) && e)
            capi_expect_true("the folder lists the document", strcmp(e[0].szItemID, doc) == 0);
        memset(&rcClose, 0, sizeof rcClose);
        capi_check("Qx3CloseTOC", Qx3CloseTOC(s, (TOCCONTROLSTRUCT *)rc.ulParam2, NULL, &rcClose), 0, &rcClose);
    }
    memset(&rc, 0, sizeof rc);
    if (capi_check("ZarUdiGetItemXREF", ZarUdiGetItemXREF(s, doc, FM_XREF_FOLDERS, NULL, &rc), 0, &rc)) {
        if (capi_expect("folders holding the document", (long)rc.ulParam2, 1) && rc.ulParam1)
            capi_expect_true("the folder is named", strcmp((const char *)rc.ulParam1, folder) == 0);
        capi_free(s, rc.ulParam1);
    }
    capi_step_end(6, "the document filed in the folder");

    /* 7: a value changed through an update handle and found by it. */
    capi_step_begin();
    memset(&rc, 0, sizeof rc);
    if (capi_check("ZarUdiOpenItemAttr", ZarUdiOpenItemAttr(s, doc, cat.classId, FM_ACCESS_UPDATE, NULL, &rc), 0,
                   &rc)) {
        ITEM *item = (ITEM *)rc.ulParam1;
        memset(&rc, 0, sizeof rc);
        capi_check("ZarUdiWriteAttr", ZarUdiWriteAttr(s, item, cat.attrs[SUBJECT], NEW_SUBJECT, NULL, &rc), 0, &rc);
        capi_check("ZarUdiSaveAttr", ZarUdiSaveAttr(s, item, NULL, &rc), 0, &rc);
        capi_check("ZarUdiCloseAttr", ZarUdiCloseAttr(s, item, FM_CLOSE_STORE, NULL, &rc), 0, &rc);
    }
    expression_eq(expr, sizeof expr, cat.attrs[SUBJECT], NEW_SUBJECT, 1);
    search_finds(s, cat.viewId, expr, doc);
    capi_step_end(7, "a value changed, saved and found");

    /* 8: checked out, another user is refused and named the holder; once
     * checked in, the other user's open goes through. */
    capi_step_begin();
    memset(&rc, 0, sizeof rc);
    capi_check("Qx3CheckOutItem", Qx3CheckOutItem(s, doc, NULL, &rc), 0, &rc);
    if (capi_expect_true("the second user is given", env.user2 && env.password2)) {
        SIMSESSION *other = capi_logon(&env, env.user2, env.password2);
        if (other) {
            OBJACC *h;
            (void)open_part(other, part_of(doc, FIRST_PART, ""), FM_OBJ_ACCESS_UPDATE, FM_OPEN_MEMORY,
                            FM_RC_OBJ_CHECKED_OUT, &rc);
            if (capi_expect("a holder record", rc.usParam, 1) && rc.ulParam1) {
                const USERACCESSSTRUCT *u = (const USERACCESSSTRUCT *)rc.ulParam1;
                char holder[FM_ITEM_USER_SIZE];
                snprintf(holder, sizeof holder, "%s", u->useridCheckout);
                trim(holder);
                capi_expect("USERACCESSSTRUCT ulStruct", (long)u->ulStruct, (long)USERACCESSSTRUCT_STRUCT);
                if (!capi_expect_true("the holder is KQZADMIN", strcmp(holder, "KQZADMIN") == 0))
                    fprintf(stderr, "capi_docs:   the holder named: \"%s\"\n", holder);
                capi_expect_true("the holder's item", strcmp(u->szItemID, doc) == 0);
                capi_free(other, rc.ulParam1);
            }
            memset(&rc, 0, sizeof rc);
            capi_check("Qx3CheckInItem", Qx3CheckInItem(s, doc, NULL, &rc), 0, &rc);
            h = open_part(other, part_of(doc, FIRST_PART, ""), FM_OBJ_ACCESS_UPDATE, FM_OPEN_MEMORY, 0, NULL);
            capi_expect_true("the second user's open", h != NULL);
            close_part(other, h);
            capi_logoff(other);
        }
    } else {
        memset(&rc, 0, sizeof rc);
        capi_check("Qx3CheckInItem", Qx3CheckInItem(s, doc, NULL, &rc), 0, &rc);
    }
    capi_step_end(8, "checked out against a second user and checked in");

    /* 9: a transaction backed out leaves nothing; committed, it keeps both. */
    capi_step_begin();
    txnPart = pattern(TXN_PART_SIZE, 11);
    expression_eq(expr, sizeof expr, cat.attrs[NUMBER], TXN_NUMBER, 0);
    for (i = 0; i < 2 && txnPart; ++i) {
        const USHORT action = i == 0 ? FM_END_ROLLBACK : FM_END_COMMIT;
        SIMSESSION *t = NULL;
        memset(&rc, 0, sizeof rc);
        if (!capi_check("Qx3StartTransaction", Qx3StartTransaction(s, NULL, &rc), 0, &rc))
            break;
        t = (SIMSESSION *)rc.ulParam1;
        if (create_item(t, FM_ITEMTYPE_DOCUMENT, cat.classId, &cat, TXN_NUMBER, txnDoc)) {
            OBJ o = part_of(txnDoc, FIRST_PART, "");
            memset(&rc, 0, sizeof rc);
            capi_check("ZarUdiStoreNewObject in the transaction",
                       ZarUdiStoreNewObject(t, &o, 0, NULL, txnPart, TXN_PART_SIZE, 0, 0, NULL, NULL, &rc), 0, &rc);
        }
        memset(&rc, 0, sizeof rc);
        capi_check("Qx3EndTransaction", Qx3EndTransaction(t, action, NULL, &rc), 0, &rc);
        if (!txnDoc[0])
            continue;
        if (action == FM_END_ROLLBACK) {
            long staged = staged_files_of(env.staging, TXN_PART_SIZE);
            ITEMINFOSTRUCT *info;
            search_finds(s, cat.viewId, expr, NULL);
            memset(&rc, 0, sizeof rc);
            capi_check("ZarUdiGetItemInfo of the backed-out document", ZarUdiGetItemInfo(s, txnDoc, 0, NULL, &rc),
                       FM_RC_ITEMINFO_NO_ITEM, &rc);
            info = (ITEMINFOSTRUCT *)rc.ulParam1;
            capi_free(s, (uintptr_t)info);
            expect_no_part(s, part_of(txnDoc, FIRST_PART, ""), "the backed-out part at the library");
            if (staged >= 0)
                capi_expect("the backed-out part at the object server", staged, 0);
        } else {
            LONG code = 0;
            OBJACC *h;
            search_finds(s, cat.viewId, expr, txnDoc);
            capi_expect("the committed part's length", part_size(s, part_of(txnDoc, FIRST_PART, ""), &code),
                        (long)TXN_PART_SIZE);
            h = open_part(s, part_of(txnDoc, FIRST_PART, ""), FM_OBJ_ACCESS_READ, FM_OPEN_MEMORY, 0, NULL);
            if (capi_expect_true("the committed part opens", h != NULL))
                read_equals(s, h, txnPart, TXN_PART_SIZE);
            close_part(s, h);
        }
    }
    capi_step_end(9, "a transaction backed out and one committed");

    /* 10: the document deleted with its parts. */
    capi_step_begin();
    memset(&rc, 0, sizeof rc);
    capi_check("ZarUdiDeleteItem", ZarUdiDeleteItem(s, doc, NULL, &rc), 0, &rc);
    capi_free(s, rc.ulParam1);
    memset(&rc, 0, sizeof rc);
    capi_check("ZarUdiGetItemInfo of the deleted document", ZarUdiGetItemInfo(s, doc, 0, NULL, &rc),
               FM_RC_ITEMINFO_NO_ITEM, &rc);
    capi_free(s, rc.ulParam1);
    expression_eq(expr, sizeof expr, cat.attrs[NUMBER], NUMBER_VALUE, 0);
    search_finds(s, cat.viewId, expr, NULL);
    for (i = 0; i < PAGE_PARTS + 2; ++i)
        expect_no_part(s, part_of(doc, (ULONG)(FIRST_PART + i), ""), "a part of the deleted document");
    expect_no_part(s, part_of(doc, LARGE_PART, "PCE00001"), "a piece of the deleted document");
    {
        long whole = staged_files_of(env.staging, PIECE_SIZE);
        long last = staged_files_of(env.staging, LARGE_SIZE - 2 * PIECE_SIZE);
        if (whole >= 0)
            capi_expect("pieces at the object server", whole + last, 0);
    }
    capi_logoff(s);
    capi_step_end(10, "the document deleted with its parts; logged off");

    free(image);
    free(large);
    free(txnPart);
    remove(imagePath);
    remove(largePath);
    return capi_failures() == 0 ? 0 : 1;
}
