/* A program in C that manages the storage of a running object server through
 * its storage-management server: it logs on, creates a storage group, two
 * storage classes (the management class moves parts from one to the other),
 * a volume on a directory under the installation root, a management class
 * with two transitions and a collection; associates the volume and the
 * classes with the group; reads every entity back field by field and the
 * entities associated with the group and the class; validates a pair;
 * queries the drives; deletes everything in reverse order and logs off.
 * Every list a query returned is freed with Qx3SMSFreeEntityInfo, so that a
 * build with the address sanitizer finds any the interface leaks. It prints
 * one line per step and exits 0 only when every code and field is as
 * expected.
 *
 * With "demo" as its second argument it only creates a collection beside the
 * server's first one (of the same storage group and management class), lists
 * it, deletes it and says so in one line.
 *
 * The library's name comes as the first argument and is not used. The
 * environment holds the object server's name (KQZ_CAPI_SMS_SERVER), the
 * administrator's user id and password at that server (KQZ_CAPI_SMS_USER,
 * KQZ_CAPI_SMS_PASSWORD) and the installation root (KQZROOT). Passwords are
 * never on a command line. */
#define _POSIX_C_SOURCE 200809L

#include "capi_common.h"
#include "kqzsms.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define GROUP_NAME     "SMSGRP1"
#define CLASS_NAME     "SMSCLS1"
#define NEXT_CLASS     "SMSCLS2"
#define VOLUME_LABEL   "SMSVOL1"
#define VOLUME_DIR     "DRIVES/V"
#define MGT_CLASS      "SMSMC1"
#define COLL_NAME      "SMS.COLL1"
#define COLL_GIVEN     "sms.coll1" /* the interface folds names to upper case */
#define DEMO_COLL      "SMS.DEMO.COLLECTION"
#define PATH_MAX_CHARS 1024
#define ONE            1
#define TRANSITIONS    2
#define VALIDATE_MODE  1
#define VERDICT_HOLDS  1ul

/* The values the program gives and reads back. */
#define CLASS_VALUE     4711ul
#define CLASS_LOCAL     1ul /* the class keeps its parts on this server */
#define VOLUME_SERIAL   0x5A5A0001ul
#define VOLUME_SIZE     104857600.0
#define VOLUME_FREE     52428800.0
#define VOLUME_BUCKETS  2
#define VOLUME_STATUS   'U' /* unassigned until it joins a group */
#define VOLUME_ASSIGNED 'A'
#define VOLUME_OFFLINE  "SHELF 7"
#define MGT_DAYS        90ul
#define FIRST_DAYS      30ul
#define SECOND_DAYS     60ul
#define FIRST_VALUE     1ul
#define SECOND_VALUE    2ul
#define SECOND_CYCLE    7ul
#define SECOND_CYCLES   3ul

static int expect_text(const char *what, const char *got, const char *want)
{
    if (strcmp(got, want) == 0)
        return 1;
    fprintf(stderr, "%s: %s: \"%s\", expected \"%s\"\n", capi_state()->program, what, got, want);
    ++capi_state()->failures;
    return 0;
}

static int expect_double(const char *what, double got, double want)
{
    if (got == want)
        return 1;
    fprintf(stderr, "%s: %s: %.0f, expected %.0f\n", capi_state()->program, what, got, want);
    ++capi_state()->failures;
    return 0;
}

static const char *setting(const char *name)
{
    const char *v = getenv(name);
    if (!v || !*v) {
        fprintf(stderr, "%s: %s is not set\n", capi_state()->program, name);
        ++capi_state()->failures;
        return NULL;
    }
    return v;
}

static void clear_rc(RCSTRUCT *rc)
{
    memset(rc, 0, sizeof *rc);
}

/* Frees a list a query returned; every list goes through here. */
static void free_list(const char *what, RCSTRUCT *got, ULONG type)
{
    RCSTRUCT rc;
    clear_rc(&rc);
    if (got->ulParam1)
        capi_check(what, Qx3SMSFreeEntityInfo((void *)got->ulParam1, type, &rc), 0, &rc);
    got->ulParam1 = 0;
}

static void create(SMSSESSION *h, const char *what, ULONG type, const void *record)
{
    RCSTRUCT rc;
    clear_rc(&rc);
    capi_check(what, Qx3SMSCreateEntity(h, type, record, NULL, &rc), 0, &rc);
}

static void delete_entity(SMSSESSION *h, const char *what, ULONG type, const char *name)
{
    RCSTRUCT rc;
    clear_rc(&rc);
    capi_check(what, Qx3SMSDeleteEntity(h, type, name, NULL, &rc), 0, &rc);
}

static void associate(SMSSESSION *h, int add, ULONG memberType, const char *member)
{
    RCSTRUCT rc;
    clear_rc(&rc);
    if (add)
        capi_check(member, Qx3SMSAssociateEntity(h, SMS_ENTITY_STGGROUP, GROUP_NAME, memberType, member, NULL, &rc), 0,
                   &rc);
    else
        capi_check(member, Qx3SMSDisassociateEntity(h, SMS_ENTITY_STGGROUP, GROUP_NAME, memberType, member, NULL, &rc),
                   0, &rc);
}

/* The one entity of the type and name: its record, or NULL (the query's list
 * stays in *rc for free_list). */
static const void *query_one(SMSSESSION *h, ULONG type, const char *name, RCSTRUCT *rc)
{
    clear_rc(rc);
    if (!capi_check(name, Qx3SMSQueryEntityInfo(h, type, name, ONE, 0, NULL, rc), 0, rc) ||
        !capi_expect("entities listed", (long)rc->ulParam2, ONE) || !rc->ulParam1)
        return NULL;
    return (const void *)rc->ulParam1;
}

/* The names associated with one given entity, compared with the expected ones
 * in the server's order (by name). */
static void expect_associated(SMSSESSION *h, ULONG givenType, const char *given, ULONG wantedType,
                              const char *const *names, int count)
{
    RCSTRUCT rc;
    clear_rc(&rc);
    if (!capi_check(given, Qx3SMSQueryAssociatedEntityInfo(h, givenType, given, wantedType, SMSA_COUNT_ALL, NULL, &rc),
                    0, &rc))
        return;
    capi_expect("associated names", (long)rc.ulParam2, count);
    const char *list = (const char *)rc.ulParam1;
    for (int i = 0; list && i < count && (ULONG)i < rc.ulParam2; ++i)
        expect_text("associated name", list + (size_t)i * SMS_ASSOC_NAME_SIZE, names[i]);
    free_list("free associated names", &rc, wantedType);
}

static SMSSESSION *logon(const char *server)
{
    const char *user = setting("KQZ_CAPI_SMS_USER");
    const char *password = setting("KQZ_CAPI_SMS_PASSWORD");
    if (!user || !password)
        return NULL;
    SMSSESSION *h = NULL;
    RCSTRUCT rc;
    clear_rc(&rc);
    if (!capi_check("Qx3SMSLogonDAZE", Qx3SMSLogonDAZE(user, password, server, &h, &rc), 0, &rc))
        return NULL;
    return h;
}

static void logoff(SMSSESSION *h)
{
    RCSTRUCT rc;
    clear_rc(&rc);
    capi_check("Qx3SMSLogoffDAZE", Qx3SMSLogoffDAZE(h, &rc), 0, &rc);
}

static void define_all(SMSSESSION *h, const char *volumeDir)
{
    SMSSTGGROUP g;
    memset(&g, 0, sizeof g);
    g.ulEntityType = SMS_ENTITY_STGGROUP;
    strcpy(g.szStgGroupName, GROUP_NAME);
    create(h, "create storage group", SMS_ENTITY_STGGROUP, &g);

    SMSSTGCLASS c;
    memset(&c, 0, sizeof c);
    c.ulEntityType = SMS_ENTITY_STGCLASS;
    c.ulAttributes = CLASS_LOCAL;
    c.ulValue = CLASS_VALUE;
    strcpy(c.szStgClassName, CLASS_NAME);
    create(h, "create storage class", SMS_ENTITY_STGCLASS, &c);
    strcpy(c.szStgClassName, NEXT_CLASS);
    create(h, "create second storage class", SMS_ENTITY_STGCLASS, &c);

    capi_expect("volume directory made", mkdir(volumeDir, 0700), 0);
    SMSVOLUME v;
    memset(&v, 0, sizeof v);
    v.ulEntityType = SMS_ENTITY_VOLUME;
    strcpy(v.szVolLabel, VOLUME_LABEL);
    v.ulSerial = VOLUME_SERIAL;
    v.dSize = VOLUME_SIZE;
    v.dFreeSpace = VOLUME_FREE;
    v.usBuckets = VOLUME_BUCKETS;
    v.chStatus = VOLUME_STATUS;
    strcpy(v.szOfflineLoc, VOLUME_OFFLINE);
    strcpy(v.szStgClassName, CLASS_NAME);
    create(h, "create volume", SMS_ENTITY_VOLUME, &v);

    SMSTRANSITION t[TRANSITIONS];
    memset(t, 0, sizeof t);
    t[0].ulValue = FIRST_VALUE;
    t[0].ulDays = FIRST_DAYS;
    strcpy(t[0].szStgClassName, CLASS_NAME);
    t[1].ulValue = SECOND_VALUE;
    t[1].ulDays = SECOND_DAYS;
    t[1].ulCycleDays = SECOND_CYCLE;
    t[1].ulCycleCount = SECOND_CYCLES;
    strcpy(t[1].szStgClassName, NEXT_CLASS);
    SMSMGTCLASS m;
    memset(&m, 0, sizeof m);
    m.ulEntityType = SMS_ENTITY_MGTCLASS;
    m.ulDays = MGT_DAYS;
    m.pTransitions = t;
    m.usTransCount = TRANSITIONS;
    strcpy(m.szMgtClassName, MGT_CLASS);
    create(h, "create management class", SMS_ENTITY_MGTCLASS, &m);
}

/* A group takes a volume only of a class it holds, and a collection's
 * management class may move its parts only to classes of its group: the
 * classes join the group first, the collection comes last. */
static void associate_and_collect(SMSSESSION *h)
{
    associate(h, 1, SMS_ENTITY_STGCLASS, CLASS_NAME);
    associate(h, 1, SMS_ENTITY_STGCLASS, NEXT_CLASS);
    associate(h, 1, SMS_ENTITY_VOLUME, VOLUME_LABEL);
    SMSCOLLECTION coll;
    memset(&coll, 0, sizeof coll);
    coll.ulEntityType = SMS_ENTITY_COLLECTION;
    strcpy(coll.szCollName, COLL_GIVEN);
    strcpy(coll.szStgGroupName, GROUP_NAME);
    strcpy(coll.szMgtClassName, MGT_CLASS);
    create(h, "create collection", SMS_ENTITY_COLLECTION, &coll);
}

static void expect_transition(const SMSTRANSITION *t, ULONG value, ULONG days, ULONG cycleDays, ULONG cycles,
                              const char *cls)
{
    capi_expect("transition value", (long)t->ulValue, (long)value);
    capi_expect("transition days", (long)t->ulDays, (long)days);
    capi_expect("transition cycle days", (long)t->ulCycleDays, (long)cycleDays);
    capi_expect("transition cycle count", (long)t->ulCycleCount, (long)cycles);
    expect_text("transition class", t->szStgClassName, cls);
}

static void read_back(SMSSESSION *h)
{
    RCSTRUCT rc;
    const SMSSTGGROUP *g = query_one(h, SMS_ENTITY_STGGROUP, GROUP_NAME, &rc);
    if (g) {
        capi_expect("group type", (long)g->ulEntityType, SMS_ENTITY_STGGROUP);
        capi_expect("group length", g->usRecLength, SMS_RECLEN_STGGROUP);
        expect_text("group name", g->szStgGroupName, GROUP_NAME);
    }
    free_list("free groups", &rc, SMS_ENTITY_STGGROUP);

    const SMSSTGCLASS *c = query_one(h, SMS_ENTITY_STGCLASS, CLASS_NAME, &rc);
    if (c) {
        capi_expect("class type", (long)c->ulEntityType, SMS_ENTITY_STGCLASS);
        capi_expect("class length", c->usRecLength, SMS_RECLEN_STGCLASS);
        capi_expect("class attributes", (long)c->ulAttributes, (long)CLASS_LOCAL);
        capi_expect("class value", (long)c->ulValue, (long)CLASS_VALUE);
        expect_text("class name", c->szStgClassName, CLASS_NAME);
        expect_text("class server", c->szServerName, "");
        expect_text("class remote collection", c->szRemoteColl, "");
    }
    free_list("free classes", &rc, SMS_ENTITY_STGCLASS);

    const SMSVOLUME *v = query_one(h, SMS_ENTITY_VOLUME, VOLUME_LABEL, &rc);
    if (v) {
        capi_expect("volume type", (long)v->ulEntityType, SMS_ENTITY_VOLUME);
        capi_expect("volume length", v->usRecLength, SMS_RECLEN_VOLUME);
        expect_text("volume label", v->szVolLabel, VOLUME_LABEL);
        capi_expect("volume serial", (long)v->ulSerial, (long)VOLUME_SERIAL);
        expect_double("volume size", v->dSize, VOLUME_SIZE);
        expect_double("volume free space", v->dFreeSpace, VOLUME_FREE);
        capi_expect("volume buckets", v->usBuckets, VOLUME_BUCKETS);
        capi_expect("volume status", v->chStatus, VOLUME_ASSIGNED);
        expect_text("volume offline location", v->szOfflineLoc, VOLUME_OFFLINE);
        expect_text("volume class", v->szStgClassName, CLASS_NAME);
    }
    free_list("free volumes", &rc, SMS_ENTITY_VOLUME);

    const SMSMGTCLASS *m = query_one(h, SMS_ENTITY_MGTCLASS, MGT_CLASS, &rc);
    if (m) {
        capi_expect("management class type", (long)m->ulEntityType, SMS_ENTITY_MGTCLASS);
        capi_expect("management class length", m->usRecLength, SMS_RECLEN_MGTCLASS);
        capi_expect("management class days", (long)m->ulDays, (long)MGT_DAYS);
        expect_text("management class name", m->szMgtClassName, MGT_CLASS);
        expect_text("management class next", m->szNextMgtClass, "");
        if (capi_expect("transitions", m->usTransCount, TRANSITIONS) &&
            capi_expect("transitions given", m->pTransitions != 0, 1)) {
            expect_transition(&m->pTransitions[0], FIRST_VALUE, FIRST_DAYS, 0, 0, CLASS_NAME);
            expect_transition(&m->pTransitions[1], SECOND_VALUE, SECOND_DAYS, SECOND_CYCLE, SECOND_CYCLES, NEXT_CLASS);
        }
    }
    free_list("free management classes", &rc, SMS_ENTITY_MGTCLASS);

    const SMSCOLLECTION *coll = query_one(h, SMS_ENTITY_COLLECTION, COLL_NAME, &rc);
    if (coll) {
        capi_expect("collection type", (long)coll->ulEntityType, SMS_ENTITY_COLLECTION);
        capi_expect("collection length", coll->usRecLength, SMS_RECLEN_COLLECTION);
        expect_text("collection name", coll->szCollName, COLL_NAME);
        expect_text("collection group", coll->szStgGroupName, GROUP_NAME);
        expect_text("collection management class", coll->szMgtClassName, MGT_CLASS);
    }
    free_list("free collections", &rc, SMS_ENTITY_COLLECTION);
}

static void query_associated(SMSSESSION *h)
{
    static const char *const classes[] = {CLASS_NAME, NEXT_CLASS};
    static const char *const volumes[] = {VOLUME_LABEL};
    static const char *const groups[] = {GROUP_NAME};
    expect_associated(h, SMS_ENTITY_STGGROUP, GROUP_NAME, SMS_ENTITY_STGCLASS, classes, TRANSITIONS);
    expect_associated(h, SMS_ENTITY_STGGROUP, GROUP_NAME, SMS_ENTITY_VOLUME, volumes, ONE);
    expect_associated(h, SMS_ENTITY_STGCLASS, CLASS_NAME, SMS_ENTITY_STGGROUP, groups, ONE);
}

static void validate_and_drives(SMSSESSION *h)
{
    RCSTRUCT rc;
    clear_rc(&rc);
    if (capi_check("Qx3SMSValidateEntities",
                   Qx3SMSValidateEntities(h, SMS_ENTITY_STGGROUP, GROUP_NAME, SMS_ENTITY_STGCLASS, CLASS_NAME,
                                          VALIDATE_MODE, NULL, &rc),
                   0, &rc))
        capi_expect("the class belongs to the group", (long)rc.ulParam1, (long)VERDICT_HOLDS);
    clear_rc(&rc);
    if (capi_check("Qx3SMSQueryDriveInfo", Qx3SMSQueryDriveInfo(h, &rc), 0, &rc)) {
        capi_expect("drive query answered", rc.usParam, 1);
        capi_expect("drives of an ordinary server: no list", (long)rc.ulParam2, 0);
    }
}

static void delete_all(SMSSESSION *h, const char *volumeDir)
{
    delete_entity(h, "delete collection", SMS_ENTITY_COLLECTION, COLL_NAME);
    associate(h, 0, SMS_ENTITY_VOLUME, VOLUME_LABEL);
    associate(h, 0, SMS_ENTITY_STGCLASS, NEXT_CLASS);
    associate(h, 0, SMS_ENTITY_STGCLASS, CLASS_NAME);
    delete_entity(h, "delete management class", SMS_ENTITY_MGTCLASS, MGT_CLASS);
    delete_entity(h, "delete volume", SMS_ENTITY_VOLUME, VOLUME_LABEL);
    capi_expect("volume directory removed", rmdir(volumeDir), 0);
    delete_entity(h, "delete second storage class", SMS_ENTITY_STGCLASS, NEXT_CLASS);
    delete_entity(h, "delete storage class", SMS_ENTITY_STGCLASS, CLASS_NAME);
    delete_entity(h, "delete storage group", SMS_ENTITY_STGGROUP, GROUP_NAME);
}

/* None of the names is there any more: a query by name lists nothing, or only
 * a later name. */
static void expect_gone(SMSSESSION *h)
{
    static const struct {
        ULONG type;
        const char *name;
        size_t nameAt;
    } gone[] = {{SMS_ENTITY_COLLECTION, COLL_NAME, offsetof(SMSCOLLECTION, szCollName)},
                {SMS_ENTITY_MGTCLASS, MGT_CLASS, offsetof(SMSMGTCLASS, szMgtClassName)},
                {SMS_ENTITY_VOLUME, VOLUME_LABEL, offsetof(SMSVOLUME, szVolLabel)},
                {SMS_ENTITY_STGCLASS, CLASS_NAME, offsetof(SMSSTGCLASS, szStgClassName)},
                {SMS_ENTITY_STGGROUP, GROUP_NAME, offsetof(SMSSTGGROUP, szStgGroupName)}};
    for (size_t i = 0; i < sizeof gone / sizeof gone[0]; ++i) {
        RCSTRUCT rc;
        clear_rc(&rc);
        const LONG got = Qx3SMSQueryEntityInfo(h, gone[i].type, gone[i].name, ONE, 0, NULL, &rc);
        if (got == 0 && rc.ulParam2 != 0 && rc.ulParam1 &&
            strcmp((const char *)rc.ulParam1 + gone[i].nameAt, gone[i].name) == 0) {
            fprintf(stderr, "%s: %s is still there\n", capi_state()->program, gone[i].name);
            ++capi_state()->failures;
        }
        free_list("free a query after the deletes", &rc, gone[i].type);
    }
}

static int full_path(const char *server)
{
    const char *root = setting("KQZROOT");
    if (!root)
        return 1;
    char volumeDir[PATH_MAX_CHARS];
    snprintf(volumeDir, sizeof volumeDir, "%s/%s", root, VOLUME_DIR);

    capi_step_begin();
    SMSSESSION *h = logon(server);
    capi_step_end(1, "log on to the storage-management server");
    if (!h)
        return 1;
    capi_step_begin();
    define_all(h, volumeDir);
    capi_step_end(2, "storage group, two storage classes, volume and management class with two transitions created");
    capi_step_begin();
    associate_and_collect(h);
    capi_step_end(3, "volume and classes associated with the group, collection created");
    capi_step_begin();
    read_back(h);
    capi_step_end(4, "every entity read back field by field");
    capi_step_begin();
    query_associated(h);
    capi_step_end(5, "the associated entities queried");
    capi_step_begin();
    validate_and_drives(h);
    capi_step_end(6, "a pair validated and the drives queried");
    capi_step_begin();
    delete_all(h, volumeDir);
    expect_gone(h);
    capi_step_end(7, "everything deleted in reverse order");
    capi_step_begin();
    logoff(h);
    capi_step_end(8, "logged off");
    return capi_failures() == 0 ? 0 : 1;
}

static int demo(const char *server)
{
    capi_state()->program = "sms";
    SMSSESSION *h = logon(server);
    if (!h)
        return 1;
    RCSTRUCT rc;
    clear_rc(&rc);
    /* The server's first collection lends the new one its group and class. */
    if (capi_check("query the first collection",
                   Qx3SMSQueryEntityInfo(h, SMS_ENTITY_COLLECTION, NULL, ONE, 0, NULL, &rc), 0, &rc) &&
        capi_expect("collections listed", (long)rc.ulParam2, ONE) && rc.ulParam1) {
        SMSCOLLECTION coll = *(const SMSCOLLECTION *)rc.ulParam1;
        strcpy(coll.szCollName, DEMO_COLL);
        create(h, "create the collection", SMS_ENTITY_COLLECTION, &coll);
    }
    free_list("free the first collection", &rc, SMS_ENTITY_COLLECTION);
    const SMSCOLLECTION *listed = query_one(h, SMS_ENTITY_COLLECTION, DEMO_COLL, &rc);
    if (listed)
        expect_text("listed collection", listed->szCollName, DEMO_COLL);
    free_list("free the listed collection", &rc, SMS_ENTITY_COLLECTION);
    delete_entity(h, "delete the collection", SMS_ENTITY_COLLECTION, DEMO_COLL);
    logoff(h);
    if (capi_failures() != 0)
        return 1;
    printf("sms: collection %s created, listed and deleted on %s\n", DEMO_COLL, server);
    return 0;
}

int main(int argc, char **argv)
{
    capi_state()->program = "capi_sms";
    const int demoMode = argc == 3 && strcmp(argv[2], "demo") == 0;
    if (argc != 2 && !demoMode) {
        fprintf(stderr, "usage: %s LIBRARY [demo]\n", argv[0]);
        return 2;
    }
    const char *server = setting("KQZ_CAPI_SMS_SERVER");
    if (!server)
        return 1;
    return demoMode ? demo(server) : full_path(server);
}
