// Static query 10 through the whole pipeline, with the object server as its
// stand-in process: the part's storage attributes come from the server's
// answer (1845, 1854) into the one row, in text and binary rows, and a
// last-transfer time stamp that the stand-in answers as a date only becomes
// its midnight; a part is asked for by the name the server knows it under,
// which only the stand-in's record shows; a part without content is refused
// before any traffic. Against the real object server, the query reads back
// the storage values a client set (documents_system_test.cpp).
#include "partsfixture.h"
#include "queryfixture.h"

#include <string>

namespace {

using namespace kqz::partstest;
namespace qt = kqz::querytest;

class PartAttributesPipeline : public Documents {
protected:
    void SetUp() override
    {
        Documents::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const Reply r = One(part::EncodeStore(Part(kDoc, Bytes(4000, 'q'), "tiff")));
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(Commit(), 0);
    }
    qt::Result Query10(char form)
    {
        (void)Run({qt::StaticQueryOrder(10, {qt::Chr(kDoc), qt::Chr("TIFF"), qt::Int(1)}, 10, form)});
        return qt::ReadResult(list_);
    }
};

TEST_P(PartAttributesPipeline, TheRowCarriesTheServersAnswer)
{
    struct Form {
        char form;
        std::size_t mgmt, retrieve, expires, lastRef, lastTrans, objectName;
        std::string retrieveText;
    };
    int32_t forty = 42;
    const Form forms[] = {
        {'1', 110, 145, 173, 199, 225, 251, "         42"},
        {'0', 88, 116, 126, 152, 178, 204, std::string(reinterpret_cast<const char *>(&forty), 4)},
    };
    for (const Form &f : forms) {
        const qt::Result r = Query10(f.form);
        ASSERT_EQ(r.rc, 0) << f.form;
        ASSERT_TRUE(r.consistent);
        ASSERT_EQ(r.row.size(), 1u);
        const std::string &row = r.row[0];
        EXPECT_EQ(row.substr(f.retrieve, f.retrieveText.size()), f.retrieveText) << f.form;
        EXPECT_EQ(row.substr(f.expires, 26), "2027-01-01-12.00.00.000000");
        EXPECT_EQ(row.substr(f.lastRef, 26), "2026-02-03-04.05.06.000007");
        EXPECT_EQ(row.substr(f.lastTrans, 26), "2026-03-04-00.00.00.000000") << "a date only is midnight of it";
        EXPECT_EQ(row.substr(f.objectName, 44), qt::Padded(Blob(kDoc, "TIFF"), 44));
        EXPECT_EQ(row.substr(f.mgmt, 8), std::string(8, ' '));
    }
    const auto asked = OsOrders("1845");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].find(Blob(kDoc, "TIFF")), std::string::npos) << asked[0];
}

TEST_P(PartAttributesPipeline, APartUnderAForeignNameIsAskedByIt)
{
    ASSERT_NO_FATAL_FAILURE(KnownByForeignName(kDoc, "FOREIGN.OBJECT.NAME"));
    (void)Query10('1');
    const auto asked = OsOrders("1845");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("FOREIGN.OBJECT.NAME"), std::string::npos) << asked[0];
    EXPECT_EQ(asked[0].find(Blob(kDoc, "TIFF")), std::string::npos) << asked[0];
}

TEST_P(PartAttributesPipeline, APartWithoutContentIsRefusedBeforeAnyTraffic)
{
    Row row;
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
    ASSERT_EQ(LdbUpdatePartsFlagsAndChanged(s, kDoc, "TIFF    ", 1, row.changed.c_str(),
                                            part::kFlagManaged | part::kFlagNoContent),
              0);
    ASSERT_EQ(LdbCommit(), 0);
    const qt::Result r = Query10('0');
    EXPECT_EQ(r.rc, LS_RC_RT_NO_CONTENT);
    EXPECT_EQ(r.row.size(), 1u) << "the catalogue's row stays in the reply";
    EXPECT_TRUE(OsOrders("1845").empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, PartAttributesPipeline, KQZ_DB_BACKENDS, BackendName);

} // namespace
