// The class list and query fields on the kit's library: the searchable
// views, the fields of a view with their limits, and the saved field order.
#include "qfclasses.h"

#include "kqzofrmg.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzaumem.h"
#include "syslogon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kqz::syskit {
namespace {

constexpr USHORT kLogonNumber = 25071;

// The array pointers in info_ are filled by the calls under test and owned by the fixture. A case
// that makes a second call has to go through Release first, or the arrays of the first call are
// lost.
class QueryClasses : public LoggedOnSystemTest {
protected:
    QueryClasses() : LoggedOnSystemTest("KQZOIMG") { options_.objectServer = false; }
    void SetUp() override
    {
        LoggedOnSystemTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here before the session is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The store is set up once per process (CTest runs each case in one).
        ASSERT_EQ(Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary), 0) << system_.Logs();
        // Dropping the cached class list makes the first call of each case read the library this
        // case set up.
        qf::FreeClassCache();
    }
    void TearDown() override
    {
        Release();
        // Without a session the settings were not set up for this case, so there is nothing to
        // end.
        if (h) {
            EXPECT_EQ(Qx3TermAuCnf(kAdmin), 0);
        }
        qf::FreeClassCache();
        LoggedOnSystemTest::TearDown();
    }
    // Frees the three arrays and then clears the whole struct, so TearDown can run it again after
    // a case did without freeing twice. The clearing also wipes usViewID, which is why cases set
    // the view again after each Release.
    void Release()
    {
        DA_FREE(info_.pClassTable);
        DA_FREE(info_.pAttrs);
        DA_FREE(info_.pFields);
        info_ = FRMCLASSINFO{};
    }
    USHORT View() const { return static_cast<USHORT>(system_.indexClass().view); }
    std::string Order()
    {
        // The buffer is one byte larger than the length passed and starts zeroed, so the text
        // stays terminated even when all 254 bytes are filled.
        char text[255] = {};
        RCSTRUCT rc{};
        const USHORT key = View();
        if (AuCnfGetVal(h, AUCF_GROUP_USER, AUCF_CLASS_FORM_ORDER, &key, nullptr, text, 254, &rc) != 0)
            return "unset";
        return text;
    }
    // The length counts the terminating zero, so the order is stored as a complete C string. A
    // failed ASSERT leaves only this helper; the calling case goes on.
    void SetOrder(const std::string &order)
    {
        RCSTRUCT rc{};
        const USHORT key = View();
        ASSERT_EQ(AuCnfPutVal(h, AUCF_GROUP_USER, AUCF_CLASS_FORM_ORDER, &key, nullptr, order.c_str(),
                              static_cast<LONG>(order.size() + 1), &rc),
                  0);
    }
    // Joins the attribute ids in class order with commas and no blanks: ids 12, 14 and 15 give
    // "12,14,15". This is the same form that FrmBuildFields saves, so the texts can be compared
    // directly.
    std::string ClassOrder() const
    {
        std::string s;
        for (int16_t a : system_.indexClass().attrs)
            s += (s.empty() ? "" : ",") + std::to_string(a);
        return s;
    }
    FRMCLASSINFO info_{};
};

TEST_P(QueryClasses, SearchableViewsAndTheirSystemClasses)
{
    ASSERT_EQ(FrmInitDocClasses(h, &info_, 0), 1u) << system_.Logs();
    EXPECT_STREQ(info_.szName, "INDEXES");
    const USHORT sys[] = {1, 6, 6, 7, 4, 5};
    for (int i = 0; i < FRM_SYSCLASS_COUNT; ++i)
        EXPECT_EQ(info_.ausSysClass[i], sys[i]) << i;
    EXPECT_EQ(qf::ResultsClass(), 7);
    // The checks on the kit's entry run only if the loop meets its view; the flag makes a list
    // without that view fail instead of passing unchecked.
    bool kit = false;
    for (int16_t i = 0; i < info_.sClassCount; ++i) {
        const DOCCLASSENTRY &e = info_.pClassTable[i];
        EXPECT_EQ(std::strstr(e.szViewName, "KQZ$"), nullptr) << "no system class offers views";
        if (e.usViewID == View()) {
            kit = true;
            EXPECT_EQ(e.usClassID, static_cast<USHORT>(system_.indexClass().id));
            EXPECT_STREQ(e.szMnemonic, e.szViewName) << "no mnemonic configured: the view's name";
            EXPECT_STREQ(e.szDisplay, e.szMnemonic);
            EXPECT_EQ(e.fPriv155, 1u) << "the administrator may index";
        }
    }
    EXPECT_TRUE(kit) << "the kit's view is searchable";
    const int16_t count = info_.sClassCount;
    // The struct is zeroed here, so the count compared below can only come from the second call.
    Release();
    ASSERT_EQ(FrmInitDocClasses(h, &info_, 0), 1u);
    EXPECT_EQ(info_.sClassCount, count) << "later callers get a copy of the same list";
}

TEST_P(QueryClasses, FieldsOfAViewWithTheirLimits)
{
    info_.usViewID = View();
    ASSERT_EQ(FrmBuildFields(h, &info_, 0), 1u) << system_.Logs();
    ASSERT_EQ(info_.sAttrCount, static_cast<int16_t>(kClassAttributeCount));
    // Field 0 is the class field, so there is one more field than attributes, and attribute i sits
    // at position i + 1 when the class order applies.
    EXPECT_EQ(info_.sFieldCount, info_.sAttrCount + 1);
    const FMFIELDSTRUCT &cls = info_.pFields[0];
    EXPECT_EQ(cls.sType, FMT_VARCHAR);
    EXPECT_EQ(cls.sTextLimit, 32);
    EXPECT_STREQ(cls.szMin, "1");
    EXPECT_STREQ(cls.szMax, "32");
    EXPECT_STREQ(info_.szName, cls.szLabel);
    // attr is an index into the kit's class attributes, not a library id. A null min means that
    // the limits of that type are not compared.
    struct Want {
        size_t attr;
        int16_t type;
        int16_t limit;
        const char *min;
        const char *max;
    } wants[] = {
        {kTitle, FMT_CHAR, 40, "1", "40"},
        {kCode, FMT_VARCHAR, 8, "1", "8"},
        {kFiledOn, FMT_DATE, 10, "00/00/0000", "12/31/9999"},
        {kFiledAt, FMT_TIME, 15, "0", "0"},
        {kStamped, FMT_TIMESTAMP, 26, "", ""},
        {kPages, FMT_INTEGER, 14, nullptr, nullptr},
    };
    for (const Want &w : wants) {
        const FRMATTRENTRY &a = info_.pAttrs[w.attr];
        EXPECT_EQ(a.usAttrId, static_cast<USHORT>(system_.indexClass().attrs[w.attr]));
        // Fatal on a mismatch, because the position is used as an index into pFields on the next
        // line.
        ASSERT_EQ(a.sFieldPos, static_cast<int16_t>(w.attr + 1)) << "no saved order: class order";
        const FMFIELDSTRUCT &f = info_.pFields[a.sFieldPos];
        EXPECT_EQ(f.sType, w.type) << f.szLabel;
        EXPECT_EQ(a.usAttrType, static_cast<USHORT>(w.type)) << f.szLabel;
        EXPECT_EQ(f.sTextLimit, w.limit) << f.szLabel;
        if (w.min) {
            EXPECT_STREQ(f.szMin, w.min) << f.szLabel;
            EXPECT_STREQ(f.szMax, w.max) << f.szLabel;
        }
    }
    EXPECT_STREQ(info_.pFields[info_.pAttrs[kTitle].sFieldPos].szLabel, kClassAttributes[kTitle].name);
}

TEST_P(QueryClasses, SavedFieldOrder)
{
    info_.usViewID = View();
    const auto &ids = system_.indexClass().attrs;
    // A saved order in another sequence numbers the fields by it.
    std::string reversed;
    // The test reads i before lowering it, so the body sees size - 1 down to 0 and the unsigned
    // index never wraps inside it.
    for (size_t i = ids.size(); i-- > 0;)
        reversed += (reversed.empty() ? "" : ",") + std::to_string(ids[i]);
    SetOrder(reversed);
    ASSERT_EQ(FrmBuildFields(h, &info_, 0), 1u) << system_.Logs();
    // In a reversed order of six ids, attribute 0 is named last and gets position 6, while
    // attribute 5 is named first and gets position 1.
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(info_.pAttrs[i].sFieldPos, static_cast<int16_t>(ids.size() - i)) << i;
    EXPECT_EQ(Order(), reversed);
    // One id too many: replaced by the class order, saved again.
    Release();
    info_.usViewID = View();
    // Repeating the first id makes the list one longer than the view's attributes although every
    // id in it is known.
    SetOrder(ClassOrder() + "," + std::to_string(ids[0]));
    ASSERT_EQ(FrmBuildFields(h, &info_, 0), 1u) << system_.Logs();
    EXPECT_EQ(Order(), ClassOrder());
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(info_.pAttrs[i].sFieldPos, static_cast<int16_t>(i + 1));
    // An id the view does not have fails the build.
    Release();
    info_.usViewID = View();
    std::string unknown = ClassOrder();
    // Only the digits of the first id are replaced, so "12,14,15" becomes "9999,14,15". The number
    // of ids stays right, which keeps this case apart from the one above that is repaired.
    unknown.replace(0, std::to_string(ids[0]).size(), "9999");
    SetOrder(unknown);
    EXPECT_EQ(FrmBuildFields(h, &info_, 0), 0u);
}

TEST_P(QueryClasses, AllClassesFormHoldsEveryAttribute)
{
    ASSERT_TRUE(qf::BuildAllFields(h, &info_)) << system_.Logs();
    // At least, not exactly: this form covers the attributes of the whole library, which may hold
    // more than the kit's class uses.
    EXPECT_GE(info_.sAttrCount, static_cast<int16_t>(kClassAttributeCount));
    EXPECT_EQ(info_.pFields[0].sTextLimit, 64);
    for (int16_t i = 0; i < info_.sAttrCount; ++i)
        EXPECT_EQ(info_.pAttrs[i].sFieldPos, i + 1);
}

TEST_P(QueryClasses, SystemClassesOfferNoViews)
{
    const USHORT a = CreateAttr("Case number", FM_ATTR_VARCHAR, 1, 20);
    const USHORT plain = DefineClass("Plain letters", {ClassAttr(a)});
    // The marker stands in the middle of the name, so a check of the name's beginning alone would
    // not pass this case.
    const USHORT held = DefineClass("Cases KQZ$ held", {ClassAttr(a)});
    ASSERT_NE(plain, 0);
    ASSERT_NE(held, 0);
    // The two classes are new, so a list cached before they were defined would not show them.
    qf::FreeClassCache();
    ASSERT_EQ(FrmInitDocClasses(h, &info_, 0), 1u) << system_.Logs();
    // Proves that the list was read after the classes were defined; otherwise the absence of the
    // held class would prove nothing.
    bool sawPlain = false;
    for (int16_t i = 0; i < info_.sClassCount; ++i) {
        EXPECT_NE(info_.pClassTable[i].usClassID, held) << "a class named with KQZ$ anywhere offers no view";
        sawPlain |= info_.pClassTable[i].usClassID == plain;
    }
    EXPECT_TRUE(sawPlain);
}

INSTANTIATE_TEST_SUITE_P(Backends, QueryClasses, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
