// The table engine beside SQLite on the same 150 000 media records (16 short
// texts, an integer primary key, a secondary index on a text field): bulk
// add, open, a full walk in index order, random primary-key and text-index
// searches, deleting 10 %, and a repair of the whole table (SQLite: REINDEX
// and VACUUM). Each side runs in its own process so that peak
// memory is its own.
//
//   table_bench [RECORDS]

#include "container/text_cipher.h"
#include "support/corpus.h"
#include "tables/field_value.h"
#include "tables/table.h"
#include "tables/table_dataset.h"
#include "tables/table_definition.h"
#include "tables/table_repair.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace norvale::tables;

namespace {

// Text fields per row; the table has one more field, the integer RecordID at table field 0, so row
// index k is table field k + 1.
constexpr int kFieldCount = 16;
// Lookups per search figure; the figure names spell out 10 000, so they must change with it.
constexpr int kSearches = 10000;
constexpr int kLastNameField = 5;  // the indexed text field (field 0 is RecordID)
constexpr int kEmailField = 14;    // the memo
// These names are in row order, so kFieldNames[k - 1] is table field k; that is why rows are
// indexed with kEmailField - 1 and kLastNameField - 1.
const char* kFieldNames[kFieldCount] = {
    "MediaType", "Category", "MediaName", "FirstName", "LastName", "Address1", "Address2", "City",
    "State",     "Zip",      "Country",   "Phone",     "Fax",      "Email",    "WebSite",  "Notes"};
// String widths for the definition; the Email entry is never used, because that field is a memo.
const int kFieldSizes[kFieldCount] = {40, 40, 60, 24, 30, 50, 50, 30,
                                      20, 12, 24, 20, 20, 50, 50, 40};

using Row = std::vector<std::string>;

// Fixed seed 42; the rows are built once in the parent, and both children inherit the same copy
// through fork.
std::vector<Row> makeRecords(int count) {
    std::mt19937 rng(42);
    static const char* first[] = {"Anna",  "Ben",   "Carla", "David",
                                  "Elena", "Frank", "Grace", "Hugo"};
    static const char* types[] = {"Newspaper", "Magazine", "Radio", "Television", "Online"};
    static const char* states[] = {"CA", "NY", "TX", "FL", "IL", "WA", "OR", "MA"};
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Row r(kFieldCount);
        r[0] = types[rng() % 5];
        r[1] = "Category " + std::to_string(rng() % 40);
        r[2] = "The " + std::to_string(rng() % 20000) + " Daily Herald";
        r[3] = first[rng() % 8];
        r[4] = "Name" + std::to_string(rng() % 60000);
        r[5] = std::to_string(100 + rng() % 9000) + " Main Street";
        // Only about a quarter of Address2 values are filled; on the SQLite side, empty strings
        // are stored as NULL.
        r[6] = rng() % 4 ? "" : "Suite " + std::to_string(rng() % 900);
        static const char* cities[] = {"Boston", "Bossier City", "Austin", "Denver", "Portland"};
        // Three quarters of the cities are "City" plus a number. The rest come from the list,
        // where Boston and Bossier City both match 'Bos*', so about 1/4 × 2/5 = 10 % of rows pass
        // the filter.
        r[7] = rng() % 4 ? "City" + std::to_string(rng() % 3000) : cities[rng() % 5];
        r[8] = states[rng() % 8];
        r[9] = std::to_string(10000 + rng() % 89999);
        r[10] = "USA";
        r[11] = "(555) " + std::to_string(1000000 + rng() % 8999999);
        r[12] = rng() % 3 ? "" : "(555) " + std::to_string(1000000 + rng() % 8999999);
        // The memo holds the enciphered form of an address that contains i, so every record's memo
        // differs and none is empty.
        r[13] = norvale::container::encipherText(norvale::container::kDataKey,
                                                 "desk" + std::to_string(i) + "@example.test");
        r[14] = "www.outlet" + std::to_string(rng() % 20000) + ".example.com";
        r[15] = rng() % 5 ? "" : "Weekly";
        rows.push_back(std::move(r));
    }
    return rows;
}

// All figures are kept in seconds; main scales them to milliseconds.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// On Linux, ru_maxrss is in kilobytes; inChild divides it by 1024 to give megabytes.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

using Figures = std::map<std::string, double>;

// --- ours ------------------------------------------------------------------

// The same fields as a table definition; "Email" is a memo holding the
// enciphered address, as in the shipped media tables.
std::string mediaDefinition() {
    // Memo blocks of 128 bytes, as the shipped media tables use.
    std::string text = "table \"Media.mti\"\nversion 4.0\nblocksize 128\nfield RecordID I\n";
    // Writes table fields 1 to 16 after RecordID; loop index 13 (Email) becomes a memo and every
    // other field a string of its listed width.
    for (int i = 0; i < kFieldCount; ++i) {
        if (i == kEmailField - 1)
            text += std::string("field ") + kFieldNames[i] + " M\n";
        else
            text += std::string("field ") + kFieldNames[i] + " S " +
                    std::to_string(kFieldSizes[i]) + "\n";
    }
    // Primary is declared first and ByLastName second; runOurs uses selectIndex(0) for RecordID
    // seeks and selectIndex(1) for LastName.
    return text + "index Primary RecordID\nindex ByLastName LastName\n";
}

// Through the dataset: Locate by RecordID, a filtered count, and the memo
// of every record in table order.
void runDataset(const fs::path& name, int n, Figures& f) {
    // Its own seed; every RecordID drawn lies in 1..n, and all of those still exist because the
    // deletes run later.
    std::mt19937 rng(11);
    TableDataset d;
    d.setTableName(name.string());
    d.open();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSearches; ++i)
        if (!d.locate("RecordID", {Value::integer(static_cast<int>(1 + rng() % n))})) std::exit(12);
    f["10 000 locates by RecordID"] = seconds(start);

    start = std::chrono::steady_clock::now();
    // The filter is set before it is switched on, and the count taken while it is on is what gets
    // timed; switching it off afterwards lets the memo walk see every record.
    d.setFilter("City = 'Bos*'");
    d.setFiltered(true);
    const std::int64_t boston = d.recordCount();
    f["filtered count City = 'Bos*'"] = seconds(start);
    // A count rather than a time, kept in the same map; main never prints it.
    f["(records passing the filter)"] = static_cast<double>(boston);
    d.setFiltered(false);

    start = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    // Exit 13 follows if no memo bytes come back at all.
    for (d.first(); !d.eof(); d.next())
        bytes += d.blob("Email").size();
    f["Email memo of every record"] = seconds(start);
    if (bytes == 0) std::exit(13);
}

Figures runOurs(const std::vector<Row>& rows, const fs::path& dir) {
    Figures f;
    const fs::path name = dir / "Media.mti";
    createTable(dir, parseTableDefinition(mediaDefinition()), false);
    const auto n = static_cast<int>(rows.size());
    // Seed 7, the same as runSqlite, and both sides make their draws in the same order, so the
    // primary-key and text-index searches use identical keys on both sides.
    std::mt19937 rng(7);
    {
        // The writing table is closed when this scope ends, so the timed reopen below measures
        // opening an already written table.
        Table t;
        if (t.open(name, OpenMode::ReadWrite) != 0) std::exit(3);
        const TableSchema& s = t.schema();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            // Each record is cleared so no field of the previous one carries over, then marked new
            // before its fields are set.
            t.clearRecord();
            t.startNewRecord();
            // RecordID is i + 1, so the ids run 1..n without gaps; the searches and deletes rely
            // on this.
            setInteger(s, t.record(), 0, i + 1);
            for (int k = 0; k < kFieldCount; ++k) {
                // The memo goes in through setBlobContent under its table field number; every
                // other text goes into the record buffer at k + 1.
                if (k == kEmailField - 1)
                    t.setBlobContent(kEmailField, rows[i][k]);
                else
                    setString(s, t.record(), k + 1, rows[i][k]);
            }
            t.addRecord();
        }
        f["bulk add"] = seconds(start);
    }
    Table t;
    auto start = std::chrono::steady_clock::now();
    if (t.open(name, OpenMode::ReadWrite) != 0) std::exit(3);
    // The first() call counts toward the open figure, just as SQLite's one-row query does.
    t.first();
    f["open"] = seconds(start);
    const TableSchema& s = t.schema();

    start = std::chrono::steady_clock::now();
    long walked = 0;
    // Index 1 orders by LastName, like SQLite's ORDER BY LastName.
    t.selectIndex(1);
    for (bool ok = t.first(); ok; ok = t.next())
        walked += t.record()[1];
    f["full walk in index order"] = seconds(start);
    if (walked != n) std::exit(4);

    // The key buffer is a whole record, with only the indexed field set.
    std::vector<unsigned char> key(static_cast<std::size_t>(s.recordLength));
    start = std::chrono::steady_clock::now();
    t.selectIndex(0);
    for (int i = 0; i < kSearches; ++i) {
        // Zeroed each time so no byte of the previous key remains.
        std::fill(key.begin(), key.end(), 0);
        setInteger(s, key.data(), 0, static_cast<std::int32_t>(1 + rng() % n));
        bool exact = false;
        // A failed or inexact seek exits with 5; every drawn id exists at this stage.
        if (!t.seek(key.data(), exact) || !exact) std::exit(5);
    }
    f["10 000 primary-key searches"] = seconds(start);

    start = std::chrono::steady_clock::now();
    t.selectIndex(1);
    for (int i = 0; i < kSearches; ++i) {
        // The name comes from a random row, so it always exists, but names repeat (60 000 possible
        // over 150 000 rows); the check therefore compares the value found, not which record was
        // found.
        const std::string& wanted = rows[rng() % n][kLastNameField - 1];
        std::fill(key.begin(), key.end(), 0);
        setString(s, key.data(), kLastNameField, wanted);
        bool exact = false;
        if (!t.seek(key.data(), exact) || stringValue(s, t.record(), kLastNameField) != wanted)
            std::exit(6);
    }
    f["10 000 text-index searches"] = seconds(start);

    // The dataset opens the table by its path, so the table is closed here and reopened afterwards
    // for the deletes.
    t.close();
    runDataset(name, n, f);

    if (t.open(name, OpenMode::ReadWrite) != 0) std::exit(3);
    start = std::chrono::steady_clock::now();
    t.selectIndex(0);
    // Deletes ids 1, 11, 21 and so on, n / 10 of them, each still present because each is deleted
    // once; e.g. n = 150 000 removes 15 000.
    for (int i = 0; i < n / 10; ++i) {
        std::fill(key.begin(), key.end(), 0);
        setInteger(s, key.data(), 0, i * 10 + 1);
        bool exact = false;
        if (!t.seek(key.data(), exact) || !exact) std::exit(7);
        t.deleteRecord();
    }
    f["delete 10 %"] = seconds(start);
    t.close();

    // The repair of the whole table: every index rebuilt from the records,
    // the blobs followed, both files compacted (the deletes left free records).
    start = std::chrono::steady_clock::now();
    // Runs on the closed table, by path.
    const RepairReport repaired = repairTable(name);
    f["repair (REINDEX + VACUUM)"] = seconds(start);
    // Exit 15 unless the repair counts exactly the surviving records and reports no changes, e.g.
    // 135 000 for n = 150 000.
    if (repaired.records != n - n / 10 || !repaired.changes.empty()) std::exit(15);
    return f;
}

// --- SQLite ----------------------------------------------------------------

void check(int rc, sqlite3* db) {
    // SQLITE_DONE and SQLITE_ROW also count as success, so step results can go through check as
    // well.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(8);
    }
}

Figures runSqlite(const std::vector<Row>& rows, const fs::path& dir) {
    Figures f;
    const std::string file = (dir / "media.db").string();
    const auto n = static_cast<int>(rows.size());
    std::mt19937 rng(7);
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db);
    std::string create = "CREATE TABLE media (RecordID INTEGER PRIMARY KEY";
    std::string insert = "INSERT INTO media VALUES (?";
    for (const char* name : kFieldNames) {
        // Email is a BLOB and every other field TEXT; declaring RecordID INTEGER PRIMARY KEY makes
        // it the rowid.
        create += std::string(", ") + name + (std::string(name) == "Email" ? " BLOB" : " TEXT");
        insert += ", ?";
    }
    check(sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr), db);
    check(
        sqlite3_exec(db, "CREATE INDEX ByLastName ON media (LastName)", nullptr, nullptr, nullptr),
        db);
    auto start = std::chrono::steady_clock::now();
    // All inserts run in one transaction, so per-row commits are not part of the bulk-add time.
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* add = nullptr;
    check(sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &add, nullptr), db);
    for (int i = 0; i < n; ++i) {
        sqlite3_bind_int(add, 1, i + 1);
        for (int k = 0; k < kFieldCount; ++k) {
            // Empty strings are bound as NULL. SQLITE_STATIC binds without copying, which needs
            // rows to stay alive through each step, and it does.
            if (rows[i][k].empty())
                sqlite3_bind_null(add, k + 2);
            else if (k == kEmailField - 1)
                sqlite3_bind_blob(add, k + 2, rows[i][k].data(),
                                  static_cast<int>(rows[i][k].size()), SQLITE_STATIC);
            else
                sqlite3_bind_text(add, k + 2, rows[i][k].c_str(), -1, SQLITE_STATIC);
        }
        check(sqlite3_step(add), db);
        // Resetting lets the same statement be stepped again; the bindings stay in place until
        // they are bound anew.
        sqlite3_reset(add);
    }
    sqlite3_finalize(add);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    f["bulk add"] = seconds(start);
    // The database is closed so the open figure measures a fresh open.
    sqlite3_close(db);

    start = std::chrono::steady_clock::now();
    check(sqlite3_open(file.c_str(), &db), db);
    sqlite3_stmt* firstRow = nullptr;
    // Reading one row makes the open figure include a first data access, like the engine's
    // first().
    check(sqlite3_prepare_v2(db, "SELECT * FROM media ORDER BY RecordID LIMIT 1", -1, &firstRow,
                             nullptr),
          db);
    check(sqlite3_step(firstRow), db);
    sqlite3_finalize(firstRow);
    f["open"] = seconds(start);

    start = std::chrono::steady_clock::now();
    sqlite3_stmt* all = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT * FROM media ORDER BY LastName", -1, &all, nullptr), db);
    long walked = 0;
    while (sqlite3_step(all) == SQLITE_ROW)
        walked += sqlite3_column_bytes(all, 1) > 0;
    sqlite3_finalize(all);
    f["full walk in index order"] = seconds(start);
    if (walked != n) std::exit(9);

    // Primary-key lookups, the anchor of both the engine's searches and the
    // dataset's Locate.
    const auto lookUpByKey = [&](const char* figure) {
        sqlite3_stmt* byId = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT * FROM media WHERE RecordID = ?", -1, &byId, nullptr),
              db);
        const auto from = std::chrono::steady_clock::now();
        for (int i = 0; i < kSearches; ++i) {
            // The lambda captures rng, so its second call continues the sequence instead of
            // repeating the first one.
            sqlite3_bind_int(byId, 1, static_cast<int>(1 + rng() % n));
            if (sqlite3_step(byId) != SQLITE_ROW) std::exit(10);
            sqlite3_reset(byId);
        }
        f[figure] = seconds(from);
        sqlite3_finalize(byId);
    };
    lookUpByKey("10 000 primary-key searches");

    sqlite3_stmt* byName = nullptr;
    // LIMIT 1 because last names repeat; the first match is enough, as with the engine's seek.
    check(sqlite3_prepare_v2(db, "SELECT * FROM media WHERE LastName = ? LIMIT 1", -1, &byName,
                             nullptr),
          db);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSearches; ++i) {
        sqlite3_bind_text(byName, 1, rows[rng() % n][kLastNameField - 1].c_str(), -1,
                          SQLITE_STATIC);
        if (sqlite3_step(byName) != SQLITE_ROW) std::exit(11);
        sqlite3_reset(byName);
    }
    f["10 000 text-index searches"] = seconds(start);
    sqlite3_finalize(byName);

    // The dataset's counterparts: the same primary-key lookup, a count with
    // the filter's predicate, and every Email blob in key order.
    lookUpByKey("10 000 locates by RecordID");
    start = std::chrono::steady_clock::now();
    sqlite3_stmt* count = nullptr;
    // GLOB is case-sensitive and uses * as its wildcard, mirroring the dataset filter's pattern.
    check(sqlite3_prepare_v2(db, "SELECT count(*) FROM media WHERE City GLOB 'Bos*'", -1, &count,
                             nullptr),
          db);
    check(sqlite3_step(count), db);
    f["(records passing the filter)"] = sqlite3_column_int(count, 0);
    sqlite3_finalize(count);
    f["filtered count City = 'Bos*'"] = seconds(start);
    start = std::chrono::steady_clock::now();
    sqlite3_stmt* emails = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT Email FROM media ORDER BY RecordID", -1, &emails, nullptr),
          db);
    // The bytes are handed out as a string, as the dataset's blob() does.
    std::size_t bytes = 0;
    std::string email;
    while (sqlite3_step(emails) == SQLITE_ROW) {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(emails, 0));
        // A NULL blob would yield a null pointer with zero bytes; the fallback keeps assign valid
        // in that case.
        email.assign(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(emails, 0)));
        bytes += email.size();
    }
    sqlite3_finalize(emails);
    f["Email memo of every record"] = seconds(start);
    if (bytes == 0) std::exit(14);

    start = std::chrono::steady_clock::now();
    // Deletes the same ids as the engine, 1, 11, 21 and so on, in one transaction.
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* del = nullptr;
    check(sqlite3_prepare_v2(db, "DELETE FROM media WHERE RecordID = ?", -1, &del, nullptr), db);
    for (int i = 0; i < n / 10; ++i) {
        sqlite3_bind_int(del, 1, i * 10 + 1);
        check(sqlite3_step(del), db);
        sqlite3_reset(del);
    }
    sqlite3_finalize(del);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    f["delete 10 %"] = seconds(start);

    // SQLite's counterpart of a repair: every index rebuilt, the file
    // written anew without its free pages.
    start = std::chrono::steady_clock::now();
    // Both statements run outside a transaction, since VACUUM cannot run inside one.
    check(sqlite3_exec(db, "REINDEX", nullptr, nullptr, nullptr), db);
    check(sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr), db);
    f["repair (REINDEX + VACUUM)"] = seconds(start);
    sqlite3_close(db);
    return f;
}

// Runs `run` in a child process; returns its figures and peak memory (KB).
template <typename Run>
Figures inChild(Run run, const std::vector<Row>& rows, const fs::path& dir) {
    // The child sends its figures back through this pipe as lines of name, tab and value. Because
    // of fork, each child's peak memory includes the inherited rows but none of the other side's
    // work.
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        Figures f = run(rows, dir);
        // Peak memory is read once the run has finished, so it covers the whole run.
        f["peak memory (MB)"] = static_cast<double>(peakKilobytes()) / 1024.0;
        for (const auto& [name, value] : f)
            dprintf(fds[1], "%s\t%.9f\n", name.c_str(), value);
        // _exit skips atexit handlers and the stdio buffers inherited from the parent.
        _exit(0);
    }
    // Closing the parent's write end lets read reach end of file once the child exits.
    close(fds[1]);
    std::string text;
    char buffer[1024];
    // Reading to end of file before waiting keeps a child that is blocked on a full pipe from
    // deadlocking with the parent.
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child that exits with a failing check code or crashes ends the whole benchmark; the status
    // printed is the raw waitpid value.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "benchmark child failed (status %d)\n", status);
        std::exit(1);
    }
    Figures f;
    std::size_t pos = 0;
    // Parses the lines back, so figure names must contain no tab or newline; values come with nine
    // decimals.
    while (pos < text.size()) {
        const std::size_t tab = text.find('\t', pos);
        const std::size_t end = text.find('\n', tab);
        f[text.substr(pos, tab - pos)] = std::stod(text.substr(tab + 1, end - tab - 1));
        pos = end + 1;
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    // Without an argument, 150 000 records are used.
    const int count = argc > 1 ? std::atoi(argv[1]) : 150000;
    const std::vector<Row> rows = makeRecords(count);
    const fs::path base =
        fs::temp_directory_path() / ("norvale-table-bench-" + std::to_string(getpid()));
    fs::create_directories(base / "ours");
    fs::create_directories(base / "sqlite");
    // The memory of the benchmark's own record list is in both figures.
    const Figures ours = inChild(runOurs, rows, base / "ours");
    // SQLite runs after ours, on the same rows, in its own directory.
    const Figures sqlite = inChild(runSqlite, rows, base / "sqlite");
    std::printf("%d records, SQLite %s\n\n", count, sqlite3_libversion());
    std::printf("%-32s %12s %12s %8s\n", "operation", "ours", "SQLite", "ratio");
    for (const char* op :
         {"bulk add", "open", "full walk in index order", "10 000 primary-key searches",
          "10 000 text-index searches", "10 000 locates by RecordID",
          "filtered count City = 'Bos*'", "Email memo of every record", "delete 10 %",
          "repair (REINDEX + VACUUM)"}) {
        // at() throws if a child did not report an operation, so every name in this list must
        // match a figure key exactly.
        const double a = ours.at(op);
        const double b = sqlite.at(op);
        std::printf("%-32s %9.2f ms %9.2f ms %7.2fx  (time, ours/SQLite)\n", op, a * 1e3, b * 1e3,
                    a / b);
    }
    std::printf("%-32s %9.1f MB %9.1f MB %7.2fx\n", "peak memory", ours.at("peak memory (MB)"),
                sqlite.at("peak memory (MB)"),
                ours.at("peak memory (MB)") / sqlite.at("peak memory (MB)"));
    std::error_code ignored;
    // Removal errors are ignored, so cleanup never changes the result.
    fs::remove_all(base, ignored);
    return 0;
}
