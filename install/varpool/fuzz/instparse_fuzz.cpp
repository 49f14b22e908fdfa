// Fuzz target: the INI, response-file, step-list, import-list and help-options readers on arbitrary
// bytes. Whatever the text holds, each answers what it could take, its
// output obeys the readers' rules, and an INI file written back reads the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kqzhelpopts.h"
#include "kqzinstparse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The view carries its own length: the bytes may hold NULs and need not end with one.
    std::string_view text(reinterpret_cast<const char *>(data), size);
    namespace inst = kqz::inst;

    inst::IniFile ini = inst::ParseIni(text);
    inst::IniFile again = inst::ParseIni(inst::FormatIni(ini));
    // The formatted texts are compared, as IniFile has no equality of its own. A difference means
    // that writing lost or changed something that parsing had taken.
    if (inst::FormatIni(again) != inst::FormatIni(ini))
        std::abort();

    inst::ResponseFile r = inst::ParseResponse(text);
    for (const auto &[name, value] : r.values)
        if (name.empty() || name.size() > 64 || value.find('\n') != std::string::npos)
            std::abort();

    inst::StepList steps = inst::ParseStepList(text);
    for (const auto &s : steps.steps) {
        if (s.program.empty() || s.program.size() > 8)
            std::abort();
        // The lookup gives each name back, so "%A%" becomes "A". The result is dropped; the call
        // is there to run the expansion on odd "%" placements.
        for (const auto &a : s.args)
            (void)inst::ExpandArgument(a, [](const std::string &n) { return n; });
    }
    for (const auto &line : inst::SplitImportList(text)) {
        // Folder lengths from 0 to 199 fall on both sides of the 128-character path limit, and
        // deriving them from the size keeps a failing input repeatable.
        inst::ImportLine l = inst::ParseImportLine(line, size % 200);
        if (l.kind == inst::ImportLine::Kind::kStatement && l.statement.size() > inst::kImportStatementMax)
            std::abort();
        // The modifier may be empty, but a data file and an action are required.
        if (l.kind == inst::ImportLine::Kind::kImport &&
            (l.dataFile.empty() || l.dataFile.find('/') != std::string::npos || l.action.empty() ||
             l.action.size() > inst::kImportActionMax || l.modifier.size() > inst::kImportActionMax))
            std::abort();
    }

    inst::HelpOptions h = inst::ReadHelpOptions(text, 1024, 768);
    if (h.tutMenuText.size() > inst::kTutMenuTextMax || h.noteMenuText.size() > inst::kNoteMenuTextMax ||
        h.noteFile.size() > inst::kNoteFileMax || h.ownerTitle.size() > inst::kOwnerTitleMax ||
        h.moduleName.size() > inst::kModuleNameMax)
        std::abort();
    // No name at all is a valid answer, and so is an empty one; only the length is bounded.
    if (auto f = inst::OptionsFileName(text); f && f->size() > inst::kOptionsFileMax)
        std::abort();
    return 0;
}
