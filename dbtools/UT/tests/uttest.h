// Fixture for the utility programs: a fresh root with the build's bind files and the
// server's bind list, and a new library database LIBSRV1 on the test's backend, which
// the programs started by the test reach by name.
#ifndef KQZ_UTTEST_H
#define KQZ_UTTEST_H

#include "sqltest.h"

#include <map>
#include <string>
#include <vector>

inline constexpr const char *kLibrary = "LIBSRV1";

// One problem report of the first-failure log: its message number and inserts.
struct Report {
    unsigned long number = 0;
    std::vector<std::string> inserts;
};

struct Outcome {
    unsigned long terminate = 0; // TC_* of the kernel layer
    unsigned long code = 0;      // the exit code, or the signal
    unsigned long pid = 0;       // the program's process, as its reports name it
};

class UtDbTest : public DbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a program of the build with these arguments and waits for it.
    // env: NAME=value entries that add to or override the test's own.
    Outcome Run(const char *program, const std::vector<std::string> &args, const std::vector<std::string> &env = {});
    Outcome RunDb(const std::vector<std::string> &args) { return Run("KQZOUTDB", args); }
    std::vector<Report> Reports() const;
    std::vector<unsigned long> ReportNumbers() const;
    // TABLEKIND of each row of QDTQDTABLES, by unqualified table name.
    std::map<std::string, int> Kinds();
    // Makes only this table due (the others taken and done).
    void OnlyDue(const std::string &table);
    void Exec(const std::string &text);
    int Count(const std::string &query);
    std::string creator; // the qualifier of the registered names
    int registered = 0;  // rows of QDTQDTABLES
};

#endif
