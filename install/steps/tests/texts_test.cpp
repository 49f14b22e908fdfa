// Every message the installation's programs show, log or write into the
// status file has its text in KQZOINMS.MSG, and every help panel that their
// dialogs and boxes name is in KQZOINMS.HLP: a box without its text shows a
// placeholder nobody can act on, and a Help button without its panel shows
// nothing. A number added to a program belongs in these lists too.
#include "clienttexts.h"

#include "kqz/dos_nls.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char *kMessages = "KQZOINMS.MSG";
constexpr const char *kHelp = "KQZOINMS.HLP";

// Boxes with a Help button: the help id is the message number.
constexpr ULONG kWithHelp[] = {
    8901,                   // the help could not start (the file dialog's box)
    8912,                   // the checklist has no printer
    8941, 8944, 8945, 8953, // the network table's dialogs
    8000, 8005, 8006, 8018, // the network table's generation
    8946, 8984, 9206, 9207, // its start, the network key, the file
    9208,                   // a file that is no configuration
    8948, 8955, 8957,       // the bind programs
    8949, 8951, 8958, 8959, // the database verification
    8962, 8975,             // a step that cannot start, a value refused
    8976, 8979, 8980, 8981, // the database parameters
    8903, 8906, 8907, 8909, // the communications node's dialogs
};

// Shown without help, logged, or written into the status file.
constexpr ULONG kWithoutHelp[] = {
    2100, 2102, 2119, 4676, 8900, 8902, 8905, 8914, 8915, 8917, 8918, 8919, 8920, 8922, 8923,
    8924, 8925, 8926, 8927, 8928, 8929, 8930, 8931, 8937, 8938, 8939, 8940, 8943, 8946, 8947,
    8960, 8961, 8964, 8965, 8966, 8967, 8968, 8969, 8970, 8971, 8972, 8973, 8974,
};

// The panels of the steps' dialogs (F2, Help, extended help) and the keys help.
constexpr ULONG kDialogPanels[] = {999, 10100, 10102, 10103, 10104, 10107, 10108, 10195, 11160, 30000, 10142, 10143};

// The database install's progress texts and what the worker passes as their
// insert: the progress window shows them as they come, so a name the text
// drops is a name the person never sees.
enum class Insert { None, Database, Table };
struct Progress {
    ULONG message;
    Insert insert;
};
constexpr Progress kProgress[] = {
    {2103, Insert::None},     {2104, Insert::None},     {2105, Insert::Database}, {2106, Insert::Database},
    {2107, Insert::Database}, {2108, Insert::Database}, {2109, Insert::Table},    {2110, Insert::Table},
    {2111, Insert::None},     {2112, Insert::Database}, {2113, Insert::None},     {2114, Insert::Database},
    {2115, Insert::Database}, {2116, Insert::Database}, {2117, Insert::Database}, {8932, Insert::Database},
};

// Boxes, the status file and error reports hold 254 characters; the progress
// window's slots 124.
constexpr size_t kBoxTextMax = 254;
constexpr size_t kProgressTextMax = 124;

std::string Fetch(ULONG number, const char *insert)
{
    const char *inserts[] = {insert};
    char buf[1024];
    ULONG cb = 0;
    if (DosGetMessage(inserts, 1, buf, sizeof buf, number, kMessages, &cb) != NO_ERROR)
        return {};
    return std::string(buf, cb);
}

TEST(InstallTexts, EveryMessageHasItsText)
{
    for (ULONG m : kWithHelp)
        EXPECT_TRUE(kqz::clienttexts::HasMessage(m, kMessages)) << "message " << m;
    for (ULONG m : kWithoutHelp)
        EXPECT_TRUE(kqz::clienttexts::HasMessage(m, kMessages)) << "message " << m;
    for (const Progress &p : kProgress)
        EXPECT_TRUE(kqz::clienttexts::HasMessage(p.message, kMessages)) << "message " << p.message;
}

TEST(InstallTexts, EveryHelpIdHasItsPanel)
{
    const auto panels = kqz::clienttexts::HelpPanels(kHelp);
    ASSERT_FALSE(panels.empty()) << kHelp << " was not found or holds no panel";
    for (ULONG m : kWithHelp)
        EXPECT_EQ(panels.count(m), 1u) << "help panel of message " << m;
    for (ULONG id : kDialogPanels)
        EXPECT_EQ(panels.count(id), 1u) << "help panel " << id;
}

TEST(InstallTexts, TextsFitWhereTheyAreShownAndShowTheirInsert)
{
    // The part of the installation that speaks, as the steps pass it.
    for (ULONG m : kWithHelp)
        EXPECT_LE(Fetch(m, "IN").size(), kBoxTextMax) << "message " << m;
    for (ULONG m : kWithoutHelp)
        EXPECT_LE(Fetch(m, "IN").size(), kBoxTextMax) << "message " << m;
    // A database name as long as one may be, and a long table name.
    const std::string database = "LIBSRV@1";
    const std::string table = "KQZ$ATTR_TABLE_X18";
    for (const Progress &p : kProgress) {
        const std::string &name = p.insert == Insert::Table ? table : database;
        std::string text = Fetch(p.message, name.c_str());
        EXPECT_LE(text.size(), kProgressTextMax) << "message " << p.message;
        if (p.insert != Insert::None) {
            EXPECT_NE(text.find(name), std::string::npos) << "message " << p.message << ": " << text;
        }
    }
}

} // namespace
