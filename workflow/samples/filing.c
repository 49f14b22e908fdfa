/*
 * The filing job of filing.rexx, written in C against the work-flow entries:
 * a folder F1 of the documents class with two values, two files filed as
 * documents and put into it, its contents listed with their values, one
 * document found by a value, checked out and in, copied into another class,
 * the copy re-indexed, noted and exported, the work baskets listed, and the
 * copy deleted again.
 *
 *   kqzwffiling WORKDIR [BASKET]
 *
 * WORKDIR is a folder that the broker's process can read and write; BASKET,
 * when given, is a work basket that must be listed and hold items. Each call
 * prints one line, "c: <entry> rc <value>"; the program ends with 0 only when
 * every value is the expected one, else 1.
 */
#include "kqzowfrc.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define DOCS  "KQZ$SC"     /* the documents class every library holds */
#define OTHER "KQZ$SAMPLE" /* the sample class every library holds */
#define NOTE  "Copied by the filing job."

static int bad = 0;

/* One line per call; a value other than the one wanted fails the job. */
static void check(const char *what, uint32_t got, uint32_t want)
{
    printf("c: %s rc %u\n", what, got);
    if (got != want) {
        printf("c:   expected %u\n", want);
        bad = 1;
    }
}

static void expect(const char *what, int ok)
{
    if (!ok) {
        printf("c: not as expected: %s\n", what);
        bad = 1;
    }
}

/* The whole file, or NULL; its size into *size. */
static char *slurp(const char *path, size_t *size)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return NULL;
    size_t cap = 4096, n = 0;
    char *p = malloc(cap);
    for (size_t r; p && (r = fread(p + n, 1, cap - n, f)) > 0;) {
        n += r;
        if (n == cap) {
            char *q = realloc(p, cap *= 2);
            if (!q) {
                free(p);
                p = NULL;
            }
            p = q;
        }
    }
    fclose(f);
    *size = n;
    return p;
}

static int write_file(const char *path, const char *text)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return -1;
    int ok = fputs(text, f) >= 0;
    return fclose(f) == 0 && ok ? 0 : -1;
}

/* The value of an attribute in an item information block, or "". */
static const char *value_of(const void *block, const QHLITEMINFO *head, const char *name)
{
    if (head->ulPairs == 0)
        return "";
    const QHLATTROFFSETS *pairs = (const QHLATTROFFSETS *)((const char *)block + head->ulPairs);
    for (uint16_t i = 0; i < head->usNumAttrs; ++i) {
        const char *n = QHLITEMINFOTEXT(block, pairs[i].ulName);
        const char *v = QHLITEMINFOTEXT(block, pairs[i].ulValue);
        if (n && v && strcmp(n, name) == 0)
            return v;
    }
    return "";
}

/* The index class of an item, as its information block tells it. */
static void class_of(const char *item, char *cls, size_t size)
{
    void *block = NULL;
    cls[0] = '\0';
    check("QHLLISTITEMINFO", QHLLISTITEMINFO(item, &block), 0);
    if (block) {
        snprintf(cls, size, "%s", ((const QHLITEMINFO *)block)->szIndexClass);
        QHLFREEITEMINFO(block);
    }
}

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: kqzwffiling WORKDIR [BASKET]\n");
        return 2;
    }
    const char *work = argv[1], *basket = argc > 2 ? argv[2] : NULL;
    /* This run's own values, so that a search finds its documents only. */
    char tag[24], tag1[28], tag2[28], tagc[28], in1[1024], in2[1024], out[1024];
    snprintf(tag, sizeof tag, "FILING-%u", (unsigned)getpid());
    snprintf(tag1, sizeof tag1, "%s-1", tag);
    snprintf(tag2, sizeof tag2, "%s-2", tag);
    snprintf(tagc, sizeof tagc, "%s-C", tag);
    snprintf(in1, sizeof in1, "%s/filing-c-1.txt", work);
    snprintf(in2, sizeof in2, "%s/filing-c-2.txt", work);
    snprintf(out, sizeof out, "%s/filing-c-export.txt", work);

    /* The folder and its two documents. */
    char f1[QHL_ID_SIZE] = "", d1[QHL_ID_SIZE] = "", d2[QHL_ID_SIZE] = "";
    const QHLATTRPAIR folder[] = {{"KQZ$A40", "F1"}, {"KQZ$A41", tag}};
    check("QHLCREATEFOLDER", QHLCREATEFOLDER(DOCS, 2, folder, f1), 0);
    expect("F1 is an item id", strlen(f1) == QHL_ID_LEN);
    if (write_file(in1, "Filed by the filing job, document 1\n") != 0 ||
        write_file(in2, "Filed by the filing job, document 2\n") != 0) {
        fprintf(stderr, "kqzwffiling: %s cannot be written\n", work);
        return 2;
    }
    const QHLATTRPAIR doc1[] = {{"KQZ$A40", "DOC1"}, {"KQZ$A41", tag1}};
    const QHLATTRPAIR doc2[] = {{"KQZ$A40", "DOC2"}, {"KQZ$A41", tag2}};
    check("QHLIMPORTDOCOBJ", QHLIMPORTDOCOBJ(in1, "TEXT", DOCS, 2, doc1, d1), 0);
    check("QHLADDFOLDERITEM", QHLADDFOLDERITEM(d1, f1), 0);
    check("QHLIMPORTDOCOBJ", QHLIMPORTDOCOBJ(in2, "TEXT", DOCS, 2, doc2, d2), 0);
    check("QHLADDFOLDERITEM", QHLADDFOLDERITEM(d2, f1), 0);

    /* What F1 holds, with the documents' values. */
    LFOLDERTOCDATA items[8];
    uint16_t n = 8;
    uint32_t rc = QHLLISTFOLDERITEMS(f1, 0, NULL, &n, items);
    printf("c: QHLLISTFOLDERITEMS rc %u count %u\n", rc, n);
    expect("F1 holds both documents", rc == 0 && n == 2 &&
                                          ((strcmp(items[0].szItemId, d1) == 0 && strcmp(items[1].szItemId, d2) == 0) ||
                                           (strcmp(items[0].szItemId, d2) == 0 && strcmp(items[1].szItemId, d1) == 0)));
    void *block = NULL;
    check("QHLLISTFOLDERITEMSATTR", QHLLISTFOLDERITEMSATTR(f1, &block), 0);
    int seen = 0;
    if (block) {
        uint16_t count = 0;
        memcpy(&count, block, sizeof count);
        for (uint16_t i = 0; i < count; ++i) {
            const QHLITEMINFO *head = (const QHLITEMINFO *)((const char *)block + 2 + i * sizeof(QHLITEMINFO));
            const char *v = value_of(block, head, "KQZ$A41");
            seen += (strcmp(head->szItemId, d1) == 0 && strcmp(v, tag1) == 0) ||
                    (strcmp(head->szItemId, d2) == 0 && strcmp(v, tag2) == 0);
        }
        expect("each document with its own value", count == 2 && seen == 2);
        QHLFREEITEMINFO(block);
    }

    /* One of them found by its value, checked out and in again. */
    char criterion[40];
    snprintf(criterion, sizeof criterion, "EQ '%s'", tag1);
    const QHLATTRPAIR search[] = {{"KQZ$A41", criterion}};
    ITEMID found[4];
    n = 4;
    check("QHLSEARCHITEM", QHLSEARCHITEM(DOCS, 1, search, &n, found), 0);
    expect("the search found the first document alone", n == 1 && strcmp(found[0].szId, d1) == 0);
    check("QHLCHECKOUTITEM", QHLCHECKOUTITEM(d1, NULL), 0);
    check("QHLCHECKINITEM", QHLCHECKINITEM(d1, NULL), 0);

    /* Its copy in another class, then moved back under values of its own. */
    char c[QHL_ID_SIZE] = "", cls[40];
    char copied[40];
    snprintf(copied, sizeof copied, "Copy of %s", tag);
    const QHLATTRPAIR copy[] = {{"KQZ$A44", copied}};
    check("QHLCOPYDOC", QHLCOPYDOC(d1, OTHER, 1, copy, c), 0);
    expect("the copy is a new document", strlen(c) == QHL_ID_LEN && strcmp(c, d1) != 0);
    class_of(c, cls, sizeof cls);
    expect("the copy is in " OTHER, strcmp(cls, OTHER) == 0);
    const QHLATTRPAIR back[] = {{"KQZ$A40", "COPY"}, {"KQZ$A41", tagc}};
    check("QHLCHANGEITEMINDEX", QHLCHANGEITEMINDEX(c, DOCS, 2, back), 0);
    class_of(c, cls, sizeof cls);
    expect("the copy is in " DOCS, strcmp(cls, DOCS) == 0);

    /* A note on the copy, read back. */
    void *note = NULL;
    char append[] = "APPEND", get[] = "GET";
    if (QHLALLOCNOTE(&note) == 0) {
        const uint32_t len = (uint32_t)sizeof NOTE; /* the text and its NUL */
        memcpy(note, &len, sizeof len);
        memcpy((char *)note + 4, NOTE, sizeof NOTE);
    }
    check("QHLADMINITEMNOTELOG", QHLADMINITEMNOTELOG(c, append, &note, NULL), 0);
    void *text = NULL;
    check("QHLADMINITEMNOTELOG", QHLADMINITEMNOTELOG(c, get, &text, NULL), 0);
    if (text) {
        uint32_t len = 0;
        memcpy(&len, text, sizeof len);
        expect("the note log holds the note", len == sizeof NOTE && memcmp((char *)text + 4, NOTE, sizeof NOTE) == 0);
        QHLFREENOTE(text);
    } else
        expect("the note log holds the note", 0);

    /* The copy's base part, exported, is the file the first document came from. */
    check("QHLEXPORTDOCOBJ", QHLEXPORTDOCOBJ(c, out, NULL), 0);
    size_t na = 0, nb = 0;
    char *a = slurp(out, &na), *b = slurp(in1, &nb);
    if (a && b && na == nb && memcmp(a, b, na) == 0)
        printf("c: exported part equals the imported file\n");
    else
        expect("exported part equals the imported file", 0);
    free(a);
    free(b);

    /* The work baskets, and the items of one. */
    static QHLWORKBASKET baskets[QHL_MAX_WORKBASKETS];
    n = QHL_MAX_WORKBASKETS;
    rc = QHLLISTWORKBASKETS(&n, baskets);
    printf("c: QHLLISTWORKBASKETS rc %u count %u\n", rc, n);
    expect("the work-basket list", (rc == 0 && n > 0) || (rc == 919 && n == 0));
    int pick = -1;
    for (int i = 0; i < n; ++i)
        if (basket ? strcmp(baskets[i].szName, basket) == 0 : pick < 0)
            pick = i;
    if (basket)
        expect("the work basket is listed", pick >= 0);
    if (pick >= 0) {
        static ITEMID held[QHL_MAX_ITEMIDS];
        uint16_t m = QHL_MAX_ITEMIDS;
        rc = QHLLISTWBITEMS(baskets[pick].szName, &m, held);
        printf("c: QHLLISTWBITEMS rc %u count %u\n", rc, m);
        expect("the work basket's items", basket ? rc == 0 && m > 0 : (rc == 0 && m > 0) || (rc == 919 && m == 0));
    }

    /* The copy goes again. */
    check("QHLDELETEITEM", QHLDELETEITEM(c), 0);
    block = NULL;
    check("QHLLISTITEMINFO", QHLLISTITEMINFO(c, &block), 907);
    return bad;
}
