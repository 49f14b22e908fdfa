// The readers of the installation's text files: what each line gives, what
// is skipped or told back, and the owner-only rule of the file reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kqzinstparse.h"

namespace {

namespace inst = kqz::inst;

TEST(InstallText, IniLinesAndTheirValues)
{
    // The last piece is built with an explicit length of 8 because it holds a NUL; without the
    // length the string would end at "Nul=a" and the case would test nothing. "[broken" has no
    // closing bracket, so it opens no section and the keys after it still belong to the one
    // before.
    const std::string text = "; comment\n"
                             "orphan=before any section\n"
                             "[Quillmere INSTALL]\r\n"
                             "  Run_lang = ENU \n"
                             "Install_lang=DEU\n"
                             "no equals sign here\n"
                             "[broken\n"
                             "Feature_Name=\"SERVER CLIENT\"\n"
                             "VRM=020311\n"
                             "vrm=020400\n"
                             "[Quillmere UPDATE]\n"
                             "VRM=020400\n"
                             "[quillmere install]\n"
                             "Extra=a=b\n" +
                             std::string("Nul=a\0b\n", 8);
    inst::IniFile ini = inst::ParseIni(text);
    // Section and key are both matched without regard to case, which is why "vrm" replaces the
    // earlier "VRM" and "[quillmere install]" continues the first section. Blanks around a value
    // are trimmed, quotes are kept, and only the first "=" separates, so "Extra=a=b" gives "a=b".
    struct Case {
        const char *section, *key;
        std::optional<std::string> want;
    } cases[] = {
        {"Quillmere INSTALL", "Run_lang", "ENU"},
        {"QUILLMERE install", "RUN_LANG", "ENU"},
        {"Quillmere INSTALL", "Install_lang", "DEU"},
        {"Quillmere INSTALL", "Feature_Name", "\"SERVER CLIENT\""},
        {"Quillmere INSTALL", "VRM", "020400"}, // the last of a key given twice
        {"Quillmere UPDATE", "VRM", "020400"},
        {"Quillmere INSTALL", "Extra", "a=b"}, // a section given twice is one
        {"Quillmere INSTALL", "orphan", std::nullopt},
        {"broken", "Feature_Name", std::nullopt},
        {"Quillmere INSTALL", "Nul", std::nullopt},
        {"Nowhere", "VRM", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ini.Get(c.section, c.key), c.want) << c.section << " " << c.key;
    // Only the INSTALL and UPDATE sections count: the repeated header adds none, and neither do
    // the broken header or the orphan line.
    EXPECT_EQ(ini.sections.size(), 2u);

    // Set replaces in place or adds; the written text reads back the same.
    ini.Set("quillmere update", "VRM", "020500");
    // Neither the section nor the key exists yet, so Set has to create both.
    ini.Set("New", "K", "v");
    inst::IniFile back = inst::ParseIni(inst::FormatIni(ini));
    EXPECT_EQ(back.Get("Quillmere UPDATE", "VRM"), "020500");
    EXPECT_EQ(back.Get("New", "K"), "v");
    // Comparing the whole written text also catches differences in order or in entries that the
    // two lookups above do not touch.
    EXPECT_EQ(inst::FormatIni(back), inst::FormatIni(ini));
}

TEST(InstallText, ResponseLines)
{
    inst::ResponseFile r =
        inst::ParseResponse("# the database\n"
                            "KQZLDBNAME=LIBDB\n"
                            "\n"
                            "KQZLDBCOMMENT= two words = here \r\n"
                            "=novalue\n"
                            "no equals\n"
                            "BAD NAME=x\n"
                            "KQZ$PUBLIC_OK=\n"
                            "; more\n"
                            "A234567890123456789012345678901234567890123456789012345678901234X=long\n");
    // The pairs are compared in file order. Unlike the INI reader, this one keeps the blanks
    // around a value and removes only the line end, carriage return included; an empty value is
    // still a value.
    std::vector<std::pair<std::string, std::string>> want = {
        {"KQZLDBNAME", "LIBDB"}, {"KQZLDBCOMMENT", " two words = here "}, {"KQZ$PUBLIC_OK", ""}};
    EXPECT_EQ(r.values, want);
    // Line numbers start at 1 and count comments and blank lines too. Refused are an empty name, a
    // line without "=", a name with a blank, and a name of 65 characters.
    EXPECT_EQ(r.badLines, (std::vector<size_t>{5, 6, 7, 10}));
}

TEST(InstallText, StepLinesAndArguments)
{
    inst::StepList l = inst::ParseStepList("# feature program arguments\n"
                                           "BASE KQZORDIN %QJVITARGETDIR%/kqzoinst.ini\n"
                                           "SERVER\tKQZOLLDB  /NOIMPORT \"two words\" \"\"\n"
                                           "BASE\n"
                                           "BASE ../evil\n"
                                           "BASE TOOLONGNAME\n"
                                           "BASE KQZX \"unclosed\n"
                                           "BASE KQZY a\"b\n"
                                           "ATTENDED BASE KQZOINLG\n"
                                           "ATTENDED KQZOINLG\n");
    // Must be an ASSERT, as the checks below index the list and would read past its end if steps
    // were lacking.
    ASSERT_EQ(l.steps.size(), 3u);
    EXPECT_FALSE(l.steps[0].attendedOnly);
    // ATTENDED is a prefix, not a feature: the feature and program are taken from the two words
    // after it. That is why the last line, with just one word after it, is refused.
    EXPECT_TRUE(l.steps[2].attendedOnly);
    EXPECT_EQ(l.steps[2].feature, "BASE");
    EXPECT_EQ(l.steps[2].program, "KQZOINLG");
    EXPECT_EQ(l.steps[0].feature, "BASE");
    EXPECT_EQ(l.steps[0].program, "KQZORDIN");
    // The parser leaves %NAME% as it stands; ExpandArgument replaces it later, when the words are
    // already split.
    EXPECT_EQ(l.steps[0].args, (std::vector<std::string>{"%QJVITARGETDIR%/kqzoinst.ini"}));
    // Quotes group words and are dropped, and "" yields an empty argument instead of vanishing.
    EXPECT_EQ(l.steps[1].args, (std::vector<std::string>{"/NOIMPORT", "two words", ""}));
    EXPECT_EQ(l.badLines, (std::vector<size_t>{4, 5, 6, 7, 8, 10}));

    // A value never splits or joins arguments.
    auto lookup = [](const std::string &n) { return n == "T" ? std::string("/a b;rm -rf x") : std::string(); };
    // The result is one string, so the blank and the semicolon in the value of T remain plain
    // characters of a single argument. A doubled percent sign gives one, an unknown name gives
    // nothing, and a percent sign with no partner stays as written.
    struct Case {
        const char *arg, *want;
    } cases[] = {{"%T%/kqzoinst.ini", "/a b;rm -rf x/kqzoinst.ini"},
                 {"100%%", "100%"},
                 {"%MISSING%x", "x"},
                 {"50%", "50%"},
                 {"%T", "%T"}};
    for (const auto &c : cases)
        EXPECT_EQ(inst::ExpandArgument(c.arg, lookup), c.want) << c.arg;
}

TEST(InstallText, OwnerOnlyFilesAndTheReadersBounds)
{
    // An array, not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char tmpl[] = "/tmp/kqzinsttext-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string file = dir + "/SYSTEM.RSP";
    std::ofstream(file) << "A=1\n";
    std::string out;
    struct Case {
        mode_t mode;
        bool ownerOnly;
        inst::TextStatus want;
    } cases[] = {
        {0600, true, inst::TextStatus::Ok},      {0640, true, inst::TextStatus::Refused},
        {0604, true, inst::TextStatus::Refused}, {0620, true, inst::TextStatus::Refused},
        {0644, false, inst::TextStatus::Ok},
    };
    for (const auto &c : cases) {
        // Set explicitly for each case, since the mode the stream created the file with depends on
        // the umask.
        chmod(file.c_str(), c.mode);
        EXPECT_EQ(inst::ReadInstallText(file.c_str(), 1024, c.ownerOnly, out), c.want) << std::oct << c.mode;
    }
    // The last case left 0644, which the owner-only rule would refuse before the size limit could
    // be tested.
    chmod(file.c_str(), 0600);
    // The file holds 4 bytes, "A=1" and a newline, against a limit of 2.
    EXPECT_EQ(inst::ReadInstallText(file.c_str(), 2, true, out), inst::TextStatus::TooLarge);
    EXPECT_EQ(inst::ReadInstallText((dir + "/none").c_str(), 1024, true, out), inst::TextStatus::NotFound);
    std::string fifo = dir + "/fifo";
    // The mode is 0600, so the refusal comes from the kind of file, not from its permissions.
    // Nothing ever writes to this fifo, so a reader that opened it in the ordinary blocking way
    // would hang the test here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(inst::ReadInstallText(fifo.c_str(), 1024, true, out), inst::TextStatus::Refused);
    // Passing false for the owner-only flag leaves the directory's kind as the reason for refusal.
    EXPECT_EQ(inst::ReadInstallText(dir.c_str(), 1024, false, out), inst::TextStatus::Refused);
    std::filesystem::remove_all(dir);
}

TEST(InstallText, ImportListLines)
{
    using Kind = inst::ImportLine::Kind;
    const size_t folder = 20; // the length of the data folder's path
    // A leading quote marks a statement; otherwise the first word is the data file. Results are in
    // upper case, file name included. Digits and commas ahead of a statement, action or modifier
    // are skipped, so "' 1 2 delete from t'" gives "DELETE FROM T", and a bare "12" after the
    // action leaves the modifier empty.
    struct Case {
        const char *line;
        Kind kind;
        const char *statement, *file, *action, *modifier;
    } cases[] = {
        {"'create table t (n integer)'", Kind::kStatement, "CREATE TABLE T (N INTEGER)", "", "", ""},
        {"' 1 2 delete from t'", Kind::kStatement, "DELETE FROM T", "", "", ""},
        {"'create table t (n integer)", Kind::kMalformed, "", "", "", ""}, // unclosed
        {"'noblank'", Kind::kMalformed, "", "", "", ""},
        {"a.ixf insert into qdtcntl'", Kind::kImport, "", "A.IXF", "INSERT INTO QDTCNTL", ""},
        {"a.ixf , replace into t' , mod'", Kind::kImport, "", "A.IXF", "REPLACE INTO T", "MOD"},
        {"a.ixf insert into t' 12", Kind::kImport, "", "A.IXF", "INSERT INTO T", ""},
        {"a.ixf insert into t", Kind::kMalformed, "", "", "", ""},      // the action is not closed
        {"a.ixf insert into t' mod", Kind::kMalformed, "", "", "", ""}, // nor the modifier
        {"a.ixf 123'", Kind::kMalformed, "", "", "", ""},               // no action
        {"../a.ixf insert into t'", Kind::kMalformed, "", "", "", ""},  // not a plain name
        {"a/b.ixf insert into t'", Kind::kMalformed, "", "", "", ""},
        {"noblank", Kind::kMalformed, "", "", "", ""},
        {"", Kind::kMalformed, "", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        inst::ImportLine l = inst::ParseImportLine(c.line, folder);
        EXPECT_EQ(l.kind, c.kind);
        // For a malformed line only the kind is checked, so its other fields are not promised to
        // be empty.
        if (l.kind == Kind::kMalformed)
            continue;
        EXPECT_EQ(l.statement, c.statement);
        EXPECT_EQ(l.dataFile, c.file);
        EXPECT_EQ(l.action, c.action);
        EXPECT_EQ(l.modifier, c.modifier);
    }
    // The limits: a line of 127, a statement of 128, the folder and file of 128 together.
    EXPECT_EQ(inst::ParseImportLine("'" + std::string(126, 'A') + "'", folder).kind, Kind::kMalformed);
    // Exactly at the line limit: a quote, a blank, 124 letters and a quote make 127.
    EXPECT_EQ(inst::ParseImportLine("' " + std::string(124, 'A') + "'", folder).kind, Kind::kStatement);
    const std::string name(107, 'F');
    // The folder's 20 and the name's 107 make 127, which still fits.
    EXPECT_EQ(inst::ParseImportLine(name + " insert into t'", folder).kind, Kind::kImport);
    // One letter more makes 128 and is refused. The line itself is only 123 long, so the path
    // limit decides, not the line limit.
    EXPECT_EQ(inst::ParseImportLine(name + "F insert into t'", folder).kind, Kind::kMalformed);
    // With a folder length of 0 even a name of 110 passes, which shows that the limit applies to
    // the sum and not to the name alone.
    EXPECT_EQ(inst::ParseImportLine(std::string(110, 'A') + " insert into t'", 0).kind, Kind::kImport);
    // Lines keep their order; an empty one stays, to be judged.
    EXPECT_EQ(inst::SplitImportList("a b'\r\n\nc d'"), (std::vector<std::string>{"a b'", "", "c d'"}));
}

} // namespace
