#ifndef TOOLBOX_AUDITLOG_H
#define TOOLBOX_AUDITLOG_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

// The audit-log store: a printer's print log and fault log, downloaded and
// expanded by the printer log page, kept in SQLite so that they can be paged
// through newest first. One store per printer and download; not safe for
// concurrent use (the page holds one mutex around every call).
namespace audit {

// One row of a page query; times are formatted by datetime().
class cquery
{
public:
    virtual ~cquery();

    // Takes the columns shared by both logs; false for any other column.
    bool set(const char *column, const char *value);
    // The local time of `value` (decimal seconds since 1970, no digits: 0)
    // as "Y-MM-DD hh:mm:ss", the year without leading zeros.
    static void datetime(std::string &out, const char *value);

    std::string LogTime;
    std::string PrintTime;
    std::string UserName;
    std::string HostName;
    std::string FileName;
    int64_t PrintPage = 0;
    int64_t PrintCopy = 0;
};

class cquery_print : public cquery
{
public:
    bool decode(const char *column, const char *value);

    int64_t PrintResult = 0;
};

class cquery_fault : public cquery
{
public:
    bool decode(const char *column, const char *value);

    std::string FaultTime;
    std::string FaultName;
    std::string RESULT;
};

using PrintRows = std::vector<std::unique_ptr<cquery_print>>;
using FaultRows = std::vector<std::unique_ptr<cquery_fault>>;

// A row handler in the form of sqlite3_exec's callback: the context, the
// column count, the values as text (absent for NULL) and the column names.
// A non-zero return stops the statement with an error.
using RowHandler = int (*)(void *context, int columns, char **values, char **names);

// A bound parameter: text or a 64-bit integer.
struct Bind
{
    Bind(std::string text) : isText(true), text(std::move(text)) {}
    Bind(const char *text) : isText(true), text(text) {}
    Bind(int64_t number) : isText(false), number(number) {}

    bool isText;
    std::string text;
    int64_t number = 0;
};

class logdata
{
public:
    // `name` is the printer's queue name as UTF-8.
    explicit logdata(const std::string &name);
    virtual ~logdata();
    logdata(const logdata &) = delete;
    logdata &operator=(const logdata &) = delete;

    // Opens the database: "mirvanto.db" in the first audit-log folder that
    // exists, else SQLite's private temporary database.
    bool init();
    void exit();

    bool exec(const std::string &statement, const std::vector<Bind> &binds = {},
              RowHandler handler = nullptr);
    bool exist(const std::string &suffix);
    bool create_print();
    bool create_fault();

    // Imports an expanded log file line by line; rows whose LogId is
    // already stored are skipped.
    bool print_append(const std::string &path);
    bool fault_append(const std::string &path);

    // Up to `limit` rows after `offset`, highest LogId first, appended to
    // `rows`.
    bool print_query(PrintRows &rows, int64_t offset, int64_t limit);
    bool fault_query(FaultRows &rows, int64_t offset, int64_t limit);

    int64_t print_count();
    int64_t fault_count();
    int64_t get_count(const std::string &suffix);

    // Deletes rows whose LogTime is more than `age` seconds old.
    bool del_db(const std::string &suffix, int64_t age);
    bool print_del(int64_t age);
    bool fault_del(int64_t age);
    bool vacuum();

    // Used by the row handlers.
    std::string m_result;
    PrintRows *m_printRows = nullptr;
    FaultRows *m_faultRows = nullptr;

private:
    // The table of this printer with `suffix`, quoted for a statement.
    std::string QuotedTable(const std::string &suffix) const;
    bool Append(const std::string &path, bool fault);
    bool RunPage(const std::string &suffix, int64_t offset, int64_t limit, RowHandler handler);
    // The first column of a one-row statement as text.
    bool ExecValue(const std::string &statement, std::string &value);

    std::string m_name;
    const std::string m_printSuffix = "_printlog";
    const std::string m_faultSuffix = "_faultlog";
    sqlite3 *m_db = nullptr;
};

// Row handlers of the existence, count and page queries; the context is
// the store.
int cb_exist(void *context, int columns, char **values, char **names);
int cb_count(void *context, int columns, char **values, char **names);
int cb_print_query(void *context, int columns, char **values, char **names);
int cb_fault_query(void *context, int columns, char **values, char **names);

// Test seam: the characters of log lines the line parser has looked at on
// the calling thread so far.
uint64_t ParsedCharactersForTests();

}  // namespace audit

#endif
