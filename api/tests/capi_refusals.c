/* A program in C that includes only the public header: the refusals of the
 * free call and the event semaphores of the common services, as a program
 * sees them. It exits 0 only when every code is as expected. */
#include "kqzapi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The test kit's stand-ins for what a logon would give: a live session
 * handle, and a block handed out by a call of that session. */
extern SIMSESSION *KqzApiTestSession(void);
extern void *KqzApiTestBlock(void);

static int failures;

/* A program without windows never loads the window layer or its toolkit. */
static void expect_no_window_layer(void)
{
    char line[512];
    FILE *maps = fopen("/proc/self/maps", "r");
    if (!maps)
        return;
    while (fgets(line, sizeof line, maps))
        if (strstr(line, "libkqzwindow") || strstr(line, "libQt")) {
            fprintf(stderr, "loaded without a window asked for: %s", line);
            ++failures;
            break;
        }
    fclose(maps);
}

static void expect(const char *what, long got, long want)
{
    if (got != want) {
        fprintf(stderr, "%s: %ld, expected %ld\n", what, got, want);
        ++failures;
    }
}

int main(void)
{
    SIMSESSION *hSession = KqzApiTestSession();
    RCSTRUCT rc;
    int foreign = 0;
    void *heap = malloc(16);
    void *block = KqzApiTestBlock();
    HEV hev = 0;

    memset(&rc, 0, sizeof rc);
    rc.usParam = 7;
    rc.ulParam1 = 9;
    rc.ulExtRC = 5;
    expect("null session", ZarUdiFree(NULL, block, &rc), FM_RC_BAD_SESSION);
    expect("null session: ulRC", (long)rc.ulRC, FM_RC_BAD_SESSION);
    expect("null session: usParam", rc.usParam, 0);
    expect("null session: ulParam1", (long)rc.ulParam1, 0);
    expect("null session: ulExtRC kept", (long)rc.ulExtRC, 5);

    expect("null RCSTRUCT", ZarUdiFree(hSession, block, NULL), FM_RC_BAD_RCSTRUCT);
    expect("foreign pointer", ZarUdiFree(hSession, &foreign, &rc), FM_RC_BAD_FREE);
    expect("heap pointer of the program", ZarUdiFree(hSession, heap, &rc), FM_RC_BAD_FREE);
    expect("inner address", ZarUdiFree(hSession, (char *)block + 4, &rc), FM_RC_BAD_FREE);
    expect("block", ZarUdiFree(hSession, block, &rc), 0);
    expect("block: ulRC", (long)rc.ulRC, 0);
    expect("second free", ZarUdiFree(hSession, block, &rc), FM_RC_BAD_FREE);
    expect("second free: ulRC", (long)rc.ulRC, FM_RC_BAD_FREE);
    free(heap);

    expect("event semaphore", (long)SemCreateEventSem(NULL, &hev, 0, 0), 0);
    expect("not posted yet", (long)SemWaitEventSem(hev, 0), ERROR_TIMEOUT);
    expect("posted", (long)SemPostEventSem(hev), 0);
    expect("wait", (long)SemWaitEventSem(hev, 0), 0);
    expect("close", (long)SemCloseEventSem(hev), 0);

    expect_no_window_layer();
    if (failures == 0)
        printf("api: every refusal as expected\n");
    return failures ? 1 : 0;
}
