/*
 * Builds the benchmark's image corpus from a seeded generator: render_photo_like layers sky,
 * ridges, soft shapes, texture and grain onto one picture, generate_corpus plans file names
 * round-robin over a recipe and renders them in parallel on a thread pool, and save_in_format
 * picks a writer per format. scan_corpus reads a user's folder instead, and make_card_files
 * multiplies either set of sources into many card files by linking or copying. All randomness of
 * one picture comes from one Rng drawn in a fixed order, so a size and seed give the same picture
 * each time.
 */
#include "bench_corpus.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <unistd.h>

#include "bench_gif.h"
#include "constants.h"

namespace {

constexpr int JPEG_QUALITY = 90;
constexpr int WEBP_QUALITY = 85;

// Small, fast, deterministic generator; std::mt19937 would do, but this keeps
// the per-pixel grain loop cheap.
class Rng
{
public:
    // A zero state would stay zero under the shifts and xors below, so a zero seed is replaced by
    // a fixed non-zero one.
    explicit Rng(quint32 seed) : _state(seed ? seed : 0x9e3779b9u) {}
    // A xorshift step with shifts 13, 17 and 5; each call advances the single 32-bit state.
    quint32 next()
    {
        _state ^= _state << 13;
        _state ^= _state >> 17;
        _state ^= _state << 5;
        return _state;
    }
    // Divides by 2^32, so the result lies in [0, 1) and never reaches 1.
    double uniform() { return double(next()) / 4294967296.0; }
    double range(double low, double high) { return low + (high - low) * uniform(); }
    // Inclusive at both ends through the modulo of the span: range_int(5, 40) takes next() % 36
    // and gives 5..40. Needs high >= low.
    int range_int(int low, int high) { return low + int(next() % quint32(high - low + 1)); }

private:
    quint32 _state;
};

void paint_sky(QPainter& p, const QSize& size, double horizon, Rng& rng)
{
    // About 35% of skies get a warm top hue (5..40) in place of a blue one (195..225); the lower
    // stop shifts that hue by 25, wrapped below 360.
    const bool sunset = rng.uniform() < 0.35;
    const int hue = sunset ? rng.range_int(5, 40) : rng.range_int(195, 225);
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0.0, QColor::fromHsv(hue, rng.range_int(110, 190), rng.range_int(90, 150)));
    sky.setColorAt(
        1.0, QColor::fromHsv((hue + 25) % 360, rng.range_int(30, 80), rng.range_int(215, 250)));
    // The sky runs 2 px past the horizon; the haze painted next covers from the horizon down.
    p.fillRect(QRectF(0, 0, size.width(), horizon + 2), sky);
    // Distant haze below the horizon, where the far ridges leave gaps.
    QLinearGradient haze(0, horizon, 0, size.height());
    haze.setColorAt(0.0, QColor::fromHsv(210, 35, 190));
    haze.setColorAt(1.0, QColor::fromHsv(rng.range_int(60, 110), 90, 90));
    p.fillRect(QRectF(0, horizon, size.width(), size.height() - horizon), haze);

    // The sun sits somewhere across the width, 30% to 80% of the way down to the horizon; its glow
    // fades to zero alpha and is laid over the whole frame.
    const QPointF sun(size.width() * rng.range(0.1, 0.9), horizon * rng.range(0.3, 0.8));
    QRadialGradient glow(sun, size.height() * rng.range(0.25, 0.5));
    glow.setColorAt(0.0, QColor(255, 244, 214, 210));
    glow.setColorAt(1.0, QColor(255, 244, 214, 0));
    p.fillRect(QRectF(0, 0, size.width(), size.height()), glow);

    const int clouds = rng.range_int(8, 22);
    for (int i = 0; i < clouds; ++i) {
        const QPointF centre(size.width() * rng.uniform(), horizon * rng.range(0.05, 0.8));
        const double rx = size.width() * rng.range(0.04, 0.16);
        // Clouds are flattened: the vertical radius is 20% to 45% of the horizontal one.
        const double ry = rx * rng.range(0.2, 0.45);
        QRadialGradient puff(centre, rx);
        puff.setColorAt(0.0, QColor(255, 255, 255, rng.range_int(60, 150)));
        puff.setColorAt(1.0, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(puff);
        p.drawEllipse(centre, rx, ry);
    }
}

// Ridges from far (hazy, light) to near (saturated, dark), each a sum of sines.
void paint_hills(QPainter& p, const QSize& size, double horizon, Rng& rng)
{
    const double w = size.width();
    const double h = size.height();
    const int layers = rng.range_int(3, 5);
    const int base_hue = rng.range_int(70, 130);
    for (int layer = 0; layer < layers; ++layer) {
        // With layers = 4 the depths are 0, 1/3, 2/3 and 1; layers is at least 3 here, and the max
        // keeps the divisor above zero.
        const double depth = double(layer) / std::max(1, layers - 1);  // 0 far .. 1 near
        // Nearer ridges sit lower, their baseline moving from 5% to 60% of the way from the
        // horizon to the bottom, and their amplitude factor falls from 1.2 to 0.7.
        const double base = horizon + (h - horizon) * (0.05 + 0.55 * depth);
        const double amplitude = h * rng.range(0.03, 0.12) * (1.2 - 0.5 * depth);
        double phases[4];
        for (double& phase : phases)
            phase = rng.range(0, 2 * std::numbers::pi);
        QPolygonF ridge;
        // Starting and ending on the bottom corners closes the ridge into a polygon that fills
        // everything below its outline.
        ridge << QPointF(0, h);
        const int steps = 240;
        for (int s = 0; s <= steps; ++s) {
            const double x = w * s / steps;
            const double t = x / w * 2 * std::numbers::pi;
            double y = 0;
            // Four harmonics weighted 1, 1/2, 1/3 and 1/4 sum to at most about 2.08, so a ridge
            // swings up to about twice its amplitude around its baseline.
            for (int k = 0; k < 4; ++k)
                y += std::sin(t * (k + 1) * 1.7 + phases[k]) / (k + 1);
            ridge << QPointF(x, base - amplitude * y);
        }
        ridge << QPointF(w, h);

        const int hue = (base_hue + rng.range_int(-20, 20) + 360) % 360;
        const QColor far = QColor::fromHsv(210, 40, 200);
        const QColor near = QColor::fromHsv(hue, rng.range_int(90, 200), rng.range_int(50, 120));
        // Linear blend in RGB: f = 0 gives a, f = 1 gives b; far ridges lean toward the pale haze
        // colour, near ones toward their own dark colour.
        auto mix = [](const QColor& a, const QColor& b, double f) {
            return QColor::fromRgbF(float(a.redF() * (1 - f) + b.redF() * f),
                                    float(a.greenF() * (1 - f) + b.greenF() * f),
                                    float(a.blueF() * (1 - f) + b.blueF() * f));
        };
        QLinearGradient fill(0, base - amplitude, 0, h);
        fill.setColorAt(0.0, mix(far, near, 0.3 + 0.7 * depth));
        fill.setColorAt(1.0, mix(far, near.darker(160), 0.5 + 0.5 * depth));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPolygon(ridge);
    }
}

// Trees, rocks and out-of-focus highlights: soft shapes of many colours.
void paint_shapes(QPainter& p, const QSize& size, double horizon, Rng& rng)
{
    const int shapes = rng.range_int(40, 90);
    for (int i = 0; i < shapes; ++i) {
        // The range -0.1..1.0 lets some shapes sit just above the horizon and straddle it.
        const QPointF centre(size.width() * rng.uniform(),
                             horizon + (size.height() - horizon) * rng.range(-0.1, 1.0));
        const double r = size.height() * rng.range(0.01, 0.07);
        const QColor colour = QColor::fromHsv(rng.range_int(0, 359), rng.range_int(40, 220),
                                              rng.range_int(40, 240), rng.range_int(90, 230));
        // The gradient centre is offset up and left and lightest there, darkening toward the far
        // edge, which gives each shape a lit side.
        QRadialGradient fill(centre - QPointF(r * 0.3, r * 0.3), r * 1.3);
        fill.setColorAt(0.0, colour.lighter(140));
        fill.setColorAt(1.0, colour.darker(180));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        if (rng.uniform() < 0.5)
            p.drawEllipse(centre, r, r * rng.range(0.6, 1.8));
        else
            p.drawRoundedRect(
                QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r * rng.range(0.8, 2.5)), r * 0.3,
                r * 0.3);
    }
}

// Blotchy mid-frequency texture: a small random grey image scaled up smoothly
// and overlaid, as foliage and ground detail would be.
void paint_texture(QPainter& p, const QSize& size, Rng& rng, int cell, double opacity)
{
    // One noise pixel per cell: a 6000 × 4000 picture with cell 48 gets a 125 × 83 grey image,
    // never smaller than 2 × 2, and smooth scaling turns it into blotches.
    QImage noise(std::max(2, size.width() / cell), std::max(2, size.height() / cell),
                 QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            const int g = rng.range_int(40, 215);
            line[x] = qRgb(g, g, g);
        }
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // save() and restore() keep this composition mode, the opacity and the smoothing from reaching
    // later painting.
    p.setCompositionMode(QPainter::CompositionMode_Overlay);
    p.setOpacity(opacity);
    p.drawImage(QRectF(0, 0, size.width(), size.height()), noise);
    p.restore();
}

// Sensor grain: luminance noise with a little colour noise, per pixel.
void add_grain(QImage& image, Rng& rng)
{
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const quint32 bits = rng.next();
            // Two bytes summed give a triangular distribution around zero.
            const int luma = (int(bits & 0xff) + int((bits >> 8) & 0xff) - 255) / 20;
            // Three bits each give -3..4 for red and blue; green moves with luminance only, and
            // one next() per pixel feeds all three offsets.
            const int chroma_r = int((bits >> 16) & 0x7) - 3;
            const int chroma_b = int((bits >> 19) & 0x7) - 3;
            const QRgb px = line[x];
            line[x] = qRgb(clamp(qRed(px) + luma + chroma_r), clamp(qGreen(px) + luma),
                           clamp(qBlue(px) + luma + chroma_b));
        }
    }
}

QString extension_of(const QString& format)
{
    // JPEG files take the jpg extension; other formats use their lowercased name, such as png or
    // webp.
    if (format == QLatin1String("JPEG"))
        return QStringLiteral("jpg");
    return format.toLower();
}

bool save_in_format(const QImage& image, const QString& format, const QString& path)
{
    // GIF goes through write_gif; JPEG and WebP are saved at fixed qualities, and any other format
    // name is passed to Qt as is.
    if (format == QLatin1String("GIF"))
        return write_gif(image, path);
    if (format == QLatin1String("JPEG"))
        return image.save(path, "JPEG", JPEG_QUALITY);
    if (format == QLatin1String("WebP"))
        return image.save(path, "WEBP", WEBP_QUALITY);
    return image.save(path, format.toLatin1().constData());
}

QString display_format(const QByteArray& qt_format)
{
    // Maps the reader's format name, compared in lower case, to the spelling the recipes use: jpeg
    // or jpg to JPEG, webp to WebP, anything else uppercased.
    const QByteArray f = qt_format.toLower();
    if (f == "jpeg" || f == "jpg")
        return QStringLiteral("JPEG");
    if (f == "webp")
        return QStringLiteral("WebP");
    return QString::fromLatin1(f.toUpper());
}

}  // namespace

QImage render_photo_like(const QSize& size, quint32 seed)
{
    // The seed is multiplied and offset first, so seeds 1, 2, 3 do not start the generator from
    // states that differ by 1.
    Rng rng(seed * 2654435761u + 12345u);
    QImage image(size, QImage::Format_RGB32);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Every layer draws from the same Rng, so the order of these calls decides which numbers
        // each layer gets.
        const double horizon = size.height() * rng.range(0.3, 0.6);
        paint_sky(p, size, horizon, rng);
        paint_hills(p, size, horizon, rng);
        paint_shapes(p, size, horizon, rng);
        // A coarse texture of 48 px cells, then a lighter one of 7 px cells.
        paint_texture(p, size, rng, 48, 0.35);
        paint_texture(p, size, rng, 7, 0.18);
    }
    add_grain(image, rng);
    return image;
}

QList<CorpusRecipe> full_corpus_recipe()
{
    // 26 images in all: 4 + 8 + 5 + 3 + 3 + 3.
    return {
        {QStringLiteral("JPEG"), QSize(6000, 4000), 4},
        {QStringLiteral("JPEG"), QSize(1920, 1080), 8},
        {QStringLiteral("PNG"), QSize(2560, 1600), 5},
        {QStringLiteral("WebP"), QSize(4096, 4096), 3},
        {QStringLiteral("GIF"), QSize(1024, 768), 3},
        {QStringLiteral("BMP"), QSize(1920, 1080), 3},
    };
}

QList<CorpusRecipe> smoke_corpus_recipe()
{
    // 6 images in all.
    return {
        {QStringLiteral("JPEG"), QSize(640, 427), 2}, {QStringLiteral("PNG"), QSize(320, 200), 1},
        {QStringLiteral("WebP"), QSize(256, 256), 1}, {QStringLiteral("GIF"), QSize(160, 120), 1},
        {QStringLiteral("BMP"), QSize(200, 150), 1},
    };
}

QList<CorpusImage> generate_corpus(const QList<CorpusRecipe>& recipe, const QString& folder,
                                   QString* error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create %1").arg(folder);
        return {};
    }
    // Round-robin over the kinds, so that neighbouring cards differ in format
    // and size the way a real shoot folder mixes them.
    QList<CorpusImage> planned;
    // Round r adds one image of each kind whose count exceeds r: with the full recipe round 0 adds
    // all six kinds and rounds 5 to 7 only 1920 × 1080 JPEGs; the first round adding nothing ends
    // the loop, at once for an empty recipe, which returns an empty list with no error.
    for (int round = 0;; ++round) {
        bool any = false;
        for (qsizetype k = 0; k < recipe.size(); ++k) {
            const CorpusRecipe& kind = recipe[k];
            if (round >= kind.count)
                continue;
            any = true;
            CorpusImage image;
            image.format = kind.format;
            image.size = kind.size;
            // Names such as jpeg_1920x1080_03.jpg: format, size and the round number counted from
            // 1, padded to two digits.
            image.path = QDir(folder).filePath(QStringLiteral("%1_%2x%3_%4.%5")
                                                   .arg(kind.format.toLower())
                                                   .arg(kind.size.width())
                                                   .arg(kind.size.height())
                                                   .arg(round + 1, 2, 10, QLatin1Char('0'))
                                                   .arg(extension_of(kind.format)));
            planned.append(image);
        }
        if (!any)
            break;
    }

    // One char per image rather than std::vector<bool>, whose packed bits could not be written by
    // several pool threads at once.
    std::vector<char> written(size_t(planned.size()), 0);
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    // The largest pictures first, so that the pool does not end on one of them.
    QList<qsizetype> order;
    for (qsizetype i = 0; i < planned.size(); ++i)
        order.append(i);
    // Areas are multiplied in 64 bits; the stable sort keeps the round-robin order among images of
    // equal area.
    std::stable_sort(order.begin(), order.end(), [&planned](qsizetype a, qsizetype b) {
        return qint64(planned[a].size.width()) * planned[a].size.height()
            > qint64(planned[b].size.width()) * planned[b].size.height();
    });
    for (const qsizetype i : std::as_const(order)) {
        pool.start([&planned, &written, i] {
            const CorpusImage& image = planned[i];
            // The seed is the planned index plus 1, so each picture depends on its place in the
            // plan, not on which thread renders it or when.
            const QImage picture = render_photo_like(image.size, quint32(i + 1));
            written[size_t(i)] = save_in_format(picture, image.format, image.path) ? 1 : 0;
        });
    }
    // The tasks hold references to planned and written, so the pool must finish before either is
    // read.
    pool.waitForDone();

    for (qsizetype i = 0; i < planned.size(); ++i) {
        // The first unwritten image in plan order is reported; files already written stay in the
        // folder.
        if (!written[size_t(i)]) {
            *error = QStringLiteral("cannot write %1").arg(planned[i].path);
            return {};
        }
        planned[i].bytes = QFileInfo(planned[i].path).size();
    }
    return planned;
}

QList<CorpusImage> scan_corpus(const QString& folder)
{
    QList<CorpusImage> images;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // The extension check comes first; the reader then identifies the format from the content,
        // and a file whose format or size it cannot read is skipped.
        if (!has_image_ext(entry.fileName()))
            continue;
        QImageReader reader(entry.absoluteFilePath());
        const QByteArray format = reader.format();
        const QSize size = reader.size();
        if (format.isEmpty() || !size.isValid())
            continue;
        images.append({entry.absoluteFilePath(), display_format(format), size, entry.size()});
    }
    return images;
}

QStringList make_card_files(const QList<CorpusImage>& sources, int count, const QString& folder,
                            QString* how)
{
    if (sources.isEmpty() || !QDir().mkpath(folder))
        return {};
    QStringList paths;
    QStringList methods;
    for (int i = 0; i < count; ++i) {
        // Sources are taken in turn: with 3 sources and count 5, cards 1..5 come from sources 0,
        // 1, 2, 0, 1.
        const CorpusImage& source = sources[i % sources.size()];
        const QString target = QDir(folder).filePath(QStringLiteral("card_%1.%2")
                                                         .arg(i + 1, 5, 10, QLatin1Char('0'))
                                                         .arg(QFileInfo(source.path).suffix()));
        // link() and symlink() fail when the target exists, so a card left by an earlier run is
        // removed first.
        QFile::remove(target);
        // An absolute source path keeps a symbolic link pointing at the source from any folder.
        const QByteArray from = QFile::encodeName(QFileInfo(source.path).absoluteFilePath());
        const QByteArray to = QFile::encodeName(target);
        QString method;
        // The method is chosen per card; a card none of the three can make ends the call with an
        // empty list and *how untouched.
        if (::link(from.constData(), to.constData()) == 0)
            method = QStringLiteral("hard links");
        else if (::symlink(from.constData(), to.constData()) == 0)
            method = QStringLiteral("symbolic links");
        else if (QFile::copy(source.path, target))
            method = QStringLiteral("copies");
        else
            return {};
        // how ends up with each distinct method once, in first-used order, such as "hard links +
        // copies".
        if (!methods.contains(method))
            methods.append(method);
        paths.append(target);
    }
    *how = methods.join(QStringLiteral(" + "));
    return paths;
}

QStringList corpus_formats(const QList<CorpusImage>& images)
{
    QStringList formats;
    for (const CorpusImage& image : images) {
        if (!formats.contains(image.format))
            formats.append(image.format);
    }
    return formats;
}
