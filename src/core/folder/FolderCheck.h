#pragma once

#include "core/folder/FolderScan.h"
#include "core/settings/Register.h"

#include <QByteArray>
#include <QHash>
#include <QLatin1StringView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velocard {

// The header keys the rules compare across a car's records, in record order.
extern const std::array<QLatin1StringView, 8> HeaderKeys;
// A header key's value in a record: Identy as bytes, Classe as the item index (-1 none), CopCar as
// a bool, the serial and the ratings as numbers.
QVariant HeaderValue(const RecordValues &record, int key);

// A serial used by records of two or more cars.
struct SerialProblem
{
    int serial = 0;
    QStringList cars;
};

// An identity (the bytes as read) used by two or more cars.
struct IdentityProblem
{
    QByteArray identy;
    QStringList cars;
};

// One key on which a car's records disagree: each record's language and value.
struct KeyDisagreement
{
    int key = 0; // into HeaderKeys
    QList<std::pair<int, QVariant>> values;
};

struct LanguageProblem
{
    QString car;
    QList<KeyDisagreement> keys;
};

// A serial of a car that the register lists under another car's name.
struct RegisterProblem
{
    int serial = 0;
    QString car;
    QString registeredAs;
    QString author;
};

struct FolderProblems
{
    QList<SerialProblem> serials;      // by serial
    QList<IdentityProblem> identities; // by identity bytes
    QList<LanguageProblem> languages;  // by car
    QList<RegisterProblem> registered; // by car, then serial
    std::optional<int> nextFreeSerial; // none when every serial is taken
    qsizetype count() const
    {
        return serials.size() + identities.size() + languages.size() + registered.size();
    }
};

// The serials the register holds as the editor matches them: a row whose serial text is the
// number in the format "00000".
QSet<int> RegisteredSerials(const QList<RegisterEntry> &rows);

// The register rule compares names without letter case, surrounding spaces trimmed.
bool SameCarName(const QString &a, const QString &b);

// Finds the problems of a folder's cars handed to it one at a time, from several threads at once.
// Of a car only what the problems between cars need is kept, its serials and identities in a few
// bytes; what is wrong within a car (languages that disagree, a serial registered under another
// name) is found as it comes, and nothing is made for a car without such a problem.
class ProblemFinder
{
  public:
    // cars: how many places there are; registerRows as for FindProblems, and it must outlive this.
    ProblemFinder(qsizetype cars, const QList<RegisterEntry> *registerRows);
    ~ProblemFinder();
    ProblemFinder(const ProblemFinder &) = delete;
    ProblemFinder &operator=(const ProblemFinder &) = delete;

    // What the problems need of one car, made on any thread before its place is known: its first
    // serial and identity, and only for the few cars that have them, its further ones and the
    // problems within it.
    struct Keys
    {
        quint16 serial = 0; // 0: no car
        quint8 identyLength = 0;
        std::array<char, IdentyMaximumLength> identy{};
    };
    struct Extra
    {
        QList<int> serials;           // behind the first
        QList<QByteArray> identities; // behind the first
        LanguageProblem languages;    // no keys when they agree
        std::vector<RegisterProblem> registered;
    };
    struct Summary
    {
        Keys keys;
        std::unique_ptr<Extra> extra;
    };
    Summary summarize(const QString &name, const QList<RecordValues> &records) const;

    // The car at its place in the cars' order (0 to cars - 1), each place at most once, from any
    // thread. A car without records counts for nothing.
    void add(qsizetype index, const QString &name, const QList<RecordValues> &records);
    void add(qsizetype index, Summary &&summary);
    // The problems of the cars added; nameOf gives the name of the car at a place, called from
    // several threads at once.
    FolderProblems finish(const std::function<QString(qsizetype index)> &nameOf);

  private:
    struct Aside;
    std::vector<Keys> m_keys;
    std::unique_ptr<Aside> m_aside;
    const QList<RegisterEntry> *m_registerRows;
    QHash<int, qsizetype> m_rowOfSerial; // the register's row the editor names for a serial
};

// Every problem of the cars. registerRows: the register as the editor shows it, or null to leave
// the register out (no register problems, and its serials do not count as used). Register
// problems need the names of the records whose serial the register holds (ScanOptions).
FolderProblems FindProblems(const QList<ScannedCar> &cars, const QList<RegisterEntry> *registerRows);

// What a check of a folder found: the problems, how many cars and records were read, and what
// could not be read (by path).
struct FolderCheck
{
    FolderProblems problems;
    int cars = 0; // cars with at least one record read
    int records = 0;
    Failures errors;
    bool cancelled = false;
    // The cars with a record in the walk's order, each by the number each() saw it under.
    std::vector<qint64> order;
};

// Walks the paths and finds the problems as ScanFolder and FindProblems would, reading each folder's
// cars on several threads as soon as the walk has read the folder, and keeping only what the
// problems need of each car. each, when given, also sees every car with a record on the thread that
// read it, with a number of its own (order tells where it stands). A cancelled check holds the cars
// read before.
FolderCheck CheckFolder(const QStringList &paths, const ScanOptions &options,
                        const QList<RegisterEntry> *registerRows,
                        const std::function<void(qint64 number, const ScannedCar &car)> &each = {});

} // namespace velocard
