/*
 * Puts the program's questions, messages, file choosers and desktop calls on screen through Qt.
 * Callers reach them through Dialogs::current(), which hands out the installed replacement or else
 * one shared QtDialogs. Opening and saving both run through RunFileDialog, which sets up the
 * dialog from the request, lets the request's callback adjust it while it is open, and turns the
 * outcome into a result with native separators. The message boxes block until answered and map the
 * button pressed to the return value.
 */
#include "app/common/Dialogs.h"

#include "core/LinkTarget.h"
#include "core/Version.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QWidget>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// Null means the real dialogs are used. The pointer is dereferenced by whoever calls through
// current(), so the object must stay alive until another one, or nullptr, is installed.
Dialogs *installed = nullptr;

QString Title()
{
    return ProgramTitle.toString();
}

class QtFileDialogControl : public FileDialogControl
{
  public:
    // Borrows the dialog, which must outlive this object; RunFileDialog keeps both on its stack,
    // the dialog declared first and so destroyed last.
    explicit QtFileDialogControl(QFileDialog &dialog) : m_dialog(dialog) {}

    QString currentFileName() const override
    {
        // The widget-based dialog keeps what the user typed in this box.
        if (auto *edit = m_dialog.findChild<QLineEdit *>(u"fileNameEdit"_s))
            return edit->text();
        // Without that box the selection stands in, cut to its last part to match what the box
        // would hold: "/tmp/a.eng" gives "a.eng".
        const QStringList selected = m_dialog.selectedFiles();
        return selected.isEmpty() ? QString() : QFileInfo(selected.first()).fileName();
    }
    void setCurrentFileName(const QString &name) override { m_dialog.selectFile(name); }
    void setDefaultSuffix(const QString &suffix) override { m_dialog.setDefaultSuffix(suffix); }

  private:
    QFileDialog &m_dialog;
};

FileDialogResult RunFileDialog(QWidget *parent, const FileDialogRequest &request, bool save)
{
    QFileDialog dialog(parent);
    // Qt's own dialog on every platform: the type-changed callback needs to reach its name box.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must allow a name that does not exist yet; opening must not.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(request.filters);
    // An index outside the list, as with an empty filter list, leaves the dialog's own choice of
    // filter in place.
    if (request.selectedFilter >= 0 && request.selectedFilter < request.filters.size())
        dialog.selectNameFilter(request.filters.at(request.selectedFilter));
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.directory.isEmpty())
        dialog.setDirectory(request.directory);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);

    QtFileDialogControl control(dialog);
    // Connected after the filter and name are set, so that this set-up cannot run the callback.
    // The lambda holds references to request and control, which both last until exec() has
    // returned.
    if (request.typeChanged) {
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString &filter) {
            // The signal carries the filter's text, so the index is looked up again. Two filters
            // with the same text would both report the first one's index.
            const int index = int(request.filters.indexOf(filter));
            if (index >= 0)
                request.typeChanged(index, control);
        });
    }

    FileDialogResult result;
    // A cancelled dialog returns the defaults: not accepted, an empty path and filter index -1.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return result;
    result.accepted = true;
    result.path = QDir::toNativeSeparators(dialog.selectedFiles().first());
    result.filterIndex = int(request.filters.indexOf(dialog.selectedNameFilter()));
    return result;
}

} // namespace

Dialogs &Dialogs::current()
{
    // Built on the first call and kept until the program ends. The choice below is made anew on
    // each call, so a reference held from an earlier call does not follow a later install().
    static QtDialogs production;
    return installed ? *installed : production;
}

void Dialogs::install(Dialogs *dialogs)
{
    installed = dialogs;
}

SaveAnswer QtDialogs::askSaveChanges(QWidget *parent)
{
    QMessageBox box(QMessageBox::NoIcon, Title(), u"Save Changes ?"_s,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Yes);
    // Escape and the window's close button count as Cancel, so dismissing the box is never taken
    // for a decision to discard the changes.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return SaveAnswer::Yes;
    case QMessageBox::No:
        return SaveAnswer::No;
    default:
        return SaveAnswer::Cancel;
    }
}

bool QtDialogs::askReplace(QWidget *parent, const QString &path)
{
    QMessageBox box(QMessageBox::Warning, Title(),
                    u"%1 already exists.\nDo you want to replace it?"_s.arg(QDir::toNativeSeparators(path)),
                    QMessageBox::Yes | QMessageBox::No, parent);
    // Enter pressed without reading must not overwrite a file, so No is the default here, unlike
    // in the other questions.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtDialogs::message(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, Title(), text, QMessageBox::Ok, parent);
    box.exec();
}

void QtDialogs::errorReport(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, Title(), text, QMessageBox::Ok, parent);
    box.exec();
}

FileDialogResult QtDialogs::openFile(QWidget *parent, const FileDialogRequest &request)
{
    return RunFileDialog(parent, request, false);
}

FileDialogResult QtDialogs::saveFile(QWidget *parent, const FileDialogRequest &request)
{
    return RunFileDialog(parent, request, true);
}

bool QtDialogs::askYesNo(QWidget *parent, const QString &question)
{
    QMessageBox box(QMessageBox::NoIcon, Title(), question, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    // With no Cancel to fall back on, dismissing the question counts as No.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString QtDialogs::chooseFolder(QWidget *parent, const QString &directory)
{
    const QString chosen = QFileDialog::getExistingDirectory(parent, QString(), directory);
    return chosen.isEmpty() ? chosen : QDir::toNativeSeparators(chosen);
}

void QtDialogs::openUrl(const QString &target)
{
    QDesktopServices::openUrl(LinkUrl(target));
}

void QtDialogs::setClipboardText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

} // namespace velocard
