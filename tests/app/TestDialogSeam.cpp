// Every modal box and file dialog goes through the seam: nothing under src/app but Dialogs.cpp
// may use QMessageBox or QFileDialog itself.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// The rule is checked on the source text itself, so even a mention in a comment or an include line
// counts as a use.
class TestDialogSeam : public QObject
{
    Q_OBJECT

    static QStringList uses(const QString &path)
    {
        QFile file(path);
        // An unreadable file is returned as a finding, so it fails the test and does not pass as
        // having no uses.
        if (!file.open(QIODevice::ReadOnly))
            return {u"unreadable"_s};
        // The word boundaries keep longer names that merely contain one of these from matching.
        static const QRegularExpression direct(u"\\bQ(MessageBox|FileDialog)\\b"_s);
        QStringList found;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = direct.globalMatch(text); it.hasNext();)
            found << it.next().captured(0);
        return found;
    }

  private Q_SLOTS:
    void onlyTheSeamUsesMessageBoxesAndFileDialogs();
};

void TestDialogSeam::onlyTheSeamUsesMessageBoxesAndFileDialogs()
{
    const QString root = QStringLiteral(VELOCARD_APP_SOURCE_DIR);
    QStringList scanned;
    QStringList offenders;
    QDirIterator it(root, {u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        scanned << name;
        // Only the file name is compared, so the exemption holds in any folder, but Dialogs.h is
        // scanned like the rest.
        if (name == u"Dialogs.cpp"_s) {
            // The scan itself must see what it looks for.
            QVERIFY(uses(path).contains(u"QMessageBox"_s));
            QVERIFY(uses(path).contains(u"QFileDialog"_s));
            continue;
        }
        const QStringList found = uses(path);
        if (!found.isEmpty())
            offenders << name + u": "_s + found.join(u", "_s);
    }
    // A wrong root would yield no files and so no offenders; requiring two known files keeps such
    // an empty scan from passing.
    QVERIFY2(scanned.contains(u"Main.cpp"_s) && scanned.contains(u"Dialogs.cpp"_s), qPrintable(root));
    QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(u"; "_s)));
}

QTEST_GUILESS_MAIN(TestDialogSeam)
#include "TestDialogSeam.moc"
