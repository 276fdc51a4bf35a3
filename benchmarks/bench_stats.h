#pragma once

// Measuring helpers of the benchmark program: clocks (wall, this thread's CPU),
// the process's resident memory, summaries of repeated samples, and the result
// table printed at the end of a run.

#include <QList>
#include <QString>

// Median and range of repeated samples of one figure.
struct Summary
{
    double median = 0.0;
    double min = 0.0;
    double max = 0.0;
    int count = 0;
};

// Empty samples give a Summary with count 0.
Summary summarize(QList<double> samples);

// The value below which `fraction` of the samples lie (nearest rank); 0 for none.
double percentile(QList<double> samples, double fraction);

// CPU time consumed by the calling thread, in milliseconds.
double thread_cpu_ms();

// Monotonic wall clock in milliseconds (arbitrary origin).
double wall_ms();

// Resident set size of this process in KiB, from /proc/self/status (0 when unknown).
qint64 process_rss_kib();

// What a figure is held against.
enum class Goal {
    AtMost,   // the median must not exceed the target
    AtLeast,  // the median must reach the target
    Info,     // reported without a target
};

// One row of the result table.
struct Figure
{
    QString name;
    QString unit;  // "ms", "s", "MiB", "×", "" (a count)
    Summary summary;
    Goal goal = Goal::Info;
    double target = 0.0;
    QString target_text;  // how the target reads in the table; derived when empty
    QString unavailable;  // set when the figure could not be measured, with the reason
};

// A row of the table for `samples`, marked unavailable when there is none.
Figure figure(const QString& name, const QString& unit, const QList<double>& samples,
              Goal goal = Goal::Info, double target = 0.0, const QString& target_text = {});

// The figures of one run, in the order they were measured, printed as one table.
class ResultTable
{
public:
    void add(const Figure& figure);
    void add_unavailable(const QString& name, const QString& target_text, const QString& reason);

    // `judge` false (smoke runs on a toy corpus) prints targets but no verdicts.
    QString render(bool judge) const;

    const QList<Figure>& figures() const { return _figures; }

    // "pass", "MISS", "n/a" or "—".
    static QString verdict(const Figure& figure, bool judge);
    static QString format_value(double value, const QString& unit);

private:
    QList<Figure> _figures;
};
