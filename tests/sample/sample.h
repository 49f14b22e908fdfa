/*
 * The sample library: what the client's walks and screenshots find in a
 * library, loaded through the public interface only into a library that
 * holds nothing but its system classes (the test kit's fresh library):
 * index classes with views and attributes of every type, documents whose
 * parts are multi-page scanned pages (TIFF, G4, 300 dpi, A4), a folder of
 * them, work baskets with work flows of them, two clerks whose privilege sets
 * lack what the main window's objects need, and the default content-class
 * handlers (one per content class, written to the configuration server with
 * the administrator's ticket).
 *
 * The passwords of the clerks are the caller's (random, never fixed), and
 * are kept nowhere by the loader.
 */
#ifndef KQZ_SAMPLE_H
#define KQZ_SAMPLE_H

#include <cstdint>
#include <string>
#include <vector>

namespace kqz::sample {

inline constexpr const char *kInvoiceClass = "Invoices";
inline constexpr const char *kInvoiceSummaryView = "Invoice summary";
inline constexpr const char *kLetterClass = "Letters";
inline constexpr const char *kLettersByDateView = "Letters by date";
inline constexpr const char *kCaseClass = "Case files";
inline constexpr const char *kCaseFolderName = "Harbour extension";
inline constexpr int kInvoices = 7;
inline constexpr int kLetters = 3;
// The invoice whose one part is a long scan, and the invoice whose third
// part is damaged (its first two show, the third cannot be read).
inline constexpr const char *kLongInvoiceNumber = "INV-0042";
inline constexpr int kLongInvoicePages = 20;
inline constexpr const char *kDamagedInvoiceNumber = "INV-0043";
// Two suppliers whose names differ only by the quotes around a word that is
// also an operator of the search language: a search for the first finds it
// alone.
inline constexpr const char *kQuotedSupplier = "Wick \"OR\" Lamp (Oil)";
inline constexpr const char *kPlainSupplier = "Wick OR Lamp (Oil)";
// The letter whose second part is text (content class kTextContentClass).
inline constexpr const char *kTextLetterSubject = "Notes of the site meeting";
inline constexpr uint32_t kTiffContentClass = 1;
inline constexpr uint32_t kTextContentClass = 43;
// The handler record the sample writes for the text class when it is given
// a program to edit text with.
inline constexpr const char *kTextHandlerName = "TEXTEDIT";
inline constexpr int kFolderItems = 3; // both letters and the first invoice
inline constexpr const char *kIncomingBasket = "Incoming invoices";
inline constexpr const char *kApprovedBasket = "Approved invoices";
inline constexpr const char *kApprovalFlow = "Invoice approval";
inline constexpr const char *kAccessList = "All Privileges";
// The clerks: CLERK1 lacks privileges 1, 2, 8 and 168 (no object of the main
// window is allowed), CLERK2 lacks 1 and 5 (no scanning, import or mail).
inline constexpr const char *kClerk1 = "CLERK1";
inline constexpr const char *kClerk2 = "CLERK2";
inline constexpr uint16_t kClerk1Refused[] = {1, 2, 8, 168};
inline constexpr uint16_t kClerk2Refused[] = {1, 5};

// The customer's folder: documents of three index classes filed in one
// folder of the customer-folder class, whose key is the customer number that
// the customer-invoice class files its documents by (settings 3310 to 3312).
inline constexpr const char *kCustomerInvoiceClass = "Customer invoices";
inline constexpr const char *kCustomerLetterClass = "Customer letters";
inline constexpr const char *kCustomerNoteClass = "Customer notes";
inline constexpr const char *kCustomerFolderClass = "Customer folders";
inline constexpr const char *kCustomerNumberAttr = "Customer number";
inline constexpr const char *kCustomerFolderName = "Customer 17";
inline constexpr const char *kCustomerNumber = "17";
inline constexpr int kCustomerInvoices = 20, kCustomerLetters = 12, kCustomerNotes = 8;
inline constexpr int kCustomerItems = kCustomerInvoices + kCustomerLetters + kCustomerNotes;
// The customer's archive: a class that shares the customer number and the
// invoice number with the customer's invoices and has a value of its own,
// and whose parts are kept in a collection of their own on the library's
// object server. The loader names the collection in the library; the
// object server learns it from ArchiveCollectionSql, run on its database
// before it starts. No item is of the class.
inline constexpr const char *kCustomerArchiveClass = "Customer archive";
inline constexpr const char *kCustomerInvoiceNoAttr = "Customer invoice no";
inline constexpr const char *kArchiveBoxAttr = "Archive box";
inline constexpr const char *kArchiveCollection = "WXN.CLLCT002";
// Two project folders, targets of an add to folder.
inline constexpr const char *kProjectClass = "Projects";
inline constexpr const char *kProjectFolders[] = {"Project A", "Project B"};
// A work basket whose items wait with priorities 5, 9 and 5, added in that
// order (each later than the one before).
inline constexpr const char *kCustomerBasket = "Customer requests";
inline constexpr uint16_t kCustomerBasketPriorities[] = {5, 9, 5};

// The day's work: the invoice class holds kAllInvoices invoices, the
// scanned ones above and kPlainInvoices without pages, whose amounts run
// from kLowestAmount to kHighestAmount; two work baskets and a work flow of
// the two; the first kIntakeItems plain invoices wait in the first basket,
// and the first of them is checked out by CLERK1.
inline constexpr int kPlainInvoices = 193;
inline constexpr int kAllInvoices = kInvoices + kPlainInvoices;
inline constexpr const char *kLowestAmount = "10.00";
inline constexpr const char *kHighestAmount = "20000.00";
inline constexpr const char *kPlainSupplierPrefix = "Quay supplier";
inline constexpr const char *kIntakeBasket = "Intake";
inline constexpr const char *kApprovalBasket = "Approval";
inline constexpr const char *kInvoiceFlow = "Invoice flow";
inline constexpr int kIntakeItems = 12;
inline constexpr const char *kIntakeHolder = kClerk1;

struct Options {
    std::string library;       // the library server
    std::string adminPassword; // KQZADMIN's
    std::string clerk1Password, clerk2Password;
    std::string workDir; // where the page images are written before they are stored
    // A program that edits a text file named as its one argument: when set,
    // the text class gets a handler record naming it (kTextHandlerName).
    std::string textEditor;
};

// The statements that give the test kit's object server the archive's
// collection, in the kit's storage group and with its management class.
std::vector<std::string> ArchiveCollectionSql();

// The options of a load into library by its administrator, with the
// clerks' passwords given and the page images written under root's WORK
// folder.
Options LoadOptions(const std::string &library, const std::string &adminPassword, const std::string &clerk1Password,
                    const std::string &clerk2Password, const std::string &root);

// Loads the sample: true, or false with *why naming the step that failed.
bool Load(const Options &options, std::string *why);

// Writes a scanned document of pages A4 pages at 300 dpi, bilevel and G4
// compressed, each page drawn differently: 0, or -1.
int WriteScannedPages(const std::string &path, int pages, int seed);

} // namespace kqz::sample

#endif
