/*
 * The sample library: SampleLibrary.Load loads it into the test kit's
 * system and reads it back through a second session as a client would find
 * it (the classes and their second views, the work baskets, the clerks and
 * what their privileges refuse), then stops the servers and leaves the root
 * as the template that the walks copy: it is the setup of the ctest fixture
 * SampleLibrary. A system started on a copy serves the sample. The scanned pages are checked on their own: A4 at 300 dpi,
 * bilevel, G4, one directory per page.
 */
#include "sample.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "syskit.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace kqz::syskit {
namespace {

namespace sample = kqz::sample;

RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

std::string Trimmed(const char *text, size_t cap)
{
    std::string s(text, strnlen(text, cap));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

class SampleLibrary : public SystemTest {
protected:
    SampleLibrary()
    {
        // A template is left as its servers leave it when they are stopped.
        options_.killAtStop = false;
        options_.keepRoot = true;
        options_.parent = KQZ_SAMPLE_DIR;
        options_.objectSql = sample::ArchiveCollectionSql();
    }
    SIMSESSION *Logon(const char *user, const std::string &password, char *privString = nullptr)
    {
        RCSTRUCT rc = Rc();
        EXPECT_EQ(ZarUdiLogon(kLibrary, nullptr, user, password.c_str(), nullptr, nullptr, nullptr, 0, nullptr, &rc), 0)
            << user << " " << rc.ulExtRC;
        auto *s = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        if (auto *info = reinterpret_cast<USERLOGONINFOSTRUCT *>(rc.ulParam2)) {
            if (privString)
                std::memcpy(privString, info->szPrivString, FM_PRIVSTRING_BYTES);
            RCSTRUCT f = Rc();
            ZarUdiFree(s, info, &f);
        }
        return s;
    }
    static void Logoff(SIMSESSION *s)
    {
        RCSTRUCT rc = Rc();
        EXPECT_EQ(ZarUdiLogoff(s, nullptr, &rc), 0);
    }
    static bool Granted(const char *privString, USHORT code)
    {
        RCSTRUCT rc = Rc();
        return Qx3QueryPrivBuffer(privString, code, &rc) == 0 && rc.usParam != 0;
    }
};

TEST_P(SampleLibrary, Load)
{
    sample::Options o =
        sample::LoadOptions(kLibrary, system_.adminPassword(), RandomText(8), RandomText(8), system_.root());
    o.textEditor = KQZ_SAMPLE_EDITOR;
    std::string why;
    ASSERT_TRUE(sample::Load(o, &why)) << why;
    ASSERT_TRUE(system_.KeepSecrets({{sample::kClerk1, o.clerk1Password}, {sample::kClerk2, o.clerk2Password}}));

    SIMSESSION *s = Logon(kAdmin, system_.adminPassword());
    ASSERT_NE(s, nullptr);
    RCSTRUCT rc = Rc();
    ASSERT_EQ(ZarUdiListClasses(s, 0, nullptr, &rc), 0);
    std::set<std::string> classes;
    USHORT invoices = 0, customerInvoices = 0, customerFolders = 0, archive = 0;
    for (ULONG i = 0; i < rc.ulParam2; ++i) {
        const auto &n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)[i];
        const std::string name = Trimmed(n.szName, sizeof n.szName);
        classes.insert(name);
        if (name == sample::kInvoiceClass)
            invoices = n.usID;
        if (name == sample::kCustomerInvoiceClass)
            customerInvoices = n.usID;
        if (name == sample::kCustomerFolderClass)
            customerFolders = n.usID;
        if (name == sample::kCustomerArchiveClass)
            archive = n.usID;
    }
    RCSTRUCT f = Rc();
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    for (const char *c : {sample::kInvoiceClass, sample::kLetterClass, sample::kCaseClass,
                          sample::kCustomerInvoiceClass, sample::kCustomerLetterClass, sample::kCustomerNoteClass,
                          sample::kCustomerFolderClass, sample::kProjectClass, sample::kCustomerArchiveClass})
        EXPECT_EQ(classes.count(c), 1u) << c;
    // The archive keeps its parts in a collection of its own.
    ASSERT_NE(archive, 0);
    rc = Rc();
    ASSERT_EQ(ZarUdiGetClassInfo(s, FM_CLASSTYPE_CLASS, archive, nullptr, &rc), 0);
    EXPECT_EQ(Trimmed(reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1)->szCollectionName,
                      sizeof(CLASSINFOSTRUCT::szCollectionName)),
              sample::kArchiveCollection);
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    ASSERT_NE(invoices, 0);
    rc = Rc();
    ASSERT_EQ(ZarUdiListClassViews(s, invoices, nullptr, &rc), 0);
    std::set<std::string> views;
    for (ULONG i = 0; i < rc.ulParam2; ++i) {
        const auto &n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)[i];
        views.insert(Trimmed(n.szName, sizeof n.szName));
    }
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    EXPECT_EQ(views.size(), 2u);
    EXPECT_EQ(views.count(sample::kInvoiceSummaryView), 1u);
    rc = Rc();
    ASSERT_EQ(Qx3ListWorkBaskets(s, nullptr, &rc), 0);
    std::set<std::string> baskets;
    for (ULONG i = 0; i < rc.ulParam2; ++i) {
        const auto &b = reinterpret_cast<const WFLISTSTRUCT *>(rc.ulParam1)[i];
        baskets.insert(Trimmed(b.szWorkFlowName, sizeof b.szWorkFlowName));
    }
    std::string intake;
    for (ULONG i = 0; i < rc.ulParam2; ++i) {
        const auto &b = reinterpret_cast<const WFLISTSTRUCT *>(rc.ulParam1)[i];
        if (Trimmed(b.szWorkFlowName, sizeof b.szWorkFlowName) == sample::kIntakeBasket)
            intake = b.itemidWF;
    }
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    EXPECT_EQ(baskets, (std::set<std::string>{sample::kIncomingBasket, sample::kApprovedBasket, sample::kCustomerBasket,
                                              sample::kIntakeBasket, sample::kApprovalBasket}));
    // The day's work: the intake basket's items, one of them held by the
    // clerk, and the flow through the two new baskets.
    ASSERT_FALSE(intake.empty());
    rc = Rc();
    ASSERT_EQ(Qx3TOCCount(s, intake.data(), 256, 128, 128, 0, nullptr, nullptr, &rc), 0);
    EXPECT_EQ(rc.ulParam1, static_cast<uintptr_t>(sample::kIntakeItems));
    rc = Rc();
    std::string holder = sample::kIntakeHolder;
    ASSERT_EQ(Qx3ListCheckedOutItems(s, holder.data(), nullptr, &rc), 0);
    EXPECT_EQ(rc.ulParam2, 1u) << "one item is the clerk's";
    if (rc.ulParam1)
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    rc = Rc();
    ASSERT_EQ(Qx3ListWorkFlows(s, nullptr, &rc), 0);
    std::set<std::string> flows;
    for (ULONG i = 0; i < rc.ulParam2; ++i) {
        const auto &w = reinterpret_cast<const WFLISTSTRUCT *>(rc.ulParam1)[i];
        flows.insert(Trimmed(w.szWorkFlowName, sizeof w.szWorkFlowName));
    }
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    EXPECT_EQ(flows, (std::set<std::string>{sample::kApprovalFlow, sample::kInvoiceFlow}));
    // The default content-class handlers, one per content class, for any
    // workstation, and the text class's handler naming the text program.
    rc = Rc();
    ASSERT_EQ(Qx3ListContentClasses(s, 0, nullptr, &rc), 0);
    const ULONG contentClasses = static_cast<ULONG>(rc.ulParam2);
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    rc = Rc();
    ASSERT_EQ(Qx3GetContentClassHandlers(s, "NET.ANYWHERE", nullptr, &rc), 0);
    EXPECT_GT(contentClasses, 0u);
    EXPECT_EQ(rc.ulParam2, contentClasses + 1);
    const CONTENTCLASSHANDLER *text = nullptr;
    for (ULONG i = 0; i < rc.ulParam2; ++i) {
        const auto &h = reinterpret_cast<const CONTENTCLASSHANDLER *>(rc.ulParam1)[i];
        if (h.ulContentClassID == sample::kTextContentClass)
            text = &h;
    }
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->szContentClassName, sample::kTextHandlerName);
    EXPECT_STREQ(text->szPathAndPgm, KQZ_SAMPLE_EDITOR);
    EXPECT_STREQ(text->szParmString, "%s");
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    Logoff(s);

    // The clerks log on with the passwords they were given; their privileges
    // refuse exactly what the sample says, and grant the rest the main
    // window asks about.
    struct Clerk {
        const char *user;
        const std::string &password;
        std::set<USHORT> refused;
    } clerks[] = {
        {sample::kClerk1, o.clerk1Password, {1, 2, 8, 168}},
        {sample::kClerk2, o.clerk2Password, {1, 5}},
    };
    for (const Clerk &c : clerks) {
        char priv[FM_PRIVSTRING_BYTES] = {};
        SIMSESSION *cs = Logon(c.user, c.password, priv);
        ASSERT_NE(cs, nullptr) << c.user;
        for (USHORT code : {1, 2, 5, 8, 150, 161, 168})
            EXPECT_EQ(Granted(priv, code), c.refused.count(code) == 0) << c.user << " privilege " << code;
        Logoff(cs);
    }

    // The settings items of the classes and their second views: a client
    // finds each, with every setting left to its default (5425), and none for
    // a class the sample did not make (5421).
    SIMSESSION *cs = Logon(kAdmin, system_.adminPassword());
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(Qx3InitAuCnf(cs, kAdmin, 0, 0, 0, kLibrary), 0);
    USHORT invoiceView = 0;
    rc = Rc();
    ASSERT_EQ(ZarUdiListClassViews(cs, invoices, nullptr, &rc), 0);
    for (ULONG i = 0; i < rc.ulParam2; ++i) {
        const auto &n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)[i];
        if (Trimmed(n.szName, sizeof n.szName) == sample::kInvoiceSummaryView)
            invoiceView = n.usID;
    }
    ZarUdiFree(cs, reinterpret_cast<void *>(rc.ulParam1), &f);
    const USHORT kitClass = static_cast<USHORT>(system_.indexClass().id);
    struct Setting {
        USHORT group, item, key, code;
    } settings[] = {
        {AUCF_GROUP_CLASS, AUCF_GROUP_CLASS + 1, invoices, AUCF_RC_NO_VALUE},
        {AUCF_GROUP_VIEW, AUCF_GROUP_VIEW + 1, invoiceView, AUCF_RC_NO_VALUE},
        {AUCF_GROUP_CLASS, AUCF_GROUP_CLASS + 1, kitClass, AUCF_RC_NOT_SET},
    };
    for (const Setting &st : settings) {
        uint8_t value[2] = {};
        rc = Rc();
        EXPECT_EQ(AuCnfGetVal(cs, st.group, st.item, &st.key, nullptr, value, sizeof value, &rc), st.code)
            << st.group << " " << st.key;
    }
    // The customer invoices file themselves by their first attribute, the
    // customer number, into the customer-folder class.
    uint32_t keyFlag = 0;
    USHORT keyAttr = 0, keyFolders = 0;
    rc = Rc();
    EXPECT_EQ(AuCnfGetVal(cs, AUCF_GROUP_CLASS, 3310, &customerInvoices, nullptr, &keyFlag, sizeof keyFlag, &rc), 0);
    EXPECT_EQ(keyFlag, 1u);
    rc = Rc();
    EXPECT_EQ(AuCnfGetVal(cs, AUCF_GROUP_CLASS, 3311, &customerInvoices, nullptr, &keyAttr, sizeof keyAttr, &rc), 0);
    EXPECT_NE(keyAttr, 0);
    rc = Rc();
    EXPECT_EQ(AuCnfGetVal(cs, AUCF_GROUP_CLASS, 3312, &customerInvoices, nullptr, &keyFolders, sizeof keyFolders, &rc),
              0);
    EXPECT_EQ(keyFolders, customerFolders);
    Qx3TermAuCnf(kAdmin);
    Logoff(cs);

    // The root with its servers stopped becomes the template the walks copy.
    const std::string root = system_.root();
    system_.Stop();
    std::error_code ec;
    std::filesystem::remove_all(KQZ_SAMPLE_TEMPLATE, ec);
    std::filesystem::rename(root, KQZ_SAMPLE_TEMPLATE, ec);
    ASSERT_FALSE(ec) << ec.message();
}

// A system started on a copy of the template serves the sample: the clerks'
// passwords are the template's, the classes and baskets are there, and the
// template is left as it was.
TEST(SampleCopy, ServesTheSample)
{
    Options options;
    options.fromTemplate = KQZ_SAMPLE_TEMPLATE;
    options.killAtStop = true;
    System system;
    std::string why;
    ASSERT_TRUE(system.Start(options, &why)) << why << "\n" << system.Logs();
    EXPECT_NE(system.root(), KQZ_SAMPLE_TEMPLATE);
    const std::string password = system.Secret(sample::kClerk2);
    ASSERT_FALSE(password.empty());
    RCSTRUCT rc = Rc();
    ASSERT_EQ(
        ZarUdiLogon(kLibrary, nullptr, sample::kClerk2, password.c_str(), nullptr, nullptr, nullptr, 0, nullptr, &rc),
        0)
        << rc.ulExtRC << "\n"
        << system.Logs();
    auto *s = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    RCSTRUCT f = Rc();
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam2), &f);
    rc = Rc();
    ASSERT_EQ(Qx3ListWorkBaskets(s, nullptr, &rc), 0);
    EXPECT_EQ(rc.ulParam2, 5u) << "the sample's five work baskets";
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    rc = Rc();
    ASSERT_EQ(ZarUdiListClasses(s, 0, nullptr, &rc), 0);
    bool invoices = false;
    for (ULONG i = 0; i < rc.ulParam2; ++i) {
        const auto &n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)[i];
        invoices |= Trimmed(n.szName, sizeof n.szName) == sample::kInvoiceClass;
    }
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    EXPECT_TRUE(invoices);
    rc = Rc();
    EXPECT_EQ(ZarUdiLogoff(s, nullptr, &rc), 0);
    system.Stop();
    EXPECT_TRUE(std::filesystem::exists(std::string(KQZ_SAMPLE_TEMPLATE) + "/KQZKIT.PW"));
}

INSTANTIATE_TEST_SUITE_P(Backends, SampleLibrary, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

TEST(SamplePages, ScannedA4At300DpiG4)
{
    const std::string path = ::testing::TempDir() + "/kqzsample-pages.tif";
    ASSERT_EQ(sample::WriteScannedPages(path, 3, 7), 0);
    TIFF *t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    int pages = 0;
    do {
        uint32_t w = 0, h = 0;
        uint16_t compression = 0, bits = 0;
        float xres = 0, yres = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
        EXPECT_EQ(w, 2480u);
        EXPECT_EQ(h, 3508u);
        EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
        EXPECT_EQ(bits, 1);
        EXPECT_EQ(xres, 300.0f);
        EXPECT_EQ(yres, 300.0f);
        ++pages;
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    EXPECT_EQ(pages, 3);
    std::remove(path.c_str());
}

} // namespace
} // namespace kqz::syskit
