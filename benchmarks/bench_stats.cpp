/*
 * Turns repeated samples into a median and range, reads clocks and the resident memory of the
 * process, and lays figures out as a plain text table. Each figure is summarized as it is built;
 * render then derives the target text, value formatting and verdict for each row and pads every
 * column but the last to its widest cell.
 */
#include "bench_stats.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <ctime>

Figure figure(const QString& name, const QString& unit, const QList<double>& samples, Goal goal,
              double target, const QString& target_text)
{
    Figure f;
    f.name = name;
    f.unit = unit;
    f.summary = summarize(samples);
    f.goal = goal;
    f.target = target;
    f.target_text = target_text;
    // An empty sample list still yields a row: its summary has count 0 and render shows it as
    // "n/a" with this reason in the range column.
    if (samples.isEmpty())
        f.unavailable = QStringLiteral("no usable sample");
    return f;
}

// The list is taken by value, so the sort below leaves the caller's samples in their order.
Summary summarize(QList<double> samples)
{
    Summary summary;
    summary.count = int(samples.size());
    if (samples.isEmpty())
        return summary;
    std::sort(samples.begin(), samples.end());
    const qsizetype n = samples.size();
    // For an even count the two middle values are averaged: {3, 1, 2, 4} sorts to 1, 2, 3, 4 and
    // gives (2 + 3) / 2 = 2.5; {5, 1, 3} gives 3.
    summary.median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0;
    summary.min = samples.front();
    summary.max = samples.back();
    return summary;
}

double percentile(QList<double> samples, double fraction)
{
    if (samples.isEmpty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    // Nearest rank: 20 samples at 0.95 give ceil(19) = 19, the 19th smallest, at index 18; the
    // clamp maps fraction 0 to the smallest and anything above 1 to the largest.
    const auto rank = qsizetype(std::ceil(fraction * double(samples.size())));
    return samples[std::clamp<qsizetype>(rank - 1, 0, samples.size() - 1)];
}

namespace {

double clock_ms(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Column widths are measured in characters; every text here is single-width.
QString pad(const QString& text, qsizetype width)
{
    return text.leftJustified(width, QLatin1Char(' '));
}

}  // namespace

double thread_cpu_ms()
{
    return clock_ms(CLOCK_THREAD_CPUTIME_ID);
}

double wall_ms()
{
    return clock_ms(CLOCK_MONOTONIC);
}

qint64 process_rss_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // The line reads like "VmRSS:   1234 kB"; the first word after the six-character field
        // name is the number, and a word that does not parse yields 0.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void ResultTable::add(const Figure& figure)
{
    _figures.append(figure);
}

void ResultTable::add_unavailable(const QString& name, const QString& target_text,
                                  const QString& reason)
{
    Figure figure;
    figure.name = name;
    figure.target_text = target_text;
    figure.unavailable = reason;
    _figures.append(figure);
}

QString ResultTable::format_value(double value, const QString& unit)
{
    const double magnitude = std::abs(value);
    // Whole counts print without decimals; otherwise the decimals shrink as the value grows: 123.4
    // ms gives "123 ms", 12.34 gives "12.3 ms", 0.05 gives "0.050 ms".
    const int decimals = unit.isEmpty() && value == std::round(value) ? 0
        : magnitude >= 100                                            ? 0
        : magnitude >= 10                                             ? 1
        : magnitude >= 0.1 || magnitude == 0                          ? 2
                                                                      : 3;
    const QString number = QString::number(value, 'f', decimals);
    if (unit.isEmpty())
        return number;
    // The factor sign follows the number directly, as in "2.50×".
    if (unit == QStringLiteral("×"))
        return number + unit;
    return number + QLatin1Char(' ') + unit;
}

QString ResultTable::verdict(const Figure& figure, bool judge)
{
    if (!figure.unavailable.isEmpty())
        return QStringLiteral("n/a");
    if (figure.goal == Goal::Info || !judge)
        return QStringLiteral("—");
    // Only the median is judged, and a median equal to the target counts as met.
    const bool met = figure.goal == Goal::AtMost ? figure.summary.median <= figure.target
                                                 : figure.summary.median >= figure.target;
    return met ? QStringLiteral("pass") : QStringLiteral("MISS");
}

QString ResultTable::render(bool judge) const
{
    const QStringList header{QStringLiteral("Figure"), QStringLiteral("Median"),
                             QStringLiteral("Min–max"), QStringLiteral("Target"),
                             QStringLiteral("Status")};
    QList<QStringList> rows;
    for (const Figure& f : _figures) {
        QString target = f.target_text;
        // A target without its own text is derived from goal and value, e.g. "≤ 250 ms"; Info
        // figures get no target text.
        if (target.isEmpty() && f.goal != Goal::Info) {
            target = (f.goal == Goal::AtMost ? QStringLiteral("≤ ") : QStringLiteral("≥ "))
                + format_value(f.target, f.unit);
        }
        if (!f.unavailable.isEmpty()) {
            rows.append({f.name, QStringLiteral("n/a"), f.unavailable, target, verdict(f, judge)});
            continue;
        }
        // With a single sample min and max equal the median, so "(1 run)" is shown instead of a
        // range.
        const QString range = f.summary.count > 1 ? format_value(f.summary.min, f.unit)
                + QStringLiteral(" – ") + format_value(f.summary.max, f.unit)
                                                  : QStringLiteral("(1 run)");
        rows.append(
            {f.name, format_value(f.summary.median, f.unit), range, target, verdict(f, judge)});
    }

    // Widths start at the header titles and grow to the widest cell of each column, counted in
    // characters.
    QList<qsizetype> widths;
    for (const QString& title : header)
        widths.append(title.size());
    for (const QStringList& row : std::as_const(rows)) {
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    }

    auto line = [&widths](const QStringList& cells) {
        QStringList padded;
        for (qsizetype c = 0; c < cells.size(); ++c)
            padded.append(c + 1 < cells.size() ? pad(cells[c], widths[c]) : cells[c]);
        return QStringLiteral("| ") + padded.join(QStringLiteral(" | ")) + QStringLiteral("\n");
    };
    QStringList rules;
    // The rule row repeats dashes to each column's width, giving a table with pipes between the
    // cells.
    for (const qsizetype w : std::as_const(widths))
        rules.append(QString(w, QLatin1Char('-')));

    QString out = line(header);
    out += line(rules);
    for (const QStringList& row : std::as_const(rows))
        out += line(row);
    return out;
}
