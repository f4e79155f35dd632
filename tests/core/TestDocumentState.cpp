/*
 * Checks the rules for which document is open, whether it has unsaved changes, and what caption,
 * controls and write mode follow from that. Rows name a state by its kind and a modified flag, and
 * StateOf builds it through the public calls alone. Each test then makes one more call, such as a
 * field change, an open or a close, and compares the result with a state built afresh or with the
 * values in the row. At most one kind is open at a time.
 */
#include "core/document/DocumentState.h"

#include <QDir>
#include <QTest>
#include <optional>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

enum class Kind
{
    None,
    RecordFile,
    Archive
};

// The record path already has backslashes, so its caption shows it as written; the archive path
// has slashes, so its expected caption goes through toNativeSeparators.
const QString RecordPath = u"C:\\cars\\fedata.ger"_s;
const QString ArchivePath = u"/games/cars/Car.VIV"_s;

// The open has to come before the change, because fieldChanged marks nothing while no document is
// open.
DocumentState StateOf(Kind kind, bool modified)
{
    DocumentState state;
    if (kind == Kind::RecordFile)
        state.openRecordFile(RecordPath);
    else if (kind == Kind::Archive)
        state.openArchive(ArchivePath);
    if (modified)
        state.fieldChanged();
    return state;
}

// Shared by the tests that need just the starting state. There is no row for an empty state that
// is modified, since StateOf could not produce one.
void AddStateRows()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("modified");
    QTest::newRow("empty") << Kind::None << false;
    QTest::newRow("record file, unchanged") << Kind::RecordFile << false;
    QTest::newRow("record file, changed") << Kind::RecordFile << true;
    QTest::newRow("archive, unchanged") << Kind::Archive << false;
    QTest::newRow("archive, changed") << Kind::Archive << true;
}

} // namespace

// Lets QTest hold these types in data columns. The macro has to stand at global scope, outside the
// unnamed namespace and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(velocard::EnabledControls)
Q_DECLARE_METATYPE(std::optional<velocard::WriteMode>)

class TestDocumentState : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void everyState_data();
    void everyState();
    void openingOneKindClosesTheOther_data();
    void openingOneKindClosesTheOther();
    void closeAndUnmodifiedLeaveNoChanges_data();
    void closeAndUnmodifiedLeaveNoChanges();
    void anEmptyPathOpensNothing();
};

void TestDocumentState::openingOneKindClosesTheOther_data()
{
    AddStateRows();
}

void TestDocumentState::closeAndUnmodifiedLeaveNoChanges_data()
{
    AddStateRows();
}

void TestDocumentState::everyState_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<EnabledControls>("enabled");
    QTest::addColumn<std::optional<WriteMode>>("writeMode");
    // What a field change leaves: FileModified, VivModified.
    QTest::addColumn<bool>("fileModifiedAfterChange");
    // A field change sets the flag of the open kind alone, so no row has both of these true.
    QTest::addColumn<bool>("vivModifiedAfterChange");

    // Members left out of the initializers below keep the defaults of EnabledControls, so a row
    // expects the default for each control it does not name.
    const EnabledControls none{};
    const EnabledControls record{
        .saveAs = true, .close = true, .headerPage = true, .textPages = true, .copyHeader = true};
    // A change adds nothing but save to the controls of a record file, and nothing but saveViv to
    // those of an archive.
    EnabledControls recordChanged = record;
    recordChanged.save = true;
    const EnabledControls archive{
        .closeViv = true, .headerPage = true, .languageSelector = false, .copyHeader = true};
    EnabledControls archiveChanged = archive;
    archiveChanged.saveViv = true;

    // Empty, because with nothing open there is nothing to write and so no mode.
    const std::optional<WriteMode> noMode;
    const std::optional<WriteMode> whole = WriteMode::WholeRecord;
    const std::optional<WriteMode> headerOnly = WriteMode::HeaderOnly;

    QTest::newRow("empty") << Kind::None << false << u"Velocard"_s << none << noMode << false << false;
    QTest::newRow("record file, unchanged")
        << Kind::RecordFile << false << u"Velocard - [ C:\\cars\\fedata.ger ]"_s << record << whole << true
        << false;
    QTest::newRow("record file, changed")
        << Kind::RecordFile << true << u"Velocard - [ C:\\cars\\fedata.ger ]"_s << recordChanged << whole
        << true << false;
    QTest::newRow("archive, unchanged")
        << Kind::Archive << false
        << u"Velocard - [ "_s + QDir::toNativeSeparators(u"/games/cars/Car.VIV"_s) + u" ]"_s << archive
        << headerOnly << false << true;
    QTest::newRow("archive, changed")
        << Kind::Archive << true
        << u"Velocard - [ "_s + QDir::toNativeSeparators(u"/games/cars/Car.VIV"_s) + u" ]"_s << archiveChanged
        << headerOnly << false << true;
}

void TestDocumentState::everyState()
{
    QFETCH(Kind, kind);
    QFETCH(bool, modified);
    QFETCH(QString, caption);
    QFETCH(EnabledControls, enabled);
    QFETCH(std::optional<WriteMode>, writeMode);
    QFETCH(bool, fileModifiedAfterChange);
    QFETCH(bool, vivModifiedAfterChange);

    DocumentState state = StateOf(kind, modified);
    QCOMPARE(state.isOpen(), kind != Kind::None);
    QCOMPARE(state.isRecordFileOpen(), kind == Kind::RecordFile);
    QCOMPARE(state.isArchiveOpen(), kind == Kind::Archive);
    QCOMPARE(state.fileModified(), kind == Kind::RecordFile && modified);
    QCOMPARE(state.vivModified(), kind == Kind::Archive && modified);
    QCOMPARE(state.caption(), caption);
    // Compared member by member, so a failure names the control. A member added to EnabledControls
    // needs its own line here.
    const EnabledControls got = state.enabledControls();
    QCOMPARE(got.save, enabled.save);
    QCOMPARE(got.saveAs, enabled.saveAs);
    QCOMPARE(got.close, enabled.close);
    QCOMPARE(got.saveViv, enabled.saveViv);
    QCOMPARE(got.closeViv, enabled.closeViv);
    QCOMPARE(got.headerPage, enabled.headerPage);
    QCOMPARE(got.textPages, enabled.textPages);
    QCOMPARE(got.languageSelector, enabled.languageSelector);
    QCOMPARE(got.copyHeader, enabled.copyHeader);
    QCOMPARE(state.writeMode(), writeMode);

    // The copy keeps the names from before the change for the comparisons at the end.
    const DocumentState before = state;
    // The return value tells whether there was a document to take the change. In rows that are
    // already modified this is a second change, and the flags must simply stay set.
    QCOMPARE(state.fieldChanged(), kind != Kind::None);
    QCOMPARE(state.fileModified(), fileModifiedAfterChange);
    QCOMPARE(state.vivModified(), vivModifiedAfterChange);
    // A change marks; it never opens, closes or renames.
    QCOMPARE(state.fileName(), before.fileName());
    QCOMPARE(state.vivFileName(), before.vivFileName());
}

void TestDocumentState::openingOneKindClosesTheOther()
{
    QFETCH(Kind, kind);
    QFETCH(bool, modified);

    // Runs from every starting state, so opening an archive over a changed archive is covered too:
    // the new path must come up without the old mark.
    DocumentState state = StateOf(kind, modified);
    state.openArchive(u"/other.viv"_s);
    QCOMPARE(state.fileName(), QString());
    QVERIFY(!state.fileModified());
    QCOMPARE(state.vivFileName(), u"/other.viv"_s);
    QVERIFY(!state.vivModified());

    // Built again, because the first half left /other.viv open.
    state = StateOf(kind, modified);
    state.openRecordFile(u"/other.eng"_s);
    QCOMPARE(state.vivFileName(), QString());
    QVERIFY(!state.vivModified());
    QCOMPARE(state.fileName(), u"/other.eng"_s);
    QVERIFY(!state.fileModified());
}

void TestDocumentState::closeAndUnmodifiedLeaveNoChanges()
{
    QFETCH(Kind, kind);
    QFETCH(bool, modified);

    DocumentState state = StateOf(kind, modified);
    state.markUnmodified();
    // Only the mark goes: the state must equal one with the same path opened and never changed.
    QVERIFY(state == StateOf(kind, false));

    state = StateOf(kind, modified);
    state.close();
    QVERIFY(state == DocumentState());
    // A change after the close must be turned down and leave no mark, which the second comparison
    // with an empty state shows.
    QVERIFY(!state.fieldChanged());
    QVERIFY(state == DocumentState());
}

void TestDocumentState::anEmptyPathOpensNothing()
{
    // Starts from a changed record file, so the test shows that an empty path still closes what
    // was open, changes included.
    DocumentState state = StateOf(Kind::RecordFile, true);
    state.openArchive(QString());
    QVERIFY(!state.isOpen());
    QVERIFY(!state.fieldChanged());
    QCOMPARE(state.caption(), u"Velocard"_s);
}

QTEST_GUILESS_MAIN(TestDocumentState)
#include "TestDocumentState.moc"
