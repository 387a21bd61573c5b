#include "ManagerHarness.h"
#include "TaskRunner.h"
#include "ViewModels/DownloadFilter.h"
#include "ViewModels/DownloadListModel.h"
#include "ViewModels/DownloadViewModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(DownloadFilter)

namespace {

using DownloadJobRoles::PlaylistHeaderRole;

std::optional<PlaylistJobGroup> headerOf(const QAbstractItemModel &model, int row)
{
    const QVariant value = model.data(model.index(row, 0), PlaylistHeaderRole);
    if (!value.isValid())
        return std::nullopt;
    return value.value<PlaylistJobGroup>();
}

QUuid idOf(const QAbstractItemModel &model, int row)
{
    return model.data(model.index(row, 0), DownloadJobRoles::IdRole).toUuid();
}

// What an item view knows of the model, learnt from its signals alone: the rows' job snapshots as
// read when the row arrived or was reported changed, and their headers as read then or, for a
// lazy view, when the row is next drawn. It must always agree with what the model answers now.
class ViewMirror : public QObject
{
public:
    ViewMirror(const QAbstractItemModel &model, bool eager)
        : m_model(model)
        , m_eager(eager)
    {
        connect(&model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) {
                for (int row = first; row <= last; ++row)
                    m_rows.insert(row, read(row));
            });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                m_rows.remove(first, last - first + 1);
            });
        connect(&model, &QAbstractItemModel::modelReset, this, [this] {
            m_rows.clear();
            for (int row = 0; row < m_model.rowCount(); ++row)
                m_rows.append(read(row));
        });
        connect(&model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight,
                const QList<int> &roles) {
                const bool all = roles.isEmpty();
                for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                    if (all || roles.contains(DownloadJobRoles::JobRole))
                        m_rows[row].job = jobOf(row);
                    if (all || roles.contains(PlaylistHeaderRole))
                        m_rows[row].header = m_eager ? Header(headerOf(m_model, row)) : Header();
                }
            });
    }

    // Empty when the view agrees with the model; otherwise what differs.
    QString disagreement()
    {
        if (m_rows.size() != m_model.rowCount())
            return QStringLiteral("%1 rows known, %2 in the model")
                .arg(m_rows.size())
                .arg(m_model.rowCount());
        for (int row = 0; row < m_rows.size(); ++row) {
            Row &known = m_rows[row];
            if (known.job.id != idOf(m_model, row))
                return QStringLiteral("row %1 shows another job").arg(row);
            if (known.job != jobOf(row))
                return QStringLiteral("row %1 shows an old snapshot").arg(row);
            if (!known.header)
                known.header = headerOf(m_model, row); // drawn now
            if (*known.header != headerOf(m_model, row))
                return QStringLiteral("row %1 has a stale header").arg(row);
        }
        return QString();
    }

private:
    using Header = std::optional<std::optional<PlaylistJobGroup>>; // outer: read yet
    struct Row
    {
        DownloadJobViewModel job;
        Header header;
    };

    DownloadJobViewModel jobOf(int row) const
    {
        return m_model.data(m_model.index(row, 0), DownloadJobRoles::JobRole)
            .value<DownloadJobViewModel>();
    }

    Row read(int row) const
    {
        return { jobOf(row), m_eager ? Header(headerOf(m_model, row)) : Header() };
    }

    const QAbstractItemModel &m_model;
    bool m_eager;
    QList<Row> m_rows;
};

// The model's row signals as text: "ins 1", "rem 0-2", "chg 3" (a snapshot), "hdr 0" (a header),
// "reset".
class SignalLog : public QObject
{
public:
    explicit SignalLog(const QAbstractItemModel &model)
    {
        const auto range = [](int first, int last) {
            return first == last ? QString::number(first)
                                 : QStringLiteral("%1-%2").arg(first).arg(last);
        };
        connect(&model, &QAbstractItemModel::rowsInserted, this,
            [this, range](const QModelIndex &, int first, int last) {
                lines << QStringLiteral("ins ") + range(first, last);
            });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
            [this, range](const QModelIndex &, int first, int last) {
                lines << QStringLiteral("rem ") + range(first, last);
            });
        connect(&model, &QAbstractItemModel::dataChanged, this,
            [this, range](const QModelIndex &topLeft, const QModelIndex &bottomRight,
                const QList<int> &roles) {
                const bool header = roles.isEmpty() || roles.contains(PlaylistHeaderRole);
                lines << (header ? QStringLiteral("hdr ") : QStringLiteral("chg "))
                        + range(topLeft.row(), bottomRight.row());
            });
        connect(&model, &QAbstractItemModel::modelReset, this,
            [this] { lines << QStringLiteral("reset"); });
        connect(&model, &QAbstractItemModel::layoutChanged, this,
            [this] { lines << QStringLiteral("layout"); });
        connect(&model, &QAbstractItemModel::rowsMoved, this,
            [this] { lines << QStringLiteral("move"); });
    }

    QStringList lines;
};

// "queued", "active", "active 0.4", "completed", "failed" or "cancelled".
DownloadStatus statusFrom(const QString &text)
{
    const QString kind = text.section(QLatin1Char(' '), 0, 0);
    if (kind == QLatin1String("active")) {
        DownloadProgress progress;
        progress.percentage = text.section(QLatin1Char(' '), 1, 1).toDouble();
        return DownloadStatus::active(progress);
    }
    if (kind == QLatin1String("completed"))
        return DownloadStatus::completed(QUrl::fromLocalFile(QStringLiteral("/media/done.mp4")));
    if (kind == QLatin1String("failed"))
        return DownloadStatus::failed(QStringLiteral("Download failed."));
    if (kind == QLatin1String("cancelled"))
        return DownloadStatus::cancelled();
    return DownloadStatus::queued();
}

} // namespace

// The list models over a download view model whose manager is real (real history file, the fake
// yt-dlp for playlist listings and runs). Most jobs are published straight on the manager's
// job-update stream, as the manager itself does; the playlist groups they belong to come from
// real playlist submissions.
class DownloadListModelTest : public QObject
{
    Q_OBJECT

    struct Watched
    {
        std::unique_ptr<DownloadListModel> model;
        std::unique_ptr<QAbstractItemModelTester> tester;
        std::unique_ptr<ViewMirror> mirror;
        int announcedCount = 0; // allJobsCount() as of its last change signal
    };

    std::unique_ptr<ManagerHarness> m_harness;
    std::unique_ptr<DownloadViewModel> m_viewModel;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_listTesters;
    std::vector<Watched> m_watched; // one per filter, in the order of allCases(), then a lazy "All"
    QHash<QString, QUuid> m_ids;
    QHash<QUuid, QString> m_keys;
    QHash<QString, QUuid> m_groups; // "P", "Q": submitted playlists; "U": never submitted
    int m_playlists = 0;

    DownloadListModel &model(DownloadFilter filter)
    {
        return *m_watched.at(allCases<DownloadFilter>().indexOf(filter)).model;
    }

    JobUpdateStream &stream() { return m_harness->manager().updateStream(); }

    // Lets the stream deliver what was published, then one more turn for deferred work.
    void turn()
    {
        for (int i = 0; i < 1000 && stream().pendingCount() > 0; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(stream().pendingCount(), std::size_t(0));
        QCoreApplication::processEvents();
    }

    bool managerIdle()
    {
        return m_harness->manager().activeDownloads().isEmpty()
            && m_harness->manager().queuedDownloads().isEmpty() && stream().pendingCount() == 0;
    }

    // A playlist submitted through the view model; its one entry fails at once and is dismissed,
    // so the group stays known and no job of it is left in the lists.
    void submitGroup(const QString &name)
    {
        m_harness->fake().setScript(QStringList {
            QStringLiteral("if-arg --flat-playlist out {\"url\":\"https://example.com/%1/1\","
                           "\"title\":\"Entry\",\"playlist_title\":\"%1\"}")
                .arg(name),
            QStringLiteral("if-arg --newline exit 1") });
        const QList<QUuid> known = m_viewModel->playlistGroups().keys();
        m_viewModel->setUrlInput(
            QStringLiteral("https://www.youtube.com/playlist?list=PL%1").arg(++m_playlists));
        TaskRunner::run(m_viewModel->submit());
        QVERIFY2(!m_viewModel->errorMessage(), qPrintable(m_viewModel->errorMessageText()));
        QTRY_VERIFY_WITH_TIMEOUT(managerIdle(), 10000);
        for (const QUuid &id : m_viewModel->playlistGroups().keys()) {
            if (!known.contains(id))
                m_groups.insert(name, id);
        }
        QVERIFY(m_groups.contains(name));
        QList<QUuid> entries;
        for (const DownloadJobViewModel &job : m_viewModel->completedDownloads()) {
            if (job.playlistGroupID == m_groups.value(name))
                entries.append(job.id);
        }
        QCOMPARE(entries.size(), 1);
        m_viewModel->dismissDownload(entries.first());
        turn();
    }

    // "<job>[@<group>] <status>" publishes the job; "dismiss <job>" dismisses it.
    void apply(const QString &step)
    {
        const QString head = step.section(QLatin1Char(' '), 0, 0);
        if (head == QLatin1String("dismiss")) {
            m_viewModel->dismissDownload(m_ids.value(step.section(QLatin1Char(' '), 1)));
            return;
        }
        const QString key = head.section(QLatin1Char('@'), 0, 0);
        const QString group = head.section(QLatin1Char('@'), 1);
        if (!m_ids.contains(key)) {
            m_ids.insert(key, QUuid::createUuid());
            m_keys.insert(m_ids.value(key), key);
        }
        if (!group.isEmpty() && !m_groups.contains(group)) {
            if (group == QLatin1String("U"))
                m_groups.insert(group, QUuid::createUuid());
            else
                submitGroup(group);
        }
        DownloadJob job;
        job.id = m_ids.value(key);
        job.url = QStringLiteral("https://example.com/") + key;
        job.title = key;
        job.status = statusFrom(step.section(QLatin1Char(' '), 1));
        if (job.status.isActive())
            job.progress = job.status.progress();
        if (!group.isEmpty())
            job.playlistGroupID = m_groups.value(group);
        stream().publish(job);
    }

    // The rows as "^A B": the jobs' keys, "^" where a header stands before the row.
    QString rowsOf(const DownloadListModel &model)
    {
        QStringList rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString key = m_keys.value(model.jobAt(row).id, QStringLiteral("?"));
            rows << (headerOf(model, row) ? QStringLiteral("^") + key : key);
        }
        return rows.join(QLatin1Char(' '));
    }

    QString groupNameOf(const std::optional<PlaylistJobGroup> &group)
    {
        return group ? m_groups.key(group->id, QStringLiteral("?")) : QString();
    }

    void checkEveryModel()
    {
        for (Watched &watched : m_watched) {
            const DownloadListModel &model = *watched.model;
            const QString filter = rawValue(model.filter());
            const QString disagreement = watched.mirror->disagreement();
            QVERIFY2(disagreement.isEmpty(), qPrintable(filter + ": " + disagreement));
            QCOMPARE(model.allJobsCount(),
                int(m_viewModel->activeDownloads().size() + m_viewModel->queuedDownloads().size()
                    + m_viewModel->completedDownloads().size()));
            QCOMPARE(watched.announcedCount, model.allJobsCount());
            for (int row = 0; row < model.rowCount(); ++row)
                QCOMPARE(model.rowOf(model.jobAt(row).id), std::optional<int>(row));
        }
    }

private slots:
    void init()
    {
        m_harness = std::make_unique<ManagerHarness>();
        m_viewModel = std::make_unique<DownloadViewModel>(m_harness->manager());
        for (QAbstractItemModel *list :
            { static_cast<QAbstractItemModel *>(&m_viewModel->activeModel()),
                static_cast<QAbstractItemModel *>(&m_viewModel->queuedModel()),
                static_cast<QAbstractItemModel *>(&m_viewModel->completedModel()) })
            m_listTesters.push_back(std::make_unique<QAbstractItemModelTester>(
                list, QAbstractItemModelTester::FailureReportingMode::QtTest));
        QList<DownloadFilter> filters = allCases<DownloadFilter>();
        filters.append(DownloadFilter::all);
        m_watched.reserve(filters.size()); // the count trackers below keep pointers to entries
        for (int i = 0; i < filters.size(); ++i) {
            Watched watched;
            watched.model = std::make_unique<DownloadListModel>(*m_viewModel);
            watched.model->setFilter(filters.at(i));
            watched.tester = std::make_unique<QAbstractItemModelTester>(
                watched.model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            watched.mirror = std::make_unique<ViewMirror>(*watched.model, i < 4);
            m_watched.push_back(std::move(watched));
            Watched *entry = &m_watched.back();
            connect(entry->model.get(), &DownloadListModel::allJobsCountChanged, this,
                [entry] { entry->announcedCount = entry->model->allJobsCount(); });
        }
        m_ids.clear();
        m_keys.clear();
        m_groups.clear();
    }

    void cleanup()
    {
        if (m_harness)
            QVERIFY(m_harness->drain());
        m_watched.clear();
        m_listTesters.clear();
        m_viewModel.reset();
        m_harness.reset();
    }

    void filterCases_data()
    {
        QTest::addColumn<DownloadFilter>("filter");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("raw");
        QTest::newRow("all") << DownloadFilter::all << 0 << "All";
        QTest::newRow("downloading") << DownloadFilter::downloading << 1 << "Downloading";
        QTest::newRow("queued") << DownloadFilter::queued << 2 << "Queued";
        QTest::newRow("completed") << DownloadFilter::completed << 3 << "Completed";
    }

    void filterCases()
    {
        QFETCH(DownloadFilter, filter);
        QFETCH(int, position);
        QFETCH(QString, raw);
        QCOMPARE(allCases<DownloadFilter>().size(), 4);
        QCOMPARE(allCases<DownloadFilter>().indexOf(filter), position);
        QCOMPARE(rawValue(filter), raw);
        QCOMPARE(displayName(filter), raw);
        QCOMPARE(fromRawValue<DownloadFilter>(raw), std::optional(filter));
        QVERIFY(!fromRawValue<DownloadFilter>(raw.toLower()));
        QVERIFY(!fromRawValue<DownloadFilter>(raw.toUpper()));
        QVERIFY(!fromRawValue<DownloadFilter>(raw + QLatin1Char(' ')));
    }

    // Each step is filed on its own turn; after every turn each model (and what a view built
    // from its signals alone) must show the right rows and headers.
    void filing_data()
    {
        QTest::addColumn<QStringList>("steps"); // see apply()
        QTest::addColumn<QString>("all"); // rows under "All", "^" marking a header
        QTest::addColumn<QString>("downloading");
        QTest::addColumn<QString>("queued");
        QTest::addColumn<QString>("completed");

        QTest::newRow("queued, active, progress, completed")
            << QStringList { "A queued", "A active", "A active 0.5", "A completed" } << "A"
            << ""
            << ""
            << "A";
        QTest::newRow("failed and cancelled show as completed")
            << QStringList { "A active", "B queued", "A failed", "B cancelled" } << "B A"
            << ""
            << ""
            << "B A";
        QTest::newRow("all is running, then waiting, then finished newest first")
            << QStringList { "A completed", "B queued", "C active", "D queued", "E active",
                   "F failed" }
            << "C E B D F A"
            << "C E"
            << "B D"
            << "F A";
        QTest::newRow("dismiss removes only a finished job")
            << QStringList { "A completed", "B failed", "C active", "dismiss B", "dismiss C" }
            << "C A"
            << "C"
            << ""
            << "A";
        QTest::newRow("three-entry playlist, two running, one queued")
            << QStringList { "X@P queued", "Y@P queued", "Z@P queued", "X@P active", "Y@P active" }
            << "^X Y Z"
            << "^X Y"
            << "^Z"
            << "";
        QTest::newRow("a group nobody submitted has no header")
            << QStringList { "X@U active", "Y@U queued", "A@P queued" } << "X Y ^A"
            << "X"
            << "Y ^A"
            << "";
        QTest::newRow("group separated by other cards has one header")
            << QStringList { "X@P active", "A active", "Y@P queued", "B queued", "Z@P failed" }
            << "^X A Y B Z"
            << "^X A"
            << "^Y B"
            << "^Z";
        QTest::newRow("two groups interleaved")
            << QStringList { "X@P active", "Y@Q active", "Z@P active", "W@Q queued" } << "^X ^Y Z W"
            << "^X ^Y Z"
            << "^W"
            << "";
        QTest::newRow("header moves on when the group's first card finishes")
            << QStringList { "X@P active", "Y@P active", "X@P completed" } << "^Y X"
            << "^Y"
            << ""
            << "^X";
        QTest::newRow("a later job of the group takes the header by starting first")
            << QStringList { "X@P queued", "Y@P queued", "Y@P active" } << "^Y X"
            << "^Y"
            << "^X"
            << "";
        QTest::newRow("header leaves with the group's last card")
            << QStringList { "A queued", "X@P queued", "X@P cancelled", "dismiss X" } << "A"
            << ""
            << "A"
            << "";
    }

    void filing()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, all);
        QFETCH(QString, downloading);
        QFETCH(QString, queued);
        QFETCH(QString, completed);

        for (const QString &step : std::as_const(steps)) {
            apply(step);
            turn();
            checkEveryModel();
            if (QTest::currentTestFailed())
                qInfo() << "after" << step;
            QVERIFY(!QTest::currentTestFailed());
        }
        QCOMPARE(rowsOf(model(DownloadFilter::all)), all);
        QCOMPARE(rowsOf(*m_watched.back().model), all);
        QCOMPARE(rowsOf(model(DownloadFilter::downloading)), downloading);
        QCOMPARE(rowsOf(model(DownloadFilter::queued)), queued);
        QCOMPARE(rowsOf(model(DownloadFilter::completed)), completed);
        for (int row = 0; row < model(DownloadFilter::all).rowCount(); ++row) {
            if (const auto header = headerOf(model(DownloadFilter::all), row))
                QCOMPARE(header->title, groupNameOf(header)); // the group's own value
        }
    }

    // One filing, and exactly the row signals that a view needs for it, on the model of one
    // filter. Headers are announced on the turn after the change.
    void oneFilingIsOneRowChange_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("step");
        QTest::addColumn<DownloadFilter>("filter");
        QTest::addColumn<QStringList>("expected");

        const auto all = DownloadFilter::all;
        QTest::newRow("progress report") << QStringList { "A active", "B active" } << "B active 0.5"
                                         << all << QStringList { "chg 1" };
        QTest::newRow("progress report of a playlist entry") << QStringList { "X@P active",
            "Y@P active" } << "X@P active 0.5" << all << QStringList { "chg 0" };
        QTest::newRow("progress report under Downloading")
            << QStringList { "A queued", "B active" } << "B active 0.5"
            << DownloadFilter::downloading << QStringList { "chg 0" };
        QTest::newRow("progress report under Queued")
            << QStringList { "A queued", "B active" } << "B active 0.5" << DownloadFilter::queued
            << QStringList {};
        QTest::newRow("new waiting job") << QStringList { "A active", "B completed" } << "C queued"
                                         << all << QStringList { "ins 1" };
        QTest::newRow("waiting job starts")
            << QStringList { "A active", "B queued", "C queued" } << "C active" << all
            << QStringList { "rem 2", "ins 1" };
        QTest::newRow("running job finishes")
            << QStringList { "A active", "B active", "C completed" } << "A completed" << all
            << QStringList { "rem 0", "ins 1" };
        QTest::newRow("running job finishes, under Completed")
            << QStringList { "A active", "C completed" } << "A completed"
            << DownloadFilter::completed << QStringList { "ins 0" };
        QTest::newRow("finished again stays in place") << QStringList { "C active", "A completed",
            "B completed" } << "A failed" << all << QStringList { "chg 2" };
        QTest::newRow("waiting job published again") << QStringList { "A active", "B queued",
            "C queued" } << "C queued" << all << QStringList { "chg 2" };
        QTest::newRow("dismiss") << QStringList { "A completed", "B completed" } << "dismiss A"
                                 << all << QStringList { "rem 1" };
        QTest::newRow("playlist entry starts and takes the header")
            << QStringList { "X@P queued", "Y@P queued" } << "Y@P active" << all
            << QStringList { "rem 1", "ins 0", "hdr 0", "hdr 1" };
        QTest::newRow("playlist entry behind the header starts") << QStringList { "X@P active",
            "Y@P queued" } << "Y@P active" << all << QStringList { "rem 1", "ins 1" };
        QTest::newRow("the header's entry finishes: counts change, header moves")
            << QStringList { "X@P active", "Y@P active", "A queued" } << "X@P completed" << all
            << QStringList { "rem 0", "ins 2", "hdr 0" };
        QTest::newRow("an entry behind the header finishes: only the counts change")
            << QStringList { "X@P active", "Y@P active" } << "Y@P failed" << all
            << QStringList { "rem 1", "ins 1", "hdr 0" };
        QTest::newRow("entry of an unknown group")
            << QStringList { "X@U active" } << "Y@U queued" << all << QStringList { "ins 1" };
    }

    void oneFilingIsOneRowChange()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, step);
        QFETCH(DownloadFilter, filter);
        QFETCH(QStringList, expected);
        for (const QString &earlier : std::as_const(before)) {
            apply(earlier);
            turn();
        }
        DownloadListModel &watched = model(filter);
        SignalLog log(watched);
        apply(step);
        turn();
        QCOMPARE(log.lines, expected);
        checkEveryModel();
    }

    // A view may ask for a header in the middle of a turn, before the deferred announcement.
    void headerIsRightBeforeItIsAnnounced()
    {
        for (const char *step : { "X@P completed", "Y@P completed", "Z@Q active" })
            apply(step);
        turn();
        DownloadListModel &all = model(DownloadFilter::all);
        QCOMPARE(rowsOf(all), QStringLiteral("^Z ^Y X"));
        SignalLog log(all);
        m_viewModel->dismissDownload(m_ids.value("Y"));
        QCOMPARE(rowsOf(all), QStringLiteral("^Z ^X"));
        QCOMPARE(log.lines, QStringList { "rem 1" });
        turn();
        QCOMPARE(log.lines, QStringList({ "rem 1", "hdr 1" }));
        checkEveryModel();
    }

    void headerCarriesTheGroupsCounts()
    {
        for (const char *step : { "X@P active", "Y@P active", "Z@P active" })
            apply(step);
        turn();
        DownloadListModel &all = model(DownloadFilter::all);
        const PlaylistJobGroup start = *headerOf(all, 0);
        QCOMPARE(start.failedCount, 1); // the submitted entry
        QCOMPARE(start.completedCount, 0);
        apply("Y@P completed");
        apply("Z@P failed");
        turn();
        QCOMPARE(rowsOf(all), QStringLiteral("^X Z Y"));
        QCOMPARE(headerOf(all, 0)->completedCount, 1);
        QCOMPARE(headerOf(all, 0)->failedCount, 2);
        QCOMPARE(headerOf(all, 0)->totalCount, 1);
        checkEveryModel();
    }

    void filterChangeResetsOnlyWhenItChanges()
    {
        for (const char *step : { "A active", "X@P queued", "B queued", "C completed" })
            apply(step);
        turn();
        DownloadListModel &list = *m_watched.back().model;
        QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
        QSignalSpy filterChanges(&list, &DownloadListModel::filterChanged);
        const QList<std::pair<DownloadFilter, QString>> expected {
            { DownloadFilter::queued, "^X B" },
            { DownloadFilter::queued, "^X B" },
            { DownloadFilter::downloading, "A" },
            { DownloadFilter::completed, "C" },
            { DownloadFilter::all, "A ^X B C" },
        };
        int changes = 0;
        DownloadFilter previous = list.filter();
        for (const auto &[filter, rows] : expected) {
            list.setFilter(filter);
            changes += filter != previous;
            previous = filter;
            QCOMPARE(list.filter(), filter);
            QCOMPARE(rowsOf(list), rows); // right at once, before any turn
            QCOMPARE(resets.count(), changes);
            QCOMPARE(filterChanges.count(), changes);
            QCOMPARE(list.allJobsCount(), 4);
        }
        SignalLog log(list);
        turn();
        QCOMPARE(log.lines, QStringList()); // a reset leaves nothing to announce
        checkEveryModel();
    }

    void rolesOfARow()
    {
        DownloadJob job;
        job.id = QUuid::createUuid();
        job.url = QStringLiteral("https://example.com/untitled");
        job.status = DownloadStatus::queued();
        stream().publish(job);
        turn();
        DownloadListModel &all = model(DownloadFilter::all);
        const QModelIndex row = all.index(0, 0);
        QCOMPARE(row.data(Qt::DisplayRole).toString(), job.url); // no title yet
        QCOMPARE(row.data(DownloadJobRoles::IdRole).toUuid(), job.id);
        QCOMPARE(row.data(DownloadJobRoles::JobRole).value<DownloadJobViewModel>(),
            DownloadJobViewModel(job));
        QVERIFY(!row.data(PlaylistHeaderRole).isValid());
        QVERIFY(!all.rowOf(QUuid::createUuid()));

        job.title = QStringLiteral("Now titled");
        stream().publish(job);
        turn();
        QCOMPARE(row.data(Qt::DisplayRole).toString(), job.title);
        QCOMPARE(
            m_viewModel->queuedModel().index(0, 0).data(Qt::DisplayRole).toString(), job.title);
    }

    // The playlist as the manager runs it: one single download takes a slot first, so of the
    // three entries two run and one waits; then all of them finish.
    void playlistRunByTheManager()
    {
        const QString gate = m_harness->path(QStringLiteral("gate"));
        m_harness->fake().setScript(QStringList {
            QStringLiteral("if-arg --flat-playlist repeat 3 out {\"url\":"
                           "\"https://example.com/e{n}\",\"title\":\"E{n}\",\"playlist_title\":"
                           "\"Mix\"}"),
            QStringLiteral("if-arg --newline await ") + gate,
            QStringLiteral("if-arg --newline file media.mp4"),
            QStringLiteral("if-arg --newline exit 0") });
        m_viewModel->setUrlInput(QStringLiteral("https://example.com/single"));
        TaskRunner::run(m_viewModel->submit());
        m_viewModel->setUrlInput(QStringLiteral("https://www.youtube.com/playlist?list=PLmix"));
        TaskRunner::run(m_viewModel->submit());
        QVERIFY(!m_viewModel->errorMessage());
        QTRY_COMPARE(m_viewModel->queuedDownloads().size(), 1);
        QTRY_COMPARE(m_viewModel->activeDownloads().size(), 3);
        turn();
        checkEveryModel();

        const QUuid groupID = m_viewModel->playlistGroups().cbegin().key();
        const auto headerRows = [&](DownloadFilter filter) {
            QList<int> rows;
            DownloadListModel &list = model(filter);
            for (int row = 0; row < list.rowCount(); ++row) {
                if (const auto header = headerOf(list, row)) {
                    const bool ofTheGroup = header->id == groupID
                        && list.jobAt(row).playlistGroupID == std::optional(groupID);
                    rows << (ofTheGroup ? row : -1);
                }
            }
            return rows;
        };
        QCOMPARE(
            model(DownloadFilter::all).jobAt(0).url, QStringLiteral("https://example.com/single"));
        QCOMPARE(headerRows(DownloadFilter::all), QList<int> { 1 });
        QCOMPARE(headerRows(DownloadFilter::downloading), QList<int> { 1 });
        QCOMPARE(headerRows(DownloadFilter::queued), QList<int> { 0 });
        QCOMPARE(model(DownloadFilter::queued).allJobsCount(), 4);

        m_harness->release(QStringLiteral("gate"));
        QTRY_VERIFY_WITH_TIMEOUT(managerIdle(), 20000);
        turn();
        checkEveryModel();
        DownloadListModel &done = model(DownloadFilter::completed);
        QCOMPARE(done.rowCount(), 4);
        const QList<int> rows = headerRows(DownloadFilter::all);
        QCOMPARE(rows.size(), 1);
        const PlaylistJobGroup group = *headerOf(model(DownloadFilter::all), rows.first());
        QCOMPARE(group.totalCount, 3);
        QCOMPARE(group.completedCount, 3);
        QCOMPARE(group.title, QStringLiteral("Mix"));
    }

    void viewModelGoingFirstEmptiesTheModel()
    {
        apply("A active");
        apply("B queued");
        turn();
        DownloadListModel &all = model(DownloadFilter::all);
        QSignalSpy resets(&all, &QAbstractItemModel::modelReset);
        QSignalSpy count(&all, &DownloadListModel::allJobsCountChanged);
        m_listTesters.clear();
        m_viewModel.reset();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(all.rowCount(), 0);
        QCOMPARE(all.allJobsCount(), 0);
        QCOMPARE(count.count(), 1);
        turn();
        m_viewModel = std::make_unique<DownloadViewModel>(m_harness->manager());
    }
};

QTEST_GUILESS_MAIN(DownloadListModelTest)
#include "tst_downloadlistmodel.moc"
