#include "text_fixture.h"

#include <cstdlib>
#include <cstring>

#include "textint.h"

std::vector<LoggedError> TextTest::logged;
std::string TextTest::numberChars = "+-0 ";
bool TextTest::numberCharsReadable = true;
int TextTest::liveBlocks = 0;

namespace {

void RecordError(const char *source, uint32_t, uint32_t msg, uint32_t rc, uint32_t stringId, const char *i1,
                 const char *)
{
    TextTest::logged.push_back({source ? source : "", msg, rc, stringId, i1 ? i1 : ""});
}

uint32_t ReadText(uint32_t id, char *dest)
{
    if (id != 20622 || !TextTest::numberCharsReadable)
        return 0;
    std::strncpy(dest, TextTest::numberChars.c_str(), 255);
    return 1;
}

void *CountedAlloc(uint32_t cb, const char *, uint32_t)
{
    if (!cb)
        return nullptr;
    ++TextTest::liveBlocks;
    return std::calloc(1, cb);
}

void CountedFree(void *p, const char *, uint32_t)
{
    --TextTest::liveBlocks;
    std::free(p);
}

} // namespace

void TextTest::SetUp()
{
    logged.clear();
    numberChars = "+-0 ";
    numberCharsReadable = true;
    liveBlocks = 0;
    kqz::au::ForgetNumberChars();
    AUTEXTSERVICES s{};
    s.pfnLogError = RecordError;
    s.pfnGetText = ReadText;
    s.pfnAlloc = CountedAlloc;
    s.pfnFree = CountedFree;
    AuTextSetServices(&s);
    UseNls(NLS_DATE_MDY, '/');
}

void TextTest::TearDown()
{
    EXPECT_EQ(liveBlocks, 0) << "blocks the functions kept";
}

void TextTest::UseNls(int order, char dateSep, int clock, char timeSep, const char *am, const char *pm, char decimal,
                      char thousand)
{
    AUNLSSETTINGS s{};
    s.iDate = order;
    s.chDateSeparator = dateSep;
    s.iTime = clock;
    s.chTimeSeparator = timeSep;
    std::strncpy(s.szAm, am, NLS_MARK_SIZE - 1);
    std::strncpy(s.szPm, pm, NLS_MARK_SIZE - 1);
    s.chDecimal = decimal;
    s.chThousand = thousand;
    const char *const placeholders[6] = {"DD", "MM", "YYYY", "HH", "MM", "SS"};
    AuNlsBuildSettings(&s, placeholders);
    AuNlsSetSettings(&s);
}

void CountedRelease(void *p)
{
    CountedFree(p, "", 0);
}
