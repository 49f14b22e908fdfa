// National languages and keywords defined by an administrator's orders: a
// client process reaches a child order processor through the isolator and
// sends the define-language and define-keyword orders; the test reads what
// they left in the library database and in the server's catalogue tables.
#include "chkit.h"
#include "kqzllch.h"

#include "kqzldb.h"
#include "kqzlladmin.h"
#include "kqzlli.h"
#include "kqzllls.h"
#include "kqzllreply.h"
#include "orderstest.h"

#include "kqz/bytes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace chkit = kqz::chkit;
using namespace kqz::sql;
using chkit::ClientProcess;
using chkit::Reply;
using kqz::ls::OrderCode;
using kqz::ls::ReplyCode;
using kqz::ls::Wire;
namespace orderstest = kqz::orderstest;

namespace {

constexpr const char *kServer = "LIBSRV";
constexpr uint16_t kLangReply = Wire(ReplyCode::kDefNlsLanguage), kKeyReply = Wire(ReplyCode::kDefNlsKeyword);

std::string Language(char action, const char *language, const std::string &name = "")
{
    return kqz::ls::admin::EncodeDefNlsLanguage(action, language, name);
}
std::string Keyword(char action, const char *language, int16_t keyClass, int16_t keyCode, const std::string &text = "")
{
    return kqz::ls::admin::EncodeDefNlsKeyword(action, language, keyClass, keyCode, text);
}

// One language's keywords in the database as "class/code=text", committed or this
// thread's own.
std::vector<std::string> Keywords(const char *language)
{
    std::vector<std::string> out;
    EXPECT_EQ(LdbFetchNLSKeyword(nullptr, 1, language, nullptr, nullptr, nullptr), 0);
    int16_t cls = 0, code = 0;
    char text[33] = {};
    while (LdbFetchNLSKeyword(nullptr, 2, language, &cls, &code, text) == 0)
        out.push_back(std::to_string(cls) + "/" + std::to_string(code) + "=" + text);
    EXPECT_EQ(LdbFetchNLSKeyword(nullptr, 3, language, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Commit(), kOk);
    return out;
}

std::vector<std::string> Languages()
{
    std::vector<std::string> out;
    EXPECT_EQ(LdbFetchNLSLanguage(nullptr, 1, nullptr, nullptr), 0);
    char code[3];
    char name[33] = {};
    while (LdbFetchNLSLanguage(nullptr, 2, code, name) == 0)
        out.push_back(std::string(code, 3) + "=" + name);
    EXPECT_EQ(LdbFetchNLSLanguage(nullptr, 3, nullptr, nullptr), 0);
    EXPECT_EQ(Commit(), kOk);
    return out;
}

// The library's database and the main program's stand-in; the child processors
// reach the same database. Definitions wait half a second for a busy table.
class AdminNls : public chkit::ServerTest {
protected:
    AdminNls() : ServerTest(kServer) {}
    void SetUp() override
    {
        ServerTest::SetUp();
        setenv(LLI_WAIT_LONG_SETTING, "500", 1);
    }
    // One order and a commit: the order's reply.
    Reply Run(ClientProcess &c, const std::string &order)
    {
        const auto r = Exchange(c, {order, chkit::EndTransactionOrder('1')});
        EXPECT_EQ(r.size(), 2u);
        return r.empty() ? Reply{} : r[0];
    }
    static int32_t Secondary(const Reply &r)
    {
        return r.bytes.size() >= LS_GENERIC_REPLY_LENGTH ? kqz::ls::reply::Secondary(r.bytes.data()) : -1;
    }
};

// A new language receives a placeholder of every keyword of the library's own
// language; a language is renamed and deleted, its keywords with it.
TEST_P(AdminNls, LanguagesAreAddedRenamedAndDeleted)
{
    const std::string longText(32, 'L');
    ASSERT_EQ(LdbInsertNLSKeywords(nullptr, 1, "ENU", 5, "Title"), 0);
    ASSERT_EQ(LdbInsertNLSKeywords(nullptr, 4, "ENU", 2, longText.c_str()), 0);
    ASSERT_EQ(Commit(), kOk);
    StartServer(1);
    ClientProcess c;
    LogOn(c);

    Reply r = Run(c, Language('0', "DEU", "GERMAN"));
    EXPECT_EQ(r.code, kLangReply);
    EXPECT_EQ(r.rc, 0);
    const std::vector<std::string> copied{"1/5=*Title", "4/2=*" + longText.substr(0, 31)};
    EXPECT_EQ(Keywords("DEU"), copied);
    EXPECT_EQ(Keywords("ENU"), (std::vector<std::string>{"1/5=Title", "4/2=" + longText}));

    const struct {
        std::string order;
        int32_t rc, secondary;
    } refused[] = {
        {Language('0', "DEU", "OTHER"), LS_RC_NLS_LANG_EXISTS, kDuplicateKey},
        {Language('1', "DEU", "US_ENGLISH"), LS_RC_NLS_NAME_TAKEN, kDuplicateKey},
        {Language('2', "ITA"), LS_RC_NLS_NO_LANGUAGE, kNotFound},
        {Language('1', "ITA", "ITALIAN"), LS_RC_DATABASE, kNotFound},
        // The access check asks the define privilege; the handler refuses the action.
        {Language('3', "DEU", "GERMAN"), LS_RC_BAD_ACTION_CHAR, 0},
    };
    for (const auto &x : refused) {
        SCOPED_TRACE(x.order.substr(10, 4));
        r = Run(c, x.order);
        EXPECT_EQ(r.code, kLangReply);
        EXPECT_EQ(r.rc, x.rc);
        EXPECT_EQ(Secondary(r), x.secondary);
    }
    EXPECT_EQ(Languages(), (std::vector<std::string>{"DEU=GERMAN", "ENU=US_ENGLISH"}));

    EXPECT_EQ(Run(c, Language('1', "DEU", "DEUTSCH")).rc, 0);
    EXPECT_EQ(Languages(), (std::vector<std::string>{"DEU=DEUTSCH", "ENU=US_ENGLISH"}));
    // Deleted, a language leaves no keyword behind, and can be defined again.
    EXPECT_EQ(Run(c, Language('2', "DEU")).rc, 0);
    EXPECT_EQ(Languages(), std::vector<std::string>{"ENU=US_ENGLISH"});
    EXPECT_EQ(Keywords("DEU"), std::vector<std::string>{});
    EXPECT_EQ(Run(c, Language('0', "DEU", "GERMAN")).rc, 0);
    EXPECT_EQ(Keywords("DEU"), copied);
    EXPECT_EQ(c.Close(), 0);
}

// A keyword an administrator keeps is written in every language; one of another
// class, or of a language the library lacks, is refused before anything is written.
TEST_P(AdminNls, KeywordsAreKeptInEveryLanguage)
{
    ASSERT_EQ(LdbInsertNLSLanguage(nullptr, "DEU", "GERMAN"), 0);
    ASSERT_EQ(LdbInsertNLSLanguage(nullptr, "FRA", "FRENCH"), 0);
    ASSERT_EQ(Commit(), kOk);
    StartServer(1);
    ClientProcess c;
    LogOn(c);

    const struct {
        int16_t keyClass;
        int32_t rc;
    } classes[] = {{4, 0},
                   {7, 0},
                   {100, 0},
                   {3, LS_RC_NLS_KEY_CLASS},
                   {8, LS_RC_NLS_KEY_CLASS},
                   {99, LS_RC_NLS_KEY_CLASS},
                   {1, LS_RC_NLS_KEY_CLASS}};
    for (const auto &x : classes) {
        SCOPED_TRACE(x.keyClass);
        const Reply r = Run(c, Keyword('0', "DEU", x.keyClass, 1, "Farbe"));
        EXPECT_EQ(r.code, kKeyReply);
        EXPECT_EQ(r.rc, x.rc);
    }
    EXPECT_EQ(Keywords("DEU"), (std::vector<std::string>{"4/1=Farbe", "7/1=Farbe", "100/1=Farbe"}));
    EXPECT_EQ(Keywords("ENU"), (std::vector<std::string>{"4/1=*Farbe", "7/1=*Farbe", "100/1=*Farbe"}));
    EXPECT_EQ(Keywords("FRA"), Keywords("ENU"));

    Reply r = Run(c, Keyword('0', "ITA", 4, 2, "Colore"));
    EXPECT_EQ(r.rc, LS_RC_NLS_NO_LANGUAGE);
    EXPECT_EQ(Secondary(r), kNotFound);
    EXPECT_EQ(Run(c, Keyword('2', "ITA", 4, 1)).rc, LS_RC_NLS_NO_LANGUAGE);
    // The same code again collides in every language.
    r = Run(c, Keyword('0', "FRA", 4, 1, "Couleur"));
    EXPECT_EQ(r.rc, LS_RC_NLS_KEY_LANGS);
    EXPECT_EQ(Secondary(r), kDuplicateKey);
    EXPECT_EQ(Run(c, Keyword('3', "DEU", 4, 1)).rc, LS_RC_UNKNOWN_ACTION);

    // A change names one language's text, whatever its class.
    EXPECT_EQ(Run(c, Keyword('1', "FRA", 4, 1, "Couleur")).rc, 0);
    r = Run(c, Keyword('1', "FRA", 4, 9, "Rien"));
    EXPECT_EQ(r.rc, LS_RC_DATABASE);
    EXPECT_EQ(Secondary(r), kNotFound);
    EXPECT_EQ(Keywords("FRA"), (std::vector<std::string>{"4/1=Couleur", "7/1=*Farbe", "100/1=*Farbe"}));

    // A delete takes the keyword out of every language.
    EXPECT_EQ(Run(c, Keyword('2', "ENU", 4, 1)).rc, 0);
    EXPECT_EQ(Run(c, Keyword('2', "ENU", 3, 1)).rc, LS_RC_NLS_KEY_CLASS);
    for (const char *language : {"ENU", "DEU", "FRA"})
        EXPECT_EQ(Keywords(language).size(), 2u) << language;
    EXPECT_EQ(c.Close(), 0);
}

// The handlers' own answers, called as the library's entry points: to an action the
// access check would have stopped, to orders whose lengths do not add up, and outside a
// server's processes.
TEST_P(AdminNls, TheHandlersCheckTheirOrdersThemselves)
{
    std::unique_ptr<LS_SESSION_DATA> s = orderstest::BlankSession();
    const struct {
        APIRET (*handler)(LS_SESSION_DATA *, const void *, void *, void **);
        std::string order;
        APIRET rc;
        uint16_t replyCode;
    } cases[] = {
        {LLsProcessDefNlsLangOrder, Language('3', "DEU", "GERMAN"), LS_RC_BAD_ACTION_CHAR, kLangReply},
        {LLsProcessDefNlsKeyOrder, Keyword('7', "DEU", 4, 1, "Farbe"), LS_RC_UNKNOWN_ACTION, kKeyReply},
        {LLsProcessDefNlsKeyOrder, Keyword('0', "DEU", 3, 1, "Farbe"), LS_RC_NLS_KEY_CLASS, kKeyReply},
        // A process without the server's tables has no mutex to hold the language table by.
        {LLsProcessDefNlsLangOrder, Language('0', "DEU", "GERMAN"), LLI_NO_TABLES, kLangReply},
        // A text longer than its 32 characters, and one whose length word overruns the order.
        {LLsProcessDefNlsLangOrder, Language('0', "DEU", std::string(33, 'G')), LS_RC_BAD_LENGTHS, kLangReply},
        {LLsProcessDefNlsKeyOrder, Keyword('0', "DEU", 4, 1, std::string(40, 'K')), LS_RC_BAD_LENGTHS, kKeyReply},
        {LLsProcessDefNlsLangOrder, Language('0', "DEU", "GERMAN").substr(0, 17), LS_RC_BAD_LENGTHS, kLangReply},
    };
    for (auto &x : cases) {
        SCOPED_TRACE(x.rc);
        std::string order = x.order;
        // A cut order says so in its header.
        kqz::bytes::Put32(reinterpret_cast<uint8_t *>(order.data()), static_cast<uint32_t>(order.size()));
        std::vector<uint8_t> reply(LS_GENERIC_REPLY_LENGTH, 0xAB);
        void *end = nullptr;
        EXPECT_EQ(x.handler(s.get(), order.data(), reply.data(), &end), x.rc);
        EXPECT_EQ(kqz::ls::reply::ReturnCode(reply.data()), x.rc);
        LS_ORDER_HEADER h;
        LsReadOrderHeader(reply.data(), &h);
        EXPECT_EQ(h.usCode, x.replyCode);
        EXPECT_EQ(end, reply.data() + LS_GENERIC_REPLY_LENGTH);
    }
    EXPECT_EQ(Keywords("DEU"), std::vector<std::string>{});
    EXPECT_EQ(Languages(), std::vector<std::string>{"ENU=US_ENGLISH"});
}

// A defined language is stale in the catalogue tables of every process, and the next
// lookup in another child finds it through the database. A definition waits for the
// table's mutex and gives up with 7437, having written nothing.
TEST_P(AdminNls, ALanguageReachesEveryChildAndWaitsForItsTable)
{
    StartServer(2);
    std::unique_ptr<LS_SESSION_DATA> s = orderstest::BlankSession();
    ASSERT_EQ(LLiTableClean(LLiGetMemTable(LS_TABLE_NLSLANG)), 1) << "loaded at the server's start";
    ClientProcess a, b;
    LogOn(a, "W1");
    LogOn(b, "W2");
    EXPECT_EQ(Run(a, Language('0', "DEU", "GERMAN")).rc, 0);
    EXPECT_EQ(LLiTableClean(LLiGetMemTable(LS_TABLE_NLSLANG)), 0);
    EXPECT_EQ(LLiSelectNLSLanguageName(s.get(), "DEU", nullptr), LS_RC_NLS_NO_LANGUAGE) << "the table cannot answer";
    EXPECT_EQ(LdbSelectNLSLanguage(s.get(), "DEU"), 0);
    // The other child's client names the new language at once.
    EXPECT_EQ(Run(b, Keyword('0', "DEU", 4, 1, "Farbe")).rc, 0);
    EXPECT_EQ(Keywords("DEU"), std::vector<std::string>{"4/1=Farbe"});
    EXPECT_EQ(Keywords("ENU"), std::vector<std::string>{"4/1=*Farbe"});

    // Reloaded, the table answers again; a rename makes it stale once more.
    ASSERT_EQ(LLsLoadMemNLSLanguages(s.get()), 0);
    char name[32];
    ASSERT_EQ(LLiSelectNLSLanguageName(s.get(), "DEU", name), 0);
    EXPECT_EQ(std::string(name, 6), "GERMAN");
    EXPECT_EQ(Run(b, Language('1', "DEU", "DEUTSCH")).rc, 0);
    EXPECT_EQ(LLiTableClean(LLiGetMemTable(LS_TABLE_NLSLANG)), 0);
    EXPECT_EQ(Languages(), (std::vector<std::string>{"DEU=DEUTSCH", "ENU=US_ENGLISH"}));

    // This process holds the table: the definition gives up after its wait.
    ASSERT_EQ(LLiLockMemoryTable(s.get(), LS_TABLE_NLSLANG, "test"), 0);
    const Reply busy = Run(a, Language('0', "ITA", "ITALIAN"));
    EXPECT_EQ(busy.code, kLangReply);
    EXPECT_EQ(busy.rc, LLI_TABLE_BUSY);
    ASSERT_EQ(LLiUnlockMemoryTable(s.get(), LS_TABLE_NLSLANG, "test"), 0);
    EXPECT_EQ(Languages(), (std::vector<std::string>{"DEU=DEUTSCH", "ENU=US_ENGLISH"}));
    EXPECT_EQ(Run(a, Language('0', "ITA", "ITALIAN")).rc, 0);
    EXPECT_EQ(Keywords("ITA"), std::vector<std::string>{"4/1=**Farbe"});
    EXPECT_EQ(a.Close(), 0);
    EXPECT_EQ(b.Close(), 0);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, AdminNls, KQZ_DB_BACKENDS, BackendName);
