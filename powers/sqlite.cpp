// sqlite: an embedded database for scripts. A handle is a small Integer that
// names one open database; statements take their values through `?`
// placeholders, bound by type, so a value can never change what the SQL does.
//
// Every function is registered under its name and argument count (dbexec_3,
// ...): a call reaches the power through the call fallback with the count in
// its name, so each function knows exactly how many values it was given.
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "merok/power.h"
#include "support.h"

namespace {

// Values past the fixed arguments of dbexec, query and dbfetch.
constexpr int MAX_PARAMETERS = 16;
// A chain's values each take one of the machine's 20,000 slots: a result
// larger than that could never be stored, so it is refused before it is read whole.
constexpr size_t MAX_CHAIN_VALUES = 20000;
// How many steps of SQLite's machine run between two looks at the interrupt.
constexpr int PROGRESS_STEPS = 10000;
// How long a statement waits for a database another connection holds locked.
constexpr int BUSY_MILLISECONDS = 1000;

// Statements prepared once per text and kept for the next call with the same
// text, as loops run the same statement again and again.
constexpr size_t PREPARED_KEPT = 32;

// One open database and the statements kept for it.
struct Connection {
    sqlite3* db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> prepared;

    explicit Connection(sqlite3* db) : db(db) {}
    ~Connection() {
        for (auto& [text, stmt] : prepared) sqlite3_finalize(stmt);
        sqlite3_close_v2(db);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

// The open databases by handle. Handles are never reused, so a stale handle
// stays invalid instead of reaching another database. Whatever is still open
// when the process ends is closed by the map's destructor.
std::map<int64_t, std::unique_ptr<Connection>> databases;
int64_t nextHandle = 1;

void fail(MerokVM* vm, int32_t code, const std::string& message) {
    merok::reportError(vm, code, "sqlite: " + message);
}

// The arguments of one call, in source order (the machine pushed the last on top).
std::vector<Value> takeArguments(MerokVM* vm, int count) {
    std::vector<Value> args(static_cast<size_t>(count));
    for (int i = count - 1; i >= 0; --i) args[static_cast<size_t>(i)] = merok::pop(vm);
    return args;
}

using support::isText;

// The text of a value isText accepted.
std::string text(const Value& v) { return std::string(merok::textOf(v)); }

// The database a handle argument names, or null after reporting why not.
Connection* databaseOf(MerokVM* vm, const Value& handle) {
    if (merok::isUndefined(handle) || merok::typeOf(handle) != ValueType::Integer) {
        fail(vm, TYPE_MISMATCH, "a database handle (an Integer from dbopen) is needed");
        return nullptr;
    }
    auto it = databases.find(merok::integerOf(handle));
    if (it == databases.end()) {
        fail(vm, INVALID_OPERATION, "no open database has handle " + std::to_string(merok::integerOf(handle)));
        return nullptr;
    }
    return it->second.get();
}

// Table and column names cannot be bound as values, so they are held to plain
// identifiers and quoted besides.
bool isIdentifier(const std::string& name) { return name.size() <= 128 && support::isChainName(name); }

std::string counted(int n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string quoted(const std::string& identifier) { return "\"" + identifier + "\""; }

bool checkIdentifier(MerokVM* vm, const Value& v, const char* what) {
    if (isText(v) && isIdentifier(text(v))) return true;
    fail(vm, INVALID_OPERATION, std::string("'") + merok::toText(v) + "' is not a valid " + what +
                                    " name (letters, digits and _, not starting with a digit)");
    return false;
}

int stopWhenInterrupted(void* vm) { return merok::interrupted(static_cast<MerokVM*>(vm)) ? 1 : 0; }

// A prepared statement, finalized on every way out.
class Statement {
public:
    Statement(Connection& connection, const std::string& sql) : connection(connection), db(connection.db), sql(sql) {
        auto kept = connection.prepared.find(sql);
        if (kept != connection.prepared.end()) {
            stmt = kept->second;
            connection.prepared.erase(kept);
            return;
        }
        const char* tail = nullptr;
        rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail);
        if (rc == SQLITE_OK && tail) {
            while (*tail == ' ' || *tail == '\t' || *tail == '\n' || *tail == '\r' || *tail == ';') ++tail;
            trailing = *tail != '\0';
        }
    }
    // A sound statement is kept for the next call with the same text.
    ~Statement() {
        if (stmt && rc == SQLITE_OK && !trailing && connection.prepared.size() < PREPARED_KEPT) {
            reset();
            connection.prepared.emplace(std::move(sql), stmt);
        } else {
            sqlite3_finalize(stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Prepared, one statement only (a second one would run unseen), else reported.
    bool ready(MerokVM* vm) const {
        if (rc != SQLITE_OK) {
            fail(vm, INVALID_OPERATION, sqlite3_errmsg(db));
            return false;
        }
        if (!stmt) {
            fail(vm, INVALID_OPERATION, "the SQL text holds no statement");
            return false;
        }
        if (trailing) {
            fail(vm, INVALID_OPERATION, "one statement per call: the text goes on after the first ';'");
            return false;
        }
        return true;
    }

    // Binds values to the placeholders in order: Integer, Float and String as
    // they are, Boolean as 1 / 0 (MAYBE as NULL), a marker, pointer or file as NULL.
    bool bind(MerokVM* vm, const std::vector<Value>& values, size_t first) {
        const int wanted = sqlite3_bind_parameter_count(stmt);
        const int given = static_cast<int>(values.size() - first);
        if (wanted != given) {
            fail(vm, INVALID_OPERATION, "the statement has " + counted(wanted, "placeholder") + " but " +
                                            counted(given, "value") + (given == 1 ? " was" : " were") + " given");
            return false;
        }
        for (int i = 0; i < given; ++i) bindValue(i + 1, values[first + static_cast<size_t>(i)]);
        return true;
    }

    void bindValue(int index, const Value& v) {
        if (merok::isUndefined(v)) {
            sqlite3_bind_null(stmt, index);
            return;
        }
        switch (merok::typeOf(v)) {
        case ValueType::Integer: sqlite3_bind_int64(stmt, index, merok::integerOf(v)); break;
        case ValueType::Float: sqlite3_bind_double(stmt, index, merok::floatOf(v)); break;
        case ValueType::String: {
            const std::string_view text = merok::textOf(v);
            sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case ValueType::Boolean:
            if (merok::logicOf(v) == 2) sqlite3_bind_null(stmt, index);
            else sqlite3_bind_int64(stmt, index, merok::logicOf(v) == 1 ? 1 : 0);
            break;
        default: sqlite3_bind_null(stmt, index); break;
        }
    }

    // SQLITE_ROW, SQLITE_DONE, or an error (already reported).
    // A statement that runs long (or forever: a recursive query without an end)
    // stops when the user interrupts the run.
    int step(MerokVM* vm) {
        sqlite3_progress_handler(db, PROGRESS_STEPS, stopWhenInterrupted, vm);
        const int r = sqlite3_step(stmt);
        if (r != SQLITE_ROW && r != SQLITE_DONE) fail(vm, INVALID_OPERATION, sqlite3_errmsg(db));
        return r;
    }

    // A column as the language's value: NULL becomes an empty text.
    Value column(int index) const {
        switch (sqlite3_column_type(stmt, index)) {
        case SQLITE_INTEGER: return merok::makeInteger(sqlite3_column_int64(stmt, index));
        case SQLITE_FLOAT: return merok::makeFloat(sqlite3_column_double(stmt, index));
        case SQLITE_NULL: return merok::makeText(std::string());
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
            const int size = sqlite3_column_bytes(stmt, index);
            return merok::makeText(text ? std::string(text, static_cast<size_t>(size)) : std::string());
        }
        }
    }

    // Ready for the next row of values (bulk inserts reuse one statement).
    void reset() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }

    int columns() const { return sqlite3_column_count(stmt); }
    std::string columnName(int index) const {
        const char* name = sqlite3_column_name(stmt, index);
        return name ? name : "";
    }

private:
    Connection& connection;
    sqlite3* db;
    std::string sql;
    sqlite3_stmt* stmt = nullptr;
    int rc = SQLITE_OK;
    bool trailing = false;
};

// Runs sql with no values and no result rows (transactions, drop).
bool runPlain(MerokVM* vm, Connection& db, const std::string& sql) {
    Statement s(db, sql);
    if (!s.ready(vm)) return false;
    return s.step(vm) == SQLITE_DONE;
}

void pushOutcome(MerokVM* vm, bool ok) { merok::push(vm, ok ? merok::makeBoolean(1) : merok::makeUndefined()); }

// dbopen(path): opens (or creates) a database file; ":memory:" is a private
// in-memory database. The handle, or a marker after a report.
void dbopen(MerokVM* vm) {
    Value path = merok::pop(vm);
    if (!isText(path) || text(path).empty() || text(path).find('\0') != std::string::npos) {
        fail(vm, TYPE_MISMATCH, "dbopen takes the database file's path as a text");
        merok::push(vm, merok::makeUndefined());
        return;
    }
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(text(path).c_str(), &raw, flags, nullptr);
    auto db = std::make_unique<Connection>(raw);
    if (rc != SQLITE_OK) {
        fail(vm, FILE_ERROR, "cannot open '" + text(path) + "': " +
                                 (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
        merok::push(vm, merok::makeUndefined());
        return;
    }
    sqlite3_busy_timeout(raw, BUSY_MILLISECONDS);
    const int64_t handle = nextHandle++;
    databases.emplace(handle, std::move(db));
    merok::push(vm, merok::makeInteger(handle));
}

// dbclose(h): TRUE, or a marker after a report.
void dbclose(MerokVM* vm) {
    Value handle = merok::pop(vm);
    if (!databaseOf(vm, handle)) {
        merok::push(vm, merok::makeUndefined());
        return;
    }
    databases.erase(merok::integerOf(handle));
    merok::push(vm, merok::makeBoolean(1));
}

// The statement of a call (h, sql, values...) handed to run once its handle,
// text and values are sound; otherwise a marker is pushed after the report.
template <typename Run>
void withStatement(MerokVM* vm, int count, const char* function, Run run) {
    std::vector<Value> args = takeArguments(vm, count);
    Connection* db = databaseOf(vm, args[0]);
    if (!db || !isText(args[1])) {
        if (db) fail(vm, TYPE_MISMATCH, std::string(function) + " takes the SQL statement as a text");
        merok::push(vm, merok::makeUndefined());
        return;
    }
    Statement s(*db, text(args[1]));
    if (!s.ready(vm) || !s.bind(vm, args, 2)) {
        merok::push(vm, merok::makeUndefined());
        return;
    }
    run(*db, s);
}

// dbexec(h, sql, values...): the number of rows the statement changed.
void dbexec(MerokVM* vm, int count) {
    withStatement(vm, count, "dbexec", [vm](Connection& db, Statement& s) {
        int r;
        while ((r = s.step(vm)) == SQLITE_ROW) {
        }
        merok::push(vm, r == SQLITE_DONE ? merok::makeInteger(sqlite3_changes64(db.db)) : merok::makeUndefined());
    });
}

// query(h, chain, sql, values...): appends the result rows to the record chain
// named chain (one field per column) and gives the number of rows stored.
void query(MerokVM* vm, int count) {
    std::vector<Value> args = takeArguments(vm, count);
    Connection* db = databaseOf(vm, args[0]);
    if (!db || !isText(args[1]) || !isText(args[2]) || text(args[1]).empty()) {
        if (db) fail(vm, TYPE_MISMATCH, "query takes a chain name and the SQL text as texts");
        merok::push(vm, merok::makeUndefined());
        return;
    }
    Statement s(*db, text(args[2]));
    if (!s.ready(vm) || !s.bind(vm, args, 3)) {
        merok::push(vm, merok::makeUndefined());
        return;
    }
    std::vector<std::string> fields;
    for (int c = 0; c < s.columns(); ++c) fields.push_back(s.columnName(c));
    if (fields.empty()) {
        fail(vm, INVALID_OPERATION, "query needs a statement that returns rows (use dbexec for the others)");
        merok::push(vm, merok::makeUndefined());
        return;
    }
    std::vector<Value> cells;
    int r;
    int64_t rows = 0;
    while ((r = s.step(vm)) == SQLITE_ROW) {
        if (cells.size() + fields.size() > MAX_CHAIN_VALUES) {
            fail(vm, INVALID_OPERATION, "the result does not fit in a chain (at most " +
                                            std::to_string(MAX_CHAIN_VALUES) + " values): read it in pages with LIMIT");
            merok::push(vm, merok::makeUndefined());
            return;
        }
        for (int c = 0; c < s.columns(); ++c) cells.push_back(s.column(c));
        ++rows;
    }
    if (r != SQLITE_DONE) {
        merok::push(vm, merok::makeUndefined());
        return;
    }
    merok::storeChain(vm, text(args[1]), cells, fields);
    merok::push(vm, merok::makeInteger(rows));
}

// dbfetch(h, sql, values...): the first column of the first row; a marker
// when there is no row.
void dbfetch(MerokVM* vm, int count) {
    withStatement(vm, count, "dbfetch", [vm](Connection&, Statement& s) {
        const int r = s.step(vm);
        merok::push(vm, r == SQLITE_ROW && s.columns() > 0 ? s.column(0) : merok::makeUndefined());
    });
}

// bulkinsert(h, table, chain) for a record chain (its fields are the columns),
// bulkinsert(h, table, chain, column) for a plain chain. One transaction: all
// rows or none. The number of rows inserted.
void bulkinsert(MerokVM* vm, int count) {
    std::vector<Value> args = takeArguments(vm, count);
    Connection* db = databaseOf(vm, args[0]);
    if (!db || !checkIdentifier(vm, args[1], "table") || (count == 4 && !checkIdentifier(vm, args[3], "column"))) {
        merok::push(vm, merok::makeUndefined());
        return;
    }
    std::vector<Value> values;
    std::vector<std::string> columns;
    if (!isText(args[2]) || !merok::readChain(vm, text(args[2]), values, columns)) {
        fail(vm, INVALID_OPERATION, "no chain named '" + merok::toText(args[2]) + "'");
        merok::push(vm, merok::makeUndefined());
        return;
    }
    if (columns.empty()) {
        if (count != 4) {
            fail(vm, INVALID_OPERATION, "a plain chain goes into one column: bulkinsert(h, table, chain, column)");
            merok::push(vm, merok::makeUndefined());
            return;
        }
        columns.push_back(text(args[3]));
    }
    for (const std::string& column : columns)
        if (!isIdentifier(column)) {
            fail(vm, INVALID_OPERATION, "'" + column + "' is not a valid column name");
            merok::push(vm, merok::makeUndefined());
            return;
        }
    std::string sql = "INSERT INTO " + quoted(text(args[1])) + " (";
    std::string marks;
    for (size_t i = 0; i < columns.size(); ++i) {
        sql += (i ? ", " : "") + quoted(columns[i]);
        marks += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + marks + ")";

    const bool ownTransaction = sqlite3_get_autocommit(db->db) != 0;
    if (ownTransaction && !runPlain(vm, *db, "BEGIN")) {
        merok::push(vm, merok::makeUndefined());
        return;
    }
    Statement s(*db, sql);
    bool ok = s.ready(vm);
    const size_t width = columns.size();
    int64_t rows = 0;
    for (size_t at = 0; ok && at + width <= values.size(); at += width) {
        for (size_t c = 0; c < width; ++c) s.bindValue(static_cast<int>(c + 1), values[at + c]);
        ok = s.step(vm) == SQLITE_DONE;
        s.reset();
        ++rows;
    }
    if (ownTransaction) {
        if (ok) ok = runPlain(vm, *db, "COMMIT");
        if (!ok) sqlite3_exec(db->db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    merok::push(vm, ok ? merok::makeInteger(rows) : merok::makeUndefined());
}

// dbbegin(h), dbcommit(h), dbrollback(h): TRUE, or a marker after a report.
void transaction(MerokVM* vm, const char* sql) {
    Value handle = merok::pop(vm);
    Connection* db = databaseOf(vm, handle);
    pushOutcome(vm, db && runPlain(vm, *db, sql));
}
void dbbegin(MerokVM* vm) { transaction(vm, "BEGIN"); }
void dbcommit(MerokVM* vm) { transaction(vm, "COMMIT"); }
void dbrollback(MerokVM* vm) { transaction(vm, "ROLLBACK"); }

// drop(h, table): removes the table (nothing when there is none); TRUE.
void drop(MerokVM* vm) {
    Value table = merok::pop(vm);
    Value handle = merok::pop(vm);
    Connection* db = databaseOf(vm, handle);
    pushOutcome(vm, db && checkIdentifier(vm, table, "table") &&
                        runPlain(vm, *db, "DROP TABLE IF EXISTS " + quoted(text(table))));
}

// dbtables(h, chain): appends the names of the tables, in name order, to the
// plain chain named chain; the number of tables.
void dbtables(MerokVM* vm) {
    Value chainName = merok::pop(vm);
    Value handle = merok::pop(vm);
    Connection* db = databaseOf(vm, handle);
    if (!db || !isText(chainName) || text(chainName).empty()) {
        if (db) fail(vm, TYPE_MISMATCH, "dbtables takes the chain name as a text");
        merok::push(vm, merok::makeUndefined());
        return;
    }
    Statement s(*db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    if (!s.ready(vm)) {
        merok::push(vm, merok::makeUndefined());
        return;
    }
    std::vector<Value> names;
    int r;
    while ((r = s.step(vm)) == SQLITE_ROW) names.push_back(s.column(0));
    if (r != SQLITE_DONE) {
        merok::push(vm, merok::makeUndefined());
        return;
    }
    merok::storeChain(vm, text(chainName), names, {});
    merok::push(vm, merok::makeInteger(static_cast<int64_t>(names.size())));
}

// A function that takes values for placeholders, as the power function for
// each argument count N (registered as name_N).
template <void (*Run)(MerokVM*, int)>
struct Counted {
    template <std::size_t N>
    struct Of {
        static void call(MerokVM* vm) { Run(vm, static_cast<int>(N)); }
    };
};

// Registers name_FIXED .. name_(FIXED + MAX_PARAMETERS): FIXED is the count
// before the first value.
template <void (*Run)(MerokVM*, int), std::size_t FIXED>
void addWithValues(RegisterFn registerFunction, const char* name) {
    support::addCounts<Counted<Run>::template Of, FIXED>(registerFunction, name,
                                                         std::make_index_sequence<MAX_PARAMETERS + 1>());
}

} // namespace

void merok_init(RegisterFn registerFunction) {
    using support::add;
    add<dbopen>(registerFunction, "dbopen", 1);
    add<dbclose>(registerFunction, "dbclose", 1);
    add<dbbegin>(registerFunction, "dbbegin", 1);
    add<dbcommit>(registerFunction, "dbcommit", 1);
    add<dbrollback>(registerFunction, "dbrollback", 1);
    add<drop>(registerFunction, "drop", 2);
    add<dbtables>(registerFunction, "dbtables", 2);
    addWithValues<dbexec, 2>(registerFunction, "dbexec");
    addWithValues<query, 3>(registerFunction, "query");
    addWithValues<dbfetch, 2>(registerFunction, "dbfetch");
    add<Counted<bulkinsert>::Of<3>::call>(registerFunction, "bulkinsert", 3);
    add<Counted<bulkinsert>::Of<4>::call>(registerFunction, "bulkinsert", 4);
}

const char* merok_logic(const char* command, const char* argument) {
    (void)argument;
    if (std::string(command) != "info") return nullptr;
    return "Name|sqlite\n"
           "Open|dbopen(path) gives a handle; dbclose(h)\n"
           "Run|dbexec(h, sql, values...) gives the rows changed\n"
           "Read|query(h, chain, sql, values...) gives the rows stored; dbfetch(h, sql, values...) one value\n"
           "Bulk|bulkinsert(h, table, chain) or bulkinsert(h, table, chain, column)\n"
           "Transactions|dbbegin(h), dbcommit(h), dbrollback(h)\n"
           "Tables|dbtables(h, chain), drop(h, table)\n"
           "Values|bound to ? in order; TRUE/FALSE as 1/0, MAYBE and markers as NULL\n";
}
