// A scripted editing session over a kept board, for the test that kills the
// program at random moments (tst_board_survives_kill):
//
//   board_session edit <image folder> <seed>
//       restores the saved board, then edits it without end, a step every few
//       milliseconds; prints "STATE <ms since the epoch> <digest>" for the
//       board at the start and after every step;
//   board_session restore
//       restores the saved board and prints "RESTORED <digest>".
//
// The digest is the SHA-1 of the board's file bytes with the scroll position
// left out; the configuration folder comes from XDG_CONFIG_HOME.

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QTimer>
#include <QUndoStack>

#include <cstdio>
#include <memory>

#include "board_file.h"
#include "quillary.h"
#include "ui_cards.h"

namespace {

QByteArray digest_of(const Quillary& window)
{
    const BoardModel& board = *window.board;
    const SavedBoard saved{board.sequence(), board.stashed(), board.notes(), board.tags(), 0};
    return QCryptographicHash::hash(encode_board(saved), QCryptographicHash::Sha1).toHex();
}

void print_line(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void print_state(const Quillary& window)
{
    print_line("STATE " + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ' '
               + digest_of(window));
}

void select_one(Quillary& window, QRandomGenerator& random)
{
    window._deselect_all();
    if (!window.cards.isEmpty())
        window.cards.at(random.bounded(int(window.cards.size())))->set_selected(true);
}

// One edit of the kind a user makes, chosen at random.
void edit_once(Quillary& window, const QStringList& images, QRandomGenerator& random)
{
    const QString image = images.at(random.bounded(int(images.size())));
    switch (random.bounded(8)) {
    case 0:
    case 1: window._add_images_bulk({image}); break;
    case 2:
        if (window.cards.size() > 1)
            window._move_cards_by_paths({window.cards.constLast()->path}, 0, -1);
        break;
    case 3:
        window.handle_custom_note(image, QStringLiteral("note %1").arg(random.generate()));
        break;
    case 4:
        select_one(window, random);
        window._apply_color_to_selection(
            QStringLiteral("#%1").arg(random.bounded(0x1000000), 6, 16, QLatin1Char('0')));
        break;
    case 5:
        select_one(window, random);
        window._move_selected_to_stash();
        break;
    case 6: window._sort_by(QStringLiteral("reverse")); break;
    case 7: window.undo_stack->undo(); break;
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool editing = args.size() == 4 && args.at(1) == QLatin1String("edit");
    if (!editing && !(args.size() == 2 && args.at(1) == QLatin1String("restore"))) {
        std::fputs("usage: board_session edit <image folder> <seed> | restore\n", stderr);
        return 2;
    }

    Quillary window;
    QObject::connect(&window, &Quillary::board_restored, &window, [&] {
        if (!editing) {
            print_line("RESTORED " + digest_of(window));
            QCoreApplication::quit();
            return;
        }
        print_state(window);
        const QDir folder(args.at(2));
        QStringList images;
        for (const QString& name : folder.entryList({QStringLiteral("*.png")}, QDir::Files))
            images.append(folder.filePath(name));
        auto random = std::make_shared<QRandomGenerator>(args.at(3).toUInt());
        auto* steps = new QTimer(&window);
        QObject::connect(steps, &QTimer::timeout, &window, [&window, images, random, steps] {
            edit_once(window, images, *random);
            print_state(window);
            steps->setInterval(int(random->bounded(5, 60)));
        });
        steps->start(10);
    });
    window.keep_board();
    return app.exec();
}
