// Storing the register, as the register window's Close stores it, for a short and a long list.
//
//   velocard_register_store_bench [--check] [--rounds N]
//
// Each run stores a list of cars into a settings file of its own (on $TMPDIR) through the settings
// store. The short (300 cars) and the long list (1000 cars) run interleaved, N rounds (15 by
// default) after one warm-up round, in alternating order, on one CPU. The figure is the time per car
// of the long list against the short one's, taken in each round and reported as the median with
// its quartiles: a store that grows with the list's length gives about 1, one that writes and syncs
// each value on its own about 3.3. --check makes the run fail above 1.5.

#include "BenchStats.h"
#include "core/settings/Register.h"
#include "core/settings/SettingsStore.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr double RatioLimit = 1.5;
constexpr int ShortList = 300;
constexpr int LongList = 1000;

class ListRows : public RegisterRows
{
  public:
    explicit ListRows(int cars)
    {
        for (int car = 1; car <= cars; ++car)
            m_entries.append({u"Car number %1"_s.arg(car), FormatSerial(car), u"Author %1"_s.arg(car % 7)});
    }
    int rowCount() const override { return int(m_entries.size()) + 1; }
    void setRowCount(int count) override { m_entries.resize(count - 1); }
    QString cell(int row, int column) const override
    {
        const RegisterEntry &entry = m_entries.at(row - 1);
        return column == NameColumn ? entry.name : column == SerialColumn ? entry.serial : entry.author;
    }
    void setCell(int, int, const QString &) override {}
    void removeRow(int row) override { m_entries.removeAt(row - 1); }

  private:
    QList<RegisterEntry> m_entries;
};

// Milliseconds to store the list into a new settings file.
double StoreOnce(const ListRows &rows, int run)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        std::exit(1);
    }
    SettingsStore::useFile(dir.filePath(u"run%1.conf"_s.arg(run)));
    const auto start = std::chrono::steady_clock::now();
    {
        SettingsStore settings;
        SettingsRegisterStore store(settings);
        StoreRegister(rows, store);
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void PinToOneCpu()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
            return;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    bool check = false;
    int rounds = 15;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) {
            check = true;
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--check] [--rounds N]\n", argv[0]);
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    PinToOneCpu();
    const ListRows shortRows(ShortList);
    const ListRows longRows(LongList);

    int run = 0;
    StoreOnce(shortRows, run++);
    StoreOnce(longRows, run++);
    std::vector<double> shortTimes;
    std::vector<double> longTimes;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double shortTime = 0;
        double longTime = 0;
        if (round % 2 == 0) {
            shortTime = StoreOnce(shortRows, run++);
            longTime = StoreOnce(longRows, run++);
        } else {
            longTime = StoreOnce(longRows, run++);
            shortTime = StoreOnce(shortRows, run++);
        }
        shortTimes.push_back(shortTime);
        longTimes.push_back(longTime);
        ratios.push_back((longTime / LongList) / (shortTime / ShortList));
    }
    std::printf("register store, %d rounds: %d cars median %.2f ms, %d cars median %.2f ms\n", rounds,
                ShortList, Quantile(shortTimes, 0.5), LongList, Quantile(longTimes, 0.5));
    const double median = Quantile(ratios, 0.5);
    std::printf("time per car, %d against %d cars: median %.2f (quartiles %.2f .. %.2f)\n", LongList,
                ShortList, median, Quantile(ratios, 0.25), Quantile(ratios, 0.75));
    if (check && median > RatioLimit) {
        std::printf("FAILED: above %.1f\n", RatioLimit);
        return 1;
    }
    return 0;
}
