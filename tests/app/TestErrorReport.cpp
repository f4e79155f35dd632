// The error report every command runs inside: what escapes a command is shown once, in words the
// user can read, whatever was thrown; the command ends where it was.

#include "ScriptedDialogs.h"
#include "app/common/ErrorReport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>
#include <limits>
#include <new>
#include <stdexcept>

using namespace velocard;
using namespace velocard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// What the command in a test row does: return normally, or leave by one of the kinds of exception
// a handler must tell apart.
enum class Thrown
{
    Nothing,
    StandardError,
    AllocationFailure,
    AllocationPastMemory,
    NoStandardException,
};

[[noreturn]] void ThrowAs(Thrown kind, const QString &text)
{
    switch (kind) {
    case Thrown::AllocationFailure:
        throw std::bad_alloc();
    case Thrown::AllocationPastMemory: {
        // A real allocation that no memory holds.
        const QByteArray bytes(std::numeric_limits<qsizetype>::max() / 2, Qt::Uninitialized);
        // Reached only if the allocation succeeds. Aborting here keeps the row from going on to
        // the runtime_error below and testing the wrong thing.
        qFatal("%lld bytes were allocated", qlonglong(bytes.size()));
    }
    case Thrown::NoStandardException:
        // An int does not derive from std::exception, so a handler for that type alone would let
        // it through.
        throw 42;
    // The test never calls with Nothing; it is listed so that the switch names every value.
    case Thrown::Nothing:
    case Thrown::StandardError:
        break;
    }
    throw std::runtime_error(text.toStdString());
}

} // namespace

// Placed at global scope because the macro specialises a Qt template; it lets the enum serve as a
// test data column.
Q_DECLARE_METATYPE(Thrown)

class TestErrorReport : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void whatEscapesACommandIsReportedOnce_data();
    void whatEscapesACommandIsReportedOnce();
};

void TestErrorReport::whatEscapesACommandIsReportedOnce_data()
{
    QTest::addColumn<Thrown>("thrown");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("reported");
    QTest::newRow("nothing") << Thrown::Nothing << QString() << QStringList();
    QTest::newRow("an error's text gets a full stop")
        << Thrown::StandardError << u"Cannot create file /cars/car.eng"_s
        << QStringList{u"Cannot create file /cars/car.eng."_s};
    QTest::newRow("a text that ends in one keeps it")
        << Thrown::StandardError << u"No space left on device."_s
        << QStringList{u"No space left on device."_s};
    QTest::newRow("a last character sorting before the full stop")
        << Thrown::StandardError << u"Car already registered !"_s
        << QStringList{u"Car already registered !"_s};
    // The closing bracket (0x29), like the exclamation mark (0x21), sorts before the full stop
    // (0x2E) and gets none added, while the "g" of car.eng (0x67) does.
    QTest::newRow("a last character that is a closing bracket")
        << Thrown::StandardError << u"Cannot open (busy)"_s << QStringList{u"Cannot open (busy)"_s};
    // An empty text is still reported, as one empty entry with no full stop, so a failure is never
    // passed over in silence.
    QTest::newRow("an empty text") << Thrown::StandardError << QString() << QStringList{QString()};
    QTest::newRow("memory exhausted")
        << Thrown::AllocationFailure << QString() << QStringList{u"Out of memory."_s};
    QTest::newRow("an allocation past what memory holds")
        << Thrown::AllocationPastMemory << QString() << QStringList{u"Out of memory."_s};
    QTest::newRow("no standard exception")
        << Thrown::NoStandardException << QString() << QStringList{u"Unknown error."_s};
}

void TestErrorReport::whatEscapesACommandIsReportedOnce()
{
    QFETCH(Thrown, thrown);
    QFETCH(QString, text);
    QFETCH(QStringList, reported);
    // Stands ready before the guarded call, so that it can record what is shown.
    ScriptedDialogs dialogs;
    bool reached = false;
    bool passed = false;
    // The two flags show how far the command got: reached is set before the throw, passed only if
    // nothing was thrown.
    RunGuarded(nullptr, [&] {
        reached = true;
        if (thrown != Thrown::Nothing)
            ThrowAs(thrown, text);
        passed = true;
    });
    // Comparing the whole list checks the count as well as the words: a second report fails, and
    // so does any report in the "nothing" row.
    QCOMPARE(dialogs.errors, reported);
    // The command ends at the throw; what it did before stays done.
    QVERIFY(reached);
    QCOMPARE(passed, thrown == Thrown::Nothing);
    QVERIFY(dialogs.messages.isEmpty());
    QVERIFY(dialogs.unexpected.isEmpty());
}

QTEST_MAIN(TestErrorReport)
#include "TestErrorReport.moc"
