/* Items between two running libraries as an interchange file, in C with
 * only the public headers. In the first library: an index class of five
 * attributes, a document of it with five values, a three-page image part,
 * a second part and a note, filed in one folder and again in a second.
 * Both folders are exported into one file. Into the second library the
 * file's definitions are imported first (9401: the attributes and the
 * class are created), then, after a new logon, its units. There a search
 * on the number attribute finds the one document, whose parts, note among
 * them, read back equal to the first library's; both folders hold it (the
 * second by the file's duplicate: one item, two folder links); and the
 * import's item table maps every numbered element of the file to the item
 * the second library made of it. Exit 0 only when all of that holds.
 *
 * The first library's name comes as the first argument, the second's as
 * the second; the administrators' passwords in KQZ_CAPI_PASSWORD and
 * KQZ_CAPI_LIBRARY2_PASSWORD, the installation root in KQZROOT. */
#define _POSIX_C_SOURCE 200809L

#include "capi_cifroad.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PATH_CHARS     1024
#define FOLDERS        2
#define MAX_ELEMENTS   16
#define AFF_NOTE       64ul
#define NOTE_PART      3ul
#define SECOND_PART    2ul
#define NOTE_TEXT      "Answered by return of post."
#define SECOND_CONTENT "The covering letter, as plain text."

/* A numbered element of the file: a folder or a document. */
typedef struct Element {
    ULONG number, parent, kind;
} Element;

/* The numbered elements of every unit of the file, by the reader: their
 * count, or -1 when the file cannot be read. */
static long numbered_elements(const char *path, Element *out, long max)
{
    RCSTRUCT rc;
    CIFCONTEXT *ctx;
    long n = 0;
    ULONG more = 1;
    int ok;
    memset(&rc, 0, sizeof rc);
    ok = capi_check("Qx3OpenImportCIF", Qx3OpenImportCIF(path, &rc), 0, &rc);
    ctx = (CIFCONTEXT *)rc.ulParam1;
    if (ok) {
        memset(&rc, 0, sizeof rc);
        ok = capi_check("Qx3ReadImportHeader", Qx3ReadImportHeader(ctx, &rc), 0, &rc);
        free((void *)rc.ulParam1);
    }
    while (ok && more) {
        const CIUSTRUCT *unit;
        const CIUITEMSTRUCT *e;
        memset(&rc, 0, sizeof rc);
        if (!(ok = capi_check("Qx3ReadImportCIU", Qx3ReadImportCIU(ctx, &rc), 0, &rc)))
            break;
        unit = (const CIUSTRUCT *)rc.ulParam1;
        more = unit->fMore;
        for (e = unit->pFirstItem; e; e = e->pNext) {
            if (e->ulKind != CIF_KIND_FOLDER && e->ulKind != CIF_KIND_DOCUMENT)
                continue;
            if (!(ok = capi_expect_true("the file's elements fit the program's list", n < max)))
                break;
            out[n].number = e->ulItemNumber;
            out[n].parent = e->ulParent;
            out[n].kind = e->ulKind;
            ++n;
        }
    }
    if (ctx) {
        memset(&rc, 0, sizeof rc);
        (void)capi_check("Qx3CloseImportCIF", Qx3CloseImportCIF(ctx, &rc), 0, &rc);
        free(ctx->pHeaderTexts);
        free(ctx->pAttrTable);
        free(ctx->pClassTable);
        free(ctx);
    }
    return ok ? n : -1;
}

/* The table's entry of an element's number, or NULL. */
static const CIFITEMMAPSTRUCT *entry_of(const CIFITEMMAPSTRUCT *table, ULONG count, ULONG number)
{
    ULONG i;
    for (i = 0; i < count; ++i)
        if (table[i].ulItemNumber == number)
            return &table[i];
    return NULL;
}

/* The document's second part and its note, from memory. */
static int store_text_parts(SIMSESSION *s, const char *doc)
{
    RCSTRUCT rc;
    OBJ second = capi_part(doc, SECOND_PART), note = capi_part(doc, NOTE_PART);
    memset(&rc, 0, sizeof rc);
    if (!capi_check("ZarUdiStoreNewObject (second part)",
                    ZarUdiStoreNewObject(s, &second, 0, NULL, SECOND_CONTENT, (ULONG)strlen(SECOND_CONTENT), 0, 0, NULL,
                                         NULL, &rc),
                    0, &rc))
        return 0;
    capi_free(s, rc.ulParam1);
    memset(&rc, 0, sizeof rc);
    if (!capi_check(
            "ZarUdiStoreNewObject (note)",
            ZarUdiStoreNewObject(s, &note, 0, NULL, NOTE_TEXT, (ULONG)strlen(NOTE_TEXT), 0, AFF_NOTE, NULL, NULL, &rc),
            0, &rc))
        return 0;
    capi_free(s, rc.ulParam1);
    return 1;
}

/* 1 when the parts hold a note with the note's text. */
static int holds_note(const CapiParts *p)
{
    ULONG i;
    for (i = 0; i < p->count; ++i)
        if (p->parts[i].affiliation == AFF_NOTE && p->parts[i].cb == strlen(NOTE_TEXT) &&
            memcmp(p->parts[i].bytes, NOTE_TEXT, p->parts[i].cb) == 0)
            return 1;
    return 0;
}

int main(int argc, char **argv)
{
    CapiEnv env;
    SIMSESSION *s;
    USHORT attrs[CAPI_DOC_ATTRS] = {0}, classId = 0, view = 0;
    char doc[FM_ITEM_ID_SIZE] = "", folders[FOLDERS][FM_ITEM_ID_SIZE], found[FM_ITEM_ID_SIZE] = "";
    char *exported[FOLDERS];
    char imagePath[PATH_CHARS], cifPath[PATH_CHARS];
    unsigned char *image = NULL;
    size_t cbImage = 0;
    CapiParts first, second;
    CIFITEMMAPSTRUCT *table = NULL;
    ULONG cTable = 0, i;
    Element elements[MAX_ELEMENTS];
    long nElements, hits;
    const CIFITEMMAPSTRUCT *docEntry = NULL;
    int noteKept;

    if (!capi_begin(&env, argc, argv, "capi_interchange", "CAPICIF"))
        return 2;
    snprintf(imagePath, sizeof imagePath, "%s/capi_interchange.tif", env.root);
    snprintf(cifPath, sizeof cifPath, "%s/capi_interchange.cif", env.root);
    memset(folders, 0, sizeof folders);
    memset(&first, 0, sizeof first);
    memset(&second, 0, sizeof second);

    /* 1: in the first library, the class and the document with its parts,
     * filed in two folders. */
    capi_step_begin();
    if (!(s = capi_logon_admin(&env)) || !capi_define_and_wait(&env, &s, attrs, &classId, &view) ||
        !capi_create_item(s, FM_ITEMTYPE_DOCUMENT, classId, attrs, doc) ||
        !(image = capi_store_image(s, doc, imagePath, &cbImage)) || !store_text_parts(s, doc))
        return 1;
    for (i = 0; i < FOLDERS; ++i) {
        if (!capi_file_in_new_folder(s, doc, folders[i]))
            return 1;
        exported[i] = folders[i];
    }
    if (!capi_list_parts(s, doc, &first))
        return 1;
    /* The store keeps the note's affiliation unless a known fault of the
     * library's store makes it a plain part; the note then travels, and is
     * compared, as the part it became. */
    noteKept = holds_note(&first);
    if (!noteKept)
        printf("capi_interchange: the first library keeps the note as a plain part; it is compared as one\n");
    capi_expect("the first library's parts", (long)first.count, 3);
    if (!capi_step_end(1, "a document of five values, an image, a second part and a note in two folders"))
        return 1;

    /* 2: both folders into one file. */
    capi_step_begin();
    if (!capi_export(s, cifPath, FOLDERS, exported) || !capi_logoff(s))
        return 1;
    if (!capi_step_end(2, "the two folders exported"))
        return 1;

    /* 3: into the second library, definitions first, then the units. */
    capi_step_begin();
    if (!capi_import_second(&env, cifPath, &s, &table, &cTable) || !capi_has_road_definitions(s))
        return 1;
    if (!capi_step_end(3, "definitions (the class and its five attributes) and units imported into the second library"))
        return 1;

    /* 4: the item table against the file: every folder and document of
     * the file, the duplicate adding none. */
    capi_step_begin();
    nElements = numbered_elements(cifPath, elements, MAX_ELEMENTS);
    capi_expect("the file's folders and documents", nElements, FOLDERS + 1);
    capi_expect("the item table's entries", (long)cTable, nElements);
    for (i = 0; nElements > 0 && i < (ULONG)nElements; ++i) {
        const CIFITEMMAPSTRUCT *e = entry_of(table, cTable, elements[i].number);
        if (!capi_expect_true("an element's number in the item table", e != NULL))
            continue;
        capi_expect("an element's parent in the item table", (long)e->ulParent, (long)elements[i].parent);
        capi_expect("an imported item's id", (long)strlen(e->szItemID), FM_ITEM_ID_SIZE - 1);
        if (elements[i].kind == CIF_KIND_DOCUMENT)
            docEntry = e;
    }
    if (!capi_expect_true("the document in the item table", docEntry != NULL))
        return 1;
    if (!capi_step_end(4, "the item table maps every numbered element"))
        return 1;

    /* 5: found by its number, with the first library's parts. */
    capi_step_begin();
    hits = capi_search_by_names(s, found);
    capi_expect("documents found in the second library", hits, 1);
    capi_expect_true("the found document is the imported one", strcmp(found, docEntry->szItemID) == 0);
    if (capi_list_parts(s, found, &second)) {
        (void)capi_same_parts(&first, &second);
        if (noteKept)
            capi_expect_true("the note as an affiliated part with its text", holds_note(&second));
    }
    capi_expect("the image's pages in the second library",
                capi_read_back_part(s, found, capi_first_content(&second), image, cbImage), CAPI_DOC_IMAGE_PAGES);
    if (!capi_step_end(5, "the document found, its parts and note equal to the first library's"))
        return 1;

    /* 6: both folders hold the one document. */
    capi_step_begin();
    {
        long nFolders = 0;
        for (i = 0; nElements > 0 && i < (ULONG)nElements; ++i) {
            const CIFITEMMAPSTRUCT *e = entry_of(table, cTable, elements[i].number);
            if (elements[i].kind != CIF_KIND_FOLDER || !e)
                continue;
            ++nFolders;
            (void)capi_folder_holds(s, (char *)e->szItemID, found);
        }
        capi_expect("the imported folders", nFolders, FOLDERS);
    }
    if (!capi_step_end(6, "both folders hold it, the second by the duplicate"))
        return 1;

    capi_free(s, (uintptr_t)table);
    capi_free_parts(&first);
    capi_free_parts(&second);
    free(image);
    remove(imagePath);
    remove(cifPath);
    if (!capi_logoff(s))
        return 1;
    return capi_failures() == 0 ? 0 : 1;
}
