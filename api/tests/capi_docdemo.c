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

#include "capi_docroad.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PATH_CHARS 1024

/* A result that is not as it should be: the program's exit code. */
static int stop(const char *what)
{
    return capi_wrong(what) + 1;
}

int main(int argc, char **argv)
{
    CapiEnv env;
    SIMSESSION *s;
    USHORT attrs[CAPI_DOC_ATTRS] = {0}, classId = 0, view = 0;
    char doc[FM_ITEM_ID_SIZE] = "", folder[FM_ITEM_ID_SIZE] = "", found[FM_ITEM_ID_SIZE] = "", path[PATH_CHARS];
    unsigned char *image = NULL;
    size_t cbImage = 0;
    long hits;

    if (!capi_begin(&env, argc, argv, "api", "DOCDEMO"))
        return 2;
    snprintf(path, sizeof path, "%s/capi_docdemo.tif", env.root);

    /* The definitions reach the caches of the next logon. */
    if (!(s = capi_logon_admin(&env)) || !capi_define_and_wait(&env, &s, attrs, &classId, &view))
        return 1;

    /* The document with its values and its image. */
    if (!capi_create_item(s, FM_ITEMTYPE_DOCUMENT, classId, attrs, doc) ||
        !(image = capi_store_image(s, doc, path, &cbImage)))
        return 1;
    printf("api: document %s stored in class %s: %d attributes, %d-page image (%lu bytes)\n", doc, CAPI_DOC_CLASS,
           CAPI_DOC_ATTRS, CAPI_DOC_IMAGE_PAGES, (unsigned long)cbImage);

    /* Found by its number. */
    hits = capi_search_number(s, view, attrs[CAPI_DOC_NUMBER_ATTR], found);
    if (hits < 0)
        return 1;
    printf("api: search found %ld document%s\n", hits, hits == 1 ? "" : "s");
    if (hits != 1 || strcmp(found, doc) != 0)
        return stop("the search for the document");

    /* Read back. */
    if (capi_read_back(s, doc, image, cbImage) != CAPI_DOC_IMAGE_PAGES)
        return stop("the image read back");
    printf("api: part read back equal (%d pages)\n", CAPI_DOC_IMAGE_PAGES);

    /* Filed in a new folder, which lists it. */
    if (!capi_file_in_new_folder(s, doc, folder))
        return 1;
    printf("api: document filed in folder %s\n", folder);

    /* Checked out and in. */
    if (!capi_check_out_and_in(s, doc))
        return 1;
    printf("api: checked out and in\n");

    /* Through a work flow: started (2) in the first basket (9), routed (3). */
    if (!capi_route(&env, &s, doc))
        return 1;
    if (capi_history(s, doc) != 3)
        return stop("the document's history");

    free(image);
    remove(path);
    return capi_logoff(s) ? 0 : 1;
}
