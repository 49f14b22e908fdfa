/* kqzsyscheck: a program in C of the client interface against the whole
 * system of a root, as a user's program would use it once scripts/system has
 * started the system.
 *
 *   kqzsyscheck LIBRARY OBJSERVER VOLUME CATALOGUE
 *
 * With KQZROOT naming the root, it logs on to LIBRARY as KQZADMIN with the
 * password the installation left in the owner-only file SYSTEM/KQZADMIN.PWD
 * of the root (read from there, never shown, never on a command line),
 * stores a part of 200 KB as part 1 of a new item and waits, a bounded
 * time, until the object server OBJSERVER's destager has moved it to the
 * volume VOLUME: the program CATALOGUE ("CATALOGUE volume OBJSERVER OBJECT
 * VOLUME", the object server's catalogue as its own tools read it) says
 * when. Then it reads the part back and compares the bytes, and writes a
 * record of KQZADMIN's to the configuration server with the configuration
 * ticket the library server gives it and reads it back. It takes back the
 * item and the record, prints a line for each finding and exits 0 only
 * when every code was as expected. */
#define _POSIX_C_SOURCE 200809L

#include "kqzapi.h"
#include "kqzlm.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

#define PROGRAM          "kqzsyscheck"
#define APPLICATION      "SYSCHECK"
#define ADMIN            "KQZADMIN"
#define PASSWORD_FILE    "SYSTEM/KQZADMIN.PWD"
#define PASSWORD_MAX     64
#define PATH_CHARS       4096
#define PART_SIZE        (200u * 1024u)
#define PART_NUMBER      1u
#define CATALOGUE_MODE   "volume"
#define CATALOGUE_NOTYET 3
#define DESTAGE_WAIT_S   300
#define DESTAGE_POLL_NS  500000000L
#define CNF_SERVER       "KQZOCSVR"
#define CNF_GROUP        "SYSCHECK"
#define CNF_ITEM         "WHOLE_SYSTEM"
#define CNF_SIZE         512u

static int failures;

static int expect(const char *what, long got, long want)
{
    if (got == want)
        return 1;
    fprintf(stderr, "%s: %s: %ld, expected %ld\n", PROGRAM, what, got, want);
    ++failures;
    return 0;
}

static int check(const char *call, LONG got, const RCSTRUCT *rc)
{
    if (got == 0)
        return 1;
    fprintf(stderr, "%s: %s: code %ld, extended %lu, reason %lu\n", PROGRAM, call, (long)got,
            (unsigned long)rc->ulExtRC, (unsigned long)rc->ulExtReason);
    ++failures;
    return 0;
}

static void clear(RCSTRUCT *rc)
{
    memset(rc, 0, sizeof *rc);
}

static void give_back(SIMSESSION *s, uintptr_t block)
{
    RCSTRUCT rc;
    clear(&rc);
    if (block)
        (void)check("ZarUdiFree", ZarUdiFree(s, (void *)block, &rc), &rc);
}

/* The password file: a regular file of this user's that nobody else may
 * read or write, of a few characters; its first line into out (size bytes).
 * 1 when it was read. */
static int read_password(const char *root, char *out, size_t size)
{
    char path[PATH_CHARS];
    struct stat st;
    ssize_t n;
    int fd;
    if (snprintf(path, sizeof path, "%s/%s", root, PASSWORD_FILE) >= (int)sizeof path)
        return 0;
    fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "%s: %s cannot be opened: %s\n", PROGRAM, path, strerror(errno));
        return 0;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0 ||
        st.st_size <= 0 || (size_t)st.st_size >= size) {
        fprintf(stderr, "%s: %s is not an owner-only password file\n", PROGRAM, path);
        close(fd);
        return 0;
    }
    n = read(fd, out, size - 1);
    close(fd);
    if (n <= 0)
        return 0;
    out[n] = '\0';
    out[strcspn(out, "\r\n")] = '\0';
    return out[0] != '\0';
}

static SIMSESSION *logon(const char *library, const char *password)
{
    RCSTRUCT rc;
    clear(&rc);
    if (!check("ZarUdiLogon", ZarUdiLogon(library, APPLICATION, ADMIN, password, NULL, NULL, NULL, 0, NULL, &rc),
               &rc) ||
        !expect("a session", rc.ulParam1 != 0, 1))
        return NULL;
    give_back((SIMSESSION *)rc.ulParam1, rc.ulParam2);
    return (SIMSESSION *)rc.ulParam1;
}

static OBJ part_of(const char *item)
{
    OBJ o;
    memset(&o, 0, sizeof o);
    o.ulStruct = OBJ_STRUCT;
    o.ulPart = PART_NUMBER;
    snprintf(o.szItemID, sizeof o.szItemID, "%s", item);
    return o;
}

/* A new item with the bytes as its first part; its id into item
 * (FM_ITEM_ID_SIZE bytes). */
static int store(SIMSESSION *s, const unsigned char *bytes, char *item)
{
    RCSTRUCT rc;
    OBJ o;
    clear(&rc);
    item[0] = '\0';
    if (!check("ZarUdiCreateItem", ZarUdiCreateItem(s, FM_ITEMTYPE_DOCUMENT, 0, 0, NULL, 0, NULL, &rc), &rc) ||
        !expect("the new item's id", rc.ulParam1 != 0, 1))
        return 0;
    snprintf(item, FM_ITEM_ID_SIZE, "%s", (const char *)rc.ulParam1);
    give_back(s, rc.ulParam1);
    o = part_of(item);
    clear(&rc);
    return check("ZarUdiStoreNewObject", ZarUdiStoreNewObject(s, &o, 0, NULL, bytes, PART_SIZE, 0, 0, NULL, NULL, &rc),
                 &rc);
}

/* The object server's name of the part, from its part information, into
 * name (size bytes). */
static int object_name(SIMSESSION *s, const char *item, char *name, size_t size)
{
    RCSTRUCT rc;
    OBJ o = part_of(item);
    const OBJINFOSTRUCT *info;
    clear(&rc);
    if (!check("ZarUdiQueryObject", ZarUdiQueryObject(s, &o, NULL, &rc), &rc) ||
        !expect("the part's information", rc.ulParam1 != 0, 1))
        return 0;
    info = (const OBJINFOSTRUCT *)rc.ulParam1;
    expect("the part's size", (long)info->ulObjSize, (long)PART_SIZE);
    snprintf(name, size, "%s", info->szObjectName);
    /* The name comes blank-padded to its field's width. */
    name[strcspn(name, " ")] = '\0';
    give_back(s, rc.ulParam1);
    return expect("the part's object name", name[0] != '\0', 1);
}

/* The catalogue program's answer on the part: its exit code, -1 when it did
 * not run to an end. What it says on each look is of no use here; its
 * errors reach the error output. */
static int ask_catalogue(const char *catalogue, const char *server, const char *object, const char *volume)
{
    char *argv[6];
    posix_spawn_file_actions_t actions;
    pid_t pid;
    int status = 0, spawned;
    argv[0] = (char *)catalogue;
    argv[1] = (char *)CATALOGUE_MODE;
    argv[2] = (char *)server;
    argv[3] = (char *)object;
    argv[4] = (char *)volume;
    argv[5] = NULL;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    (void)posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    spawned = posix_spawn(&pid, catalogue, &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        fprintf(stderr, "%s: %s cannot be run: %s\n", PROGRAM, catalogue, strerror(spawned));
        return -1;
    }
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* Waits until the catalogue has the part on the volume: 1 when it has. */
static int wait_for_destage(const char *catalogue, const char *server, const char *object, const char *volume)
{
    const struct timespec pause = {0, DESTAGE_POLL_NS};
    struct timespec now, until;
    int answer;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += DESTAGE_WAIT_S;
    for (;;) {
        answer = ask_catalogue(catalogue, server, object, volume);
        if (answer != CATALOGUE_NOTYET)
            break;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > until.tv_sec || (now.tv_sec == until.tv_sec && now.tv_nsec >= until.tv_nsec))
            break;
        nanosleep(&pause, NULL);
    }
    if (answer == CATALOGUE_NOTYET)
        fprintf(stderr, "%s: the part %s was not destaged to %s within %d seconds\n", PROGRAM, object, volume,
                DESTAGE_WAIT_S);
    return expect("the catalogue's answer on the part", answer, 0);
}

/* The part read back whole, in memory: 1 when its bytes are the stored ones. */
static int read_back(SIMSESSION *s, const char *item, const unsigned char *bytes)
{
    RCSTRUCT rc;
    OBJ o = part_of(item);
    OBJACC *h;
    unsigned char *got = malloc(PART_SIZE + 1);
    ULONG cb = 0;
    int ok = 0;
    clear(&rc);
    if (!got)
        return 0;
    if (check("ZarUdiOpenObject", ZarUdiOpenObject(s, &o, FM_OBJ_ACCESS_READ, 0, 0, FM_OPEN_MEMORY, NULL, &rc), &rc)) {
        h = (OBJACC *)rc.ulParam1;
        clear(&rc);
        ok = check("ZarUdiReadObject", ZarUdiReadObject(s, h, got, PART_SIZE + 1, NULL, &rc), &rc);
        cb = ok ? rc.ulParam2 : 0;
        clear(&rc);
        ok = check("ZarUdiCloseObject", ZarUdiCloseObject(s, h, 0, NULL, &rc), &rc) && ok;
    }
    ok = ok && expect("the bytes read back", (long)cb, (long)PART_SIZE) &&
         expect("the bytes read back equal", memcmp(got, bytes, PART_SIZE) == 0, 1);
    free(got);
    return ok;
}

static void discard(SIMSESSION *s, const char *item)
{
    RCSTRUCT rc;
    clear(&rc);
    if (item[0])
        (void)check("ZarUdiDeleteItem", ZarUdiDeleteItem(s, item, NULL, &rc), &rc);
}

/* A record of the administrator's written to the configuration server with
 * the ticket of the library session, read back whole, and taken back: 1 when
 * it came back as written. */
static int configuration_record(SIMSESSION *s)
{
    RCSTRUCT rc;
    CNFTICKET ticket;
    LSTSESSION *cs = NULL;
    unsigned char data[CNF_SIZE];
    void *recs = NULL;
    ULONG n = 0, i;
    int same = 0;
    clear(&rc);
    if (!check("Qx3GetConfigTicket", Qx3GetConfigTicket(s, &ticket, &rc), &rc))
        return 0;
    if (!expect("CnfLogon", (long)CnfLogon(CNF_SERVER, ADMIN, 0, &cs), 0)) {
        memset(&ticket, 0, sizeof ticket);
        return 0;
    }
    expect("CnfPresentTicket", (long)CnfPresentTicket(cs, &ticket), 0);
    memset(&ticket, 0, sizeof ticket);
    for (i = 0; i < CNF_SIZE; ++i)
        data[i] = (unsigned char)(i * 7u + 1u);
    if (expect("CnfWriteData", (long)CnfWriteData(cs, ADMIN, CNF_GROUP, CNF_ITEM, data, CNF_SIZE, 0, NULL), 0) &&
        expect("CnfReadData", (long)CnfReadData(cs, ADMIN, CNF_GROUP, CNF_ITEM, CNF_SIZE, 0, &n, &recs, NULL), 0) &&
        expect("the records read back", (long)n, 1))
        same = expect("the record read back equal", memcmp((const char *)recs + sizeof(CNFRECORD), data, CNF_SIZE), 0);
    CnfFree(&recs);
    expect("the record taken back", (long)CnfWriteData(cs, ADMIN, CNF_GROUP, CNF_ITEM, NULL, 0, 0, NULL), 0);
    expect("CnfLogoff", (long)CnfLogoff(cs), 0);
    return same;
}

int main(int argc, char **argv)
{
    const char *root = getenv("KQZROOT");
    const char *library, *server, *volume, *catalogue;
    char password[PASSWORD_MAX + 1];
    char item[FM_ITEM_ID_SIZE] = "";
    char object[FM_SMS_OBJECTNAME_SIZE] = "";
    unsigned char *bytes;
    SIMSESSION *s;
    RCSTRUCT rc;
    size_t i;
    int stored = 0, equal = 0;

    if (argc != 5 || !root || !*root) {
        fprintf(stderr, "usage: %s LIBRARY OBJSERVER VOLUME CATALOGUE (KQZROOT in the environment)\n", PROGRAM);
        return 2;
    }
    library = argv[1];
    server = argv[2];
    volume = argv[3];
    catalogue = argv[4];
    if (!read_password(root, password, sizeof password))
        return 1;
    s = logon(library, password);
    memset(password, 0, sizeof password);
    if (!s)
        return 1;

    /* Bytes that differ from one offset to the next, so that a part read
     * from the wrong place or shifted does not compare equal. */
    bytes = malloc(PART_SIZE);
    if (!expect("the part's bytes", bytes != NULL, 1))
        return 1;
    srand((unsigned)time(NULL));
    for (i = 0; i < PART_SIZE; ++i)
        bytes[i] = (unsigned char)((i * 131u) ^ (unsigned)rand());

    stored = store(s, bytes, item) && object_name(s, item, object, sizeof object);
    if (stored && wait_for_destage(catalogue, server, object, volume) && read_back(s, item, bytes)) {
        equal = 1;
        printf("system: %s logged on to %s; part stored on %s and read back equal\n", ADMIN, library, server);
    }
    if (configuration_record(s))
        printf("system: a record of %s written to %s with its configuration ticket and read back\n", ADMIN, CNF_SERVER);
    fflush(stdout);
    discard(s, item);
    free(bytes);
    clear(&rc);
    (void)check("ZarUdiLogoff", ZarUdiLogoff(s, NULL, &rc), &rc);
    return failures == 0 && equal ? 0 : 1;
}
