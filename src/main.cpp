#include <QApplication>
#include <QIcon>

#include "quillary.h"
#include "utils_workers.h"

int main(int argc, char* argv[])
{
    configure_memory_allocator();
    QApplication app(argc, argv);
    // Lets the desktop match the window to its entry and icon (Wayland asks for it).
    QGuiApplication::setDesktopFileName(QStringLiteral(QUILLARY_APP_ID));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setWindowIcon(QIcon(resource_path(QStringLiteral("icon.ico"))));

    Quillary window;
    window.show();
    return app.exec();
}
