// Files dropped on the main window: one file opens as a command-line file does, after the open
// document's close; several files, a folder or a drag that offers only a move are refused.

#include "MainFormHarness.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

using namespace velocard;
using namespace velocard::fixtures;
using namespace velocard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The caller owns the result and must keep it alive until Drop returns, since the drag events hold
// only a pointer to it.
std::unique_ptr<QMimeData> FilesDragged(const QStringList &paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    // File managers put the paths up as plain text as well, which a text field would take.
    QStringList text;
    for (const QUrl &url : urls)
        text << url.toString();
    data->setText(text.join(u'\n'));
    return data;
}

// Drags data onto target as the window system delivers it: an enter, then a drop when the enter
// was accepted. True when the drop was taken.
bool Drop(QWidget *target, const QMimeData *data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
{
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused enter ends the drag, so no drop event is sent, just as the window system would
    // withhold it.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Never a move: the program the file came from would remove it.
    if (drop.isAccepted() && drop.dropAction() == Qt::MoveAction)
        qFatal("a drop was taken as a move");
    return drop.isAccepted();
}

} // namespace

// Each test writes its files through the two helpers, drags them with Drop and then looks at the
// window. A drop being taken says nothing yet about the file being open, so the tests wait for the
// outcome or run the event loop before they compare.
class TestFileDrop : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainFormHarness> h;

    QString recordFile(const QString &name, const QByteArray &language)
    {
        return RecordFile(h->path(name), TypicalRecord(language));
    }
    QString archiveFile(const QString &name)
    {
        // Three languages, with French neither first nor alone, so that showing "Vfre" proves the
        // selector's language was used.
        return FixtureFile(h->path(name), TypicalArchive({"eng", "ger", "fre"}).bytes);
    }

  private Q_SLOTS:
    void init();
    void cleanup();
    void oneFileOpens_data();
    void oneFileOpens();
    void refusedWithoutAWord_data();
    void refusedWithoutAWord();
    void textIsLeftToTheFields();
    void theOpenDocumentIsClosedFirst_data();
    void theOpenDocumentIsClosedFirst();
};

void TestFileDrop::init()
{
    h = std::make_unique<MainFormHarness>();
}

void TestFileDrop::cleanup()
{
    CloseLeftoverModals();
    // Copied out first because a failing QVERIFY2 returns at once; this way the harness is
    // destroyed in either case.
    const QStringList unexpected = h->dialogs->unexpected;
    h.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(u", "_s)));
}

void TestFileDrop::oneFileOpens_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("identy");

    // The selector shows "fre" before each drop.
    QTest::newRow("record file") << u"car.ger"_s << u"MainForm"_s << true << u"ger"_s << u"Vger"_s;
    QTest::newRow("record file in capitals")
        << u"CAR.ENG"_s << u"MainForm"_s << true << u"eng"_s << u"Veng"_s;
    QTest::newRow("archive, for the selector's language")
        << u"car.viv"_s << u"MainForm"_s << true << u"fre"_s << u"Vfre"_s;
    QTest::newRow("archive in capitals") << u"CAR.VIV"_s << u"MainForm"_s << true << u"fre"_s << u"Vfre"_s;
    // A field takes text drops of its own; a file dropped on it opens and types nothing.
    QTest::newRow("onto a field") << u"car.ger"_s << u"Model"_s << true << u"ger"_s << u"Vger"_s;
    QTest::newRow("onto a field made after the window")
        << u"car.ger"_s << u"later"_s << true << u"ger"_s << u"Vger"_s;
    // The drop is taken here too, and the failure shows only when the file is read; the selector
    // then keeps "fre".
    QTest::newRow("an extension that is no language")
        << u"notes.txt"_s << u"MainForm"_s << false << u"fre"_s << QString();
    QTest::newRow("a file that is gone") << u"gone.eng"_s << u"MainForm"_s << false << u"fre"_s << QString();
}

void TestFileDrop::oneFileOpens()
{
    QFETCH(QString, name);
    QFETCH(QString, target);
    QFETCH(bool, read);
    QFETCH(QString, language);
    QFETCH(QString, identy);

    // notes.txt gets the content of a valid record, so only its extension can make it fail. A name
    // starting with "gone" is not created at all. For CAR.ENG the last three letters, in lower
    // case, give the record's language "eng".
    QString file = h->path(name);
    if (name.endsWith(u".viv"_s, Qt::CaseInsensitive))
        archiveFile(name);
    else if (name.endsWith(u".txt"_s))
        recordFile(name, "eng");
    else if (!name.startsWith(u"gone"_s))
        recordFile(name, name.right(3).toLower().toLatin1());
    const bool archive = name.endsWith(u".viv"_s, Qt::CaseInsensitive);
    // Differs from the record files' languages, so a record file has to switch the selector to its
    // own, while an archive has to follow it.
    h->language()->setCurrentText(u"fre"_s);

    QWidget *onto = nullptr;
    if (target == u"MainForm"_s) {
        onto = h->form.get();
    } else if (target == u"later"_s) {
        // Made once the window is complete, so it shows that drops are handled for fields added
        // later too. The central widget owns it.
        onto = new QLineEdit(h->form->centralWidget());
        onto->show();
    } else {
        onto = h->edit(target);
    }
    const auto data = FilesDragged({file});
    QVERIFY(Drop(onto, data.get()));
    if (read) {
        // Waited for, because the file may open only after the drop event has returned.
        QTRY_COMPARE(h->form->windowTitle(), u"Velocard - [ "_s + QDir::toNativeSeparators(file) + u" ]"_s);
        QCOMPARE(h->dialogs->messages, QStringList());
        QCOMPARE(h->form->fileName(), archive ? QString() : file);
        QCOMPARE(h->form->vivFileName(), archive ? file : QString());
        // An archive is shown in the language it was opened for, so the selector is locked; a
        // record file leaves it enabled.
        QCOMPARE(h->language()->isEnabled(), !archive);
    } else {
        QTRY_COMPARE(h->dialogs->messages, QStringList{u"Error while reading file contents."_s});
        QCOMPARE(h->form->windowTitle(), u"Velocard"_s);
        QVERIFY(!h->form->document().isOpen());
        QVERIFY(!h->pageTakesInput(u"Identy"_s));
    }
    QCOMPARE(h->language()->currentText(), language);
    QCOMPARE(h->edit(u"Identy"_s)->text(), identy);
    // The field shows the opened record's own text, which proves that the plain text of the drag
    // was not typed into it.
    if (target == u"Model"_s)
        QCOMPARE(h->edit(u"Model"_s)->text(), u"ger text 2"_s);
    QCOMPARE(h->dialogs->errors, QStringList());
}

void TestFileDrop::refusedWithoutAWord_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("actions");
    QTest::newRow("two files") << QStringList{u"a.eng"_s, u"b.eng"_s} << int(Qt::CopyAction);
    QTest::newRow("a folder") << QStringList{u"cars"_s} << int(Qt::CopyAction);
    QTest::newRow("a file and a folder") << QStringList{u"a.eng"_s, u"cars"_s} << int(Qt::CopyAction);
    // The same file would open if a copy were offered; the action alone makes the difference.
    QTest::newRow("a move and nothing else") << QStringList{u"a.eng"_s} << int(Qt::MoveAction);
}

void TestFileDrop::refusedWithoutAWord()
{
    QFETCH(QStringList, names);
    QFETCH(int, actions);
    QVERIFY(QDir(h->dir.path()).mkpath(u"cars"_s));
    QStringList paths;
    // Only "cars" stands for a folder, created above; every other name becomes a readable record
    // file, so a refusal cannot come from a missing file.
    for (const QString &name : names)
        paths << (name == u"cars"_s ? h->path(name) : recordFile(name, "eng"));
    const QString open = recordFile(u"open.ger"_s, "ger");
    // A document is open beforehand, so the checks below can show that a refused drop neither
    // closes nor changes it.
    QVERIFY(h->form->openDocument(DocumentKind::RecordFile, open));

    // Tried on the window and on a text field, since the field accepts text by itself and the
    // dragged files carry their paths as text.
    for (QWidget *onto :
         {static_cast<QWidget *>(h->form.get()), static_cast<QWidget *>(h->edit(u"Model"_s))}) {
        const auto data = FilesDragged(paths);
        QVERIFY(!Drop(onto, data.get(), Qt::DropActions(actions)));
    }
    // Gives an open that was wrongly queued the chance to run; without this the checks below could
    // pass too early.
    QCoreApplication::processEvents();
    QCOMPARE(h->form->fileName(), open);
    QCOMPARE(h->edit(u"Model"_s)->text(), u"ger text 2"_s);
    QVERIFY(!h->form->fileModified());
    QCOMPARE(h->dialogs->messages, QStringList());
    QCOMPARE(h->dialogs->saveQuestions, 0);
}

// A dragged text is still the field's to take.
void TestFileDrop::textIsLeftToTheFields()
{
    QVERIFY(h->form->openDocument(DocumentKind::RecordFile, recordFile(u"open.eng"_s, "eng")));
    QMimeData text;
    text.setText(u"dropped"_s);
    QLineEdit *model = h->edit(u"Model"_s);
    QDragEnterEvent enter(model->rect().center(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(model, &enter);
    QVERIFY(enter.isAccepted());
    // The window itself has no use for text, so the same drag is refused there.
    QDragEnterEvent onWindow(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h->form.get(), &onWindow);
    QVERIFY(!onWindow.isAccepted());
}

void TestFileDrop::theOpenDocumentIsClosedFirst_data()
{
    // The rows come from a shared helper and fill the four columns fetched in the test: edit,
    // answer, closed and saved.
    CloseRows();
}

void TestFileDrop::theOpenDocumentIsClosedFirst()
{
    QFETCH(bool, edit);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(bool, saved);

    // Both kinds of document take their turn in one row with the same harness, so each turn has to
    // clear up after itself.
    for (const bool openArchive : {false, true}) {
        const QString open = openArchive ? archiveFile(u"open.viv"_s) : recordFile(u"open.eng"_s, "eng");
        const QByteArray before = ReadFile(open);
        QVERIFY(h->form->openDocument(openArchive ? DocumentKind::Archive : DocumentKind::RecordFile, open));
        if (edit)
            MainFormHarness::type(h->edit(u"Identy"_s), u"Edit"_s);
        // A negative answer marks a row in which no question is expected, so nothing is queued.
        if (answer >= 0)
            h->dialogs->saveAnswers << SaveAnswer(answer);
        // The counter runs on through both turns, so only its increase is compared.
        const int questionsBefore = h->dialogs->saveQuestions;
        const QString dropped = recordFile(u"dropped.ger"_s, "ger");

        const auto data = FilesDragged({dropped});
        QVERIFY(Drop(h->form.get(), data.get()));
        QTRY_COMPARE(h->dialogs->saveQuestions, questionsBefore + (answer >= 0 ? 1 : 0));
        // Where no question is expected the wait above is met at once, so the queued open still
        // needs the event loop to run.
        QCoreApplication::processEvents();
        QCOMPARE(h->form->document().path(), closed ? dropped : open);
        QCOMPARE(h->edit(u"Identy"_s)->text(), closed ? u"Vger"_s : u"Edit"_s);
        // The old file's bytes may differ from before exactly when the row says it was saved.
        QCOMPARE(ReadFile(open) != before, saved);
        if (closed)
            QCOMPARE(h->form->recentList().entries().value(0), open);
        QCOMPARE(h->dialogs->messages, QStringList());

        // Leave nothing open for the archive's turn.
        h->dialogs->saveAnswers << SaveAnswer::No;
        // An empty archive name means a record file is open, be it the dropped one or the one that
        // stayed, and that has its own close item.
        if (h->form->vivFileName().isEmpty())
            h->trigger("FileCloseItem");
        if (!h->form->vivFileName().isEmpty())
            h->trigger("Closecarviv1");
        // An unused No would otherwise be taken as the answer in the next turn.
        h->dialogs->saveAnswers.clear();
    }
}

QTEST_MAIN(TestFileDrop)
#include "TestFileDrop.moc"
