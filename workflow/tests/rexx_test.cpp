/*
 * REXX procedures run by the shared interpreter with the package, against
 * a broker on a copy of the sample library. Each procedure checks its own
 * values and exits 0 only when every one is the expected one; what it saw
 * goes to its standard output, which a failure shows.
 */
#include "wfsystem.h"

#include "kqz/kqzroot.h"

#include <cstring>

namespace kqz::syskit {
namespace {

// Used in two ways: as the program handed to Run and as the first word of the filing job's command
// line. Being a full path, it does not depend on a PATH search.
constexpr const char *kInterpreter = "/usr/bin/regina";

// Each test writes REXX source as a C++ string and has it run in a separate interpreter process,
// so results come back only through the exit code, files and the broker log. SetUp makes the
// package library findable, and RunProcedure supplies the frame around a test's body.
class RexxPackage : public WorkflowSystem {
protected:
    void SetUp() override
    {
        // The base class goes first because the root lookup and the tests below rely on the system
        // it sets up.
        WorkflowSystem::SetUp();
        // A fatal assertion inside the base SetUp only returns from that function, so control
        // comes back here even after it failed. Without this check the lookup below would run on a
        // system that was not set up.
        if (HasFatalFailure())
            return;
        char found[1024];
        // ASSERT is needed because the directory of found is used straight after it; on a failed
        // lookup the buffer, which is not initialised, would be read as a path.
        ASSERT_EQ(KqzFindRootFile("DLL", "libKQZOWFRX.so", found, sizeof found), NO_ERROR);
        const std::string dll = fs::path(found).parent_path().string();
        // The procedures name the library simply as KQZOWFRX, with no directory, so the dynamic
        // loader has to search for it. The loader reads this variable when a program starts, so it
        // counts for interpreters started later, not for the test process itself. The last
        // argument, 1, replaces a value that is already set.
        setenv("LD_LIBRARY_PATH", dll.c_str(), 1);
    }
    // Runs the procedure (with the package loaded before and dropped after
    // body) from an absolute path: its exit code, its output in *out.
    ULONG RunProcedure(const std::string &body, std::string *out)
    {
        const fs::path proc = fs::path(system_.root()) / "case.rexx";
        const fs::path output = fs::path(system_.root()) / "case.out";
        // REXX lineout adds to the end of an existing file, so output left by an earlier run would
        // otherwise be mixed into what this run reports.
        fs::remove(output);
        // The body shares its variables with this frame, so it must not assign bad or out, and
        // each of its lines needs its own newline to end the clause. Check sees only those two
        // variables and compares strictly, without trimming blanks. Exit codes are 0 when the
        // checks hold, 1 when at least one differs, and 99 when a syntax condition jumps to the
        // last label. The stream is a temporary, so the script is flushed and closed before the
        // interpreter opens it.
        std::ofstream(proc, std::ios::trunc)
            << "options NOEXT_COMMANDS_AS_FUNCS\n"
               "signal on syntax\n"
               "bad = 0\n"
               "out = '"
            << output.string()
            << "'\n"
               "call RxFuncAdd 'RXQHLLOADFUNCS', 'KQZOWFRX', 'RXQHLLOADFUNCS'\n"
               "call check 'RXQHLLOADFUNCS', RXQHLLOADFUNCS(), 0\n"
            << body
            << "call check 'RXQHLDROPFUNCS', RXQHLDROPFUNCS(), 0\n"
               "exit bad\n"
               "check: procedure expose bad out\n"
               "  parse arg what, got, want\n"
               "  call lineout out, what 'rc' got\n"
               "  if got \\== want then do; call lineout out, '  expected' want; bad = 1; end\n"
               "  return\n"
               "syntax: call lineout out, 'syntax error' rc 'at line' sigl; exit 99\n";
        // The output is read only after Run has given the exit code, when the interpreter has
        // finished writing. It is filled in on failure too, so callers can print it with the
        // mismatch.
        ULONG rc = Run({proc.c_str()}, kInterpreter);
        *out = Slurp(output);
        return rc;
    }
};

TEST_F(RexxPackage, FunctionsCheckTheirArgumentsAndReachTheBroker)
{
    std::string out;
    // Argument count is tested before content: three arguments to the removal answer 902 although
    // 'A' is also too short to be an id. The two removals with one bad id each tell the positions
    // apart, 907 for the item in first place and 908 for the folder in second. datatype(pid, 'W')
    // is 1 when the value is a whole number.
    const std::string body =
        "pid = RXGETPROCESSID()\n"
        "call check 'RXGETPROCESSID', datatype(pid, 'W'), 1\n"
        "call check 'RXQHLGETQMUSERID', RXQHLGETQMUSERID(), 'KQZADMIN'\n"
        // An omitted argument is an empty string that fails the function's own check.
        "call check 'RXQHLADDFOLDERITEM omitted', RXQHLADDFOLDERITEM(, 'BBBBBBBBBBBBBBBB'), 907\n"
        "call check 'RXQHLADDFOLDERITEM one', RXQHLADDFOLDERITEM('AAAAAAAAAAAAAAAA'), 902\n"
        // A third argument is ignored by the add, refused by the removal.
        "call check 'RXQHLADDFOLDERITEM three', RXQHLADDFOLDERITEM('A', 'B', 'C'), 907\n"
        "call check 'RXQHLREMOVEFOLDERITEM three', RXQHLREMOVEFOLDERITEM('A', 'B', 'C'), 902\n"
        "call check 'RXQHLREMOVEFOLDERITEM item', RXQHLREMOVEFOLDERITEM('A', 'BBBBBBBBBBBBBBBB'), 907\n"
        "call check 'RXQHLREMOVEFOLDERITEM folder', RXQHLREMOVEFOLDERITEM('AAAAAAAAAAAAAAAA', 'B'), 908\n"
        "call check 'RXQHLLOADFUNCS again', RXQHLLOADFUNCS(), 0\n";
    EXPECT_EQ(RunProcedure(body, &out), 0u) << out << Log();
    const std::string log = Log();
    EXPECT_NE(log.find("RXQHLREMOVEFOLDERITEM();Exit, invalid input FolderID [B]."), std::string::npos) << log;
    // Nothing stands between "Args = " and the comma, which shows that the omitted first argument
    // arrived as an empty string and did not shift the second one forward.
    EXPECT_NE(log.find("RXQHLADDFOLDERITEM();Entry, Args = , BBBBBBBBBBBBBBBB"), std::string::npos) << log;
}

TEST_F(RexxPackage, CreatedFoldersReachTheProceduresVariables)
{
    std::string out;
    // Quoted names such as 'f' tell the function which variable to set, while a bare f passes the
    // id stored there. With i = 7, 'g.i' sets g.7. An unset REXX variable reads as its own name in
    // capitals, so finding 0 in h after the 933 proves that the call wrote to it before failing.
    // The loop builds 'v', 'Case files', 'a1', 'x' and so on up to a51, which makes 104 arguments;
    // interpret is needed because the list exists only as text.
    const std::string body =
        "call check 'RXQHLCREATEFOLDER', RXQHLCREATEFOLDER('f', 'Case files', 'Case', 'Pier 9'), 0\n"
        "call check 'f', length(f), 16\n"
        "call check 'f.0', f.0, 1\n"
        "call check 'f.1', f.1, f\n"
        // The stem of a tail: the variable is a REXX symbol, its tail substituted.
        "i = 7\n"
        "call check 'RXQHLCREATEFOLDERADDITEM', RXQHLCREATEFOLDERADDITEM('g.i', f), 0\n"
        "call check 'g.7', length(g.7), 16\n"
        "call check 'RXQHLREMOVEFOLDERITEM', RXQHLREMOVEFOLDERITEM(f, g.7), 0\n"
        "call check 'three arguments', RXQHLCREATEFOLDER('f', 'Case files', 'Case'), 902\n"
        "call check 'no arguments', RXQHLCREATEFOLDER(), 902\n"
        "call check 'empty variable', RXQHLCREATEFOLDER('', 'Case files'), 918\n"
        "call check 'a name starting with a digit', RXQHLCREATEFOLDER('9abc', 'Case files'), 918\n"
        "call check 'a missing required attribute', RXQHLCREATEFOLDER('h', 'Case files'), 933\n"
        "call check 'reset before the call', h, 0\n"
        "call check 'no class', RXQHLCREATEFOLDER('k'), 0\n"
        "args = \"'v', 'Case files'\"\n"
        "do n = 1 to 51; args = args\", 'a\"n\"', 'x'\"; end\n"
        "interpret 'r = RXQHLCREATEFOLDER('args')'\n"
        "call check '51 pairs', r, 903\n"
        "call check 'item two arguments', RXQHLCREATEFOLDERADDITEM('g', f, 'Case files'), 933\n"
        "call check 'item even count', RXQHLCREATEFOLDERADDITEM('g', f, 'Case files', 'Case'), 902\n";
    EXPECT_EQ(RunProcedure(body, &out), 0u) << out << Log();
}

// Registering writes one record when every registration answers 0, one
// more per function when each answers that it is registered already (no
// failure); dropping with nothing registered answers the interpreter's
// last failure.
// The window functions' own checks, before any window would open: a bad
// id with a good update flag or control word is 907, so the flag and the
// word were taken.
TEST_F(RexxPackage, WindowFunctionsCheckTheirArguments)
{
    std::string out;
    // id15 has 15 characters, so id15'P' is a full 16 and id15'XY' is 17. Mixed mistakes show the
    // order of the checks: 'hidden' answers 910 although the id is short, and 'Maybe' together
    // with index word 'x' answers 910 and not 932, so control words are looked at before the id
    // and the flag. s.0 is preset to 'x' so that reading 0 afterwards proves the scan call reset
    // it. The search then refills the same stem, and its first hit is the document shown.
    const std::string body =
        "id15 = 'ABCDEFGHIJKLMNO'\n"
        "call check 'RXQHLCLOSEDOCVIEWS none', RXQHLCLOSEDOCVIEWS(), 0\n"
        "call check 'RXQHLDISPLAYDOCVIEW six', RXQHLDISPLAYDOCVIEW(id15, 1, 2, 3, 4, 5), 903\n"
        "call check 'RXQHLDISPLAYDOCVIEW 17', RXQHLDISPLAYDOCVIEW(id15'XY'), 909\n"
        "call check 'RXQHLDISPLAYDOCVIEW 15', RXQHLDISPLAYDOCVIEW(id15), 909\n"
        "call check 'RXQHLDISPLAYQMITEM one', RXQHLDISPLAYQMITEM(id15), 902\n"
        "call check 'RXQHLDISPLAYQMITEM six', RXQHLDISPLAYQMITEM(id15, 'N', , , , 'x'), 903\n"
        "call check 'update X', RXQHLDISPLAYQMITEM(id15, 'X'), 907\n"
        "call check 'update Maybe', RXQHLDISPLAYQMITEM(id15'P', 'Maybe'), 932\n"
        "call check 'update yes', RXQHLDISPLAYQMITEM(id15, 'yes'), 907\n"
        "call check 'view hide', RXQHLDISPLAYQMITEM(id15, 'N', 'hide', 'Disallow', 'usecurrent'), 907\n"
        "call check 'view hidden', RXQHLDISPLAYQMITEM(id15, 'N', 'hidden'), 910\n"
        "call check 'index bad', RXQHLDISPLAYQMITEM(id15'P', 'Maybe', , , 'x'), 910\n"
        "call check 'RXQHLSCANDOC none', RXQHLSCANDOC(), 902\n"
        "call check 'RXQHLSCANDOC empty', RXQHLSCANDOC(''), 918\n"
        "call check 'RXQHLSCANDOC digit', RXQHLSCANDOC('1s'), 918\n"
        "call check 'RXQHLSCANDOC a name alone', RXQHLSCANDOC('s', 'Invoices', 'Supplier'), 902\n"
        // Nothing is scanned where no scan layer is installed.
        "s.0 = 'x'\n"
        "call check 'RXQHLSCANDOC nothing', RXQHLSCANDOC('s'), 900\n"
        "call check 's.0', s.0, 0\n"
        // A view shown and closed again, its place partly from the arguments.
        "call check 'search', RXQHLSEARCHITEM('s', 'Invoices', 'Invoice number', \"EQ 'INV-0417'\"), 0\n"
        "call check 'RXQHLDISPLAYDOCVIEW', RXQHLDISPLAYDOCVIEW(s.1, 10, 20, , 500), 0\n"
        "call check 'RXQHLCLOSEDOCVIEWS', RXQHLCLOSEDOCVIEWS(), 0\n";
    EXPECT_EQ(RunProcedure(body, &out), 0u) << out << Log();
    // A snapshot taken once the procedure has ended; records written later are not in it, which is
    // why the loop at the end reads the log afresh.
    const std::string log = Log();
    EXPECT_NE(log.find("Exit, argument 2 [Maybe] is not a valid UPDATE flag [Y/N]."), std::string::npos) << log;
    EXPECT_NE(log.find("Exit, Invalid Index Control specified: [x]."), std::string::npos) << log;
    EXPECT_EQ(log.find("RXQHLCLOSEDOCVIEWS"), std::string::npos) << "the function writes no record";
    const size_t closed = log.find("rc=0,1 QHLCLOSEDOCVIEWS();Number of Display windows closed");
    // This has to be fatal: with npos, the addition in the next check would wrap round to a small
    // number and compare nonsense.
    ASSERT_NE(closed, std::string::npos) << log;
    // find gives the first match, so equality means no earlier record of this entry exists, not
    // even from the opening call that had no view to close. The prefix is 7 characters long: if
    // the full record starts at 500, the first entry name must be at 507.
    EXPECT_EQ(log.find("QHLCLOSEDOCVIEWS();"), closed + std::strlen("rc=0,1 "))
        << "the entry's one record is of the one view";
    // The view's ending is logged in its own time, so it is polled for: up to 200 reads with 50 ms
    // between them, about ten seconds, before the test gives up.
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i, DosSleep(50))
        ended = Log().find("is terminating.") != std::string::npos;
    EXPECT_TRUE(ended) << "the view closed\n" << Log();
}

TEST_F(RexxPackage, LoadingAndDroppingTellOnlyFailures)
{
    // RunProcedure does not fit here, since it loads and drops the package itself and would add
    // its own records to the ones counted below.
    const fs::path proc = fs::path(system_.root()) / "load.rexx";
    const fs::path output = fs::path(system_.root()) / "load.out";
    // The two entries are registered under names of the test's own, WFLOAD and WFDROP. They
    // therefore stay callable after the first drop has taken the package's functions away, and the
    // second drop can be made at all.
    std::ofstream(proc) << "options NOEXT_COMMANDS_AS_FUNCS\n"
                           "out = '"
                        << output.string()
                        << "'\n"
                           "call RxFuncAdd 'WFLOAD', 'KQZOWFRX', 'RXQHLLOADFUNCS'\n"
                           "call RxFuncAdd 'WFDROP', 'KQZOWFRX', 'RXQHLDROPFUNCS'\n"
                           "call lineout out, WFLOAD()\n"
                           "call lineout out, WFLOAD()\n"
                           "call lineout out, WFDROP()\n"
                           "call lineout out, WFDROP()\n";
    EXPECT_EQ(Run({proc.c_str()}, kInterpreter), 0u);
    // One line per call, in order: first load 0, second load 0 although the functions were there
    // already, first drop 0, and second drop 30 because nothing was left to deregister.
    EXPECT_EQ(Slurp(output), "0\n0\n0\n30\n");
    const std::string log = Log();
    size_t registering = 0, failures = 0;
    // Counts the occurrences by searching again from one character past the last hit; the loop
    // ends when find answers npos.
    for (size_t at = log.find("RXQHLLOADFUNCS();Registering"); at != std::string::npos;
         at = log.find("RXQHLLOADFUNCS();Registering", at + 1))
        ++registering;
    for (size_t at = log.find("RXQHLLOADFUNCS(RexxRegisterFunctionDll)"); at != std::string::npos;
         at = log.find("RXQHLLOADFUNCS(RexxRegisterFunctionDll)", at + 1))
        ++failures;
    // One such record per load call, so the repeated load announces itself just as the first one
    // does.
    EXPECT_EQ(registering, 2u);
    EXPECT_EQ(failures, 32u) << "the second load: each of the package's functions once\n" << log;
    EXPECT_NE(log.find("rc=30,0 RXQHLDROPFUNCS(RexxDeregisterFunctionDll);RXGETPROCESSID"), std::string::npos);
}

TEST_F(RexxPackage, ItemsFiledExportedReindexedAndDeleted)
{
    // Both paths are pasted into single-quoted REXX literals below, so they must not contain a
    // single quote.
    const std::string in = system_.root() + "/in.txt", out = system_.root() + "/out.txt";
    std::ofstream(in, std::ios::binary) << "filed from REXX\n";
    std::string got;
    // The paths go into src and dst because out already names the frame's report file. Order
    // matters throughout, as each step works on the state left by the last. Note text is passed by
    // variable name, and each append ends in a zero byte: 'one' and 'two' come back as 8 bytes,
    // 6F6E650074776F00. Writing the note to dst leaves just those 8 bytes, so the 16 exported
    // earlier are replaced. dst is closed after each reading, so the next use opens the file anew.
    // Deletion comes last, and the same id then answers 907.
    const std::string body =
        "src = '" + in + "'; dst = '" + out +
        "'\n"
        "call check 'import, no class', RXQHLIMPORTDOCOBJ('d', src, 'TEXT'), 0\n"
        "call check 'd.0', d.0, 1\n"
        "call check 'd.1', d.1, d\n"
        "call check 'import, a class', RXQHLIMPORTDOCOBJ('e.x', src, 'TEXT', 'Letters', 'Sender', 'Quay'), 0\n"
        "call check 'e.x', length(e.x), 16\n"
        "call check 'import, five arguments', RXQHLIMPORTDOCOBJ('d', src, 'TEXT', 'Letters', 'Sender'), 902\n"
        "call check 'import, two arguments', RXQHLIMPORTDOCOBJ('d', src), 902\n"
        "call check 'import, no variable', RXQHLIMPORTDOCOBJ('', src, 'TEXT'), 918\n"
        "call check 'import, a missing file', RXQHLIMPORTDOCOBJ('m', src'.none', 'TEXT'), 911\n"
        "call check 'export', RXQHLEXPORTDOCOBJ(d, dst), 0\n"
        "call check 'exported bytes', charin(dst, 1, chars(dst)), charin(src, 1, chars(src))\n"
        "call stream dst, 'c', 'close'\n"
        "call check 'export, one argument', RXQHLEXPORTDOCOBJ(d), 902\n"
        "call check 'export, a short id', RXQHLEXPORTDOCOBJ('ABC', dst), 909\n"
        "call check 'check-in, not out', RXQHLCHECKINITEM(d, 'who'), 926\n"
        "call check 'check-out', RXQHLCHECKOUTITEM(d), 0\n"
        "call check 'check-in', RXQHLCHECKINITEM(d), 0\n"
        "call check 'check-in, no argument', RXQHLCHECKINITEM(), 902\n"
        "call check 'check-out, a short id', RXQHLCHECKOUTITEM('ABCDEFGHIJKLMNO'), 907\n"
        "call check 'change index', RXQHLCHANGEITEMINDEX(e.x, 'Invoices', 'Supplier', 'Tug co'), 0\n"
        "call check 'change index, three arguments', RXQHLCHANGEITEMINDEX(e.x, 'Invoices', 'Supplier'), 902\n"
        "args = \"e.x, 'Invoices'\"\n"
        "do n = 1 to 51; args = args\", 'a\"n\"', 'x'\"; end\n"
        "interpret 'r = RXQHLCHANGEITEMINDEX('args')'\n"
        "call check 'change index, 51 pairs', r, 903\n"
        "call check 'note, none yet', RXQHLADMINITEMNOTELOG(d, 'GET', 'n'), 938\n"
        "t = 'one'; call check 'note append', RXQHLADMINITEMNOTELOG(d, 'append', 't'), 0\n"
        "t = 'two'; call check 'note append again', RXQHLADMINITEMNOTELOG(d, 'APPEND', 't'), 0\n"
        "call check 'note get', RXQHLADMINITEMNOTELOG(d, 'get', 'n'), 0\n"
        "call check 'note text', c2x(n), c2x('one'||'00'x||'two'||'00'x)\n"
        "call check 'note get, nowhere to put it', RXQHLADMINITEMNOTELOG(d, 'GET'), 902\n"
        "call check 'note append, no text', RXQHLADMINITEMNOTELOG(d, 'APPEND'), 902\n"
        "call check 'note, both', RXQHLADMINITEMNOTELOG(d, 'APPEND', 't', dst), 902\n"
        "call check 'note, a bad keyword', RXQHLADMINITEMNOTELOG(d, 'FETCH', 't'), 910\n"
        "call check 'note, a short id', RXQHLADMINITEMNOTELOG('ABC', 'GET', 't'), 907\n"
        "call check 'note into a file', RXQHLADMINITEMNOTELOG(d, 'GET', , dst), 0\n"
        "call check 'note file', c2x(charin(dst, 1, chars(dst))), c2x('one'||'00'x||'two'||'00'x)\n"
        "call stream dst, 'c', 'close'\n"
        "call check 'note delete', RXQHLADMINITEMNOTELOG(d, 'DELETE'), 0\n"
        "call check 'note deleted', RXQHLADMINITEMNOTELOG(d, 'DELETE'), 938\n"
        "call check 'delete', RXQHLDELETEITEM(d), 0\n"
        "call check 'delete again', RXQHLDELETEITEM(d), 907\n"
        "call check 'delete, two arguments', RXQHLDELETEITEM(d, d), 902\n";
    EXPECT_EQ(RunProcedure(body, &got), 0u) << got << Log();
    // The refusal with 907 could also have come from the server; the missing entry record shows
    // that the function itself stopped the 15-character id.
    EXPECT_EQ(Log().find("CHECKOUTITEMSRV();Entry, input ItemID[ABCDEFGHIJKLMNO]"), std::string::npos)
        << "a short id is never sent";
}

TEST_F(RexxPackage, CopiesReachTheProceduresVariables)
{
    const std::string in = system_.root() + "/copied.txt";
    std::ofstream(in, std::ios::binary) << "copied from REXX\n";
    std::string got;
    // The document is imported with a class and its attribute, so the copies have something to
    // inherit. With i = 3, 'k.i' fills k.3. In the last part 3 fixed arguments and 50 pairs make
    // 103, which pass the count and fail later with 906; one more pair makes 105 and is stopped by
    // the count with 903.
    const std::string body =
        "call check 'import', RXQHLIMPORTDOCOBJ('d', '" + in +
        "', 'TEXT', 'Letters', 'Sender', 'Quay'), 0\n"
        "call check 'copy', RXQHLCOPYDOC('c', d), 0\n"
        "call check 'c', length(c), 16\n"
        "call check 'c.0', c.0, 1\n"
        "call check 'c.1', c.1, c\n"
        "call check 'a new document', c \\== d, 1\n"
        "i = 3\n"
        "call check 'copy into a class', RXQHLCOPYDOC('k.i', d, 'Invoices', 'Supplier', 'Tug co'), 0\n"
        "call check 'k.3', length(k.3), 16\n"
        "call check 'its class', RXQHLLISTITEMINFO('ii', k.3), 0\n"
        "call check 'ii.IXCLASS', ii.IXCLASS, 'Invoices'\n"
        "call check 'an empty class is the source''s', RXQHLCOPYDOC('e', d, ''), 0\n"
        "call check 'one argument', RXQHLCOPYDOC('c'), 902\n"
        "call check 'four arguments', RXQHLCOPYDOC('c', d, 'Invoices', 'Supplier'), 902\n"
        "call check 'no variable', RXQHLCOPYDOC('', d), 918\n"
        "call check 'a variable starting with a digit', RXQHLCOPYDOC('9c', d), 918\n"
        "call check 'a short id', RXQHLCOPYDOC('h', 'ABC'), 909\n"
        "call check 'reset before the call', h, 0\n"
        // 50 pairs pass the function's count (the class then lacks them); 51 do not.
        "args = \"'v', d, 'Invoices'\"\n"
        "do n = 1 to 50; args = args\", 'a\"n\"', 'x'\"; end\n"
        "interpret 'r = RXQHLCOPYDOC('args')'\n"
        "call check '50 pairs', r, 906\n"
        "args = args\", 'a51', 'x'\"\n"
        "interpret 'r = RXQHLCOPYDOC('args')'\n"
        "call check '51 pairs', r, 903\n";
    EXPECT_EQ(RunProcedure(body, &got), 0u) << got << Log();
}

// The lists and searches fill stems; their checks run before any entry.
TEST_F(RexxPackage, ListsAndSearchesFillTheProceduresStems)
{
    std::string out;
    // Later checks build on earlier ones: the first document of the basket is filed in the new
    // folder f, so f lists empty with 919 before that and holds items.1 afterwards. An unset
    // none.0 would read as NONE.0, so the zeros compared here were really written by the calls.
    // Basket and class names are matched by letter case, giving 934 and 935 otherwise. f'X' joins
    // a 16-character id and one letter to make 17.
    const std::string body =
        "call check 'RXQHLLISTWORKBASKETS', RXQHLLISTWORKBASKETS('wb'), 0\n"
        "call check 'wb.0 > 0', wb.0 > 0, 1\n"
        "found = 0\n"
        "do i = 1 to wb.0; if wb.i.WBNAME == 'Incoming invoices' then found = i; end\n"
        "call check 'the sample basket', found > 0, 1\n"
        "call check 'its id', length(wb.found.ITEMID), 16\n"
        "call check 'no stem', RXQHLLISTWORKBASKETS(), 918\n"
        "call check 'two arguments', RXQHLLISTWORKBASKETS('a', 'b'), 902\n"
        "call check 'a stem starting with a digit', RXQHLLISTCONTCLASSES('1cc'), 918\n"
        "call check 'RXQHLLISTCONTCLASSES', RXQHLLISTCONTCLASSES('cc'), 0\n"
        "call check 'cc.1.NAME', cc.1.NAME \\== '', 1\n"
        "call check 'RXQHLLISTINDEXCLASSES', RXQHLLISTINDEXCLASSES('ic'), 0\n"
        "hit = 0; do i = 1 to ic.0; if ic.i == 'Case files' then hit = 1; end\n"
        "call check 'Case files listed', hit, 1\n"
        "call check 'RXQHLLISTWBITEMS', RXQHLLISTWBITEMS('items', 'Customer requests'), 0\n"
        "call check 'items.1', length(items.1), 16\n"
        "call check 'another letter case', RXQHLLISTWBITEMS('none', 'CUSTOMER REQUESTS'), 934\n"
        "call check 'none.0 stays 0', none.0, 0\n"
        "call check 'RXQHLCREATEFOLDER', RXQHLCREATEFOLDER('f', 'Case files', 'Case', 'Rexx1'), 0\n"
        "call check 'empty folder', RXQHLLISTFOLDERITEMS('fi', f), 919\n"
        "call check 'fi.0', fi.0, 0\n"
        "call check 'RXQHLADDFOLDERITEM', RXQHLADDFOLDERITEM(items.1, f), 0\n"
        "call check 'RXQHLLISTFOLDERITEMS', RXQHLLISTFOLDERITEMS('fi', f, 'Customer notes'), 0\n"
        "call check 'fi.0 one', fi.0, 1\n"
        "call check 'fi.1.TYPE', fi.1.TYPE, 'Document'\n"
        "call check 'fi.1.IXCLASS', fi.1.IXCLASS, 'Customer notes'\n"
        "call check 'fi.1', fi.1, items.1\n"
        "call check 'eleven classes', RXQHLLISTFOLDERITEMS('fi', f, 'a','b','c','d','e','f','g','h','i','j','k'), 903\n"
        "call check 'RXQHLLISTFOLDERXREFITEM', RXQHLLISTFOLDERXREFITEM('x', items.1), 0\n"
        "call check 'in no folder', RXQHLLISTFOLDERXREFITEM('y', f), 919\n"
        "call check 'y.0', y.0, 0\n"
        "call check 'no content parts', RXQHLLISTITEMCC('c', f), 907\n"
        "call check 'c.0 stays 0', c.0, 0\n"
        "call check 'RXQHLSEARCHITEM', RXQHLSEARCHITEM('s', 'Case files', 'Case', \"EQ 'Rexx1'\"), 0\n"
        "call check 's.0', s.0, 1\n"
        "call check 's.1', s.1, f\n"
        "call check 'a pair without its criterion', RXQHLSEARCHITEM('s', 'Case files', 'Case'), 902\n"
        "args = \"'v', 'Case files'\"\n"
        "do n = 1 to 51; args = args\", 'a\"n\"', 'x'\"; end\n"
        "interpret 'r = RXQHLSEARCHITEM('args')'\n"
        "call check '51 pairs', r, 903\n"
        "call check 'RXQHLSEARCHADV', RXQHLSEARCHADV('a', 'Case files', \"A(Case) EQ 'Rexx1'\", 2, 1024, 128, 128), 0\n"
        "call check 'a.1', a.1, f\n"
        // Filters are read by their leading digits.
        "call check 'filters as text', RXQHLSEARCHADV('b', 'Case files', \"A(Case) EQ 'Rexx1'\", '2x', '1024abc',"
        " 128, 128), 0\n"
        "call check 'b.1', b.1, f\n"
        "call check 'RXQHLLISTINDEXCLASSATTR', RXQHLLISTINDEXCLASSATTR('ca', 'Case files'), 0\n"
        "call check 'ca.0', ca.0, 1\n"
        "call check 'ca.1.ATTRNAME', ca.1.ATTRNAME, 'Case'\n"
        "call check 'ca.1.REQFLAG', ca.1.REQFLAG, 'Required'\n"
        "call check 'ca.1.ATTRTYPE', ca.1.ATTRTYPE, 'Variable_String'\n"
        "call check 'ca.1.MAXVAL', ca.1.MAXVAL, 40\n"
        "call check 'a class in another case', RXQHLLISTINDEXCLASSATTR('ca', 'case files'), 935\n"
        "call check 'RXQHLLISTITEMINFO', RXQHLLISTITEMINFO('ii', f), 0\n"
        "call check 'ii.TYPE', ii.TYPE, 'Folder'\n"
        "call check 'ii.IXCLASS', ii.IXCLASS, 'Case files'\n"
        "call check 'ii.AttrList.0', ii.AttrList.0, 1\n"
        "call check 'ii.AttrName.1', ii.AttrName.1, 'Case'\n"
        "call check 'ii.AttrValue.1', ii.AttrValue.1, 'Rexx1'\n"
        "call check 'RXQHLLISTFOLDERITEMSATTR', RXQHLLISTFOLDERITEMSATTR('fa', f), 0\n"
        "call check 'fa.0', fa.0, 1\n"
        "call check 'fa.1.ITEMID', fa.1.ITEMID, items.1\n"
        "call check 'fa.1.AttrList.0 > 0', fa.1.AttrList.0 > 0, 1\n"
        "call check 'fa.1.AttrList.1.AttrName', fa.1.AttrList.1.AttrName \\== '', 1\n"
        "call check 'an id of 17', RXQHLLISTITEMINFO('ii', f'X'), 907\n"
        "call check 'six arguments', RXQHLSEARCHADV('a', 'Case files', 'x', 2, 1024, 128), 902\n";
    EXPECT_EQ(RunProcedure(body, &out), 0u) << out << Log();
}

// A long list reaches the stem whole: every entry's fields, in the entries'
// order, as the C entry answers them.
TEST_F(RexxPackage, AListOfManyBasketsFillsTheStemAsTheEntryAnswers)
{
    // Added on top of the baskets the sample library already holds, so that the list is much
    // longer than in the test above.
    constexpr size_t kExtra = 40;
    SIMSESSION *s = Logon();
    ASSERT_NE(s, nullptr);
    // A fatal assertion inside the helper returns only from the helper; this wrapper makes it stop
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(AddWorkBaskets(s, "Stem basket", 0, kExtra));
    RCSTRUCT off{};
    ZarUdiLogoff(s, nullptr, &off);
    std::vector<QHLWORKBASKET> wb(QHL_MAX_WORKBASKETS);
    // Carries the capacity of the array into the call and the number of entries filled out of it.
    uint16_t n = QHL_MAX_WORKBASKETS;
    ASSERT_EQ(QHLLISTWORKBASKETS(&n, wb.data()), 0u) << Log();
    // Strictly more than the 40 added, so the list has to include the library's own baskets too,
    // and a list cut short at 40 would not pass.
    ASSERT_GT(n, kExtra);
    // The stem is named with its trailing period here and without it in the other tests; both
    // forms must fill the same variables.
    std::string body = "call check 'RXQHLLISTWORKBASKETS', RXQHLLISTWORKBASKETS('wb.'), 0\n"
                       "call check 'wb.0', wb.0, " +
                       std::to_string(n) + "\n";
    // The array counts from 0 and the stem from 1, so wb[0] is compared with wb.1. Two checks are
    // generated per basket, at least 82 here, and since they go by position a changed order fails
    // as well as a changed value.
    for (uint16_t i = 0; i < n; ++i) {
        const std::string at = std::to_string(i + 1);
        body += "call check 'wb." + at + ".ITEMID', wb." + at + ".ITEMID, '" + wb[i].szItemId + "'\n";
        body += "call check 'wb." + at + ".WBNAME', wb." + at + ".WBNAME, '" + wb[i].szName + "'\n";
    }
    std::string out;
    EXPECT_EQ(RunProcedure(body, &out), 0u) << out << Log();
}

// The sample filing job, as a person runs it, on the sample library: every
// call answers as it should, and the copy's exported part is the file.
TEST_F(RexxPackage, TheFilingJobRunsWhole)
{
    std::string out;
    // The command is one string, so the script's path is put in single quotes to stay a single
    // argument even if it contains blanks.
    EXPECT_EQ(RunFilingJob(std::string(kInterpreter) + " '" + KQZ_WF_FILING_REXX + "'", &out), 0) << out << Log();
    // Each text ends in its newline, so "rc 0" cannot match the start of a longer line. The search
    // begins at the top of the output each time, so presence is checked here but not order.
    for (const char *want :
         {"rexx: RXQHLLOADFUNCS rc 0\n", "rexx: RXQHLCREATEFOLDER rc 0\n", "rexx: RXQHLIMPORTDOCOBJ rc 0\n",
          "rexx: RXQHLLISTFOLDERITEMS rc 0 count 2\n", "rexx: RXQHLCOPYDOC rc 0\n", "rexx: RXQHLEXPORTDOCOBJ rc 0\n",
          "rexx: exported part equals the imported file\n", "rexx: RXQHLLISTWBITEMS rc 0\n",
          "rexx: RXQHLDROPFUNCS rc 0\n"})
        EXPECT_NE(out.find(want), std::string::npos) << want << out;
    // Covers the steps that have no line in the list above, as long as the job reports them with
    // these words.
    EXPECT_EQ(out.find("not as expected"), std::string::npos) << out;
}

TEST_F(RexxPackage, AnUnregisteredFunctionIsAnErrorNeverACommand)
{
    std::string out;
    // The body drops the package itself, so the next call finds no such function. REXX raises
    // error 43, routine not found, and the frame's syntax label reports it and exits with 99
    // before its own drop is reached. This rests on the NOEXT_COMMANDS_AS_FUNCS option in the
    // frame, without which Regina may try the unknown name as an external command.
    const std::string body = "call RXQHLDROPFUNCS\n"
                             "x = RXQHLGETQMUSERID()\n";
    EXPECT_EQ(RunProcedure(body, &out), 99u) << out;
    EXPECT_NE(out.find("syntax error 43"), std::string::npos) << out;
}

} // namespace
} // namespace kqz::syskit
