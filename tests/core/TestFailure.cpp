/*
 * Checks how errors become text for the user. CauseOf turns a caught exception into a reason,
 * Attempt runs a step and returns a Failure with path, reason and step if it throws, and
 * FailureLine joins path and reason into one line.
 */
#include "core/Failure.h"
#include "core/io/FileError.h"
#include "core/io/MemoryImage.h"
#include "core/settings/SettingsStore.h"

#include <QDir>
#include <QTest>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

class TestFailure : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void causeSaysWhatTheErrorCarries_data();
    void causeSaysWhatTheErrorCarries();
    void attemptNamesThePathAndTheStep();
    void lineShowsThePathNatively();
};

using Thrower = std::function<void()>;
// Lets a data column hold a function, so each row can bring its own throw statement with its own
// type.
Q_DECLARE_METATYPE(Thrower)

void TestFailure::causeSaysWhatTheErrorCarries_data()
{
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<QString>("cause");

    QTest::newRow("a file error's message")
        << Thrower([] { throw FileError(u"Cannot create file x"_s); }) << u"Cannot create file x"_s;
    QTest::newRow("an allocation that failed")
        << Thrower([] { throw std::bad_alloc(); }) << u"not enough memory"_s;
    // The expected text is asked of the same category, so the row holds whatever wording the
    // system uses.
    QTest::newRow("a system error's own text")
        << Thrower([] { throw std::system_error(ENOSPC, std::generic_category()); })
        << QString::fromLocal8Bit(std::generic_category().message(ENOSPC));
    QTest::newRow("the part of the file that is missing")
        << Thrower([] { throw ImageReadError("the directory end lies outside the archive"); })
        << u"the directory end lies outside the archive"_s;
    QTest::newRow("a settings error")
        << Thrower([] { throw SettingsError(u"settings are locked"_s); }) << u"settings are locked"_s;
    // Nothing is guessed from a type it does not know.
    QTest::newRow("another exception")
        << Thrower([] { throw std::logic_error("odd"); }) << u"unexpected error: odd"_s;
    // An int has no what(), so only the general text is left.
    QTest::newRow("no exception at all") << Thrower([] { throw 42; }) << u"unexpected error"_s;
}

void TestFailure::causeSaysWhatTheErrorCarries()
{
    QFETCH(Thrower, thrower);
    QFETCH(QString, cause);
    try {
        thrower();
        QFAIL("nothing was thrown");
    } catch (...) {
        // Has to be asked inside the handler, where the exception is still the current one.
        QCOMPARE(CauseOf(std::current_exception()), cause);
    }
}

void TestFailure::attemptNamesThePathAndTheStep()
{
    // A step that does not throw gives no Failure at all.
    QCOMPARE(Attempt(u"car.eng"_s, Failure::Step::Store, [] {}), std::nullopt);
    const std::optional<Failure> failure =
        Attempt(u"car.eng"_s, Failure::Step::Store, [] { throw FileError(u"Disk full"_s); });
    QVERIFY(failure);
    // The path is kept as it was passed in; only FailureLine turns its separators.
    QCOMPARE(*failure, (Failure{u"car.eng"_s, u"Disk full"_s, Failure::Step::Store}));
}

void TestFailure::lineShowsThePathNatively()
{
    QCOMPARE(FailureLine({u"cars/a/car.viv"_s, u"no record"_s}),
             QDir::toNativeSeparators(u"cars/a/car.viv"_s) + u": no record"_s);
    // Without a path the colon goes too, and the reason stands alone.
    QCOMPARE(FailureLine({QString(), u"not enough memory"_s}), u"not enough memory"_s);
}

QTEST_GUILESS_MAIN(TestFailure)
#include "TestFailure.moc"
