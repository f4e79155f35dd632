#pragma once

#include "core/Failure.h"

#include "core/record/CarRecord.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>

namespace velocard {

// A file that could not be read, or a car that could not be done; message is the cause.
// A record file or an archive that a walk reached, with the path as reached from the PATH given.
struct FoundFile
{
    QString path;
    bool archive = false;
    int language = -1;  // a record file's, from its extension
    bool named = false; // given as a PATH itself rather than found in a folder
};

// A car: one archive, or the record files of one folder that share the name before the extension.
struct CarFiles
{
    QString name; // the archive's path, or the record files' path without the extension
    bool archive = false;
    QList<FoundFile> files; // record files in the selector's order of their languages
};

struct WalkResult
{
    QList<CarFiles> cars; // by name in byte order
    Failures errors;
    bool cancelled = false;
};

// The record file's language, from its extension in any letter case, or -1.
int RecordFileLanguage(const QString &path);

// Walks the paths: a folder recursively (links to folders are not followed), yielding every
// record file and every archive; a file is taken as it is named. Paths that do not exist are
// errors. cancel, when set, stops the walk early.
WalkResult WalkFolders(const QStringList &paths, const std::atomic<bool> *cancel = nullptr);

// The car a record file belongs to: the record files beside it that share its name before the
// extension, in the selector's order of their languages (the file itself among them). Empty
// when the path names no record file.
CarFiles RecordFileCar(const QString &path);

// One record of a car with every value the folder rules look at. Small, and its identity held in
// place: a folder has tens of thousands of records, all of them kept until the rules have run.
struct RecordValues
{
    qint8 language = 0;
    qint8 classe = -1;
    bool copCar = false;
    // Whether carName and manufacturerModel ("Manufacturer Model") below were kept, decoded: only
    // where the scan was asked to.
    bool hasNames = false;
    quint16 serialNumber = SerialMinimum;
    std::array<quint8, RatingCount> ratings{};
    std::array<char, IdentyMaximumLength> identyBytes{};
    quint8 identyLength = 0;
    QString path; // the record file, or the archive
    QString carName;
    QString manufacturerModel;

    // The identity bytes as read.
    QByteArray identy() const { return QByteArray(identyBytes.data(), identyLength); }
    void setIdenty(const QByteArray &bytes)
    {
        identyLength = quint8(std::min<qsizetype>(bytes.size(), IdentyMaximumLength));
        identyBytes = {};
        std::copy_n(bytes.constData(), identyLength, identyBytes.begin());
    }

    friend bool operator==(const RecordValues &, const RecordValues &) = default;
};

RecordValues ValuesOf(const CarRecord &record, int language, const QString &path, bool keepNames);

// A record as read in full, for the commands that print every value.
struct FullRecord
{
    int language = 0;
    QString path;
    CarRecord record;
};

// Reads every record of a car. An archive found by a walk that holds no record entry gives no
// record and no error; one that was named is an error.
struct CarRead
{
    QList<FullRecord> records; // in the selector's order
    Failures errors;
};
struct ScanOptions;
// With options, only the texts a scan keeps are read into the records (names, as options say).
CarRead ReadCar(const CarFiles &car, const ScanOptions *options = nullptr);

struct ScannedCar
{
    QString name;
    bool archive = false;
    QList<RecordValues> records; // in the selector's order
};

struct ScanProgress
{
    int carsFound = 0;
    int carsRead = 0;
};

struct ScanOptions
{
    // Names are kept for records whose serial is in here, or for every record.
    QSet<int> namesForSerials;
    bool allNames = false;
    int threads = 0; // 0: as many as the machine runs at once, at most 8
    // Called on the scanning thread, now and then while the scan runs and once at its end.
    std::function<void(const ScanProgress &)> progress;
    // Set from any thread to stop the scan; the result then says it was cancelled.
    const std::atomic<bool> *cancel = nullptr;
};

struct ScanResult
{
    QList<ScannedCar> cars; // by name in byte order; cars without any record readable are left out
    Failures errors;        // by path
    bool cancelled = false;
    int recordCount() const;
};

// Walks the paths and reads every car, on several threads.
ScanResult ScanFolder(const QStringList &paths, const ScanOptions &options = {});

// The byte order that every listing follows.
bool PathLess(const QString &a, const QString &b);

} // namespace velocard
