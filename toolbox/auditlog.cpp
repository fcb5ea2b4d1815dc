#include "auditlog.h"

#include "installroot.h"

#include <QFile>
#include <QStringList>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string_view>

namespace {

// Fields of a log line record, in the order the records keep them.
enum Field {
    LogId,
    LogTime,
    PrintTime,
    UserName,
    HostName,
    FileName,
    FaultTime,
    FaultName,
    Result,
    PrintPage,
    PrintCopy,
    FieldCount
};

struct TagField
{
    const char *tag;
    Field field;
};

struct ColumnField
{
    const char *column;
    Field field;
};

const TagField c_printTags[] = {
    {"0_", LogId},    {"1_", LogTime},  {"2_", PrintTime}, {"3_", UserName},    {"4_", HostName},
    {"5_", FileName}, {"6_", PrintPage}, {"7_", PrintCopy}, {"8_", Result},
};
const TagField c_faultTags[] = {
    {"0_", LogId},    {"1_", LogTime},  {"2_", FaultTime}, {"3_", FaultName}, {"4_", Result},
    {"5_", PrintTime}, {"6_", UserName}, {"7_", HostName},  {"8_", FileName},  {"9_", PrintPage},
    {"A_", PrintCopy},
};
// Insert column order of each log.
const ColumnField c_printColumns[] = {
    {"LogId", LogId},         {"LogTime", LogTime},   {"PrintTime", PrintTime},
    {"PrintPage", PrintPage}, {"PrintCopy", PrintCopy}, {"PrintResult", Result},
    {"UserName", UserName},   {"HostName", HostName}, {"FileName", FileName},
};
const ColumnField c_faultColumns[] = {
    {"LogId", LogId},         {"LogTime", LogTime},     {"PrintTime", PrintTime},
    {"FaultTime", FaultTime}, {"PrintPage", PrintPage}, {"PrintCopy", PrintCopy},
    {"FaultName", FaultName}, {"RESULT", Result},       {"UserName", UserName},
    {"HostName", HostName},   {"FileName", FileName},
};

const char *const c_createPrint =
    " (ID INTEGER PRIMARY KEY AUTOINCREMENT, LogId INTEGER NOT NULL UNIQUE,"
    " LogTime INTEGER NOT NULL, PrintTime INTEGER NOT NULL, PrintPage INTEGER NOT NULL,"
    " PrintCopy INTEGER NOT NULL, PrintResult INTEGER NOT NULL, UserName TEXT NOT NULL,"
    " HostName TEXT NOT NULL, FileName TEXT NOT NULL)";
const char *const c_createFault =
    " (ID INTEGER PRIMARY KEY AUTOINCREMENT, LogId INTEGER NOT NULL UNIQUE,"
    " LogTime INTEGER NOT NULL, PrintTime INTEGER NOT NULL, FaultTime INTEGER NOT NULL,"
    " PrintPage INTEGER NOT NULL, PrintCopy INTEGER NOT NULL, FaultName TEXT NOT NULL,"
    " RESULT TEXT NOT NULL, UserName TEXT NOT NULL, HostName TEXT NOT NULL,"
    " FileName TEXT NOT NULL)";

// One line of a log file on its way to a row.
class clog
{
public:
    virtual ~clog() = default;
    // Applies one group's content: a two-character tag and its value.
    virtual void set_val(std::string_view group) = 0;
    // The insert statement for `table` (already quoted).
    virtual void get_sql(const std::string &table, std::string &statement) = 0;
    virtual void init() = 0;
    virtual bool is_valid() = 0;

    // Binds the record's values in the order of get_sql's columns; they
    // refer into the line, which outlives the insert.
    bool bind(sqlite3_stmt *statement) const
    {
        int index = 1;
        for (Field field : m_columns) {
            const std::string_view value = m_fields[field];
            if (sqlite3_bind_text(statement, index++, value.data(), int(value.size()),
                                  SQLITE_STATIC) != SQLITE_OK)
                return false;
        }
        return true;
    }
    // Whether the line named its entry at all.
    bool has_log_id() const { return m_fields[LogId] != " "; }

protected:
    template <size_t N>
    void set_from(const TagField (&tags)[N], std::string_view group)
    {
        for (const TagField &t : tags) {
            if (group.compare(0, 2, t.tag) == 0) {
                m_fields[t.field] = group.substr(2);
                return;
            }
        }
    }
    template <size_t N>
    void sql_from(const ColumnField (&columns)[N], const std::string &table, std::string &statement)
    {
        statement = "INSERT OR IGNORE INTO " + table + " (";
        std::string values;
        m_columns.clear();
        for (size_t i = 0; i < N; ++i) {
            statement += i ? ", " : "";
            statement += columns[i].column;
            values += i ? ", ?" : "?";
            m_columns.push_back(columns[i].field);
        }
        statement += ") VALUES (" + values + ")";
    }
    template <size_t N>
    void init_from(const ColumnField (&columns)[N])
    {
        for (const ColumnField &c : columns)
            m_fields[c.field] = " ";
    }
    template <size_t N>
    bool valid_from(const ColumnField (&columns)[N]) const
    {
        for (const ColumnField &c : columns)
            if (m_fields[c.field].empty())
                return false;
        return true;
    }

    // Views into the line being imported (or the blank " "): a line of many
    // long groups costs no copies.
    std::string_view m_fields[FieldCount];
    std::vector<Field> m_columns;
};

class clog_print : public clog
{
public:
    void set_val(std::string_view group) override { set_from(c_printTags, group); }
    void get_sql(const std::string &table, std::string &statement) override
    {
        sql_from(c_printColumns, table, statement);
    }
    void init() override { init_from(c_printColumns); }
    bool is_valid() override { return valid_from(c_printColumns); }
};

class clog_fault : public clog
{
public:
    void set_val(std::string_view group) override { set_from(c_faultTags, group); }
    void get_sql(const std::string &table, std::string &statement) override
    {
        sql_from(c_faultColumns, table, statement);
    }
    void init() override { init_from(c_faultColumns); }
    bool is_valid() override { return valid_from(c_faultColumns); }
};

thread_local uint64_t t_parsedCharacters = 0;

// Splits a line into its bracketed groups and hands each to the record, in
// one pass. Each step of the group rule ends at the next "]": its group is
// the text after the first "[" since the step before, or, when no "[" comes
// before that "]", the rest of the line after the next "[". Several "]" in a
// row without a "[" all give that same rest, so it is applied once, when
// its "[" is reached; without a later "[" the line has no more groups.
void ParseLine(std::string_view line, clog &record)
{
    constexpr size_t none = std::string_view::npos;
    const auto apply = [&record](std::string_view group) {
        if (group.size() > 2)
            record.set_val(group);
    };
    size_t open = none;
    bool restPending = false;
    for (size_t i = 0; i < line.size(); ++i) {
        ++t_parsedCharacters;
        if (line[i] == '[') {
            if (open == none) {
                open = i;
                if (restPending)
                    apply(line.substr(i + 1));
                restPending = false;
            }
        } else if (line[i] == ']') {
            if (open == none) {
                restPending = true;
            } else {
                apply(line.substr(open + 1, i - open - 1));
                open = none;
            }
        }
    }
}

void ReportFailure(sqlite3 *db, const std::string &statement, int rc)
{
    const char *message = db ? sqlite3_errmsg(db) : nullptr;
    std::printf("%s\nexecute sql failed: %dmsg: %s\n", statement.c_str(), rc,
                message ? message : "");
    std::fflush(stdout);
}

std::string DatabaseFile()
{
    for (const QString &dir : InstallRoot::AuditDatabaseDirs()) {
        const QByteArray encoded = QFile::encodeName(dir);
        if (access(encoded.constData(), F_OK) == 0)
            return encoded.toStdString() + "/mirvanto.db";
    }
    return std::string();   // SQLite's private temporary database
}

// All columns of one page, highest LogId first. The rows to skip are counted
// in the LogId index alone (it holds each row's ID), so a late page does not
// read the rows before it; `order` is the direction in which they are
// counted.
std::string PageQuery(const std::string &table, const char *order)
{
    return "SELECT * FROM " + table + " WHERE ID IN (SELECT ID FROM " + table + " ORDER BY LogId " +
           order + " LIMIT ? OFFSET ?) ORDER BY LogId DESC";
}

// Keeps the first column of the last row in the store's result text.
int cb_first_value(void *context, int columns, char **values, char **)
{
    auto *store = static_cast<audit::logdata *>(context);
    store->m_result = columns > 0 && values[0] ? values[0] : "";
    return 0;
}

int64_t ReadDecimal(const char *value)
{
    return value ? int64_t(std::strtol(value, nullptr, 10)) : 0;
}

}  // namespace

namespace audit {

cquery::~cquery() = default;

void cquery::datetime(std::string &out, const char *value)
{
    const time_t seconds = time_t(ReadDecimal(value));
    struct tm local {};
    out.clear();
    if (!localtime_r(&seconds, &local))
        return;
    char text[64];
    std::snprintf(text, sizeof text, "%lld-%02d-%02d %02d:%02d:%02d",
                  (long long)local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
    out = text;
}

bool cquery::set(const char *column, const char *value)
{
    if (!std::strcmp(column, "LogTime"))
        datetime(LogTime, value);
    else if (!std::strcmp(column, "PrintTime"))
        datetime(PrintTime, value);
    else if (!std::strcmp(column, "PrintPage"))
        PrintPage = ReadDecimal(value);
    else if (!std::strcmp(column, "PrintCopy"))
        PrintCopy = ReadDecimal(value);
    else if (!std::strcmp(column, "UserName"))
        UserName = value;
    else if (!std::strcmp(column, "HostName"))
        HostName = value;
    else if (!std::strcmp(column, "FileName"))
        FileName = value;
    else
        return false;
    return true;
}

bool cquery_print::decode(const char *column, const char *value)
{
    if (set(column, value))
        return true;
    if (!std::strcmp(column, "PrintResult")) {
        PrintResult = ReadDecimal(value);
        return true;
    }
    return false;
}

bool cquery_fault::decode(const char *column, const char *value)
{
    const bool taken = set(column, value);
    if (!taken) {
        if (!std::strcmp(column, "FaultTime"))
            datetime(FaultTime, value);
        else if (!std::strcmp(column, "FaultName"))
            FaultName = value;
        else if (!std::strcmp(column, "RESULT"))
            RESULT = value;
    }
    return taken;
}

int cb_exist(void *context, int columns, char **values, char **names)
{
    auto *store = static_cast<logdata *>(context);
    for (int i = 0; i < columns; ++i)
        if (values[i] && !std::strcmp(names[i], "tbl_name"))
            store->m_result = values[i];
    return 0;
}

int cb_count(void *context, int columns, char **values, char **names)
{
    auto *store = static_cast<logdata *>(context);
    for (int i = 0; i < columns; ++i)
        if (values[i] && !std::strcmp(names[i], "count(*)"))
            store->m_result = values[i];
    return 0;
}

namespace {

// One row record per result row, every non-NULL column decoded into it.
template <typename Row>
int AppendRow(std::vector<std::unique_ptr<Row>> *target, int columns, char **values, char **names)
{
    if (!target)
        return 1;
    auto row = std::make_unique<Row>();
    for (int i = 0; i < columns; ++i)
        if (values[i])
            row->decode(names[i], values[i]);
    target->push_back(std::move(row));
    return 0;
}

}  // namespace

int cb_print_query(void *context, int columns, char **values, char **names)
{
    return AppendRow(static_cast<logdata *>(context)->m_printRows, columns, values, names);
}

int cb_fault_query(void *context, int columns, char **values, char **names)
{
    return AppendRow(static_cast<logdata *>(context)->m_faultRows, columns, values, names);
}

logdata::logdata(const std::string &name) : m_name(name) {}

logdata::~logdata()
{
    exit();
}

bool logdata::init()
{
    if (m_db)
        return true;
    const int rc = sqlite3_open_v2(DatabaseFile().c_str(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Two toolbox windows may share the database file: one waits for the
    // other's import instead of failing its rows at once.
    if (m_db)
        sqlite3_busy_timeout(m_db, 5000);
    return rc == SQLITE_OK && m_db;
}

void logdata::exit()
{
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

bool logdata::exec(const std::string &statement, const std::vector<Bind> &binds,
                   RowHandler handler)
{
    sqlite3_stmt *stmt = nullptr;
    int rc = m_db ? sqlite3_prepare_v2(m_db, statement.data(), int(statement.size()), &stmt,
                                       nullptr)
                  : SQLITE_MISUSE;
    for (size_t i = 0; rc == SQLITE_OK && i < binds.size(); ++i) {
        const Bind &b = binds[i];
        rc = b.isText ? sqlite3_bind_text(stmt, int(i + 1), b.text.data(), int(b.text.size()),
                                          SQLITE_STATIC)
                      : sqlite3_bind_int64(stmt, int(i + 1), b.number);
    }
    if (rc == SQLITE_OK) {
        const int columns = sqlite3_column_count(stmt);
        std::vector<char *> values(size_t(columns) + 1);
        std::vector<char *> names(size_t(columns) + 1);
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (!handler)
                continue;
            for (int i = 0; i < columns; ++i) {
                values[i] = (char *)sqlite3_column_text(stmt, i);
                names[i] = (char *)sqlite3_column_name(stmt, i);
            }
            if (handler(this, columns, values.data(), names.data()) != 0) {
                rc = SQLITE_ABORT;
                break;
            }
        }
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK)
        ReportFailure(m_db, statement, rc);
    sqlite3_finalize(stmt);
    return rc == SQLITE_OK;
}

std::string logdata::QuotedTable(const std::string &suffix) const
{
    const std::string table = m_name + suffix;
    std::string quoted = "`";
    for (char c : table) {
        quoted += c;
        if (c == '`')
            quoted += '`';
    }
    return quoted + "`";
}

bool logdata::exist(const std::string &suffix)
{
    m_result.clear();
    const std::string table = m_name + suffix;
    return exec("SELECT tbl_name FROM sqlite_master WHERE type = 'table' AND name = ?", {table},
                cb_exist) &&
           m_result == table;
}

bool logdata::create_print()
{
    return exec("CREATE TABLE " + QuotedTable(m_printSuffix) + c_createPrint);
}

bool logdata::create_fault()
{
    return exec("CREATE TABLE " + QuotedTable(m_faultSuffix) + c_createFault);
}

bool logdata::print_append(const std::string &path)
{
    return Append(path, false);
}

bool logdata::fault_append(const std::string &path)
{
    return Append(path, true);
}

bool logdata::Append(const std::string &path, bool fault)
{
    if (!m_db || path.empty() || m_name.empty())
        return false;
    const std::string &suffix = fault ? m_faultSuffix : m_printSuffix;
    if (!exist(suffix)) {
        if (!(fault ? create_fault() : create_print()) || !exist(suffix))
            return false;
    }
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return false;

    clog_print printRecord;
    clog_fault faultRecord;
    clog &record = fault ? static_cast<clog &>(faultRecord) : printRecord;
    std::string sql;
    record.get_sql(QuotedTable(suffix), sql);

    // One transaction and one prepared insert for the whole file; a row that
    // fails is undone alone by SQLite, a transaction that SQLite had to give
    // up (full disk, I/O error) fails the import.
    // The write lock is taken at once, so the wait for another window's
    // import happens here and not in the middle of the rows.
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    sqlite3_stmt *insert = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.data(), int(sql.size()), &insert, nullptr);
    if (rc != SQLITE_OK) {
        ReportFailure(m_db, sql, rc);
        exec("ROLLBACK");
        return false;
    }
    bool result = true;
    bool transactionLost = false;
    std::string line;
    while (std::getline(file, line)) {
        record.init();
        ParseLine(line, record);
        // A line that names no entry would become a blank row; it is skipped.
        if (!record.is_valid() || !record.has_log_id())
            continue;
        rc = record.bind(insert) ? sqlite3_step(insert) : sqlite3_errcode(m_db);
        if (rc != SQLITE_DONE) {
            ReportFailure(m_db, sql, rc);
            result = false;
            if (sqlite3_get_autocommit(m_db)) {
                transactionLost = true;
                break;
            }
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (transactionLost)
        return false;
    if (!exec("COMMIT")) {
        exec("ROLLBACK");
        return false;
    }
    return result;
}

uint64_t ParsedCharactersForTests()
{
    return t_parsedCharacters;
}

bool logdata::print_query(PrintRows &rows, int64_t offset, int64_t limit)
{
    if (!m_db || m_name.empty())
        return false;
    m_printRows = &rows;
    const bool ok = RunPage(m_printSuffix, offset, limit, cb_print_query);
    m_printRows = nullptr;
    return ok;
}

bool logdata::fault_query(FaultRows &rows, int64_t offset, int64_t limit)
{
    if (!m_db || m_name.empty())
        return false;
    m_faultRows = &rows;
    const bool ok = RunPage(m_faultSuffix, offset, limit, cb_fault_query);
    m_faultRows = nullptr;
    return ok;
}

bool logdata::RunPage(const std::string &suffix, int64_t offset, int64_t limit,
                      RowHandler handler)
{
    const std::string table = QuotedTable(suffix);
    // A page in the last third of a long log is counted from the oldest end
    // instead, inside one read transaction so that the count and the page
    // agree. The highest ID bounds the row count from above and costs no
    // scan; the same rows come back in the same order.
    std::string top;
    if (offset > 0 && limit > 0 && ExecValue("SELECT max(ID) FROM " + table, top) &&
        offset * 3 > std::strtoll(top.c_str(), nullptr, 10) * 2 && exec("BEGIN")) {
        std::string text;
        bool ok = ExecValue("SELECT count(*) FROM " + table, text);
        const int64_t count = std::strtoll(text.c_str(), nullptr, 10);
        if (ok && offset < count) {
            const int64_t end = limit >= count - offset ? count : offset + limit;
            ok = exec(PageQuery(table, "ASC"), {end - offset, count - end}, handler);
        }
        exec(ok ? "COMMIT" : "ROLLBACK");
        return ok;
    }
    return exec(PageQuery(table, "DESC"), {limit, offset}, handler);
}

bool logdata::ExecValue(const std::string &statement, std::string &value)
{
    m_result.clear();
    const bool ok = exec(statement, {}, cb_first_value);
    value = m_result;
    return ok;
}

int64_t logdata::print_count()
{
    return get_count(m_printSuffix);
}

int64_t logdata::fault_count()
{
    return get_count(m_faultSuffix);
}

int64_t logdata::get_count(const std::string &suffix)
{
    if (!m_db)
        return 0;
    m_result.clear();
    if (!exec("SELECT count(*) FROM " + QuotedTable(suffix), {}, cb_count) || m_result.empty())
        return 0;
    return std::strtoll(m_result.c_str(), nullptr, 10);
}

bool logdata::del_db(const std::string &suffix, int64_t age)
{
    return exec("DELETE FROM " + QuotedTable(suffix) + " WHERE LogTime < ?",
                {int64_t(std::time(nullptr)) - age});
}

bool logdata::print_del(int64_t age)
{
    return m_db && !m_name.empty() && del_db(m_printSuffix, age);
}

bool logdata::fault_del(int64_t age)
{
    return m_db && !m_name.empty() && del_db(m_faultSuffix, age);
}

bool logdata::vacuum()
{
    return exec("VACUUM");
}

}  // namespace audit
