#pragma once

// Runs the peer tool vipsthumbnail as a black box and measures the CPU time
// its process spends (user + system, all of its threads), read from the
// kernel's accounting of the reaped child.

#include <QString>
#include <QStringList>

#include <optional>

// The full path of vipsthumbnail on the PATH, or empty when it is not installed.
QString find_vipsthumbnail();

// Outcome of one run of the peer.
struct PeerRun
{
    double cpu_ms = 0.0;  // user + system CPU of the child process
    double wall_ms = 0.0;
    bool ok = false;
    QString error;
};

// Runs `program` on `files` in one process, shrinking each to fit
// max_side x max_side (never enlarging) into `output_folder` in the vips
// native format, whose writing is a plain memory dump and so adds the least
// cost of any output format.
PeerRun run_vipsthumbnail(const QString& program, const QStringList& files, int max_side,
                          const QString& output_folder);
