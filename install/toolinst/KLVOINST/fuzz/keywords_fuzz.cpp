// The command-line parser and the level-file decoder on any input: the
// input's NUL bytes split it into command-line words, and the whole input is
// also decoded as a level file. What the parser found must hold together:
// each row found names a word of the line, a value is the end of its word,
// and each list entry ends with its blank.
#include "klvoinst.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> args{"KLVOINST"};
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    args.push_back(word);
    kvi::KeywordTable table = kvi::FreshKeywordTable();
    const kvi::ParseLists lists = kvi::MatchKeywords(args, table);
    for (const std::string *list : {&lists.invalid, &lists.duplicated})
        if (!list->empty() && list->back() != ' ')
            __builtin_trap();
    for (const kvi::Keyword &k : table) {
        if (!k.Given())
            continue;
        if (k.argIndex < 1 || static_cast<size_t>(k.argIndex) >= args.size())
            __builtin_trap();
        if (k.takesValue && !args[static_cast<size_t>(k.argIndex)].ends_with(k.value))
            __builtin_trap();
    }
    kvi::DecodeLevelFile(std::vector<uint8_t>(data, data + size));
    kvi::CsdNumber(word);
    return 0;
}
