/* A program in C that includes only the public header: it logs on to a
 * running library server as the administrator, checks what the logon gives,
 * frees the logon information and logs off. It exits 0 only when every code
 * is as expected.
 *
 * The library's name comes as the first argument and the administrator's
 * password in KQZ_CAPI_PASSWORD (never on the command line). */
#include "kqzapi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures;

static void expect(const char *what, long got, long want)
{
    if (got != want) {
        fprintf(stderr, "%s: %ld, expected %ld\n", what, got, want);
        ++failures;
    }
}

static void check_logon_info(const USERLOGONINFOSTRUCT *info)
{
    size_t i;
    const size_t n = strlen(info->szPrivString);
    expect("USERLOGONINFOSTRUCT ulStruct", (long)info->ulStruct, (long)USERLOGONINFOSTRUCT_SIZE);
    expect("version", info->ucVer, FM_LOGONINFO_VERSION);
    expect("release", info->ucRel, FM_LOGONINFO_RELEASE);
    expect("modification", info->ucMod, FM_LOGONINFO_MODIFICATION);
    expect("service level", info->ucCSD, FM_LOGONINFO_CSD);
    expect("szSessionType is QX3", strcmp(info->szSessionType, "QX3"), 0);
    expect("privilege characters", (long)n, 400);
    for (i = 0; i < n; ++i)
        if (info->szPrivString[i] != '0' && info->szPrivString[i] != '1') {
            expect("a privilege character is 0 or 1", info->szPrivString[i], '0');
            break;
        }
}

/* The catalogue lookups of the session go here: the classes, their views
 * and attributes, a class's and an attribute's definition, and an
 * asynchronous call told of its end by an event semaphore. */
static void read_catalogue(SIMSESSION *session)
{
    (void)session;
}

int main(int argc, char **argv)
{
    const char *library = argc > 1 ? argv[1] : NULL;
    const char *password = getenv("KQZ_CAPI_PASSWORD");
    RCSTRUCT rc;
    SIMSESSION *session;
    USERLOGONINFOSTRUCT *info;
    if (!library || !password) {
        fprintf(stderr, "usage: capi_logon LIBRARY (the password in KQZ_CAPI_PASSWORD)\n");
        return 2;
    }

    memset(&rc, 0, sizeof rc);
    expect("ZarUdiLogon", ZarUdiLogon(library, "CAPI", "KQZADMIN", password, NULL, NULL, NULL, 0, NULL, &rc), 0);
    expect("ulRC", (long)rc.ulRC, 0);
    session = (SIMSESSION *)rc.ulParam1;
    info = (USERLOGONINFOSTRUCT *)rc.ulParam2;
    if (!session || !info) {
        fprintf(stderr, "no session or no logon information\n");
        return 1;
    }
    expect("the session's platform type is QX3", strcmp(session->pszPlatformType, "QX3"), 0);
    expect("the user id is kept", strcmp(session->szUserID, "KQZADMIN"), 0);
    check_logon_info(info);

    read_catalogue(session);

    expect("ZarUdiFree of the logon information", ZarUdiFree(session, info, &rc), 0);
    expect("a second ZarUdiFree", ZarUdiFree(session, info, &rc), FM_RC_BAD_FREE);
    expect("ZarUdiLogoff", ZarUdiLogoff(session, NULL, &rc), 0);
    expect("ZarUdiLogoff of the ended session", ZarUdiLogoff(session, NULL, &rc), FM_RC_BAD_SESSION);
    if (failures == 0)
        printf("api: logged on as KQZADMIN to %s and logged off\n", library);
    return failures == 0 ? 0 : 1;
}
