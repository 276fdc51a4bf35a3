/*
 * Starts the application: names it for the desktop, reads the command line (a --new flag and image
 * paths), sets the Fusion style and icon, then builds the main window, hands it the flag and the
 * files, and runs the event loop until the window closes.
 */
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include "quillary.h"
#include "ui_dialogs.h"
#include "utils_workers.h"

int main(int argc, char* argv[])
{
    configure_memory_allocator();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillary"));
    QApplication::setApplicationVersion(AboutDialog::VERSION);
    // Lets the desktop match the window to its entry and icon (Wayland asks for it).
    QGuiApplication::setDesktopFileName(QStringLiteral(QUILLARY_APP_ID));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Puts still images in order: storyboard panels, previs frames, animatic "
                       "shots. The board is kept between starts."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption new_board(
        QStringLiteral("new"),
        QStringLiteral("Start with an empty board. The saved board is replaced only once this "
                       "one changes."));
    parser.addOption(new_board);
    parser.addPositionalArgument(
        QStringLiteral("files"),
        QStringLiteral("Images to add to the board (a summary file among them is applied)."),
        QStringLiteral("[FILE...]"));
    // Qt handles --help, --version and unknown options here by printing and exiting, so the window
    // below is never built in those cases.
    parser.process(app);

    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setWindowIcon(QIcon(resource_path(QStringLiteral("icon.ico"))));

    Quillary window;
    window.keep_board(parser.isSet(new_board));
    // The paths come in the order typed on the command line; the list is empty when none were
    // given.
    window.open_files(parser.positionalArguments());
    window.show();
    return app.exec();
}
