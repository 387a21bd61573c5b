#include "Services/DownloadHistoryStore.h"

#include "Models/DownloadJob.h"
#include "Platform/PlatformPaths.h"
#include "Utilities/HistoryStoreError.h"
#include "Utilities/Logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

// Writers wait this long for another connection's write lock; the store runs on the UI thread.
constexpr auto busyTimeoutOption = "QSQLITE_BUSY_TIMEOUT=1000";

QString errorText(const QSqlError &error)
{
    return error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
}

// SQLITE_CORRUPT and SQLITE_NOTADB, in their primary or extended forms.
bool isDamage(const QSqlError &error)
{
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber);
    return isNumber && ((code & 0xff) == 11 || (code & 0xff) == 26);
}

// The companions SQLite keeps beside a database file, named by appending these.
const QStringList companionSuffixes { QStringLiteral("-wal"), QStringLiteral("-shm"),
    QStringLiteral("-journal") };

QString freeDamagedName(const QString &filePath)
{
    const QString base = filePath + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

// Renames the file and its companions; the companions go first, so that a failure never leaves
// a new database beside an old write-ahead log. Throws HistoryStoreError.
void moveAside(const QString &filePath, const QString &newPath)
{
    QStringList names = companionSuffixes;
    names.append(QString());
    for (const QString &suffix : std::as_const(names)) {
        const QString from = filePath + suffix;
        if (!QFileInfo::exists(from) && !QFileInfo(from).isSymLink())
            continue;
        if (!QFile::rename(from, newPath + suffix))
            throw HistoryStoreError(from + QStringLiteral(": could not be renamed to ") + newPath
                + suffix + QStringLiteral(" to put the damaged history aside"));
    }
}

// A null QString would be bound as SQL NULL; a present text, even an empty one, must stay text.
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

QVariant optionalText(const std::optional<QString> &value)
{
    return value ? text(*value) : QVariant();
}

QVariant optionalTime(const std::optional<QDateTime> &value)
{
    return value ? QVariant(value->toMSecsSinceEpoch()) : QVariant();
}

std::optional<QString> optionalText(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
}

// Times come back in UTC: a local time costs a look at the system's time zone for every record
// of a long history, and the screens convert only the few they show.
QDateTime storedTime(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

std::optional<QDateTime> optionalTime(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return storedTime(value.toLongLong());
}

const QString selectColumns = QStringLiteral(
    "SELECT id, url, title, quality, format, outputPath, status, errorMessage, createdAt, "
    "completedAt, rowid FROM download_history");
const QString newestFirst = QStringLiteral(" ORDER BY createdAt DESC, rowid DESC");
const QString selectAll = selectColumns + newestFirst;

// One copy of each of the few texts that recur in every record (quality, format, status), shared
// by all of them: a long history keeps each once, not once per record.
class SharedTexts
{
public:
    QString get(const QString &text)
    {
        auto found = m_texts.constFind(text);
        if (found != m_texts.cend())
            return *found;
        // Texts that do not recur (a foreign writer's) are not collected without end.
        if (m_texts.size() < 256)
            m_texts.insert(text, text);
        return text;
    }
    std::optional<QString> get(const std::optional<QString> &text)
    {
        return text ? std::optional<QString>(get(*text)) : std::nullopt;
    }

private:
    QHash<QString, QString> m_texts;
};

// The records of `sql` (the columns of selectAll) with `values` bound, appended to `items`.
// With a chunk size, every that many records are handed to `deliver` (with the records so far),
// and reading stops when it answers false.
void readRecords(QSqlQuery &query, const QString &sql, const QVariantList &values,
    QList<DownloadHistoryItem> &items, qsizetype chunkSize = 0,
    const std::function<bool(QList<DownloadHistoryItem> &&)> &deliver = {},
    HistoryReadPosition *last = nullptr)
{
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw HistoryStoreError(errorText(query.lastError()));
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw HistoryStoreError(errorText(query.lastError()));
    SharedTexts shared;
    while (query.next()) {
        items.append(DownloadHistoryItem {
            .id = QUuid::fromString(query.value(0).toString()),
            .url = query.value(1).toString(),
            .title = query.value(2).toString(),
            .quality = shared.get(query.value(3).toString()),
            .format = shared.get(optionalText(query.value(4))),
            .outputPath = optionalText(query.value(5)),
            .status = shared.get(query.value(6).toString()),
            .errorMessage = optionalText(query.value(7)),
            .createdAt = storedTime(query.value(8).toLongLong()),
            .completedAt = optionalTime(query.value(9)),
        });
        if (last)
            *last = { query.value(8).toLongLong(), query.value(10).toLongLong() };
        if (chunkSize > 0 && items.size() >= chunkSize) {
            if (!deliver(std::move(items)))
                return;
            items = {};
            items.reserve(chunkSize);
        }
    }
    if (query.lastError().isValid())
        throw HistoryStoreError(errorText(query.lastError()));
}

} // namespace

DownloadHistoryStore::DownloadHistoryStore(const QString &filePath)
    : m_filePath(filePath)
    , m_connectionName(
          QStringLiteral("zelp-history-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    try {
        open();
    } catch (...) {
        close();
        throw;
    }
}

DownloadHistoryStore::~DownloadHistoryStore()
{
    close();
}

QString DownloadHistoryStore::defaultFilePath()
{
    const QString base = PlatformPaths::applicationSupportBase();
    return base.isEmpty() ? QString() : base + QStringLiteral("/Zelp/history.sqlite");
}

std::unique_ptr<DownloadHistoryStore> DownloadHistoryStore::openDefault()
{
    const QString path = defaultFilePath();
    if (path.isEmpty())
        throw HistoryStoreError(QStringLiteral("Could not locate the application data folder"));
    return openRecovering(path);
}

std::unique_ptr<DownloadHistoryStore> DownloadHistoryStore::openRecovering(const QString &filePath)
{
    try {
        return std::make_unique<DownloadHistoryStore>(filePath);
    } catch (const HistoryStoreError &error) {
        if (!error.isDamagedFile())
            throw;
        const QString keptAs = freeDamagedName(filePath);
        moveAside(filePath, keptAs);
        ZLOG_ERROR(QStringLiteral("The download history could not be read (") + error.description()
            + QStringLiteral("); the damaged file was kept as ") + keptAs
            + QStringLiteral(" and an empty history was started"));
        auto store = std::make_unique<DownloadHistoryStore>(filePath);
        store->m_damagedFileKeptAs = keptAs;
        return store;
    }
}

void DownloadHistoryStore::open()
{
    const auto fail = [this](const QSqlError &error) {
        throw HistoryStoreError(
            m_filePath + QStringLiteral(": ") + errorText(error), isDamage(error));
    };

    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder))
        throw HistoryStoreError(
            m_filePath + QStringLiteral(": could not create the folder ") + folder);

    checkIntegrity();

    m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_database.setDatabaseName(m_filePath);
    m_database.setConnectOptions(QString::fromLatin1(busyTimeoutOption));
    if (!m_database.open())
        fail(m_database.lastError());

    // SQLite opens lazily. Reading the schema makes a file that is not a database fail here,
    // before anything below could write to it.
    QSqlQuery query(m_database);
    const auto run = [&](const QStringList &statements) {
        for (const QString &statement : statements) {
            if (!query.exec(statement))
                fail(query.lastError());
        }
    };
    run({
        QStringLiteral("SELECT count(*) FROM sqlite_master"),
        QStringLiteral("PRAGMA journal_mode=WAL"),
    });
    // The table and its index in one transaction: a first start waits for one write to the disk,
    // not for one each.
    if (!m_database.transaction())
        fail(m_database.lastError());
    try {
        run({
            QStringLiteral("CREATE TABLE IF NOT EXISTS download_history ("
                           "id TEXT PRIMARY KEY NOT NULL, "
                           "url TEXT NOT NULL, "
                           "title TEXT NOT NULL, "
                           "quality TEXT NOT NULL, "
                           "format TEXT, "
                           "outputPath TEXT, "
                           "status TEXT NOT NULL, "
                           "errorMessage TEXT, "
                           "createdAt INTEGER NOT NULL, "
                           "completedAt INTEGER)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS download_history_createdAt "
                           "ON download_history (createdAt)"),
        });
    } catch (const HistoryStoreError &) {
        m_database.rollback();
        throw;
    }
    if (!m_database.commit())
        fail(m_database.lastError());
}

// A file cut short or damaged past its first page opens and even answers the schema query;
// SQLite's quick check reads every page. It runs on a read-only connection, which never
// checkpoints a write-ahead log into the file it is judging. Only a verdict of damage counts:
// whatever else goes wrong here, the writable connection opened next meets and reports too.
void DownloadHistoryStore::checkIntegrity()
{
    if (QFileInfo(m_filePath).size() <= 0)
        return;
    QStringList createdHere;
    for (const QString &suffix : companionSuffixes) {
        if (!QFileInfo::exists(m_filePath + suffix))
            createdHere.append(m_filePath + suffix);
    }
    const QString name = m_connectionName + QStringLiteral("-check");
    std::optional<HistoryStoreError> damage;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(m_filePath);
        database.setConnectOptions(
            QString::fromLatin1(busyTimeoutOption) + QStringLiteral(";QSQLITE_OPEN_READONLY"));
        if (database.open()) {
            QSqlQuery query(database);
            query.setForwardOnly(true);
            if (!query.exec(QStringLiteral("PRAGMA quick_check(1)"))) {
                if (isDamage(query.lastError()))
                    damage.emplace(
                        m_filePath + QStringLiteral(": ") + errorText(query.lastError()), true);
            } else if (query.next()) {
                const QString verdict = query.value(0).toString();
                if (verdict != QLatin1String("ok"))
                    damage.emplace(m_filePath + QStringLiteral(": ") + verdict, true);
            } else if (isDamage(query.lastError())) {
                damage.emplace(
                    m_filePath + QStringLiteral(": ") + errorText(query.lastError()), true);
            }
        }
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (damage) {
        // A read-only connection to a write-ahead-log database leaves its own empty log and
        // index behind; they hold nothing of the damaged file's.
        for (const QString &path : std::as_const(createdHere))
            QFile::remove(path);
        throw *damage;
    }
}

void DownloadHistoryStore::close()
{
    if (m_database.isOpen())
        m_database.close();
    m_database = QSqlDatabase();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

void DownloadHistoryStore::save(const DownloadJob &job)
{
    const DownloadHistoryItem item = DownloadHistoryItem::fromJob(job);
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO download_history (id, url, title, quality, format, outputPath, "
        "status, errorMessage, createdAt, completedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(item.id.toString(QUuid::WithoutBraces));
    query.addBindValue(text(item.url));
    query.addBindValue(text(item.title));
    query.addBindValue(text(item.quality));
    query.addBindValue(optionalText(item.format));
    query.addBindValue(optionalText(item.outputPath));
    query.addBindValue(text(item.status));
    query.addBindValue(optionalText(item.errorMessage));
    query.addBindValue(item.createdAt.toMSecsSinceEpoch());
    query.addBindValue(optionalTime(item.completedAt));
    if (!query.exec())
        throw HistoryStoreError(errorText(query.lastError()));
}

qint64 DownloadHistoryStore::count()
{
    QSqlQuery query(m_database);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM download_history")) || !query.next())
        throw HistoryStoreError(errorText(query.lastError()));
    return query.value(0).toLongLong();
}

QList<DownloadHistoryItem> DownloadHistoryStore::fetchAll()
{
    QList<DownloadHistoryItem> items;
    // Room for every record up front: growing the list of a long history step by step would
    // move it several times over.
    items.reserve(count());
    QSqlQuery query(m_database);
    readRecords(query, selectAll, {}, items);
    return items;
}

QList<DownloadHistoryItem> DownloadHistoryStore::fetchFirst(qint64 limit, HistoryReadPosition *last)
{
    QList<DownloadHistoryItem> items;
    items.reserve(limit);
    QSqlQuery query(m_database);
    readRecords(query, selectAll + QStringLiteral(" LIMIT ?"), { limit }, items, 0, {}, last);
    return items;
}

void DownloadHistoryStore::fetchAfter(const QString &filePath, HistoryReadPosition after,
    qsizetype chunkSize, const std::function<bool(QList<DownloadHistoryItem> &&)> &deliver)
{
    const QString name = QStringLiteral("zelp-history-reader-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(filePath);
        database.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_READONLY;") + QString::fromLatin1(busyTimeoutOption));
        try {
            if (!database.open())
                throw HistoryStoreError(errorText(database.lastError()));
            QList<DownloadHistoryItem> items;
            items.reserve(chunkSize);
            QSqlQuery query(database);
            // Where the first part ended, not how many rows it had: records deleted or saved
            // meanwhile do not shift what comes next.
            readRecords(query,
                selectColumns
                    + QStringLiteral(" WHERE createdAt < ? OR (createdAt = ? AND rowid < ?)")
                    + newestFirst,
                { after.createdAt, after.createdAt, after.rowid }, items, chunkSize, deliver);
            if (!items.isEmpty())
                deliver(std::move(items));
        } catch (const HistoryStoreError &failure) {
            error = failure.description();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isNull())
        throw HistoryStoreError(error);
}

void DownloadHistoryStore::deleteItem(const QUuid &id)
{
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("DELETE FROM download_history WHERE id = ?"));
    query.addBindValue(id.toString(QUuid::WithoutBraces));
    if (!query.exec())
        throw HistoryStoreError(errorText(query.lastError()));
}

void DownloadHistoryStore::deleteAll()
{
    QSqlQuery query(m_database);
    if (!query.exec(QStringLiteral("DELETE FROM download_history")))
        throw HistoryStoreError(errorText(query.lastError()));
}
