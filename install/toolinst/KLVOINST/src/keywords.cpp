/*
 * The installer's keywords: the table in its fixed matching order, the
 * parser that fills it from the command line, the defaults and the mode.
 *
 * MatchKeywords only fills the table and the lists of wrong words, so the
 * parser can be tested and fuzzed without a message file; ParseKeywords
 * reports the lists.
 */
#include "klvoinst.h"

#include <cctype>

namespace kvi {

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values. The length
// stays the same, so an offset in the result is also valid in the original word.
std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A value keyword has to appear whole at the start of the tail. A flag may be shortened down to
// minLength: "INST" matches INSTALL, but "INSTALLX" is longer than the keyword and does not.
bool Matches(const Keyword &k, std::string_view tail)
{
    std::string_view bare = k.bare;
    if (k.takesValue)
        return tail.starts_with(bare);
    return tail.size() >= k.minLength && tail.size() <= bare.size() && bare.starts_with(tail);
}

} // namespace

// The row order must agree with the kKw indexes through which the rest of the installer reaches
// the table. The first matching row wins: "/M" means MODIFY, since MT: and MN: match only with
// their colon.
KeywordTable FreshKeywordTable()
{
    auto row = [](const char *slash, const char *bare, bool takesValue) {
        Keyword k{};
        k.slash = slash;
        k.bare = bare;
        k.minLength = 1;
        k.takesValue = takesValue;
        return k;
    };
    auto value = [&](const char *slash, const char *bare) { return row(slash, bare, true); };
    auto flag = [&](const char *slash, const char *bare) { return row(slash, bare, false); };
    return KeywordTable{
        value("/S:", "S:"),
        value("/L1:", "L1:"),
        value("/TU:", "TU:"),
        flag("/INSTALL", "INSTALL"),
        flag("/MODIFY", "MODIFY"),
        flag("/DEFAULT", "DEFAULT"),
        flag("/QUIET", "QUIET"),
        flag("/VERSION", "VERSION"),
        flag("/CSD", "CSD"),
        flag("/NOCIDRC", "NOCIDRC"),
        value("/MT:", "MT:"),
        value("/MN:", "MN:"),
        value("/SNPREFIX:", "SNPREFIX:"),
        value("/SN:", "SN:"),
        value("/WSID:", "WSID:"),
        value("/UD:", "UD:"),
        value("/ROUT:", "ROUT:"),
    };
}

ParseLists MatchKeywords(const std::vector<std::string> &args, KeywordTable &table)
{
    ParseLists lists;
    // Word 0 is the program's own name and is not parsed.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &word = args[i];
        const std::string upper = Upper(word);
        Keyword *row = nullptr;
        if (upper.size() >= 2 && (upper[0] == '/' || upper[0] == '-')) {
            std::string_view tail = std::string_view(upper).substr(1);
            for (Keyword &k : table)
                if (Matches(k, tail)) {
                    row = &k;
                    break;
                }
        }
        if (!row) {
            lists.invalid += word + " ";
            continue;
        }
        // A repeated value keyword keeps its first value and is listed, while a repeated flag is
        // simply accepted again. SetUpLogs fills the /L1: row before the parser and marks it
        // kDupNotReported, so meeting that same word here is no duplicate. Taking it resets the
        // marker, and a second /L1: is then listed.
        if (row->takesValue && row->hasValue && row->dupMarker != kDupNotReported) {
            lists.duplicated += std::string(row->slash) + " ";
            continue;
        }
        row->found = kFoundGiven;
        row->dupMarker = 0;
        row->argIndex = static_cast<int>(i);
        if (row->takesValue) {
            // The value is cut from the word as typed, so its case survives. A leading "-" is as
            // long as "/", so the offset holds for both. An empty value still sets hasValue.
            row->value = word.substr(std::string_view(row->slash).size());
            row->hasValue = true;
        }
    }
    return lists;
}

RetCode ParseKeywords()
{
    RunState &run = Run();
    ParseLists lists = MatchKeywords(run.args, run.keywords);
    RetCode result = kRcOk;
    // Both lists are reported before returning, so one run shows the user the duplicated and the
    // invalid words together.
    if (!lists.duplicated.empty()) {
        ShowMessage(5, {run.programName});
        ShowMessage(6, {lists.duplicated});
        result = kRcInvocation;
    }
    if (!lists.invalid.empty()) {
        ShowMessage(1, {run.programName});
        ShowMessage(2, {lists.invalid});
        result = kRcInvocation;
    }
    return result;
}

void SetDefaults()
{
    RunState &run = Run();
    KeywordTable &kw = run.keywords;
    // /DEFAULT alone also starts out as 'M'. DecideVersion may later turn that into 'I'.
    if (!kw[kKwInstall].Given() && !kw[kKwModify].Given())
        run.mode = 'M';
    if (!kw[kKwSource].Present()) {
        kw[kKwSource].value = run.programDir;
        kw[kKwSource].hasValue = true;
        kw[kKwSource].found = kFoundDefault;
        std::string full;
        if (MakeFullPath(run.programDir, full) == kRcOk)
            run.sourceDir = Upper(full);
        else
            run.sourceDir = Upper(run.programDir);
        // A drive letter of 0 means that no source folder is known.
        run.sourceDriveLetter = run.sourceDir.empty() ? 0 : run.sourceDir[0];
    }
    if (!kw[kKwTarget].Present()) {
        kw[kKwTarget].value = run.bootDrive;
        kw[kKwTarget].hasValue = true;
        kw[kKwTarget].found = kFoundDefault;
    }
    // This runs for a given target as well as a defaulted one, and only the first character
    // counts: "/TU:D" gives the drive "D:" and the folder "D:\ZYR".
    const std::string &tu = kw[kKwTarget].value;
    if (!tu.empty()) {
        run.targetDrive = std::string(1, tu[0]) + ":";
        run.targetDir = std::string(1, tu[0]) + ":\\ZYR";
    }
}

RetCode SelectMode()
{
    RunState &run = Run();
    KeywordTable &kw = run.keywords;
    std::vector<const char *> given;
    for (int row : {kKwInstall, kKwModify, kKwDefault})
        if (kw[row].Given())
            given.push_back(kw[row].slash);
    // The three mode keywords exclude each other. Message 39 has room for two keywords, so with
    // all three given the first two are joined into one insert.
    if (given.size() == 2) {
        ShowMessage(39, {run.programName, given[0], given[1]});
        return kRcInvocation;
    }
    if (given.size() == 3) {
        std::string both = std::string(kw[kKwInstall].slash) + ", " + kw[kKwModify].slash;
        ShowMessage(39, {run.programName, both, kw[kKwDefault].slash});
        return kRcInvocation;
    }
    // With /DEFAULT alone or no mode keyword, run.mode stays as it was.
    if (kw[kKwInstall].Given())
        run.mode = 'I';
    else if (kw[kKwModify].Given())
        run.mode = 'M';
    return kRcOk;
}

} // namespace kvi
