#pragma once

// The benchmark program as a Qt Test class: one test function per measured
// area, run in order on one corpus and one set of windows, each adding its
// figures to the result table printed at the end. Targets are reported as
// pass or MISS, never failed: a failed test function means the benchmark
// itself could not run (a sanity check on the window's state broke).

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "bench_corpus.h"
#include "bench_stats.h"

class Quillary;

// What a run measures and on what; filled from the command line.
struct BenchOptions
{
    QString corpus_folder;       // the user's images; empty: generate a corpus
    QString save_corpus_folder;  // generate into this folder and keep it
    bool smoke = false;          // toy corpus, few cards, one repetition: proves it runs
    bool use_peer = true;        // measure vipsthumbnail when it is installed
    int repetitions = 0;         // 0: the mode's default
    int cards = 0;               // cards of the large window; 0: the mode's default
    int small_cards = 0;         // cards of the small window (scroll RSS baseline)
    int scroll_pages = -1;       // stops of the scroll walk; 0 every page, -1 the mode's default
    QString program;             // this executable, for the scroll child processes

    // The defaults of the mode for whatever was left at 0.
    void apply_defaults();
};

class QuillaryBench : public QObject
{
    Q_OBJECT

public:
    explicit QuillaryBench(BenchOptions options);
    ~QuillaryBench() override;

private slots:
    void initTestCase();
    void thumbnail_cost();
    void thumbnail_peak_memory();
    void job_stability_wait();
    void import_bulk();
    void reorder_vs_rebuild();
    void select_all();
    void stash_round_trip();
    void board_keeping();
    void zoom_change();
    void labels_and_gap();
    void export_images();
    void scroll_memory();
    void contact_sheet();
    void lightbox();
    void cleanupTestCase();

private:
    void _prepare_corpus();
    void _prepare_cards();
    void _measure_peer_startup(const QString& peer, const QString& out_folder,
                               QList<double>& startup);
    void _add_ratio_figure(const QString& name, const QList<double>& numerator,
                           const QList<double>& denominator, Goal goal, double target);
    // Writes a `side` px square WebP once and measures one thumbnail of it.
    void _add_huge_webp_rows(int side, bool lossless);
    bool _ensure_window();
    // Export against cp, `reps` times, of the files shown in `window`.
    struct ExportFigures
    {
        QList<double> export_ms, cp_ms, dialog_s, longest_step_ms, longest_stall_ms;
        QString failure;  // set when cp or the export failed
    };
    ExportFigures _measure_exports(Quillary& window, const QStringList& files, int reps);
    // The check of the export alone, serially, over `files` that repeat
    // `distinct` pictures in turn: total ms, -1 when a file fails it.
    double _check_alone_ms(const QStringList& files, qsizetype distinct);
    // Per image, cp, check alone, the ratio "`label` ÷ cp" and the stalls.
    void _add_export_rows(const QString& label, const ExportFigures& figures,
                          const QStringList& files, qsizetype distinct, Goal goal);
    QString _describe_run() const;

    BenchOptions _options;
    QTemporaryDir _work;
    QList<CorpusImage> _corpus;
    QString _corpus_origin;  // how the corpus came about, for the closing note
    QString _cards_folder;
    QStringList _card_paths;
    QString _cards_method;  // hard links, symbolic links or copies
    QString _peer;          // vipsthumbnail's path, empty when not measured
    QString _peer_note;
    std::unique_ptr<Quillary> _window;  // the large window, from the last import on
    ResultTable _table;
};
