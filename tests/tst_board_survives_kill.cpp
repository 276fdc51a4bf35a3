// The kept board survives a crash: a scripted editing session is killed
// (SIGKILL, nothing runs at the end) at random moments and started again. The
// file is always readable, holds a board the session had at most about a
// second before the kill, and the next start restores exactly that board.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "board_file.h"
#include "board_store.h"
#include "file_fixtures.h"
#include "test_support.h"

namespace {

// How old the saved board may be at the kill: the store's save delay, with
// room for the write and for a loaded machine (the suite runs two at a time).
constexpr qint64 ALLOWED_AGE_MS = 1500;
constexpr int ROUNDS = 4;

struct State
{
    qint64 since_ms;
    QByteArray digest;
};

QString session_program()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("board_session"));
}

QList<State> states_of(const QByteArray& output)
{
    QList<State> states;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 3 && fields.at(0) == "STATE")
            states.append({fields.at(1).toLongLong(), fields.at(2)});
    }
    return states;
}

// The digest the session prints for the board in the file.
std::optional<QByteArray> digest_on_disk(const QString& file, QString* error)
{
    std::optional<SavedBoard> board = decode_board(file_fixtures::read_bytes(file), error);
    if (!board)
        return std::nullopt;
    board->scroll = 0;
    return QCryptographicHash::hash(encode_board(*board), QCryptographicHash::Sha1).toHex();
}

}  // namespace

class TestBoardSurvivesKill : public QObject
{
    Q_OBJECT

private slots:
    void killed_sessions_lose_at_most_a_second();
};

void TestBoardSurvivesKill::killed_sessions_lose_at_most_a_second()
{
    QTemporaryDir images;
    QTemporaryDir config;
    test_support::make_images(images, test_support::numbered_names(12));
    const QString file =
        QDir(config.filePath(QStringLiteral("Quillary"))).filePath(BoardStore::FILE_NAME);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);
    qint64 oldest_kept = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        QProcess session;
        session.setProcessEnvironment(environment);
        session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        session.start(session_program(),
                      {QStringLiteral("edit"), images.path(), QString::number(random.generate())});
        QVERIFY2(session.waitForStarted(), qPrintable(session.errorString()));
        // Edits for 1.2 to 3.5 s from the restored board on, then the kill.
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += session.readAllStandardOutput()).contains("STATE"),
                                 20000);
        QTest::qWait(int(random.bounded(1200, 3500)));  // the kill comes at a random moment
        session.kill();
        const qint64 killed_at = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(session.waitForFinished());
        output += session.readAllStandardOutput();
        const QList<State> states = states_of(output);
        QVERIFY(states.size() > 10);

        QString error;
        const std::optional<QByteArray> saved = digest_on_disk(file, &error);
        QVERIFY2(saved, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(error)));
        // The last time the session had the saved board: the start of the
        // next state after the latest one with the saved board.
        qint64 had_until = -1;
        for (int i = int(states.size()) - 1; i >= 0 && had_until < 0; --i) {
            if (states.at(i).digest == *saved)
                had_until = i + 1 < states.size() ? states.at(i + 1).since_ms : killed_at;
        }
        QVERIFY2(had_until >= 0, "the file holds a board the session never had");
        const qint64 age = std::max<qint64>(0, killed_at - had_until);
        oldest_kept = std::max(oldest_kept, age);
        QVERIFY2(age <= ALLOWED_AGE_MS,
                 qPrintable(QStringLiteral("round %1: the saved board was %2 ms old at the kill")
                                .arg(round)
                                .arg(age)));

        QProcess restart;
        restart.setProcessEnvironment(environment);
        restart.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        restart.start(session_program(), {QStringLiteral("restore")});
        QVERIFY(restart.waitForFinished(60000));
        QCOMPARE(restart.exitCode(), 0);
        QCOMPARE(restart.readAllStandardOutput().trimmed(), "RESTORED " + *saved);
    }
    qInfo("the oldest board kept at a kill was %lld ms old", oldest_kept);
}

QTEST_GUILESS_MAIN(TestBoardSurvivesKill)
#include "tst_board_survives_kill.moc"
