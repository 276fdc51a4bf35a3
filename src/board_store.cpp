#include "board_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

#include "board_model.h"
#include "utils_workers.h"

namespace {

// A free name beside `file` for keeping an unreadable board.
QString backup_name(const QString& file)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = file + QStringLiteral(".broken-") + stamp;
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = file + QStringLiteral(".broken-%1-%2").arg(stamp).arg(n);
    return name;
}

QStringList existing_only(const QStringList& paths, QStringList* missing)
{
    QStringList kept;
    kept.reserve(paths.size());
    for (const QString& path : paths) {
        if (QFileInfo::exists(path))
            kept.append(path);
        else
            missing->append(path);
    }
    return kept;
}

// The file's bytes, or none with `error` set (a file above the limit is not read).
std::optional<QByteArray> read_board_bytes(const QString& file, QString* error)
{
    QFile in(file);
    // A file above the limit is refused before it is read into memory.
    if (const QString refusal = board_file_size_refusal(in.size()); !refusal.isEmpty()) {
        *error = refusal;
        return std::nullopt;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return std::nullopt;
    }
    QByteArray bytes = in.read(BOARD_FILE_MAX_BYTES + 1);
    if (in.error() != QFileDevice::NoError) {
        *error = in.errorString();
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

BoardStore::Loaded BoardStore::load(const QString& file)
{
    Loaded result;
    if (!QFileInfo::exists(file))
        return result;
    std::optional<SavedBoard> board;
    if (const std::optional<QByteArray> bytes = read_board_bytes(file, &result.error))
        board = decode_board(*bytes, &result.error);
    if (!board) {
        // Kept beside, so that nothing the user had is lost and the next
        // save does not write over it.
        const QString backup = backup_name(file);
        if (QFile::rename(file, backup))
            result.backup = backup;
        else
            result.backup_failed = true;
        return result;
    }
    // An image that is in both places and gone is missing once.
    board->sequence = existing_only(board->sequence, &result.missing);
    QStringList missing_stashed;
    board->stash = existing_only(board->stash, &missing_stashed);
    result.missing = without_repeats(result.missing + missing_stashed);
    result.board = *board;
    return result;
}

BoardStore::BoardStore(BoardModel* board, const QString& folder, QObject* parent)
    : QObject(parent),
      _board(board),
      _folder(folder),
      _lock(QDir(folder).filePath(LOCK_NAME)),
      _pool(new QThreadPool(this)),
      _save_timer(new QTimer(this)),
      _saved_generation(std::make_shared<std::atomic<quint64>>(0))
{
    qRegisterMetaType<BoardStore::Loaded>();
    _pool->setMaxThreadCount(1);
    // A running program keeps its lock however long it runs; only a lock
    // whose program has ended counts as stale.
    _lock.setStaleLockTime(0);
    _save_timer->setSingleShot(true);
    _save_timer->setInterval(SAVE_DELAY_MS);
    connect(_save_timer, &QTimer::timeout, this, &BoardStore::_write_in_background);
}

BoardStore::~BoardStore()
{
    _pool->waitForDone();
}

QString BoardStore::file_path() const
{
    return QDir(_folder).filePath(FILE_NAME);
}

bool BoardStore::lock()
{
    if (_lock.isLocked())
        return true;
    QDir().mkpath(_folder);
    return _lock.tryLock(0);
}

void BoardStore::start_loading()
{
    _pool->start([this, file = file_path()] {
        const Loaded result = load(file);
        QMetaObject::invokeMethod(
            this, [this, result] { emit loaded(result); }, Qt::QueuedConnection);
    });
}

void BoardStore::start_saving(std::function<int()> scroll_position)
{
    if (_saving || !holds_lock())
        return;
    _saving = true;
    _scroll_position = std::move(scroll_position);
    _snapshot_scroll = _scroll_position ? _scroll_position() : 0;
    connect(_board, &BoardModel::sequence_changed, this, &BoardStore::_on_board_changed);
    connect(_board, &BoardModel::stash_changed, this, &BoardStore::_on_board_changed);
    connect(_board, &BoardModel::note_changed, this, &BoardStore::_on_board_changed);
    connect(_board, &BoardModel::tag_changed, this, &BoardStore::_on_board_changed);
}

void BoardStore::_on_board_changed()
{
    ++_generation;
    if (!_save_timer->isActive())
        _save_timer->start();
}

SavedBoard BoardStore::_snapshot()
{
    _snapshot_scroll = _scroll_position ? _scroll_position() : 0;
    // Copies share the board's data until it next changes: cheap on the GUI thread.
    return SavedBoard{_board->sequence(), _board->stashed(), _board->notes(), _board->tags(),
                      _snapshot_scroll};
}

void BoardStore::_write_in_background()
{
    if (_writing) {
        _write_again = true;
        return;
    }
    _writing = true;
    _pool->start([this, board = _snapshot(), generation = _generation, file = file_path(),
                  saved = _saved_generation] {
        QString error;
        const bool ok = write_file_atomically(file, encode_board(board), &error);
        if (ok)
            saved->store(generation);
        QMetaObject::invokeMethod(
            this, [this, ok, error] { _on_written(ok, error); }, Qt::QueuedConnection);
    });
}

void BoardStore::_on_written(bool ok, const QString& error)
{
    _writing = false;
    if (ok) {
        _failing = false;
        emit saved();
    } else if (!_failing) {
        _failing = true;
        emit save_failed(error);
    }
    // A change that came while the file was written; a failed write is tried
    // again with the next change.
    if (_write_again) {
        _write_again = false;
        _write_in_background();
    }
}

bool BoardStore::save_now(QString* error)
{
    if (!_saving)
        return true;
    _save_timer->stop();
    _pool->waitForDone();
    const bool scrolled = _scroll_position && _scroll_position() != _snapshot_scroll;
    if (_saved_generation->load() == _generation && !scrolled)
        return true;
    QString reason;
    const bool ok = write_file_atomically(file_path(), encode_board(_snapshot()), &reason);
    if (ok)
        _saved_generation->store(_generation);
    if (error)
        *error = reason;
    return ok;
}
