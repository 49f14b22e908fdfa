// Every message number the configuration module logs or answers for the main
// program to show, and every string id of its log texts, exists: messages in
// the client's message file, strings in the client resource module.
#include "aucfbase.h"
#include "aucfstore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string Read(const char *path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<unsigned> Numbers(const std::string &text, const std::regex &re)
{
    std::set<unsigned> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.insert(static_cast<unsigned>(std::stoul((*it)[1].str())));
    return out;
}

TEST(ConfigStoreTexts, EveryNumberAndStringIdExists)
{
    using namespace kqz::aucf;
    const std::set<unsigned> messages =
        Numbers(Read(KQZAUCF_MESSAGES), std::regex(R"(^KQZ(\d{4,5})[EIWS]:)", std::regex::multiline));
    const std::set<unsigned> strings =
        Numbers(Read(KQZAUCF_STRINGS), std::regex(R"(^STRING (\d+) )", std::regex::multiline));
    ASSERT_FALSE(messages.empty());
    ASSERT_FALSE(strings.empty());
    for (unsigned n : {kMsgStartFailed, kMsgNoClasses, kMsgNoDefinition, kMsgLoadFailed, unsigned{AUCF_RC_START_FAILED},
                       unsigned{AUCF_RC_SERVER_NAME_LONG}})
        EXPECT_TRUE(messages.count(n)) << "message " << n;
    for (unsigned id : {base::kTextPlain, base::kTextLoadFailed, base::kTextCallFailed})
        EXPECT_TRUE(strings.count(id)) << "string " << id;
}

} // namespace
