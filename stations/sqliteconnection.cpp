#include "stations/sqliteconnection.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>
#include <sys/vfs.h>

#include <memory>
#include <vector>

namespace {

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

struct PatternItem
{
    enum Kind { Literal, AnyRun, AnyOne };
    Kind kind;
    char32_t folded;
};

// Decodes UTF-8 and folds case into out, reusing its storage. ASCII, the
// common case, takes the short way; a malformed sequence becomes U+FFFD.
void foldUtf8(const unsigned char *s, int bytes, std::vector<uint> *out)
{
    out->clear();
    int i = 0;
    while (i < bytes) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            out->push_back(lead >= 'A' && lead <= 'Z' ? lead + 32u : lead);
            ++i;
            continue;
        }
        int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        uint codePoint = length == 4 ? lead & 0x07u : length == 3 ? lead & 0x0Fu : lead & 0x1Fu;
        bool valid = length > 0 && i + length <= bytes && lead < 0xF5;
        for (int k = 1; valid && k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                codePoint = (codePoint << 6) | (s[i + k] & 0x3Fu);
        }
        if (!valid) {
            out->push_back(0xFFFD);
            ++i;
            continue;
        }
        out->push_back(QChar::toCaseFolded(codePoint));
        i += length;
    }
}

QList<uint> foldedText(const unsigned char *utf8, int bytes)
{
    std::vector<uint> folded;
    foldUtf8(utf8, bytes, &folded);
    return QList<uint>(folded.begin(), folded.end());
}

struct CompiledPattern
{
    bool hasEscape = false;
    uint escape = 0;
    bool wellFormed = false;
    std::vector<PatternItem> items;
};

// Splits the pattern into items. Returns false for an escape character at
// the very end, which (as in SQLite's own LIKE) matches nothing.
bool parsePattern(const QList<uint> &pattern, bool hasEscape, uint escape,
                  std::vector<PatternItem> *items)
{
    items->reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const uint c = pattern.at(i);
        if (hasEscape && c == escape) {
            if (++i == pattern.size())
                return false;
            items->push_back({PatternItem::Literal, pattern.at(i)});
        } else if (c == u'%') {
            items->push_back({PatternItem::AnyRun, 0});
        } else if (c == u'_') {
            items->push_back({PatternItem::AnyOne, 0});
        } else {
            items->push_back({PatternItem::Literal, c});
        }
    }
    return true;
}

// Wildcard match that backtracks only to the latest "%": each "%" needs to
// be retried from one place only, so the cost stays at pattern x text.
bool matches(const std::vector<PatternItem> &items, const std::vector<uint> &text)
{
    const size_t none = size_t(-1);
    size_t p = 0;
    size_t t = 0;
    size_t runItem = none;
    size_t runText = 0;
    while (t < text.size()) {
        if (p < items.size() && items[p].kind == PatternItem::AnyRun) {
            runItem = p++;
            runText = t;
        } else if (p < items.size()
                   && (items[p].kind == PatternItem::AnyOne || items[p].folded == text[t])) {
            ++p;
            ++t;
        } else if (runItem != none) {
            p = runItem + 1;
            t = ++runText;
        } else {
            return false;
        }
    }
    while (p < items.size() && items[p].kind == PatternItem::AnyRun)
        ++p;
    return p == items.size();
}

// like(pattern, text) and like(pattern, text, escape): the functions SQLite
// calls for "text LIKE pattern [ESCAPE escape]".
void likeFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    const unsigned char *pattern = sqlite3_value_text(argv[0]);
    const int patternBytes = sqlite3_value_bytes(argv[0]);
    const unsigned char *text = sqlite3_value_text(argv[1]);
    const int textBytes = sqlite3_value_bytes(argv[1]);
    if (!pattern || !text)
        return;

    const int limit = sqlite3_limit(sqlite3_context_db_handle(context),
                                    SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    if (patternBytes > limit) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }

    bool hasEscape = false;
    uint escape = 0;
    if (argc == 3) {
        const unsigned char *escapeText = sqlite3_value_text(argv[2]);
        if (!escapeText)
            return;
        const QList<uint> escapeChars = foldedText(escapeText, sqlite3_value_bytes(argv[2]));
        if (escapeChars.size() != 1) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        hasEscape = true;
        escape = escapeChars.first();
    }

    // The pattern is the same for every row of a search: parse it once and
    // keep it with the statement until the pattern changes.
    auto *compiled = static_cast<CompiledPattern *>(sqlite3_get_auxdata(context, 0));
    if (!compiled || compiled->hasEscape != hasEscape || compiled->escape != escape) {
        compiled = new CompiledPattern;
        compiled->hasEscape = hasEscape;
        compiled->escape = escape;
        compiled->wellFormed = parsePattern(foldedText(pattern, patternBytes), hasEscape, escape,
                                            &compiled->items);
        sqlite3_set_auxdata(context, 0, compiled, [](void *p) { delete static_cast<CompiledPattern *>(p); });
        // SQLite may drop the data at once (a pattern that is not constant);
        // then take it again for this one call.
        compiled = static_cast<CompiledPattern *>(sqlite3_get_auxdata(context, 0));
        if (!compiled) {
            CompiledPattern once;
            once.wellFormed = parsePattern(foldedText(pattern, patternBytes), hasEscape, escape, &once.items);
            std::vector<uint> folded;
            foldUtf8(text, textBytes, &folded);
            sqlite3_result_int(context, once.wellFormed && matches(once.items, folded) ? 1 : 0);
            return;
        }
    }
    if (!compiled->wellFormed) {
        sqlite3_result_int(context, 0);
        return;
    }
    thread_local std::vector<uint> folded;
    foldUtf8(text, textBytes, &folded);
    sqlite3_result_int(context, matches(compiled->items, folded) ? 1 : 0);
}

} // namespace

bool registerUnicodeLike(const QSqlDatabase &db, QString *errorText)
{
    sqlite3 *sqlite = sqliteHandle(db);
    if (!sqlite) {
        *errorText = QStringLiteral("not an open SQLite connection");
        return false;
    }
    for (const int arguments : {2, 3}) {
        const int rc = sqlite3_create_function_v2(sqlite, "like", arguments,
                                                  SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                                  likeFunction, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            *errorText = QString::fromUtf8(sqlite3_errstr(rc));
            return false;
        }
    }
    return true;
}

bool isReadOnlyConnection(const QSqlDatabase &db)
{
    sqlite3 *sqlite = sqliteHandle(db);
    return !sqlite || sqlite3_db_readonly(sqlite, "main") != 0;
}

namespace {

// File systems where SQLite's shared memory beside the file is not shared
// between machines (statfs(2) magic numbers).
bool onNetworkFileSystem(const QString &path)
{
    struct statfs fs {};
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::statfs(folder.constData(), &fs) != 0)
        return true;   // unknown: the cautious answer
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:       // NFS
    case 0x517BUL:       // SMB
    case 0xFF534D42UL:   // CIFS
    case 0xFE534D42UL:   // SMB2
    case 0x65735546UL:   // FUSE (sshfs and the like)
    case 0x00C36400UL:   // Ceph
    case 0x5346414FUL:   // AFS
    case 0x01021997UL:   // 9P
        return true;
    default:
        return false;
    }
}

} // namespace

bool useWriteAheadLog(const QSqlDatabase &db, const QString &path, int busyTimeoutMs)
{
    sqlite3 *sqlite = sqliteHandle(db);
    if (!sqlite || isReadOnlyConnection(db) || onNetworkFileSystem(path))
        return false;
    QSqlQuery query(db);
    auto journalMode = [&](const QString &sql) {
        const bool ok = query.exec(sql) && query.next();
        const QString mode = ok ? query.value(0).toString().toLower() : QString();
        query.finish();
        return mode;
    };
    if (journalMode(QStringLiteral("PRAGMA journal_mode")) != QLatin1String("wal")) {
        // The switch needs the file to itself for a moment: when another
        // program is reading it right now, it is left for the next open
        // rather than waited for.
        sqlite3_busy_timeout(sqlite, 0);
        const QString mode = journalMode(QStringLiteral("PRAGMA journal_mode = WAL"));
        sqlite3_busy_timeout(sqlite, busyTimeoutMs);
        if (mode != QLatin1String("wal"))
            return false;
    }
    // NORMAL: a commit is written to the log without waiting for the disk
    // (the log is synced when it is folded into the file). A killed program
    // loses nothing; a power cut may lose the last commits, never the file.
    return query.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
}

namespace {

struct StopRequest
{
    bool (*requested)();
    int busyTimeoutMs;
};

int stopProgress(void *data)
{
    return static_cast<StopRequest *>(data)->requested() ? 1 : 0;
}

// SQLite's own busy timeout, in steps short enough to notice a request.
int stopBusy(void *data, int count)
{
    const auto *request = static_cast<StopRequest *>(data);
    constexpr int StepMs = 10;
    if (request->requested() || count * StepMs >= request->busyTimeoutMs)
        return 0;
    sqlite3_sleep(StepMs);
    return 1;
}

} // namespace

bool stopWhenRequested(const QSqlDatabase &db, bool (*requested)(), int busyTimeoutMs)
{
    sqlite3 *sqlite = sqliteHandle(db);
    if (!sqlite)
        return false;
    // Kept for the life of the process (a tool's one or two connections).
    static std::vector<std::unique_ptr<StopRequest>> requests;
    requests.push_back(std::make_unique<StopRequest>(StopRequest{requested, busyTimeoutMs}));
    sqlite3_progress_handler(sqlite, 1000, stopProgress, requests.back().get());
    sqlite3_busy_handler(sqlite, stopBusy, requests.back().get());
    return true;
}

SqliteStatement::SqliteStatement(const QSqlDatabase &db, const QString &sql) : m_db(sqliteHandle(db))
{
    if (!m_db) {
        m_error = QSqlError(QStringLiteral("not a QSQLITE connection"), QString(), QSqlError::ConnectionError);
        return;
    }
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_statement, nullptr) != SQLITE_OK) {
        fail();
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

bool SqliteStatement::fail()
{
    m_error = QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(m_db)), QSqlError::StatementError,
                        QString::number(sqlite3_extended_errcode(m_db)));
    return false;
}

bool SqliteStatement::bind(const QVariantList &values)
{
    if (!m_statement)
        return false;
    m_error = QSqlError();
    sqlite3_reset(m_statement);
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(m_statement, i + 1);
        } else {
            switch (v.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Long:
                rc = sqlite3_bind_int64(m_statement, i + 1, v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(m_statement, i + 1, v.toDouble());
                break;
            default: {
                // As UTF-8, the file's own encoding (see text()).
                const QByteArray text = v.toString().toUtf8();
                rc = sqlite3_bind_text(m_statement, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            return fail();
    }
    return true;
}

bool SqliteStatement::next()
{
    if (!m_statement)
        return false;
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        fail();
    return false;
}

bool SqliteStatement::exec()
{
    if (!m_statement)
        return false;
    m_error = QSqlError();
    while (next()) {
    }
    return !m_error.isValid();
}

QString SqliteStatement::text(int column) const
{
    // As UTF-8, the file's own encoding: Qt decodes it faster than SQLite
    // translates it.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    if (!text)
        return QString();
    return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column));
}

void SqliteStatement::reset()
{
    if (m_statement)
        sqlite3_reset(m_statement);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QByteArrayView SqliteStatement::utf8(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return text ? QByteArrayView(text, sqlite3_column_bytes(m_statement, column)) : QByteArrayView();
}

QVariant SqliteStatement::value(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_NULL: return QVariant(QMetaType::fromType<QString>());
    case SQLITE_INTEGER: return QVariant(qint64(sqlite3_column_int64(m_statement, column)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(m_statement, column));
    default: return QVariant(text(column));
    }
}
