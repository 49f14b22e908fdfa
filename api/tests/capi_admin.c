/* A program in C that administers a library through the client interface
 * against its running library server: it defines a privilege set, a user of
 * it and a group with the user in it, an access list with two entries, a
 * content class, a changed control row, an object server with a collection
 * and a national language, and lists each back; it logs on as the new user,
 * whose password works and whose privileges are those of the set; then it
 * takes everything back in reverse order, after which nothing of it is
 * listed. It prints every call's code, one line per step, and exits 0 only
 * when every code and value is as expected.
 *
 * The library's name comes as the first argument and the administrator's
 * password in the environment (KQZ_CAPI_PASSWORD), never on a command line.
 * The new user's password is made up here for the one run. */
#define _POSIX_C_SOURCE 200809L

#include "capi_common.h"

#define APPLICATION "CAPIADM"
#define PRIV_SET    "CAPISET"
#define PRIV_DESC   "Clerks of the administration program"
#define USER        "CAPICLRK"
#define GROUP       "CAPISTAF"
#define ACL         "CAPIACL"
#define ACL_DESC    "Administration office"
/* The lists every library is made with: all and no privileges. The top
 * folder is no list of its own: it is guarded by the first. */
#define LIBRARY_ACLS 2
#define CC_NAME      "CAPICC"
#define CC_DESC      "Letters of the office"
#define CC_NEW_DESC  "Answered letters of the office"
#define CC_FIRST     4097u
#define OS_NAME      "CAPIOS1"
#define OS_SYSID     "SYS7"
#define OS_TXN       "TXN7"
#define OS_HLQ       "CAPIHLQ"
#define OS_ADDR      "127.0.0.1"
#define OS_CONN      'T'
#define OS_PORT      7301ul
#define COLL_NAME    "CAPI.COLL01"
#define LANG_CODE    "DEU"
#define LANG_NAME    "Deutsch"
#define CONFIG_ID    "CAPIADMIN"
/* The row the library was made with is never changed. */
#define RC_LIBRARY_ROW_FIXED 8130
#define CHECKOUT_LONGER      60ul
/* The set grants every privilege but the last few, so that the logon's
 * string tells it from the built-in sets. */
#define PRIVS_GRANTED  392
#define PASSWORD_CHARS 8

static int expect_text(const char *what, const char *got, const char *want)
{
    if (strcmp(got, want) == 0)
        return 1;
    fprintf(stderr, "capi_admin: %s: \"%s\", expected \"%s\"\n", what, got, want);
    return capi_expect(what, 0, 1);
}

/* The library keeps names blank-padded in fixed columns. */
static const char *trimmed(const char *psz, char *buf, size_t cb)
{
    size_t n = strnlen(psz, cb - 1);
    memcpy(buf, psz, n);
    while (n > 0 && buf[n - 1] == ' ')
        --n;
    buf[n] = '\0';
    return buf;
}

static int expect_name(const char *what, const char *got, const char *want)
{
    char buf[300];
    return expect_text(what, trimmed(got, buf, sizeof buf), want);
}

/* A session of the new user, with its logon's result copied to *pInfo. */
static SIMSESSION *logon_with_info(const CapiEnv *env, const char *user, const char *password,
                                   USERLOGONINFOSTRUCT *pInfo)
{
    RCSTRUCT rc;
    SIMSESSION *s;
    memset(&rc, 0, sizeof rc);
    if (!capi_check("ZarUdiLogon",
                    ZarUdiLogon(env->library, env->application, user, password, NULL, NULL, NULL, 0, NULL, &rc), 0,
                    &rc))
        return NULL;
    s = (SIMSESSION *)rc.ulParam1;
    if (capi_expect_true("the logon's information", rc.ulParam2 != 0))
        *pInfo = *(const USERLOGONINFOSTRUCT *)rc.ulParam2;
    capi_free(s, rc.ulParam2);
    return s;
}

/* A password of capital letters and digits for this run only. */
static int make_password(char *out)
{
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char raw[PASSWORD_CHARS];
    FILE *f = fopen("/dev/urandom", "rb");
    size_t got = f ? fread(raw, 1, sizeof raw, f) : 0;
    int i;
    if (f)
        fclose(f);
    if (got != sizeof raw)
        return 0;
    for (i = 0; i < PASSWORD_CHARS; ++i)
        out[i] = chars[raw[i] % (sizeof chars - 1)];
    out[0] = 'P'; /* a letter first */
    out[PASSWORD_CHARS] = '\0';
    return 1;
}

static void set_string(char *psz)
{
    memset(psz, '1', PRIVS_GRANTED);
    memset(psz + PRIVS_GRANTED, '0', FM_PRIVSTRING_SIZE - 1 - PRIVS_GRANTED);
    psz[FM_PRIVSTRING_SIZE - 1] = '\0';
}

/* ---- 1: the privilege set -------------------------------------------------- */

static void define_privilege_set(SIMSESSION *s)
{
    PRIVILEGESTRUCT set;
    char want[FM_PRIVSTRING_SIZE];
    RCSTRUCT rc;
    memset(&set, 0, sizeof set);
    memset(&rc, 0, sizeof rc);
    set.ulStruct = PRIVILEGESTRUCT_STRUCT;
    strcpy(set.szPrivName, PRIV_SET);
    strcpy(set.szPrivDesc, PRIV_DESC);
    set_string(set.szPrivilege);
    set_string(want);
    if (!capi_check("Qx3CreatePrivSet", Qx3CreatePrivSet(s, &set, NULL, &rc), 0, &rc))
        return;
    if (!capi_check("Qx3ListPrivSet", Qx3ListPrivSet(s, PRIV_SET, NULL, &rc), 0, &rc))
        return;
    if (capi_expect("privilege sets of the name", (long)rc.ulParam2, 1) && rc.ulParam1) {
        const PRIVILEGESTRUCT *p = (const PRIVILEGESTRUCT *)rc.ulParam1;
        expect_name("the set's name", p->szPrivName, PRIV_SET);
        expect_name("the set's description", p->szPrivDesc, PRIV_DESC);
        expect_text("the set's privileges", p->szPrivilege, want);
    }
    capi_free(s, rc.ulParam1);
}

/* ---- 2: the user and the group --------------------------------------------- */

static void define_user_and_group(SIMSESSION *s, const char *password)
{
    USERINFOSTRUCT admin, u;
    RCSTRUCT rc;
    memset(&admin, 0, sizeof admin);
    memset(&u, 0, sizeof u);
    memset(&rc, 0, sizeof rc);

    /* The new user takes the administrator's storage and access defaults. */
    if (!capi_check("Qx3ListUser", Qx3ListUser(s, CAPI_ADMIN, NULL, &rc), 0, &rc))
        return;
    if (capi_expect("users of the administrator's name", (long)rc.ulParam2, 1) && rc.ulParam1)
        admin = *(const USERINFOSTRUCT *)rc.ulParam1;
    capi_free(s, rc.ulParam1);

    u.ulStruct = USERINFOSTRUCT_STRUCT;
    strcpy(u.szUserName, USER);
    strcpy(u.szUserPassword, password);
    strcpy(u.szPrivSetName, PRIV_SET);
    trimmed(admin.szDfltACLItemID, u.szDfltACLItemID, sizeof u.szDfltACLItemID);
    strcpy(u.szDfltItemOwner, USER);
    trimmed(admin.szDfltObjServName, u.szDfltObjServName, sizeof u.szDfltObjServName);
    trimmed(admin.szDfltCollName, u.szDfltCollName, sizeof u.szDfltCollName);
    u.sPatronSecurity = 1;
    u.sDfltItemSecurity = 2;
    if (!capi_check("Qx3AddUser", Qx3AddUser(s, &u, NULL, &rc), 0, &rc))
        return;
    if (capi_check("Qx3ListUser", Qx3ListUser(s, USER, NULL, &rc), 0, &rc) &&
        capi_expect("users of the new name", (long)rc.ulParam2, 1) && rc.ulParam1) {
        const USERINFOSTRUCT *l = (const USERINFOSTRUCT *)rc.ulParam1;
        expect_name("the user's name", l->szUserName, USER);
        expect_name("the user's listed password", l->szUserPassword, "");
        expect_name("the user's privilege set", l->szPrivSetName, PRIV_SET);
        capi_expect("the user's security", l->sPatronSecurity, 1);
        capi_expect("the user's item security", l->sDfltItemSecurity, 2);
    }
    capi_free(s, rc.ulParam1);
    /* Among all users, and no password of any of them listed. */
    if (capi_check("Qx3ListUser", Qx3ListUser(s, NULL, NULL, &rc), 0, &rc) && rc.ulParam1) {
        const USERINFOSTRUCT *l = (const USERINFOSTRUCT *)rc.ulParam1;
        int found = 0;
        ULONG k;
        for (k = 0; k < rc.ulParam2; ++k) {
            char name[FM_USERNAME_SIZE];
            found |= strcmp(trimmed(l[k].szUserName, name, sizeof name), USER) == 0;
            expect_name("a listed password", l[k].szUserPassword, "");
        }
        capi_expect_true("the new user among all", found);
    }
    capi_free(s, rc.ulParam1);

    if (!capi_check("Qx3AddGroup", Qx3AddGroup(s, GROUP, NULL, &rc), 0, &rc))
        return;
    if (capi_check("Qx3ListGroups", Qx3ListGroups(s, GROUP, NULL, &rc), 0, &rc) &&
        capi_expect("groups of the new name", (long)rc.ulParam2, 1) && rc.ulParam1)
        expect_name("the group's name", ((const GROUPINFOSTRUCT *)rc.ulParam1)->szGroupName, GROUP);
    capi_free(s, rc.ulParam1);

    if (!capi_check("Qx3AddUserToGroup", Qx3AddUserToGroup(s, GROUP, USER, NULL, &rc), 0, &rc))
        return;
    if (capi_check("Qx3ListUsersInGroup", Qx3ListUsersInGroup(s, GROUP, NULL, &rc), 0, &rc) &&
        capi_expect("users in the group", (long)rc.ulParam2, 1) && rc.ulParam1)
        expect_name("the group's member", ((const USERINGROUPINFO *)rc.ulParam1)->szUserName, USER);
    capi_free(s, rc.ulParam1);
    if (capi_check("Qx3ListGroupsOfUser", Qx3ListGroupsOfUser(s, USER, NULL, &rc), 0, &rc) &&
        capi_expect("groups of the user", (long)rc.ulParam2, 1) && rc.ulParam1)
        expect_name("the user's group", ((const GROUPINFOSTRUCT *)rc.ulParam1)->szGroupName, GROUP);
    capi_free(s, rc.ulParam1);
}

/* ---- 3: the access list ---------------------------------------------------- */

/* The new list as it was made: its name, its description and its two
 * entries, attached to it. */
static void expect_the_access_list(const ACCESSLISTSUMMARY *a)
{
    int sawUser = 0, sawGroup = 0, i;
    expect_name("the access list's name", a->chAccessListName, ACL);
    expect_name("the access list's description", a->chAccessListDesc, ACL_DESC);
    if (capi_expect("the access list's entries", a->iACLRecordCount, 2) && a->pAccessData) {
        for (i = 0; i < 2; ++i) {
            const ACCESSDATA *e = &a->pAccessData[i];
            char name[FM_USERNAME_SIZE];
            trimmed(e->chPatron, name, sizeof name);
            capi_expect("an attached entry's command", (long)e->ulRowCommand, 0);
            expect_name("an entry's privilege set", e->chPrivName, PRIV_SET);
            if (e->usPatronType == FM_ACL_PATRON_USER)
                sawUser = expect_text("the user entry's name", name, USER);
            else if (e->usPatronType == FM_ACL_PATRON_GROUP)
                sawGroup = expect_text("the group entry's name", name, GROUP);
        }
    }
    capi_expect("an entry for the user and one for the group", sawUser + sawGroup, 2);
}

static void define_access_list(SIMSESSION *s)
{
    ACCESSDATA entries[2];
    RCSTRUCT rc;
    int i;
    memset(entries, 0, sizeof entries);
    memset(&rc, 0, sizeof rc);
    for (i = 0; i < 2; ++i) {
        entries[i].cbStruct = ACCESSDATA_STRUCT;
        entries[i].ulRowCommand = FM_ACL_ROW_ADD;
        strcpy(entries[i].chPrivName, PRIV_SET);
    }
    entries[0].usPatronType = FM_ACL_PATRON_USER;
    strcpy(entries[0].chPatron, USER);
    entries[1].usPatronType = FM_ACL_PATRON_GROUP;
    strcpy(entries[1].chPatron, GROUP);
    if (!capi_check("Qx3UpdateAccessList", Qx3UpdateAccessList(s, ACL, ACL_DESC, FM_ACL_CREATE, entries, 2, NULL, &rc),
                    0, &rc))
        return;
    if (capi_check("Qx3ListAccessLists", Qx3ListAccessLists(s, ACL, NULL, &rc), 0, &rc) &&
        capi_expect("access lists of the name", (long)rc.ulParam2, 1) && rc.ulParam1)
        expect_the_access_list((const ACCESSLISTSUMMARY *)rc.ulParam1);
    capi_free(s, rc.ulParam1);

    /* Among all lists, each gets its own entries: the library's own lists
     * one public entry each, the new one its two, whatever their codes. */
    memset(&rc, 0, sizeof rc);
    if (capi_check("Qx3ListAccessLists", Qx3ListAccessLists(s, NULL, NULL, &rc), 0, &rc) &&
        capi_expect("access lists", (long)rc.ulParam2, LIBRARY_ACLS + 1) && rc.ulParam1) {
        const ACCESSLISTSUMMARY *a = (const ACCESSLISTSUMMARY *)rc.ulParam1;
        int found = 0;
        ULONG k;
        for (k = 0; k < rc.ulParam2; ++k) {
            char name[FM_ACLLISTNAME_SIZE];
            if (strcmp(trimmed(a[k].chAccessListName, name, sizeof name), ACL) == 0) {
                found = 1;
                expect_the_access_list(&a[k]);
            } else if (capi_expect("a library list's entries", a[k].iACLRecordCount, 1) && a[k].pAccessData) {
                capi_expect("its public entry", (long)a[k].pAccessData->usPatronType, FM_ACL_PATRON_PUBLIC);
                capi_expect("its entry is attached", (long)a[k].pAccessData->ulRowCommand, 0);
            }
        }
        capi_expect_true("the new list among all", found);
    }
    capi_free(s, rc.ulParam1);
}

/* ---- 4: the content class -------------------------------------------------- */

/* The user classes: the call's code, and the one class's record in *pOut
 * when there is exactly one. */
static LONG user_classes(SIMSESSION *s, CONTENTCLASSINFO *pOut, ULONG *pCount)
{
    RCSTRUCT rc;
    LONG code;
    memset(&rc, 0, sizeof rc);
    code = Qx3ListContentClasses(s, FM_CC_LIST_USER, NULL, &rc);
    *pCount = rc.ulParam1 ? rc.ulParam2 : 0;
    if (*pCount == 1)
        *pOut = *(const CONTENTCLASSINFO *)rc.ulParam1;
    capi_free(s, rc.ulParam1);
    return code;
}

static void define_content_class(SIMSESSION *s)
{
    CONTENTCLASSINFO cc, listed;
    RCSTRUCT rc;
    ULONG count = 0;
    memset(&cc, 0, sizeof cc);
    memset(&listed, 0, sizeof listed);
    memset(&rc, 0, sizeof rc);
    cc.cbStruct = CONTENTCLASSINFO_STRUCT;
    strcpy(cc.szCCName, CC_NAME);
    strcpy(cc.szCCDesc, CC_DESC);
    if (!capi_check("Qx3AddContentClass", Qx3AddContentClass(s, &cc, NULL, &rc), 0, &rc))
        return;
    capi_expect("the first user content class's number", cc.usContentClsID, CC_FIRST);
    strcpy(cc.szCCDesc, CC_NEW_DESC);
    if (!capi_check("Qx3ModifyContentClass", Qx3ModifyContentClass(s, &cc, NULL, &rc), 0, &rc))
        return;
    if (capi_check("Qx3ListContentClasses", user_classes(s, &listed, &count), 0, NULL) &&
        capi_expect("user content classes", (long)count, 1)) {
        capi_expect("the listed class's number", listed.usContentClsID, CC_FIRST);
        expect_text("the listed class's name", listed.szCCName, CC_NAME);
        expect_text("the listed class's description", listed.szCCDesc, CC_NEW_DESC);
    }
}

/* ---- 5: the control parameters --------------------------------------------- */

/* The control rows: their number (-1 when the list failed), the first max
 * of them copied to pRows. */
static long control_rows(SIMSESSION *s, CONTROLPARAMS *pRows, long max)
{
    RCSTRUCT rc;
    long n = -1, i;
    memset(&rc, 0, sizeof rc);
    if (capi_check("Qx3ListControlParams", Qx3ListControlParams(s, NULL, &rc), 0, &rc) &&
        capi_expect("the list's records", rc.usParam, 1) && rc.ulParam1) {
        n = (long)rc.ulParam2;
        for (i = 0; i < n && i < max; ++i)
            pRows[i] = ((const CONTROLPARAMS *)rc.ulParam1)[i];
    }
    capi_free(s, rc.ulParam1);
    return n;
}

static int is_config(const CONTROLPARAMS *p, const char *id)
{
    char buf[FM_CONFIGID_SIZE];
    return strcmp(trimmed(p->achConfigID, buf, sizeof buf), id) == 0;
}

/* Nothing but the library's own row, as it was. */
static void expect_only_the_library_row(SIMSESSION *s, const CONTROLPARAMS *pLibrary)
{
    CONTROLPARAMS rows[2];
    memset(rows, 0, sizeof rows);
    if (capi_expect("control rows", control_rows(s, rows, 2), 1))
        capi_expect_true("the library's row as it was", memcmp(&rows[0], pLibrary, sizeof rows[0]) == 0);
}

/* The library's own row is listed and cannot be changed; a row of the
 * program's own, made from it under the new access list, is changed. */
static void define_control_row(SIMSESSION *s, CONTROLPARAMS *pLibrary)
{
    CONTROLPARAMS rows[3], mine;
    RCSTRUCT rc;
    long n, i;
    int found = 0;
    memset(rows, 0, sizeof rows);
    memset(&rc, 0, sizeof rc);
    if (!capi_expect("control rows", control_rows(s, rows, 3), 1))
        return;
    *pLibrary = rows[0];

    mine = *pLibrary;
    mine.ulCheckoutMax += CHECKOUT_LONGER;
    memset(mine.chAccessListName, 0, sizeof mine.chAccessListName);
    capi_check("Qx3ModifyControlParams", Qx3ModifyControlParams(s, &mine, NULL, &rc), RC_LIBRARY_ROW_FIXED, &rc);
    expect_only_the_library_row(s, pLibrary);

    mine = *pLibrary;
    memset(mine.achConfigID, 0, sizeof mine.achConfigID);
    strcpy(mine.achConfigID, CONFIG_ID);
    memset(mine.chAccessListName, 0, sizeof mine.chAccessListName);
    strcpy(mine.chAccessListName, ACL);
    if (!capi_check("Qx3CreateControlParams", Qx3CreateControlParams(s, &mine, NULL, &rc), 0, &rc))
        return;
    mine.ulCheckoutMax += CHECKOUT_LONGER;
    if (!capi_check("Qx3ModifyControlParams", Qx3ModifyControlParams(s, &mine, NULL, &rc), 0, &rc))
        return;
    n = control_rows(s, rows, 3);
    if (!capi_expect("control rows with the program's", n, 2))
        return;
    for (i = 0; i < n; ++i) {
        if (is_config(&rows[i], CONFIG_ID)) {
            found = 1;
            capi_expect("the changed check-out period", (long)rows[i].ulCheckoutMax,
                        (long)(pLibrary->ulCheckoutMax + CHECKOUT_LONGER));
            capi_expect("the row's other limits", (long)rows[i].ulRowLimit, (long)pLibrary->ulRowLimit);
            expect_text("the row's access list", rows[i].chAccessListName, ACL);
        } else {
            capi_expect_true("the library's row as it was", memcmp(&rows[i], pLibrary, sizeof rows[i]) == 0);
        }
    }
    capi_expect_true("the program's row is listed", found);
}

static void delete_control_row(SIMSESSION *s, const CONTROLPARAMS *pLibrary)
{
    char id[] = CONFIG_ID;
    RCSTRUCT rc;
    memset(&rc, 0, sizeof rc);
    capi_check("Qx3DeleteControlParams", Qx3DeleteControlParams(s, id, NULL, &rc), 0, &rc);
    expect_only_the_library_row(s, pLibrary);
}

/* ---- 6: the object server, its collection and a language ------------------- */

/* The listed object server of the name into *pOut: found or not. */
static int find_server(SIMSESSION *s, OBJSERVINFOSTRUCT *pOut)
{
    RCSTRUCT rc;
    int found = 0;
    ULONG i;
    memset(&rc, 0, sizeof rc);
    if (!capi_check("Qx3ListObjServ", Qx3ListObjServ(s, NULL, &rc), 0, &rc))
        return 0;
    for (i = 0; rc.ulParam1 && i < rc.ulParam2; ++i) {
        const OBJSERVINFOSTRUCT *o = (const OBJSERVINFOSTRUCT *)rc.ulParam1 + i;
        if (strcmp(o->szObjServName, OS_NAME) == 0) {
            *pOut = *o;
            found = 1;
        }
    }
    capi_free(s, rc.ulParam1);
    return found;
}

/* The server's collections: their number, the first one's record in *pOut. */
static long server_collections(SIMSESSION *s, COLLINFOSTRUCT *pOut)
{
    char server[] = OS_NAME;
    RCSTRUCT rc;
    long n = -1;
    memset(&rc, 0, sizeof rc);
    if (capi_check("Qx3ListObjServColl", Qx3ListObjServColl(s, server, NULL, &rc), 0, &rc))
        n = rc.ulParam1 ? (long)rc.ulParam2 : 0;
    if (n > 0)
        *pOut = *(const COLLINFOSTRUCT *)rc.ulParam1;
    capi_free(s, rc.ulParam1);
    return n;
}

/* The listed name of the language, or "-" when it is not listed. */
static const char *language(SIMSESSION *s, char *name)
{
    RCSTRUCT rc;
    ULONG i;
    memset(&rc, 0, sizeof rc);
    strcpy(name, "-");
    if (!capi_check("Qx3ListNatLang", Qx3ListNatLang(s, NULL, &rc), 0, &rc))
        return name;
    for (i = 0; rc.ulParam1 && i < rc.ulParam2; ++i) {
        const NATLANGSINFOSTRUCT *l = (const NATLANGSINFOSTRUCT *)rc.ulParam1 + i;
        if (strcmp(l->szLanguageCode, LANG_CODE) == 0)
            strcpy(name, l->szLanguageName);
    }
    capi_free(s, rc.ulParam1);
    return name;
}

/* The names the define calls take as writable strings (the collection
 * call upper-cases them in place). */
typedef struct ServerNames {
    char server[sizeof OS_NAME];
    char collection[sizeof COLL_NAME];
    char code[sizeof LANG_CODE];
    char name[sizeof LANG_NAME];
} ServerNames;

static ServerNames server_names(void)
{
    ServerNames n = {OS_NAME, COLL_NAME, LANG_CODE, LANG_NAME};
    return n;
}

static OBJSERVINFOSTRUCT server_record(void)
{
    OBJSERVINFOSTRUCT os;
    memset(&os, 0, sizeof os);
    os.ulStruct = OBJSERVINFOSTRUCT_STRUCT;
    strcpy(os.szObjServName, OS_NAME);
    strcpy(os.szSysID, OS_SYSID);
    strcpy(os.szTxnName, OS_TXN);
    strcpy(os.szHlqName, OS_HLQ);
    strcpy(os.szInetAddr, OS_ADDR);
    os.chConnType = OS_CONN;
    os.ulPort = OS_PORT;
    return os;
}

static void define_object_server(SIMSESSION *s)
{
    OBJSERVINFOSTRUCT os = server_record(), listed;
    COLLINFOSTRUCT coll;
    ServerNames n = server_names();
    char listedName[FM_LANGNAME_SIZE];
    RCSTRUCT rc;
    memset(&listed, 0, sizeof listed);
    memset(&coll, 0, sizeof coll);
    memset(&rc, 0, sizeof rc);
    if (!capi_check("Qx3DefineObjServ", Qx3DefineObjServ(s, &os, NULL, FM_DEFINE_ADD, NULL, &rc), 0, &rc))
        return;
    if (capi_expect_true("the new object server is listed", find_server(s, &listed))) {
        capi_expect_true("the object server's code", listed.sObjServCode != 0);
        expect_text("the object server's system", listed.szSysID, OS_SYSID);
        expect_text("the object server's transaction", listed.szTxnName, OS_TXN);
        expect_text("the object server's qualifier", listed.szHlqName, OS_HLQ);
        expect_text("the object server's address", listed.szInetAddr, OS_ADDR);
        capi_expect("the object server's connection", listed.chConnType, OS_CONN);
        capi_expect("the object server's port", (long)listed.ulPort, (long)OS_PORT);
    }

    if (!capi_check("Qx3DefineObjServColl",
                    Qx3DefineObjServColl(s, FM_DEFINE_ADD, n.server, n.collection, NULL, NULL, &rc), 0, &rc))
        return;
    if (capi_expect("the object server's collections", server_collections(s, &coll), 1)) {
        capi_expect("the collection's object server", coll.sCollObjServCode, listed.sObjServCode);
        expect_text("the collection's name", coll.szSMSCollName, COLL_NAME);
    }

    if (!capi_check("Qx3DefineNatLang", Qx3DefineNatLang(s, FM_DEFINE_ADD, n.code, n.name, NULL, &rc), 0, &rc))
        return;
    expect_text("the new language", language(s, listedName), LANG_NAME);
}

/* ---- 7: the new user's own session ----------------------------------------- */

static void log_on_as_the_user(const CapiEnv *env, const char *password)
{
    USERLOGONINFOSTRUCT info;
    char want[FM_PRIVSTRING_SIZE];
    RCSTRUCT rc;
    SIMSESSION *s;
    memset(&info, 0, sizeof info);
    memset(&rc, 0, sizeof rc);
    set_string(want);
    s = logon_with_info(env, USER, password, &info);
    if (!s)
        return;
    expect_text("the user's privileges are the set's", info.szPrivString, want);
    capi_logoff(s);

    /* Only its own password lets the user in. */
    {
        char wrong[PASSWORD_CHARS + 1];
        strcpy(wrong, password);
        wrong[PASSWORD_CHARS - 1] = wrong[PASSWORD_CHARS - 1] == 'X' ? 'Y' : 'X';
        memset(&rc, 0, sizeof rc);
        capi_check("ZarUdiLogon with a wrong password",
                   ZarUdiLogon(env->library, env->application, USER, wrong, NULL, NULL, NULL, 0, NULL, &rc),
                   FM_RC_WRONG_PASSWORD, &rc);
    }
}

/* ---- 8: everything back, in reverse order ---------------------------------- */

static void delete_object_server(SIMSESSION *s)
{
    OBJSERVINFOSTRUCT os = server_record(), listed;
    COLLINFOSTRUCT coll;
    ServerNames n = server_names();
    char listedName[FM_LANGNAME_SIZE];
    RCSTRUCT rc;
    memset(&rc, 0, sizeof rc);
    capi_check("Qx3DefineNatLang", Qx3DefineNatLang(s, FM_DEFINE_DELETE, n.code, n.name, NULL, &rc), 0, &rc);
    expect_text("the language after its delete", language(s, listedName), "-");
    capi_check("Qx3DefineObjServColl",
               Qx3DefineObjServColl(s, FM_DEFINE_DELETE, n.server, n.collection, NULL, NULL, &rc), 0, &rc);
    capi_expect("the object server's collections after the delete", server_collections(s, &coll), 0);
    capi_check("Qx3DefineObjServ", Qx3DefineObjServ(s, &os, NULL, FM_DEFINE_DELETE, NULL, &rc), 0, &rc);
    capi_expect_true("the object server after its delete", !find_server(s, &listed));
}

static void delete_definitions(SIMSESSION *s)
{
    CONTENTCLASSINFO listed;
    ULONG count = 0;
    RCSTRUCT rc;
    memset(&rc, 0, sizeof rc);
    capi_check("Qx3DeleteContentClass", Qx3DeleteContentClass(s, CC_FIRST, NULL, &rc), 0, &rc);
    capi_check("Qx3ListContentClasses", user_classes(s, &listed, &count), FM_RC_NO_CONTENT_CLASSES, NULL);

    capi_check("Qx3UpdateAccessList", Qx3UpdateAccessList(s, ACL, NULL, FM_ACL_DELETE, NULL, 0, NULL, &rc), 0, &rc);
    capi_check("Qx3ListAccessLists", Qx3ListAccessLists(s, ACL, NULL, &rc), FM_RC_ACL_UNKNOWN, &rc);
    capi_free(s, rc.ulParam1);

    capi_check("Qx3RemoveUserFromGroup", Qx3RemoveUserFromGroup(s, GROUP, USER, NULL, &rc), 0, &rc);
    capi_check("Qx3ListUsersInGroup", Qx3ListUsersInGroup(s, GROUP, NULL, &rc), 0, &rc);
    capi_expect("users in the group after the removal", rc.ulParam1 ? (long)rc.ulParam2 : 0, 0);
    capi_free(s, rc.ulParam1);
    capi_check("Qx3DeleteGroup", Qx3DeleteGroup(s, GROUP, NULL, &rc), 0, &rc);
    capi_check("Qx3ListGroups", Qx3ListGroups(s, GROUP, NULL, &rc), 0, &rc);
    capi_expect("groups of the name after the delete", rc.ulParam1 ? (long)rc.ulParam2 : 0, 0);
    capi_free(s, rc.ulParam1);
    capi_check("Qx3DeleteUser", Qx3DeleteUser(s, USER, NULL, &rc), 0, &rc);
    capi_check("Qx3ListUser", Qx3ListUser(s, USER, NULL, &rc), FM_RC_USER_NOT_FOUND, &rc);
    capi_free(s, rc.ulParam1);

    capi_check("Qx3DeletePrivSet", Qx3DeletePrivSet(s, PRIV_SET, NULL, &rc), 0, &rc);
    capi_check("Qx3ListPrivSet", Qx3ListPrivSet(s, PRIV_SET, NULL, &rc), FM_RC_PRIVSET_NAME, &rc);
    capi_free(s, rc.ulParam1);
}

int main(int argc, char **argv)
{
    CapiEnv env;
    char userPassword[PASSWORD_CHARS + 1];
    CONTROLPARAMS original;
    SIMSESSION *s;

    if (!capi_begin(&env, argc, argv, "capi_admin", APPLICATION))
        return 2;
    capi_trace(1);
    if (!make_password(userPassword)) {
        fprintf(stderr, "capi_admin: no random bytes for the new user's password\n");
        return 1;
    }
    memset(&original, 0, sizeof original);
    s = capi_logon_admin(&env);
    if (!s)
        return 1;

    capi_step_begin();
    define_privilege_set(s);
    capi_step_end(1, "a privilege set created and listed");
    capi_step_begin();
    define_user_and_group(s, userPassword);
    capi_step_end(2, "a user and a group, the user in the group, listed both ways");
    capi_step_begin();
    define_access_list(s);
    capi_step_end(3, "an access list with two entries created and listed");
    capi_step_begin();
    define_content_class(s);
    capi_step_end(4, "content class 4097 added, changed and listed");
    capi_step_begin();
    define_control_row(s, &original);
    capi_step_end(5, "the control parameters listed, a row of them created and changed");
    capi_step_begin();
    define_object_server(s);
    capi_step_end(6, "an object server, its collection and a language defined and listed");
    capi_step_begin();
    log_on_as_the_user(&env, userPassword);
    capi_step_end(7, "the new user logged on with its password and the set's privileges");

    capi_step_begin();
    delete_object_server(s);
    delete_control_row(s, &original);
    delete_definitions(s);
    capi_step_end(8, "everything deleted in reverse order, nothing of it listed");
    capi_logoff(s);
    printf("capi_admin: %s\n", capi_failures() ? "FAILED" : "ok");
    return capi_failures() ? 1 : 0;
}
