// The save of one record in archives of 1, 256 and 1024 MiB against two baselines measured in the
// same run, interleaved round by round:
//   rewrite  - a plain atomic rewrite: read the whole file, patch the header, write a temporary
//              file, fsync, rename;
//   in place - the 47 header bytes written in place, then fsync;
//   bare     - the steps of a safe save and nothing else (an unnamed file, a clone or an in-kernel
//              copy, the header, fsync, link, rename, fsync of the folder): what the store costs
//              beyond them is its locking, checks and the carrying of owner, mode and attributes.
//
//   velocard_store_bench [--dir DIR] [--sizes 1,256,1024] [--rounds N] [--check]
//
// The archives are made in DIR (default $TMPDIR or /tmp), whose file system decides the targets
// --check applies: on ext4 the save costs at most 0.8 times the rewrite from 256 MiB on; on a file
// system that clones (XFS, Btrfs) at most 3 times the in-place write at every size. Other file
// systems are measured without a target. The verdict is on the median of the per-round ratios.

#include "RecordFixtures.h"

#include "BenchStats.h"
#include "core/archive/Archive.h"
#include "core/record/CarRecord.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

// Times SaveViv and three hand-written ways of putting the same header into an archive, and judges
// the save by its ratio to them. main asks KindOf which target applies to the folder, then builds
// one archive per size and runs the four steps on that same path round after round. Seconds times
// each step and gathers failures in one flag, and Settle runs before each timed step of a round. A
// Row collects the times and ratios of one size, from which the medians are printed and the
// targets checked. The baselines share one header and one offset, so the record must stay where it
// was built for the whole size.
constexpr qint64 MiB = 1024 * 1024;
constexpr long Ext4Magic = 0xEF53;
constexpr long XfsMagic = 0x58465342;
constexpr long BtrfsMagic = 0x9123683E;

// Decides which target applies: Ext4 is judged against the rewrite, Cloning against the in-place
// write, Other against nothing.
enum class Kind
{
    Ext4,
    Cloning,
    Other,
};

// Sorts the folder's file system by the magic number statfs reports and puts a printable name into
// name. A folder that cannot be queried counts as Other, so it is still measured but has no
// target.
Kind KindOf(const QString &folder, std::string &name)
{
    struct statfs fs
    {
    };
    if (statfs(QFile::encodeName(folder).constData(), &fs) != 0) {
        name = "unknown";
        return Kind::Other;
    }
    if (long(fs.f_type) == Ext4Magic) {
        name = "ext4";
        return Kind::Ext4;
    }
    if (long(fs.f_type) == XfsMagic || long(fs.f_type) == BtrfsMagic) {
        name = long(fs.f_type) == XfsMagic ? "xfs" : "btrfs";
        return Kind::Cloning;
    }
    // An unlisted file system is named by its magic number in hex, so the printed heading still
    // tells which one was measured.
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", long(fs.f_type));
    name = hex;
    return Kind::Other;
}

// Passes ok through so that it can stand inside a && chain. It reads errno, so the call being
// judged belongs directly in the argument, before anything else can change errno.
bool Check(bool ok, const char *what)
{
    if (!ok)
        std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
    return ok;
}

// The plain atomic rewrite, as a program without a store of its own would do it.
bool PlainRewrite(const char *path, const char *temporary, qint64 offset, const char *header)
{
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (!Check(in >= 0, "open"))
        return false;
    struct stat st
    {
    };
    fstat(in, &st);
    char *bytes = static_cast<char *>(std::malloc(size_t(st.st_size)));
    qint64 done = 0;
    // read may deliver less than asked for, so the loop goes on from done until the whole file is
    // in memory. A failed malloc skips the loop and is reported by the check below it.
    while (bytes && done < st.st_size) {
        const ssize_t n = read(in, bytes + done, size_t(st.st_size - done));
        if (n <= 0)
            break;
        done += n;
    }
    close(in);
    if (!Check(bytes && done == st.st_size, "read")) {
        std::free(bytes);
        return false;
    }
    // Only these 47 bytes differ from what was read; offset + 47 must lie within the file.
    std::memcpy(bytes + offset, header, 47);
    const int out = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = Check(out >= 0, "create");
    for (qint64 written = 0; ok && written < done;) {
        const ssize_t n = write(out, bytes + written, size_t(done - written));
        ok = Check(n > 0, "write");
        written += n;
    }
    // The data must reach the disk before the rename, or a crash could leave the name pointing at
    // a file whose contents were never written.
    ok = ok && Check(fsync(out) == 0, "fsync");
    if (out >= 0)
        close(out);
    std::free(bytes);
    return ok && Check(rename(temporary, path) == 0, "rename");
}

// Replaces path by way of an unnamed file that gets its name only once it is complete and synced.
// folder must be on the same file system as path, since neither a link nor a rename can cross file
// systems.
bool BareCommit(const char *path, const char *folder, qint64 offset, const char *header)
{
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    const int out = open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    bool ok = Check(in >= 0 && out >= 0, "open");
    struct stat st
    {
    };
    ok = ok && fstat(in, &st) == 0;
    // FICLONE shares the old file's blocks instead of copying them. Its failure is expected where
    // cloning is not supported, so it is not reported and the kernel copies the bytes instead.
    if (ok && ioctl(out, FICLONE, in) != 0) {
        for (loff_t done = 0; ok && done < st.st_size;) {
            // With explicit offsets copy_file_range leaves both file positions alone, so done
            // alone tracks progress. It may copy less than asked, hence the loop; a result of 0
            // counts as a failure and so cannot loop forever.
            loff_t from = done, to = done;
            const ssize_t n = copy_file_range(in, &from, out, &to, size_t(st.st_size - done), 0);
            ok = Check(n > 0, "copy_file_range");
            done += n;
        }
    }
    ok = ok && Check(pwrite(out, header, 47, off_t(offset)) == 47, "pwrite") &&
         Check(fsync(out) == 0, "fsync");
    // An O_TMPFILE file has no path, but its /proc/self/fd entry can be linked when the symlink is
    // followed. linkat refuses a name that exists, so the file is first linked as .bare and then
    // renamed over path. A .bare already in the folder makes the step fail.
    const std::string self = "/proc/self/fd/" + std::to_string(out);
    const std::string name = std::string(folder) + "/.bare";
    ok = ok &&
         Check(linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0, "linkat") &&
         Check(rename(name.c_str(), path) == 0, "rename");
    if (out >= 0)
        close(out);
    if (in >= 0)
        close(in);
    // The rename changes the folder, not the file, so the folder needs an fsync of its own before
    // the new name is sure to survive a crash.
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && Check(dir >= 0 && fsync(dir) == 0, "fsync folder");
    if (dir >= 0)
        close(dir);
    return ok;
}

// Overwrites the header within the existing file: no second file, no rename and no change of
// length. This is the least a durable save can write, but a crash midway has no old copy to fall
// back on.
bool InPlace(const char *path, qint64 offset, const char *header)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (!Check(fd >= 0, "open"))
        return false;
    const bool ok =
        Check(pwrite(fd, header, 47, off_t(offset)) == 47, "pwrite") && Check(fsync(fd) == 0, "fsync");
    close(fd);
    return ok;
}

// Writes back everything the file system holds for the folder's disk.
void Settle(const QByteArray &folder)
{
    const int fd = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
}

// Returns the step's wall time in seconds, even when it fails. step() stands before ok in the &&
// so that it runs even after an earlier failure, and ok can only turn from true to false.
double Seconds(const std::function<bool()> &step, bool &ok)
{
    const auto start = std::chrono::steady_clock::now();
    ok = step() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The measurements of one size, times in seconds. Entry r of every vector comes from round r, and
// the last three hold save divided by the named baseline.
struct Row
{
    qint64 size;
    std::vector<double> save, rewrite, inPlace, bare, toRewrite, toInPlace, toBare;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString folder = qEnvironmentVariable("TMPDIR", u"/tmp"_s);
    QList<qint64> sizes = {1, 256, 1024};
    // Zero means that the count is chosen by archive size further down.
    int rounds = 0;
    bool check = false;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--dir"_L1 && i + 1 < args.size()) {
            folder = args[++i];
        } else if (args[i] == "--sizes"_L1 && i + 1 < args.size()) {
            sizes.clear();
            for (const QString &s : args[++i].split(u','))
                sizes.append(s.toLongLong());
        } else if (args[i] == "--rounds"_L1 && i + 1 < args.size()) {
            rounds = args[++i].toInt();
        } else if (args[i] == "--check"_L1) {
            check = true;
        } else {
            std::fprintf(
                stderr,
                "usage: velocard_store_bench [--dir DIR] [--sizes 1,256,1024] [--rounds N] [--check]\n");
            return 2;
        }
    }
    std::string fsName;
    const Kind kind = KindOf(folder, fsName);
    std::printf("store benchmark in %s (%s)\n", qPrintable(folder), fsName.c_str());

    // The saved record carries the same identity and serial number as the header below, which the
    // archive is built with and the baselines write.
    CarRecord edited;
    edited.setIdenty("BNCH");
    edited.setSerialNumber(4242);
    const QByteArray header = [] {
        fixtures::HeaderValues v;
        v.identity = "BNCH";
        v.serial = 4242;
        return fixtures::HeaderWithForeignFixedBytes(v);
    }();

    bool failed = false;
    std::vector<Row> rows;
    for (const qint64 sizeMiB : sizes) {
        const qint64 size = sizeMiB * MiB;
        const QString path = QDir(folder).filePath(u"velocard-bench-%1.viv"_s.arg(sizeMiB));
        const QString temporary = path + u".plain"_s;
        // Declared outside the block because the baselines need it later, while the block's end
        // frees the archive held in memory before anything is timed.
        qint64 offset = 0;
        {
            QList<fixtures::Entry> entries = {
                {"fedata.eng", fixtures::Record(header, fixtures::SampleTexts("eng"))},
                {"body.mesh", QByteArray()},
            };
            // A first build with an empty model shows how many bytes everything else takes; the
            // filler then makes up the difference to the wanted size. The comparison below
            // confirms that the second build came out exactly that long.
            const qint64 overhead = fixtures::BuildArchive(entries).bytes.size();
            entries[1].data = fixtures::Filler(size - overhead, 17);
            const fixtures::Archive a = fixtures::BuildArchive(entries);
            offset = a.dataOffsets[0];
            if (a.bytes.size() != size || !fixtures::WriteFile(path, a.bytes)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 2;
            }
        }
        // Named variables keep the encoded paths alive, since the steps are handed bare pointers
        // into them.
        const QByteArray name = QFile::encodeName(path);
        const QByteArray temporaryName = QFile::encodeName(temporary);
        const QByteArray folderName = QFile::encodeName(folder);

        Row row{size, {}, {}, {}, {}, {}, {}, {}};
        // A positive --rounds wins. Otherwise larger archives get fewer rounds: 31 at 1 MiB, 9 at
        // 256 and 7 at 1024.
        const int n = rounds > 0 ? rounds : sizeMiB >= 1024 ? 7 : sizeMiB >= 256 ? 9 : 31;
        bool ok = true;
        // One warm-up of each, then rounds whose order turns so none always goes first.
        Seconds([&] { return SaveViv(path, u"eng"_s, edited); }, ok);
        Seconds(
            [&] {
                return PlainRewrite(name.constData(), temporaryName.constData(), offset, header.constData());
            },
            ok);
        for (int r = 0; r < n && ok; ++r) {
            double save = 0, rewrite = 0, inPlace = 0, bare = 0;
            for (int k = 0; k < 4; ++k) {
                // Untimed: what one step left to write back must not slow the next one down.
                Settle(folderName);
                // Each round runs every step once, starting one further on: round 0 goes save,
                // rewrite, in place, bare, and round 1 goes rewrite, in place, bare, save.
                switch ((r + k) % 4) {
                case 0:
                    save = Seconds([&] { return SaveViv(path, u"eng"_s, edited); }, ok);
                    break;
                case 1:
                    rewrite = Seconds(
                        [&] {
                            return PlainRewrite(name.constData(), temporaryName.constData(), offset,
                                                header.constData());
                        },
                        ok);
                    break;
                case 2:
                    inPlace =
                        Seconds([&] { return InPlace(name.constData(), offset, header.constData()); }, ok);
                    break;
                default:
                    bare = Seconds(
                        [&] {
                            return BareCommit(name.constData(), folderName.constData(), offset,
                                              header.constData());
                        },
                        ok);
                    break;
                }
            }
            row.save.push_back(save);
            row.rewrite.push_back(rewrite);
            row.inPlace.push_back(inPlace);
            row.bare.push_back(bare);
            // Ratios are taken within the round. A save of 30 ms beside a rewrite of 40 ms and an
            // in-place write of 10 ms gives 0.75 and 3.0.
            row.toBare.push_back(save / bare);
            row.toRewrite.push_back(save / rewrite);
            row.toInPlace.push_back(save / inPlace);
        }
        // Removed before ok is looked at, so a failed size leaves neither file behind. After a
        // successful rewrite the temporary is already gone, and removing it again does no harm.
        QFile::remove(path);
        QFile::remove(temporary);
        if (!ok) {
            std::printf("%lld MiB: a step failed\n", static_cast<long long>(sizeMiB));
            failed = true;
            continue;
        }

        // Needs at least one value, which holds here: n is at least 1, and a failed size has
        // already been skipped.
        auto range = [](const std::vector<double> &v) {
            const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
            return std::make_pair(*lo, *hi);
        };
        const double toRewrite = Median(row.toRewrite);
        const double toInPlace = Median(row.toInPlace);
        const auto [rwLo, rwHi] = range(row.toRewrite);
        const auto [ipLo, ipHi] = range(row.toInPlace);
        const auto [bLo, bHi] = range(row.toBare);
        std::printf(
            "%5lld MiB, %d rounds: save %.2f ms, rewrite %.2f ms, in place %.2f ms, bare %.2f ms (medians)\n",
            static_cast<long long>(sizeMiB), n, Median(row.save) * 1e3, Median(row.rewrite) * 1e3,
            Median(row.inPlace) * 1e3, Median(row.bare) * 1e3);
        // On ext4 a 1 MiB archive is measured but not judged. A limit is missed only when
        // exceeded, so a median of exactly 0.8 or 3.0 still meets it.
        const bool rewriteTarget = kind == Kind::Ext4 && sizeMiB >= 256;
        const bool inPlaceTarget = kind == Kind::Cloning;
        const bool rewriteOver = rewriteTarget && toRewrite > 0.8;
        const bool inPlaceOver = inPlaceTarget && toInPlace > 3.0;
        std::printf("           save / rewrite  %.3f (%.3f .. %.3f)%s\n", toRewrite, rwLo, rwHi,
                    rewriteTarget ? (rewriteOver ? "  OVER 0.8" : "  target 0.8 met") : "");
        std::printf("           save / in place %.3f (%.3f .. %.3f)%s\n", toInPlace, ipLo, ipHi,
                    inPlaceTarget ? (inPlaceOver ? "  OVER 3" : "  target 3 met") : "");
        // Here bare / in place is a ratio of two medians, unlike the other figures, which are
        // medians of per-round ratios.
        std::printf("           save / bare     %.3f (%.3f .. %.3f); bare / in place %.3f\n",
                    Median(row.toBare), bLo, bHi, Median(row.bare) / Median(row.inPlace));
        failed |= rewriteOver || inPlaceOver;
        rows.push_back(row);
    }
    // A failed step counts like a missed target, but both change the exit code only under --check.
    // Wrong usage or an archive that cannot be written has already ended the run with 2.
    if (check && failed) {
        std::printf("\nstore benchmark targets missed\n");
        return 1;
    }
    return 0;
}
