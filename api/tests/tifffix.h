/*
 * Image files for the document tests: multi-page TIFF images made and
 * counted with libtiff, so that a C test program can store a scanned
 * document and check what it reads back without knowing the format.
 */
#ifndef KQZ_TIFFFIX_H
#define KQZ_TIFFFIX_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes a bilevel image of cPages pages to pszPath (each page a different
 * pattern, so pages never compare equal). 0, or -1 when it cannot. */
int KqzTiffWriteFile(const char *pszPath, int cPages);

/* The same image in memory: a malloc'ed buffer (*ppb, freed with free) and
 * its length. 0, or -1. */
int KqzTiffWriteMemory(int cPages, unsigned char **ppb, size_t *pcb);

/* The number of pages of the image in pszPath, or -1 when it is none. */
int KqzTiffCountPages(const char *pszPath);

#ifdef __cplusplus
}
#endif

#endif
