/* kqzcnfdemo: a program in C of the client interface on a workstation of the
 * network (scripts/run, the end-to-end test): the configuration server acts
 * for whom the library server vouches.
 *
 *   kqzcnfdemo LIBRARY
 *
 * With the administrator's password in KQZ_CAPI_PASSWORD and the public
 * patron's in KQZ_CAPI_PUBLIC_PASSWORD (never on the command line), it
 * defines the clerk CLERK1 through the interface, with a privilege set of
 * the library's ordinary users less user administration (101), content
 * classes (111) and utilities (175), and a password made up for the run.
 * Logged on as CLERK1 it gets its configuration ticket, presents it on a
 * configuration session, writes and reads back its own settings records, and
 * is refused KQZADMIN's settings and the default content-class handlers;
 * logged on as KQZADMIN it writes the default handlers; the public patron
 * gets no ticket (a library whose public patron may log on: the kit's
 * --public-logon). Then it takes back what it made. It prints one line per
 * finding and exits 0 only when every code is as expected. */
#include "kqzapi.h"
#include "kqzcmn.h"
#include "kqzlm.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define APPLICATION    "CNFDEMO"
#define CLERK          "CLERK1"
#define ADMIN          "KQZADMIN"
#define PUBLIC         "KQZ$PUBLIC"
#define CLERK_SET      "CNFCLERK"
#define USER_SET       "USERPRIVS"
#define PASSWORD_CHARS 8
#define SETTINGS_GROUP "MAIN_REC"
#define SETTINGS_SIZE  4497u
#define CLASS_ITEM     "CLASS_DATA"
#define CLASS_SIZE     307u
#define HANDLER_ITEM   "CNFDEMO"

static int failures;

static int expect(const char *what, long got, long want)
{
    if (got == want)
        return 1;
    fprintf(stderr, "kqzcnfdemo: %s: %ld, expected %ld\n", what, got, want);
    ++failures;
    return 0;
}

static void clear(RCSTRUCT *rc)
{
    memset(rc, 0, sizeof *rc);
}

static SIMSESSION *logon(const char *library, const char *user, const char *password, ULONG fSession)
{
    RCSTRUCT rc;
    SIMSESSION *s;
    clear(&rc);
    if (!expect(user, ZarUdiLogon(library, APPLICATION, user, password, NULL, NULL, NULL, fSession, NULL, &rc), 0) ||
        !expect("a session", rc.ulParam1 != 0, 1))
        return NULL;
    s = (SIMSESSION *)rc.ulParam1;
    /* The logon's information is of no use here; freeing it clears the results. */
    if (rc.ulParam2)
        ZarUdiFree(s, (void *)rc.ulParam2, &rc);
    return s;
}

static void logoff(SIMSESSION *s)
{
    RCSTRUCT rc;
    clear(&rc);
    if (s)
        expect("ZarUdiLogoff", ZarUdiLogoff(s, NULL, &rc), 0);
}

/* CLERK1 with the ordinary users' privileges, less the three the
 * configuration server asks about. */
static int define_clerk(SIMSESSION *admin, const char *password)
{
    RCSTRUCT rc;
    PRIVILEGESTRUCT set;
    USERINFOSTRUCT user, model;
    char name[FM_USERNAME_SIZE];
    clear(&rc);
    memset(&set, 0, sizeof set);
    strcpy(name, USER_SET);
    if (!expect("Qx3ListPrivSet", Qx3ListPrivSet(admin, name, NULL, &rc), 0) ||
        !expect("the ordinary users' privilege set", rc.ulParam1 != 0, 1))
        return 0;
    set = *(const PRIVILEGESTRUCT *)rc.ulParam1;
    ZarUdiFree(admin, (void *)rc.ulParam1, &rc);
    set.ulStruct = PRIVILEGESTRUCT_SIZE;
    strcpy(set.szPrivName, CLERK_SET);
    strcpy(set.szPrivDesc, "Clerks without administration");
    set.szPrivilege[101] = '0';
    set.szPrivilege[111] = '0';
    set.szPrivilege[175] = '0';
    clear(&rc);
    if (!expect("Qx3CreatePrivSet", Qx3CreatePrivSet(admin, &set, NULL, &rc), 0))
        return 0;
    /* The clerk takes the administrator's storage and access defaults. */
    strcpy(name, ADMIN);
    clear(&rc);
    memset(&model, 0, sizeof model);
    if (!expect("Qx3ListUser", Qx3ListUser(admin, name, NULL, &rc), 0) ||
        !expect("the administrator's definition", rc.ulParam1 != 0, 1))
        return 0;
    model = *(const USERINFOSTRUCT *)rc.ulParam1;
    ZarUdiFree(admin, (void *)rc.ulParam1, &rc);
    memset(&user, 0, sizeof user);
    user.ulStruct = USERINFOSTRUCT_SIZE;
    strcpy(user.szUserName, CLERK);
    strcpy(user.szUserPassword, password);
    strcpy(user.szPrivSetName, CLERK_SET);
    memcpy(user.szDfltACLItemID, model.szDfltACLItemID, sizeof user.szDfltACLItemID);
    strcpy(user.szDfltItemOwner, CLERK);
    memcpy(user.szDfltObjServName, model.szDfltObjServName, sizeof user.szDfltObjServName);
    memcpy(user.szDfltCollName, model.szDfltCollName, sizeof user.szDfltCollName);
    user.sPatronSecurity = 1;
    user.sDfltItemSecurity = 2;
    clear(&rc);
    return expect("Qx3AddUser", Qx3AddUser(admin, &user, NULL, &rc), 0);
}

static void remove_clerk(SIMSESSION *admin)
{
    RCSTRUCT rc;
    char name[FM_USERNAME_SIZE];
    clear(&rc);
    strcpy(name, CLERK);
    expect("Qx3DeleteUser", Qx3DeleteUser(admin, name, NULL, &rc), 0);
    clear(&rc);
    strcpy(name, CLERK_SET);
    expect("Qx3DeletePrivSet", Qx3DeletePrivSet(admin, name, NULL, &rc), 0);
}

/* A configuration session of the patron of a library session, acting for it
 * with the ticket its library server gives it; NULL when none. */
static LSTSESSION *configure_as(SIMSESSION *s, const char *name, CNFTICKETFIELDS *fields)
{
    RCSTRUCT rc;
    CNFTICKET ticket;
    LSTSESSION *cs = NULL;
    clear(&rc);
    if (!expect("Qx3GetConfigTicket", Qx3GetConfigTicket(s, &ticket, &rc), 0))
        return NULL;
    if (fields)
        expect("CnfDecodeTicket", (long)CnfDecodeTicket(&ticket, sizeof ticket, fields), 0);
    if (!expect("CnfLogon", (long)CnfLogon(NULL, name, 0, &cs), 0))
        return NULL;
    expect("CnfPresentTicket", (long)CnfPresentTicket(cs, &ticket), 0);
    memset(&ticket, 0, sizeof ticket);
    return cs;
}

/* Writes a record and reads it back whole: 1 when it came back as written. */
static int write_and_read(LSTSESSION *cs, const char *list, const char *group, const char *item, ULONG cb, char fill)
{
    unsigned char *data = malloc(cb);
    void *recs = NULL;
    ULONG n = 0;
    int same = 0;
    if (!data)
        return 0;
    memset(data, fill, cb);
    if (expect(item, (long)CnfWriteData(cs, list, group, item, data, cb, 0, NULL), 0) &&
        expect(item, (long)CnfReadData(cs, list, group, item, cb, 0, &n, &recs, NULL), 0) && expect(item, (long)n, 1))
        same = expect(item, memcmp((const char *)recs + sizeof(CNFRECORD), data, cb), 0);
    CnfFree(&recs);
    free(data);
    return same;
}

int main(int argc, char **argv)
{
    const char *library = argc > 1 ? argv[1] : NULL;
    const char *adminPassword = getenv("KQZ_CAPI_PASSWORD");
    const char *publicPassword = getenv("KQZ_CAPI_PUBLIC_PASSWORD");
    char clerkPassword[PASSWORD_CHARS + 1];
    char settings[LM_MAX_ITEM + 1];
    unsigned char handler[FM_CCH_RECORD_SIZE];
    SIMSESSION *admin, *clerk = NULL, *anyone;
    LSTSESSION *mine = NULL, *theirs = NULL;
    CNFTICKETFIELDS fields;
    RCSTRUCT rc;
    CNFTICKET none;
    void *recs = NULL;
    ULONG n = 0;
    long own, refusedTheirs, refusedHandlers;

    if (!library || !adminPassword || !publicPassword) {
        fprintf(stderr,
                "usage: kqzcnfdemo LIBRARY (KQZ_CAPI_PASSWORD and KQZ_CAPI_PUBLIC_PASSWORD in the environment)\n");
        return 2;
    }
    /* The client's settings of this library live under this item name. */
    snprintf(settings, sizeof settings, "CNF_VARIABLE_DATA_FOR_%s", library);
    admin = logon(library, ADMIN, adminPassword, 0);
    /* The clerk's password is made up for this run only. */
    if (!admin ||
        !expect("a password for the clerk", CmnGenerateRandomString(clerkPassword, sizeof clerkPassword) != NULL, 1) ||
        !define_clerk(admin, clerkPassword))
        return 1;

    /* The clerk: its own records, and only those. */
    memset(&fields, 0, sizeof fields);
    clerk = logon(library, CLERK, clerkPassword, 0);
    mine = clerk ? configure_as(clerk, CLERK, &fields) : NULL;
    if (mine) {
        own = write_and_read(mine, CLERK, SETTINGS_GROUP, settings, SETTINGS_SIZE, 'm') &&
              write_and_read(mine, CLERK, settings, CLASS_ITEM, CLASS_SIZE, 'c');
        expect("the ticket's rights", (long)fields.flRights, 0);
        if (own)
            printf("cnf: %s of %s from %s: own settings written and read back\n", fields.szUserId, fields.szLibrary,
                   fields.szWorkstation);
        refusedTheirs = (long)CnfReadData(mine, ADMIN, SETTINGS_GROUP, settings, SETTINGS_SIZE, 0, &n, &recs, NULL);
        CnfFree(&recs);
        memset(handler, 0, sizeof handler);
        strcpy((char *)handler + FM_CCH_OFF_CLASSNAME, HANDLER_ITEM);
        refusedHandlers =
            (long)CnfWriteData(mine, LM_DEFAULT_LIST, LM_HANDLER_GROUP, HANDLER_ITEM, handler, sizeof handler, 0, NULL);
        if (expect("KQZADMIN's settings", refusedTheirs, LM_RC_NOT_AUTHORISED) &
            expect("the default handlers", refusedHandlers, LM_RC_NOT_AUTHORISED))
            printf("cnf: %s refused %s's settings (%ld) and the default content-class handlers (%ld)\n", CLERK, ADMIN,
                   refusedTheirs, refusedHandlers);
        CnfLogoff(mine);
    }

    /* The administrator holds privilege 111: the default handlers are its to write. */
    theirs = configure_as(admin, ADMIN, NULL);
    if (theirs) {
        memset(handler, 0, sizeof handler);
        strcpy((char *)handler + FM_CCH_OFF_CLASSNAME, HANDLER_ITEM);
        if (expect("the administrator's handler",
                   (long)CnfWriteData(theirs, LM_DEFAULT_LIST, LM_HANDLER_GROUP, HANDLER_ITEM, handler, sizeof handler,
                                      0, NULL),
                   0))
            printf("cnf: %s wrote the default content-class handlers\n", ADMIN);
        expect("the handler taken back",
               (long)CnfWriteData(theirs, LM_DEFAULT_LIST, LM_HANDLER_GROUP, HANDLER_ITEM, NULL, 0, 0, NULL), 0);
        CnfLogoff(theirs);
    }

    /* Everyone knows the public patron's password: its logon vouches for
     * nobody, whatever privileges the library gives it. */
    anyone = logon(library, PUBLIC, publicPassword, 0);
    if (anyone) {
        clear(&rc);
        if (expect("the public patron's ticket", Qx3GetConfigTicket(anyone, &none, &rc), FM_RC_CNF_NO_TICKET))
            printf("cnf: the public patron gets no ticket (%d)\n", FM_RC_CNF_NO_TICKET);
        logoff(anyone);
    }

    logoff(clerk);
    remove_clerk(admin);
    logoff(admin);
    return failures == 0 ? 0 : 1;
}
