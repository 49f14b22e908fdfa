// The command-line parser and the level-file decoder on any input: the
// input's NUL bytes split it into command-line words, and the whole input is
// also decoded as a level file.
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
    kvi::MatchKeywords(args, table);
    kvi::DecodeLevelFile(std::vector<uint8_t>(data, data + size));
    kvi::CsdNumber(word);
    return 0;
}
