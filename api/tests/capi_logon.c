/* A program in C that includes only the public header: it logs on to a
 * running library server as the administrator, checks what the logon gives,
 * frees the logon information and logs off. It exits 0 only when every code
 * is as expected.
 *
 * On the way it reads the catalogue and checks three refusals.
 *
 * The library's name comes as the first argument and the administrator's
 * password in KQZ_CAPI_PASSWORD (never on the command line). */
#include "kqzapi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures;

/* The sizes the interface's description gives the records that carry their
 * size in their first field: what the field holds, whatever the record's size
 * on this machine. */
enum {
    kDocLogonInfo = 457,
    kDocName = 80,
    kDocClassInfo = 166,
    kDocClassAttr = 14,
    kDocAttrInfo = 75,
    kDocReturnCode = 44,
};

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
    expect("USERLOGONINFOSTRUCT ulStruct", (long)info->ulStruct, kDocLogonInfo);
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

/* The catalogue as the session sees it: the classes, the first class's
 * views, the attributes, a class's and an attribute's definition, and the
 * class's definition once more asynchronously, told by an event semaphore.
 * *pClasses and *pAttrs: how many classes and attributes were listed. */
static void read_catalogue(SIMSESSION *session, unsigned long *pClasses, unsigned long *pAttrs)
{
    RCSTRUCT rc;
    ASYNCCTLSTRUCT async;
    HEV hev = 0;
    NAMESTRUCT *classes;
    NAMESTRUCT *attrs;
    USHORT classId;
    USHORT attrId;

    memset(&rc, 0, sizeof rc);
    expect("ZarUdiListClasses", ZarUdiListClasses(session, 0, NULL, &rc), 0);
    classes = (NAMESTRUCT *)rc.ulParam1;
    *pClasses = (unsigned long)rc.ulParam2;
    if (!classes || rc.ulParam2 == 0) {
        fprintf(stderr, "no index class listed\n");
        ++failures;
        return;
    }
    classId = classes[0].usID;
    expect("NAMESTRUCT ulStruct", (long)classes[0].ulStruct, kDocName);
    expect("RCSTRUCT ulStruct after the call", (long)rc.ulStruct, kDocReturnCode);
    expect("ZarUdiFree of the classes", ZarUdiFree(session, classes, &rc), 0);

    expect("ZarUdiListClassViews", ZarUdiListClassViews(session, classId, NULL, &rc), 0);
    expect("the class has a view", rc.ulParam2 > 0, 1);
    if (rc.ulParam1)
        expect("ZarUdiFree of the views", ZarUdiFree(session, (void *)rc.ulParam1, &rc), 0);

    expect("Qx3ListAttrs", Qx3ListAttrs(session, NULL, &rc), 0);
    attrs = (NAMESTRUCT *)rc.ulParam1;
    *pAttrs = (unsigned long)rc.ulParam2;
    if (!attrs || rc.ulParam2 == 0) {
        fprintf(stderr, "no attribute listed\n");
        ++failures;
        return;
    }
    attrId = attrs[0].usID;
    expect("ZarUdiFree of the attributes", ZarUdiFree(session, attrs, &rc), 0);

    expect("ZarUdiGetClassInfo", ZarUdiGetClassInfo(session, FM_CLASSTYPE_CLASS, classId, NULL, &rc), 0);
    if (rc.ulParam1) {
        const CLASSINFOSTRUCT *info = (const CLASSINFOSTRUCT *)rc.ulParam1;
        expect("the definition is of the class", info->usIndexClass, classId);
        expect("CLASSINFOSTRUCT ulStruct", (long)info->ulStruct, kDocClassInfo);
        expect("the class has attributes", info->usNbrAttrIds > 0, 1);
        if (info->usNbrAttrIds > 0)
            expect("CLASSATTRSTRUCT ulStruct", (long)info->pClassAttrStruct[0].ulStruct, kDocClassAttr);
        expect("ZarUdiFree of the class definition", ZarUdiFree(session, (void *)rc.ulParam1, &rc), 0);
    }
    expect("ZarUdiGetAttrInfo", ZarUdiGetAttrInfo(session, attrId, NULL, &rc), 0);
    if (rc.ulParam1) {
        expect("the definition has a name", ((ATTRINFOSTRUCT *)rc.ulParam1)->szAttributeName[0] != 0, 1);
        expect("ATTRINFOSTRUCT ulStruct", (long)((ATTRINFOSTRUCT *)rc.ulParam1)->ulStruct, kDocAttrInfo);
        expect("ZarUdiFree of the attribute definition", ZarUdiFree(session, (void *)rc.ulParam1, &rc), 0);
    }

    expect("SemCreateEventSem", (long)SemCreateEventSem(NULL, &hev, 0, 0), 0);
    memset(&async, 0, sizeof async);
    async.ulStruct = ASYNCCTLSTRUCT_STRUCT;
    async.fOptions = FM_OPT_ASYNC | FM_OPT_NOTIFY_SEM;
    async.hSync = hev;
    memset(&rc, 0, sizeof rc);
    expect("ZarUdiGetClassInfo, asynchronously", ZarUdiGetClassInfo(session, FM_CLASSTYPE_CLASS, classId, &async, &rc),
           0);
    /* Until the semaphore is posted the call may still run: its code is
     * then the started call's, or its own once it has ended, which it
     * writes just before it posts the semaphore. */
    {
        const long seen = (long)rc.ulRC;
        if (SemWaitEventSem(hev, 0) != 0 && seen != 0)
            expect("ulRC while the call runs", seen, FM_RC_ASYNC_STARTED);
    }
    expect("the semaphore is posted", (long)SemWaitEventSem(hev, 120000), 0);
    expect("ulRC once it is posted", (long)rc.ulRC, 0);
    if (rc.ulParam1)
        expect("ZarUdiFree of the asynchronous definition", ZarUdiFree(session, (void *)rc.ulParam1, &rc), 0);
    expect("SemCloseEventSem", (long)SemCloseEventSem(hev), 0);
}

/* Three refusals: a null session, a null RCSTRUCT, options that are not
 * valid. */
static void check_refusals(SIMSESSION *session)
{
    RCSTRUCT rc;
    ASYNCCTLSTRUCT bad;
    memset(&rc, 0, sizeof rc);
    expect("a null session", ZarUdiListClasses(NULL, 0, NULL, &rc), FM_RC_BAD_SESSION);
    expect("a null RCSTRUCT", ZarUdiListClasses(session, 0, NULL, NULL), FM_RC_BAD_RCSTRUCT);
    memset(&bad, 0, sizeof bad);
    bad.ulStruct = ASYNCCTLSTRUCT_STRUCT;
    bad.fOptions = 16;
    expect("fOptions 16", ZarUdiListClasses(session, 0, &bad, &rc), FM_RC_BAD_OPTIONS);
}

int main(int argc, char **argv)
{
    const char *library = argc > 1 ? argv[1] : NULL;
    const char *password = getenv("KQZ_CAPI_PASSWORD");
    RCSTRUCT rc;
    SIMSESSION *session;
    USERLOGONINFOSTRUCT *info;
    unsigned long classes = 0;
    unsigned long attrs = 0;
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
        /* The extended code says why: 9005 for a library server not reached. */
        fprintf(stderr, "no session or no logon information; extended code %lu\n", (unsigned long)rc.ulExtRC);
        return 1;
    }
    expect("the session's platform type is QX3", strcmp(session->pszPlatformType, "QX3"), 0);
    expect("the user id is kept", strcmp(session->szUserID, "KQZADMIN"), 0);
    check_logon_info(info);

    read_catalogue(session, &classes, &attrs);
    check_refusals(session);

    expect("ZarUdiFree of the logon information", ZarUdiFree(session, info, &rc), 0);
    expect("a second ZarUdiFree", ZarUdiFree(session, info, &rc), FM_RC_BAD_FREE);
    expect("ZarUdiLogoff", ZarUdiLogoff(session, NULL, &rc), 0);
    expect("ZarUdiLogoff of the ended session", ZarUdiLogoff(session, NULL, &rc), FM_RC_BAD_SESSION);
    if (failures == 0) {
        printf("api: logged on as KQZADMIN to %s; %lu index classes, %lu attributes\n", library, classes, attrs);
        printf("api: logged off\n");
    }
    return failures == 0 ? 0 : 1;
}
