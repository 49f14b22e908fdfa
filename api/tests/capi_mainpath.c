/* The main road of a document, in C with only the public headers, against
 * the real processes of two libraries: log on; define an index class of
 * five attributes; create a document with five values; store a three-page
 * TIFF image as its part; find it by an attribute; read the part back
 * (equal bytes, three pages); file it in a folder; route it through a work
 * flow of two baskets; check it out and in; export the folder to an
 * interchange file and import it into the second library, where it is
 * found with equal parts; log off. One line for each step; exit 0 only
 * when the whole road holds.
 *
 * The first library's name comes as the first argument, the second's as
 * the second; the administrators' passwords in KQZ_CAPI_PASSWORD and
 * KQZ_CAPI_LIBRARY2_PASSWORD, the installation root in KQZROOT. */
#define _POSIX_C_SOURCE 200809L

#include "capi_cifroad.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PATH_CHARS 1024

int main(int argc, char **argv)
{
    CapiEnv env;
    SIMSESSION *s = NULL;
    USHORT attrs[CAPI_DOC_ATTRS] = {0}, classId = 0, view = 0;
    char doc[FM_ITEM_ID_SIZE] = "", folder[FM_ITEM_ID_SIZE] = "", found[FM_ITEM_ID_SIZE] = "";
    char imagePath[PATH_CHARS], cifPath[PATH_CHARS];
    char *exported[1];
    unsigned char *image = NULL;
    size_t cbImage = 0;
    CapiParts first, second;
    CIFITEMMAPSTRUCT *table = NULL;
    ULONG cTable = 0;
    int step = 0;

    if (!capi_begin(&env, argc, argv, "capi_mainpath", "MAINPATH"))
        return 2;
    snprintf(imagePath, sizeof imagePath, "%s/capi_mainpath.tif", env.root);
    snprintf(cifPath, sizeof cifPath, "%s/capi_mainpath.cif", env.root);
    memset(&first, 0, sizeof first);
    memset(&second, 0, sizeof second);

#define STEP(what, ok)                             \
    do {                                           \
        capi_step_begin();                         \
        if (!(ok) || !capi_step_end(++step, what)) \
            return 1;                              \
    } while (0)

    STEP("logged on", (s = capi_logon_admin(&env)) != NULL);
    STEP("an index class of five attributes defined and built", capi_define_and_wait(&env, &s, attrs, &classId, &view));
    STEP("a document with five values created", capi_create_item(s, FM_ITEMTYPE_DOCUMENT, classId, attrs, doc));
    STEP("a three-page TIFF image stored as its part", (image = capi_store_image(s, doc, imagePath, &cbImage)));
    STEP("found by its number",
         capi_expect("documents found", capi_search_number(s, view, attrs[CAPI_DOC_NUMBER_ATTR], found), 1) &&
             capi_expect_true("the found document", strcmp(found, doc) == 0));
    STEP("its part read back: equal bytes, three pages",
         capi_expect("pages read back", capi_read_back(s, doc, image, cbImage), CAPI_DOC_IMAGE_PAGES));
    STEP("filed in a folder", capi_file_in_new_folder(s, doc, folder));
    STEP("routed through a work flow of two baskets", capi_route(&env, &s, doc));
    STEP("checked out and in", capi_check_out_and_in(s, doc));
    exported[0] = folder;
    STEP("the folder exported to an interchange file",
         capi_list_parts(s, doc, &first) && capi_export(s, cifPath, 1, exported) && capi_logoff(s));
    s = NULL;
    STEP("imported into the second library", capi_import_second(&env, cifPath, &s, &table, &cTable));
    STEP("found there with equal parts",
         capi_expect("documents found in the second library", capi_search_by_names(s, found), 1) &&
             capi_list_parts(s, found, &second) && capi_same_parts(&first, &second) &&
             capi_expect("pages there", capi_read_back_part(s, found, capi_first_content(&second), image, cbImage),
                         CAPI_DOC_IMAGE_PAGES) &&
             capi_expect("the item table's entries: the folder, then the document", (long)cTable, 2) &&
             capi_expect("the folder's parent", (long)table[0].ulParent, 0) &&
             capi_folder_holds(s, table[0].szItemID, found));
    capi_free(s, (uintptr_t)table);
    STEP("logged off", capi_logoff(s));
#undef STEP

    capi_free_parts(&first);
    capi_free_parts(&second);
    free(image);
    remove(imagePath);
    remove(cifPath);
    return capi_failures() == 0 ? 0 : 1;
}
