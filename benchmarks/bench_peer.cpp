/*
 * Runs vipsthumbnail as a separate process with its output and errors sent to /dev/null, then
 * reaps it with wait4 so that the kernel's resource accounting of that child gives user plus
 * system CPU time, while a monotonic clock taken around spawn and reap gives wall time.
 */
#include "bench_peer.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "bench_stats.h"

extern char** environ;

namespace {

double timeval_ms(const timeval& tv)
{
    return double(tv.tv_sec) * 1e3 + double(tv.tv_usec) / 1e3;
}

}  // namespace

QString find_vipsthumbnail()
{
    return QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
}

PeerRun run_vipsthumbnail(const QString& program, const QStringList& files, int max_side,
                          const QString& output_folder)
{
    PeerRun run;
    // The size "NxN>" asks vipsthumbnail to shrink only, and in the "-o" pattern %s stands for
    // each input's base name, so every output lands in output_folder with the .v suffix.
    QList<QByteArray> args{QFile::encodeName(program), QByteArrayLiteral("--size"),
                           QByteArray::number(max_side) + 'x' + QByteArray::number(max_side) + '>',
                           QByteArrayLiteral("-o"),
                           QFile::encodeName(QDir(output_folder).filePath(QStringLiteral("%s.v")))};
    for (const QString& file : files)
        args.append(QFile::encodeName(file));
    std::vector<char*> argv;
    // argv points into the buffers of `args`, so `args` must stay alive and unchanged until
    // posix_spawn has returned.
    for (QByteArray& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The peer's chatter must not mix into our table.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    const double start = wall_ms();
    pid_t pid = 0;
    // posix_spawn, unlike posix_spawnp, does no PATH search, so argv[0] must be a full path such
    // as find_vipsthumbnail returns.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.error = QStringLiteral("cannot start %1").arg(program);
        return run;
    }
    int status = 0;
    rusage usage{};
    pid_t reaped = -1;
    // A signal arriving during the wait makes wait4 fail with EINTR; the loop retries so that the
    // child is still reaped and its usage read.
    do {
        reaped = wait4(pid, &status, 0, &usage);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != pid) {
        run.error = QStringLiteral("lost the peer process");
        return run;
    }
    run.wall_ms = wall_ms() - start;
    run.cpu_ms = timeval_ms(usage.ru_utime) + timeval_ms(usage.ru_stime);
    // A child killed by a signal, or one exiting with a nonzero code, counts as failed; the error
    // then carries the raw wait status.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok)
        run.error = QStringLiteral("vipsthumbnail failed (status %1)").arg(status);
    return run;
}
