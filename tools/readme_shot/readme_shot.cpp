// Takes the README's screenshot: the real main window on a real X display
// (xvfb-run), holding a sequence of photos with colour tags, notes, a
// selection and two images in the stash. Run through tools/readme_screenshot.sh.
//   quillary_readme_shot <output.png> [photo folder]
// Without a photo folder (or with fewer than 12 photos in it) it paints
// photo-like landscapes itself, so the picture can be made on any machine.

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>

#include "export_manager.h"
#include "quillary.h"
#include "settings_manager.h"
#include "ui_cards.h"
#include "utils_workers.h"

namespace {

// Caps how many photos photos_in keeps; a folder giving fewer makes main paint its own, and main
// sends the first PHOTO_COUNT - 2 to the canvas with the summary and the last two apart.
constexpr int PHOTO_COUNT = 12;
constexpr QSize PHOTO_SIZE(1600, 1000);
constexpr QSize WINDOW_SIZE(1360, 860);
// Upper bound on waiting for thumbnails; once it passes, the shot goes ahead after the settle time
// even if some cards are still empty.
constexpr int THUMBNAIL_WAIT_MS = 15000;
// The stash strip's cards start their jobs after the canvas's on the same
// pool and tell no one when they are done: they get this long once the canvas
// has all its pictures.
constexpr int STASH_SETTLE_MS = 2000;

// Colours for one landscape; landscape picks one by seed modulo the palette count, so seeds 0 to
// 11 cycle dusk, noon, night, haze, the same order as the suffixes in SHOT_NAMES.
struct Palette
{
    QColor sky_top, sky_horizon, sun, far_ridge, near_ridge, water;
};

const Palette PALETTES[] = {
    {{32, 56, 104}, {247, 170, 110}, {255, 226, 170}, {94, 84, 120}, {38, 36, 56}, {60, 70, 110}},     // dusk
    {{70, 140, 210}, {200, 226, 240}, {255, 250, 230}, {120, 150, 170}, {52, 86, 70}, {60, 120, 150}},  // noon
    {{18, 24, 48}, {70, 80, 130}, {230, 230, 255}, {44, 52, 84}, {16, 18, 30}, {30, 36, 64}},          // night
    {{120, 150, 190}, {250, 210, 160}, {255, 240, 200}, {150, 130, 130}, {80, 70, 60}, {120, 120, 140}}, // haze
};

// A mountain ridge by midpoint displacement, from the left edge to the right.
QPainterPath ridge(QRandomGenerator& random, const QSize& size, double base, double roughness)
{
    // Starts from two equal heights at base; each of the 8 rounds inserts a displaced midpoint
    // between every pair of neighbours, so the count grows 2, 3, 5, 9 and ends at 257 points.
    QList<double> heights{base, base};
    double spread = roughness * size.height();
    for (int round = 0; round < 8; ++round) {
        QList<double> next;
        for (qsizetype i = 0; i + 1 < heights.size(); ++i) {
            // The displacement is uniform within half the current spread either way, and spread
            // shrinks by 0.55 each round, so later rounds add only fine detail.
            next << heights[i] << (heights[i] + heights[i + 1]) / 2 + (random.generateDouble() - 0.5) * spread;
        }
        // The inner loop pushes only left ends of pairs, so the final right end is added here.
        next << heights.last();
        heights = next;
        spread *= 0.55;
    }
    // Starting at the bottom-left and closing through the bottom-right makes the filled path cover
    // everything below the ridge line.
    QPainterPath path(QPointF(0, size.height()));
    for (qsizetype i = 0; i < heights.size(); ++i)
        path.lineTo(size.width() * double(i) / double(heights.size() - 1), heights[i]);
    path.lineTo(size.width(), size.height());
    path.closeSubpath();
    return path;
}

QImage landscape(int seed)
{
    // A fixed mapping from seed, so the same index paints the same picture on every run.
    QRandomGenerator random(quint32(seed * 7919 + 17));
    const Palette& palette = PALETTES[seed % std::size(PALETTES)];
    const QSize size = PHOTO_SIZE;
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // The horizon falls between 55% and 67% of the height: 550 to 670 px for the 1000 px photo.
    const double horizon = size.height() * (0.55 + 0.12 * random.generateDouble());
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0, palette.sky_top);
    sky.setColorAt(1, palette.sky_horizon);
    painter.fillRect(image.rect(), sky);

    const QPointF sun(size.width() * (0.2 + 0.6 * random.generateDouble()), horizon * (0.45 + 0.4 * random.generateDouble()));
    QRadialGradient glow(sun, size.height() * 0.45);
    glow.setColorAt(0, palette.sun);
    // The glow is a solid disc out to 8% of its radius, drops to alpha 120 at 10% and fades to
    // nothing at the edge.
    glow.setColorAt(0.08, palette.sun);
    glow.setColorAt(0.1, QColor(palette.sun.red(), palette.sun.green(), palette.sun.blue(), 120));
    glow.setColorAt(1, QColor(palette.sun.red(), palette.sun.green(), palette.sun.blue(), 0));
    painter.fillRect(image.rect(), glow);

    painter.setPen(Qt::NoPen);
    for (int layer = 0; layer < 4; ++layer) {
        // t runs 0, 1/3, 2/3, 1, blending from the far colour to the near one; each later ridge
        // sits lower (base from horizon minus 28% down to 7% of the height) and is smoother
        // (roughness 0.35 down to 0.20), and is drawn over the earlier ones.
        const double t = layer / 3.0;
        QColor colour = QColor::fromRgbF(
            palette.far_ridge.redF() * (1 - t) + palette.near_ridge.redF() * t,
            palette.far_ridge.greenF() * (1 - t) + palette.near_ridge.greenF() * t,
            palette.far_ridge.blueF() * (1 - t) + palette.near_ridge.blueF() * t);
        painter.setBrush(colour);
        painter.drawPath(ridge(random, size, horizon - size.height() * (0.28 - 0.07 * layer), 0.35 - 0.05 * layer));
    }

    // Water below the horizon: the sky mirrored, darker, with ripples.
    const bool water = seed % 3 != 1;
    if (water) {
        const QRect lower(0, int(horizon), size.width(), size.height() - int(horizon));
        // Copies the band of the same height just above the horizon and flips it: with horizon 600
        // and height 1000, rows 200 to 599 are mirrored into rows 600 to 999.
        const QImage mirrored = image.copy(0, int(2 * horizon - size.height()), size.width(), lower.height()).mirrored(false, true);
        painter.drawImage(lower.topLeft(), mirrored);
        painter.fillRect(lower, QColor(palette.water.red(), palette.water.green(), palette.water.blue(), 140));
        painter.setPen(QPen(QColor(255, 255, 255, 40), 2));
        for (int i = 0; i < 120; ++i) {
            // Raising the random value to 1.6 bunches the ripples towards the horizon.
            const double y = horizon + std::pow(random.generateDouble(), 1.6) * lower.height();
            const double x = random.generateDouble() * size.width();
            painter.drawLine(QPointF(x, y), QPointF(x + 20 + 80 * random.generateDouble(), y));
        }
    }
    // The painter is ended before the pixels are edited directly through scan lines.
    painter.end();

    // Film grain, so that the picture is not flat like a drawing.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // One offset from -6 to 6 is added to all three channels of a pixel and clamped to
            // 0..255, so grain shifts brightness without tinting.
            const int n = int(random.bounded(13)) - 6;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                           std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    return image;
}

const char* const SHOT_NAMES[PHOTO_COUNT] = {
    "010_harbour_dusk", "020_ridge_noon", "030_lake_night", "040_valley_haze",
    "050_fjord_dusk", "060_pass_noon", "070_shore_night", "080_basin_haze",
    "090_coast_dusk", "100_summit_noon", "110_bay_night", "120_plain_haze"};

// Only the listed extensions, sorted by name, and at most PHOTO_COUNT of them; a missing or empty
// folder gives an empty list, which leads main to paint photos.
QStringList photos_in(const QString& folder)
{
    QStringList paths;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({"*.jpg", "*.jpeg", "*.png", "*.webp"}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths.mid(0, PHOTO_COUNT);
}

// Any failed save returns an empty list, which main treats as failure with exit code 1.
QStringList paint_photos(const QString& folder)
{
    QStringList paths;
    for (int i = 0; i < PHOTO_COUNT; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("shot_%1.jpg").arg(QLatin1String(SHOT_NAMES[i])));
        if (!landscape(i).save(path, "JPEG", 88))
            return {};
        paths << path;
    }
    return paths;
}

// Notes and colour tags arrive the way a user's earlier export brings them
// back: through a summary file beside the photos.
QString write_summary(const QString& folder, const QStringList& photos)
{
    // Keys are indexes into photos; an entry with an empty note or empty colour carries only the
    // other, and the blank file name is filled in below.
    const QList<std::pair<int, SummaryEntry>> tagged{
        {0, {QString(), QStringLiteral("Opening: slow push in"), QStringLiteral("#2979FF")}},
        {1, {QString(), QString(), QStringLiteral("#2979FF")}},
        {3, {QString(), QStringLiteral("Hold 2 s, title card"), QStringLiteral("#FF9100")}},
        {4, {QString(), QStringLiteral("Cut on the wave"), QString()}},
        {6, {QString(), QString(), QStringLiteral("#00E676")}},
        {7, {QString(), QStringLiteral("Night pass: darker grade"), QStringLiteral("#00E676")}},
    };
    QList<SummaryEntry> entries;
    for (const auto& [index, entry] : tagged) {
        SummaryEntry named = entry;
        // Only the file name is stored, not the full path, since the summary file lies in the same
        // folder as the photos.
        named.filename = QFileInfo(photos.at(index)).fileName();
        entries << named;
    }
    const QString name = QStringLiteral("readme_quillary_data.txt");
    QString error;
    // Gives the summary's path, or an empty string when writing fails.
    return write_export_file(folder, name, summary_bytes(entries), &error) ? QDir(folder).filePath(name) : QString();
}

// Written into the temporary folder that XDG_CONFIG_HOME points to, before the window is built.
void write_settings(const QString& config_home)
{
    SettingsManager settings(QDir(config_home).filePath(QStringLiteral("Quillary")));
    settings.set(QStringLiteral("show_notes"), true);
    settings.set(QStringLiteral("sidebar_visible"), true);
    settings.set(QStringLiteral("stash_visible"), true);
    settings.set(QStringLiteral("zoom_pct"), 100);
    settings.save();
}

bool all_thumbnails_shown(const Quillary& window)
{
    for (const ThumbnailCard* card : window.cards) {
        if (!card->has_image())
            return false;
    }
    // An empty card list counts as not ready, so polling keeps waiting instead of shooting an
    // empty canvas.
    return !window.cards.isEmpty();
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: quillary_readme_shot <output.png> [photo folder]\n");
        return 2;
    }
    QTemporaryDir config_home;
    QTemporaryDir photo_dir;
    if (!config_home.isValid() || !photo_dir.isValid())
        return 1;
    // Set before QApplication is built, so every settings path resolves into the throwaway folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_home.path()));

    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setWindowIcon(QIcon(resource_path(QStringLiteral("icon.ico"))));
    const QString output = QString::fromLocal8Bit(argv[1]);

    QStringList photos = argc == 3 ? photos_in(QString::fromLocal8Bit(argv[2])) : QStringList();
    // Real photos are used only when the folder supplies the full PHOTO_COUNT.
    const bool painted = photos.size() < PHOTO_COUNT;
    if (painted)
        photos = paint_photos(photo_dir.path());
    if (photos.isEmpty())
        return 1;
    std::printf("%s photos\n", painted ? "painted" : "real");
    // The summary is written only for painted photos, whose names are known here.
    const QString summary = painted ? write_summary(photo_dir.path(), photos) : QString();
    write_settings(config_home.path());

    Quillary window;
    window.resize(WINDOW_SIZE);
    window.move(20, 20);
    window.show();
    // Ten photos arrive with the summary's notes and tags; the last two are added separately
    // without it.
    window._add_images_bulk(photos.mid(0, PHOTO_COUNT - 2), summary);
    window._add_images_bulk(photos.mid(PHOTO_COUNT - 2));

    // The two last photos go to the stash; two cards stay selected.
    window.cards.at(PHOTO_COUNT - 2)->set_selected(true);
    window.cards.at(PHOTO_COUNT - 1)->set_selected(true);
    window._move_selected_to_stash();
    // Index 4 counts among the cards left on the canvas after the move.
    window._on_card_clicked(4);

    int waited = 0;
    int settled = 0;
    QTimer poll;
    // Ticks every 250 ms: waited grows until all thumbnails show or 15 s pass, then settled grows
    // for another 2000 ms (8 ticks) before the grab; thumbnails ready at 3 s give a shot at about
    // 5 s.
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        waited += poll.interval();
        if (!all_thumbnails_shown(window) && waited < THUMBNAIL_WAIT_MS)
            return;
        settled += poll.interval();
        if (settled < STASH_SETTLE_MS)
            return;
        poll.stop();
        // Grabbed from the display, as the user sees it.
        const QPixmap shot = window.screen()->grabWindow(window.winId());
        const bool saved = shot.save(output, "PNG");
        std::printf("%s %s (%dx%d)\n", saved ? "wrote" : "could not write", qPrintable(output),
                    shot.width(), shot.height());
        // The exit code reports whether the PNG was saved.
        QApplication::exit(saved ? 0 : 1);
    });
    poll.start(250);
    // Runs until the poll lambda calls exit.
    return app.exec();
}
