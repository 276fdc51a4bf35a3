#pragma once

// Keeps the board across starts of the program: reads the saved board at the
// start, and writes it again about a second after each change (and once more
// at close), from a worker thread, through an atomic file replace. Lives
// beside the settings file, in its own file; a lock file keeps a second
// running program from writing over the first one's board.

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "board_file.h"

class BoardModel;
class QThreadPool;
class QTimer;

class BoardStore : public QObject
{
    Q_OBJECT

public:
    static inline const QString FILE_NAME = QStringLiteral("quillary_board.json");
    static inline const QString LOCK_NAME = QStringLiteral("quillary_board.lock");
    // From the first change to the write that holds it; later changes ride
    // along rather than push the write further out.
    static constexpr int SAVE_DELAY_MS = 750;

    // What the start finds in the folder.
    struct Loaded
    {
        SavedBoard board;     // missing images already left out
        QStringList missing;  // paths of the saved board whose files are gone
        QString error;        // why the saved board could not be read; empty if it could
        QString backup;       // where an unreadable board was moved, if it was
        bool backup_failed = false;
    };

    // Reads `file` (none is an empty board): an unreadable one is renamed
    // beside as a backup, and images whose files are gone are listed apart.
    static Loaded load(const QString& file);

    // `board` is the board kept; `folder` the folder of the settings file.
    BoardStore(BoardModel* board, const QString& folder, QObject* parent = nullptr);
    ~BoardStore() override;

    QString file_path() const;
    // Takes the folder's lock. False when another running program holds it:
    // this store then never writes.
    bool lock();
    bool holds_lock() const { return _lock.isLocked(); }

    // Reads the saved board on a worker; `loaded` brings it.
    void start_loading();
    // From now on every change of the board is saved, with the scroll
    // position that the source gives at the time. Does nothing without the lock.
    void start_saving(std::function<int()> scroll_position);
    // Writes what is not on disk yet (a scroll position that moved too), at
    // once, after any write under way. True when the file now holds the board.
    bool save_now(QString* error = nullptr);
    bool is_saving() const { return _saving; }

signals:
    void loaded(const BoardStore::Loaded& result);
    // After each write that put the board on disk.
    void saved();
    // Once when writing starts to fail; again only after a write succeeded.
    void save_failed(const QString& error);

private:
    friend class BoardStoreTestPeer;

    void _on_board_changed();
    SavedBoard _snapshot();
    void _write_in_background();
    void _on_written(bool ok, const QString& error);

    BoardModel* _board;
    QString _folder;
    QLockFile _lock;
    QThreadPool* _pool;  // one thread: writes land in the order they were made
    QTimer* _save_timer;
    std::function<int()> _scroll_position;
    bool _saving = false;
    bool _writing = false;
    bool _write_again = false;
    bool _failing = false;
    quint64 _generation = 0;   // counts changes
    int _snapshot_scroll = 0;  // the scroll position of the latest snapshot
    // The change count that the file holds, set by the writer.
    std::shared_ptr<std::atomic<quint64>> _saved_generation;
};

Q_DECLARE_METATYPE(BoardStore::Loaded)
