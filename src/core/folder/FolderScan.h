#pragma once

#include "core/Failure.h"
#include "core/folder/FolderWalk.h"

#include "core/record/CarRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <tuple>

namespace velocard {

// The names the folder rules compare with the register: CarName, and "Manufacturer Model".
struct RecordNames
{
    QString carName;
    QString manufacturerModel;
    friend bool operator==(const RecordNames &, const RecordNames &) = default;
};

// One record of a car with every value the folder rules look at. Small, and its identity held in
// place: a folder has tens of thousands of records, all of them kept until the rules have run; the
// names, which few records need, are held apart.
struct RecordValues
{
    qint8 language = 0;
    qint8 classe = -1;
    bool copCar = false;
    quint16 serialNumber = SerialMinimum;
    std::array<quint8, RatingCount> ratings{};
    std::array<char, IdentyMaximumLength> identyBytes{};
    quint8 identyLength = 0;
    QString path; // the record file, or the archive
    // The names, decoded: only where the scan was asked to keep them.
    std::shared_ptr<const RecordNames> names;

    bool hasNames() const { return bool(names); }
    QString carName() const { return names ? names->carName : QString(); }
    QString manufacturerModel() const { return names ? names->manufacturerModel : QString(); }
    void setNames(QString carName, QString manufacturerModel)
    {
        names = std::make_shared<const RecordNames>(
            RecordNames{std::move(carName), std::move(manufacturerModel)});
    }

    // The identity bytes as read.
    QByteArray identy() const { return QByteArray(identyBytes.data(), identyLength); }
    void setIdenty(const QByteArray &bytes)
    {
        identyLength = quint8(std::min<qsizetype>(bytes.size(), IdentyMaximumLength));
        identyBytes = {};
        std::copy_n(bytes.constData(), identyLength, identyBytes.begin());
    }

    friend bool operator==(const RecordValues &a, const RecordValues &b)
    {
        const auto values = [](const RecordValues &r) {
            return std::tie(r.language, r.classe, r.copCar, r.serialNumber, r.ratings, r.identyBytes,
                            r.identyLength, r.path);
        };
        return values(a) == values(b) && a.hasNames() == b.hasNames() && (!a.names || *a.names == *b.names);
    }
};

RecordValues ValuesOf(const CarRecord &record, int language, const QString &path, bool keepNames);

// A record as read in full, for the commands that print every value.
struct FullRecord
{
    int language = 0;
    QString path;
    CarRecord record;
};

// A record's values as the listings print them, with the field rules applied, without a copy of its
// texts: they are views into the bytes read, valid while the call that hands the view out runs.
struct RecordView
{
    int language = 0;
    const QString *path = nullptr;
    QByteArrayView identy;
    int classe = -1;
    bool copCar = false;
    int serialNumber = SerialMinimum;
    std::array<int, RatingCount> ratings{};
    std::array<QByteArrayView, TextCount> texts;
};
// A view of a record read in full; texts holds the record's texts the view refers to.
RecordView ViewOf(const FullRecord &record, std::array<QByteArray, TextCount> &texts, QByteArray &identy);

// Reads every record of a car as ReadCar does, handing each to view in the same order, straight from
// the one read of an archive's records where that read shows ReadCar would read it so.
Failures ReadCarViews(const CarFiles &car, const std::function<void(const RecordView &record)> &view);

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
    int threads = 0; // 0: enough reads in flight for a slow disk (WorkThreads.h)
    // Called on the scanning thread, now and then while the scan runs and once at its end.
    std::function<void(const ScanProgress &)> progress;
    // Set from any thread to stop the scan; the result then says it was cancelled.
    const std::atomic<bool> *cancel = nullptr;
    // Also every name of a car one of whose records has a serial in namesForSerials.
    bool wholeCarNames = false;
    // Also the CarName of each car's first record, without "Manufacturer Model" (a null text).
    bool firstCarName = false;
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

// A car read for the folder rules (ScanFolder's values): names as options say. What cannot be
// read goes to errors.
ScannedCar ReadCarValues(const CarFiles &car, const ScanOptions &options, Failures &errors);

// What a reading thread does with a car: index is the car's place in the walk.
using CarWork = std::function<void(qsizetype index, const CarFiles &files)>;

// Hands every car of the walk to work on options.threads threads (0: enough reads in flight for a
// slow disk), each car on one of them, in no particular order; work reads it (ReadCar,
// ReadCarValues). Progress and cancel as for ScanFolder; true when every car was done.
bool ReadCars(const FolderCars &cars, const ScanOptions &options, const CarWork &work);

// What a reading thread made of a car, for the calling thread to take in the cars' order.
struct CarOutput
{
    QByteArray bytes;
    Failures errors;
};

// As ReadCars, with what make gives for each car (it reads the car into output, whose bytes may
// have room from an earlier car) handed to deliver on the calling thread in the walk's order. Only a bounded
// number of cars is read ahead of what has been delivered, so the memory stays the same however many cars
// there are. deliver may stop the reads by returning false.
bool ReadCarsInOrder(
    const FolderCars &cars, const ScanOptions &options,
    const std::function<void(qsizetype index, const CarFiles &files, CarOutput &output)> &make,
    const std::function<bool(CarOutput &output)> &deliver);
// The same over any list of cars: carAt gives the car at a place, from any thread.
bool ReadCarsInOrder(
    qsizetype count, const std::function<CarFiles(qsizetype index)> &carAt, const ScanOptions &options,
    const std::function<void(qsizetype index, const CarFiles &files, CarOutput &output)> &make,
    const std::function<bool(CarOutput &output)> &deliver);

} // namespace velocard
