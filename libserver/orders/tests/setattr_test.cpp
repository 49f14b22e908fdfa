// The set-attribute-values order over a fresh library database with a
// stand-in module (fakeavt.cpp) as the classes' attribute-table module: what
// reaches the module, the view's checks, the module's answers as reply codes,
// the module's state, and taking an item out of its class.
#include "fakeavt.h"
#include "kqzllavt.h"
#include "itemfixture.h"
#include "kqzllrs.h"

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace {

using namespace kqz::pipetest;
namespace item = kqz::ls::item;
namespace fs = std::filesystem;

constexpr int16_t kClass = 1, kSubclass = 2, kOther = 3;
constexpr int16_t kChar = 1, kVarchar = 2, kInteger = 3, kReadOnly = 4, kOtherAttr = 5;
constexpr int16_t kRw = 3, kRo = 1; // view flags: shown, and updatable (2)

class SetAttrTest : public ItemOrders {
protected:
    void SetUp() override
    {
        ItemOrders::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::strcpy(s->szServerName, kServer);
        s->control.sAccessListChoice = 2;
        s->control.fItemReference = 0;

        const struct {
            int16_t id, type;
            int32_t min, max;
        } attrs[] = {{kChar, 452, 1, 10},
                     {kVarchar, 449, 0, 20},
                     {kInteger, 497, 0, 0},
                     {kReadOnly, 500, 0, 0},
                     {kOtherAttr, 452, 1, 8}};
        for (const auto &a : attrs)
            ASSERT_EQ(LdbInsertAttrDefs(s, a.id, a.type, a.min, a.max, 0), 0);
        const struct {
            int16_t id, parent;
            const char *module;
        } classes[] = {{kClass, 0, "KQZA0010"}, {kSubclass, kClass, "KQZA0020"}, {kOther, 0, "KQZA0030"}};
        for (const auto &c : classes) {
            char table[19], view[19];
            std::snprintf(table, sizeof table, "AVT%05d", c.id);
            std::snprintf(view, sizeof view, "ICV%05d", c.id);
            ASSERT_EQ(LdbInsertClassDefs(s, c.id, c.parent, table, view, c.module, 0, 0, 0, 1, 0, 0, 1, 0, 1), 0);
            ASSERT_EQ(LdbInsertViewDefs(s, c.id, c.id, view, 1, 18, 1, 0), 0);
        }
        const struct {
            int16_t view, attr, flags;
        } shown[] = {{kClass, kChar, kRw},     {kClass, kVarchar, kRw}, {kClass, kInteger, kRw},
                     {kClass, kReadOnly, kRo}, {kSubclass, kChar, kRw}, {kOther, kOtherAttr, kRw}};
        int16_t seq = 0;
        for (const auto &v : shown)
            ASSERT_EQ(LdbInsertViewAttrs(s, v.view, v.attr, ++seq, v.flags), 0);
        for (const char *id : {"DOC1", "DOC2", "DOC3"})
            ASSERT_EQ(LdbInsertItems(s, id, "Top Folder", 1, 1, 0, 2, 0, 0, nullptr, nullptr,
                                     "2026-01-01-00.00.00.000000", 0, 0x12, id),
                      0);
        ASSERT_EQ(LdbCommit(), 0);

        // Every class's module is the stand-in, held loaded here so that its
        // record of the last call outlives the order's own load and free.
        const fs::path dir = fs::path(root) / kServer / "DLL";
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        for (const char *m : {"KQZA0010", "KQZA0020", "KQZA0030"})
            fs::copy_file(FAKE_AVT_MODULE, dir / (std::string(m) + ".so"), fs::copy_options::overwrite_existing);
        held_ = dlopen((dir / "KQZA0010.so").c_str(), RTLD_NOW);
        ASSERT_NE(held_, nullptr) << dlerror();
        last_ = reinterpret_cast<FakeAvtLastCallFn>(dlsym(held_, "FakeAvtLastCall"));
        answer_ = reinterpret_cast<FakeAvtAnswerFn>(dlsym(held_, "FakeAvtAnswer"));
        ASSERT_TRUE(last_ && answer_);
        answer_(DB_OK, 0);
    }
    void TearDown() override
    {
        if (held_)
            dlclose(held_);
        ItemOrders::TearDown();
    }
    APIRET Set(const item::SetValues &v)
    {
        return Run(LLsProcessSetAttrValuesOrder, item::EncodeSetValues(v), item::kSaReplyLength);
    }
    static item::SetValues Values(char action, const char *id, int16_t view, std::vector<item::SetValue> values = {})
    {
        item::SetValues v;
        v.action = action;
        v.item = id;
        v.view = view;
        v.values = std::move(values);
        return v;
    }
    static item::SetValue Text(int16_t attr, int16_t type, const std::string &text)
    {
        item::SetValue v;
        v.attr = attr;
        v.type = type;
        v.text = text;
        return v;
    }
    static item::SetValue Number(int16_t attr, int16_t type, int64_t n)
    {
        item::SetValue v;
        v.attr = attr;
        v.type = type;
        v.number = n;
        return v;
    }
    void ClassOf(const char *id, int16_t *cls, int32_t *acl) { ASSERT_EQ(LdbSelectItemsClassInfo(s, id, cls, acl), 0); }
    // The number the reply names, where both readings of it look.
    int16_t ShortValue() const
    {
        int16_t v, behind;
        std::memcpy(&v, reply_ + 100, sizeof v);
        std::memcpy(&behind, reply_ + item::kSaReplyValue, sizeof behind);
        EXPECT_EQ(v, behind);
        return v;
    }
    const FakeAvtCall &Last() const { return *last_(); }

    void *held_ = nullptr;
    FakeAvtLastCallFn last_ = nullptr;
    FakeAvtAnswerFn answer_ = nullptr;
};

// An unclassified item takes the view's class and the class's list; its values
// reach the module as an add, each in the form of its type.
TEST_P(SetAttrTest, AddClassifiesAndHandsValuesToTheModule)
{
    ASSERT_EQ(Set(Values('0', "DOC1", kClass,
                         {Text(kChar, 452, "abc"), Text(kVarchar, 448, "varying"), Number(kInteger, 496, -70000),
                          Number(kReadOnly, 500, 12)})),
              0u);
    int16_t cls = -1;
    int32_t acl = -1;
    ClassOf("DOC1", &cls, &acl);
    EXPECT_EQ(cls, kClass);
    EXPECT_EQ(acl, 1); // the class's default under choice 2
    const FakeAvtCall &c = Last();
    EXPECT_EQ(c.action, ACTION_ADD);
    EXPECT_EQ(c.item, "DOC1            ");
    ASSERT_EQ(c.values.size(), 4u);
    EXPECT_EQ(c.values[0].length, 3);
    EXPECT_EQ(c.values[0].text, "abc");
    EXPECT_EQ(c.values[1].type, 448);
    EXPECT_EQ(c.values[1].length, 7); // the length word counts itself
    EXPECT_EQ(c.values[1].text, "varying");
    EXPECT_EQ(c.values[2].number, -70000);
    EXPECT_EQ(c.values[3].number, 12);

    // An update through the view: a VARCHAR of length word 2 passes no value.
    ASSERT_EQ(Set(Values('1', "DOC1", kClass, {Text(kVarchar, 448, "")})), 0u);
    EXPECT_EQ(Last().action, ACTION_UPDATE);
    ASSERT_EQ(Last().values.size(), 1u);
    EXPECT_EQ(Last().values[0].length, 0);

    // Under choice 0 the order's list is resolved; an unknown one is refused.
    s->control.sAccessListChoice = 0;
    item::SetValues v = Values('0', "DOC2", kClass, {Text(kChar, 452, "x")});
    v.classAcl = 0;
    v.aclItem = "NOPRIVILEGESACL";
    ASSERT_EQ(Set(v), 0u);
    ClassOf("DOC2", &cls, &acl);
    EXPECT_EQ(acl, 2);
    v.item = "DOC3";
    v.aclItem = "NOSUCHLIST";
    EXPECT_EQ(Set(v), static_cast<APIRET>(LS_RC_SAV_ACL));
    s->control.sAccessListChoice = 1;
    EXPECT_EQ(Set(v), static_cast<APIRET>(LS_RC_SAV_NO_ACL));
}

// Refusals before the module is called, with the attribute in the reply.
TEST_P(SetAttrTest, ViewChecksComeBeforeTheModule)
{
    ASSERT_EQ(Set(Values('0', "DOC1", kClass, {Text(kChar, 452, "a")})), 0u);
    const int before = Last().calls;
    struct Case {
        const char *name;
        item::SetValues order;
        APIRET rc;
        int16_t attr;
    } cases[] = {
        {"read-only in the view", Values('1', "DOC1", kClass, {Number(kReadOnly, 500, 1)}), LS_RC_SAV_READ_ONLY,
         kReadOnly},
        {"not in the view", Values('1', "DOC1", kClass, {Text(kOtherAttr, 452, "z")}), LS_RC_SAV_NOT_IN_VIEW,
         kOtherAttr},
        {"another class's view", Values('1', "DOC1", kOther, {Text(kOtherAttr, 452, "z")}), LS_RC_SAV_VIEW, 0},
        {"no class", Values('1', "DOC3", kClass, {Text(kChar, 452, "a")}), LS_RC_SAV_NO_CLASS, 0},
        {"remove without class", Values('2', "DOC3", kClass), LS_RC_SAV_NO_CLASS, 0},
        {"unknown action", Values('7', "DOC1", kClass), LS_RC_UNKNOWN_ACTION, 0},
        {"unknown item", Values('1', "NOSUCH", kClass), LS_RC_SAV_CLASS_INFO, 0},
        {"more value bytes than an order holds",
         Values('1', "DOC1", kClass, {Text(kChar, 452, std::string(16234, 'v'))}), LS_RC_BAD_LENGTHS, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Set(c.order), c.rc);
        EXPECT_EQ(ShortValue(), c.attr);
        if (c.attr) {
            EXPECT_EQ(kqz::ls::reply::Secondary(reply_), c.attr);
        }
    }
    EXPECT_EQ(Last().calls, before);
    // Through action "0" the read-only attribute may be set.
    EXPECT_EQ(Set(Values('0', "DOC1", kClass, {Number(kReadOnly, 500, 1)})), 0u);
}

TEST_P(SetAttrTest, ModuleAnswersBecomeReplyCodes)
{
    struct Case {
        int16_t result;
        int32_t out;
        APIRET rc;
        int32_t secondary;
        int16_t value;
    } cases[] = {
        {DB_OK, 0, 0, 0, 0},
        {DB_REQUIRED_ATTR, kChar, LS_RC_SAV_REQUIRED, kChar, kChar},
        {DB_INVALID_LEN, kVarchar, LS_RC_SAV_LENGTH, kVarchar, kVarchar},
        {DB_INVALID_TYPE, kInteger, LS_RC_SAV_TYPE, kInteger, kInteger},
        {DB_UNKNOWN_ATTR, kChar, LS_RC_SAV_NOT_IN_VIEW, kChar, kChar},
        {DB_ERROR, -803, LS_RC_SAV_MODULE_DB, -803, 0},
        {DB_BAD_ACTION, 0, DB_BAD_ACTION, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        answer_(c.result, c.out);
        EXPECT_EQ(Set(Values('0', "DOC1", kClass, {Text(kChar, 452, "a")})), c.rc);
        EXPECT_EQ(kqz::ls::reply::Secondary(reply_), c.secondary);
        EXPECT_EQ(ShortValue(), c.value);
    }
}

// A module not built answers 7389; a failed build 7390 with its code at +100,
// and the session is marked for the rebuild at the end of its transaction.
TEST_P(SetAttrTest, ModuleStateDecidesBeforeLoading)
{
    ASSERT_EQ(Set(Values('0', "DOC1", kClass, {Text(kChar, 452, "a")})), 0u);
    const int before = Last().calls;
    ASSERT_EQ(LdbUpdateClassDLLInfo(s, 0, kClass, 0, -1, 0, "KQZA0010"), 0);
    EXPECT_EQ(Set(Values('1', "DOC1", kClass, {Text(kChar, 452, "b")})), static_cast<APIRET>(LLS_RC_MODULE_NOT_BUILT));
    ASSERT_EQ(LdbUpdateClassDLLInfo(s, 0, kClass, 0, 7376, 0, "KQZA0010"), 0);
    EXPECT_EQ(Set(Values('1', "DOC1", kClass, {Text(kChar, 452, "b")})), static_cast<APIRET>(LLS_RC_MODULE_NOT_BUILT));
    s->fBadDLL = 0;
    ASSERT_EQ(LdbUpdateClassDLLInfo(s, 0, kClass, 0, 7366, 12, "KQZA0010"), 0);
    EXPECT_EQ(Set(Values('1', "DOC1", kClass, {Text(kChar, 452, "b")})),
              static_cast<APIRET>(LLS_RC_MODULE_BUILD_ERROR));
    EXPECT_EQ(kqz::ls::reply::Secondary(reply_), 12);
    EXPECT_EQ(ShortValue(), 7366);
    EXPECT_EQ(s->fBadDLL, 1);
    EXPECT_EQ(Last().calls, before);
}

// Removing the class deletes through the root's module (an item without a
// row is no failure) and leaves the item's list.
TEST_P(SetAttrTest, RemoveGoesThroughTheRootModule)
{
    ASSERT_EQ(Set(Values('0', "DOC1", kSubclass, {Text(kChar, 452, "a")})), 0u);
    int16_t cls = -1;
    int32_t acl = -1;
    ClassOf("DOC1", &cls, &acl);
    ASSERT_EQ(cls, kSubclass);

    // The subclass's module is not built: the root's alone decides.
    ASSERT_EQ(LdbUpdateClassDLLInfo(s, 0, kSubclass, 0, -1, 0, "KQZA0020"), 0);
    answer_(DB_ERROR, kqz::sql::kNotFound);
    ASSERT_EQ(Set(Values('2', "DOC1", kSubclass)), 0u);
    EXPECT_EQ(Last().action, ACTION_DELETE);
    EXPECT_TRUE(Last().values.empty());
    ClassOf("DOC1", &cls, &acl);
    EXPECT_EQ(cls, 0);
    EXPECT_EQ(acl, 1);

    // Another database error of the delete keeps the class.
    answer_(DB_OK, 0);
    ASSERT_EQ(Set(Values('0', "DOC2", kClass, {Text(kChar, 452, "a")})), 0u);
    answer_(DB_ERROR, -911);
    EXPECT_EQ(Set(Values('2', "DOC2", kClass)), static_cast<APIRET>(LS_RC_SAV_MODULE_DB));
    EXPECT_EQ(kqz::ls::reply::Secondary(reply_), -911);
    ClassOf("DOC2", &cls, &acl);
    EXPECT_EQ(cls, kClass);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, SetAttrTest, KQZ_DB_BACKENDS, BackendName);
