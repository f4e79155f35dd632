#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace velocard {

enum class SaveAnswer
{
    Yes,
    No,
    Cancel
};

// What the type-changed callback of a file dialog may do to the dialog that is open.
class FileDialogControl
{
  public:
    virtual ~FileDialogControl() = default;
    // The name now in the dialog's name box, as typed or proposed.
    virtual QString currentFileName() const = 0;
    virtual void setCurrentFileName(const QString &name) = 0;
    virtual void setDefaultSuffix(const QString &suffix) = 0;
};

struct FileDialogRequest
{
    QStringList filters; // "English version (*.eng)", ...
    int selectedFilter = 0;
    QString defaultSuffix;
    QString directory;
    QString fileName; // proposed name, or the file last chosen
    // Runs each time the user picks another file type, with its index in filters.
    std::function<void(int filterIndex, FileDialogControl &dialog)> typeChanged;
};

struct FileDialogResult
{
    bool accepted = false;
    QString path;
    int filterIndex = -1;
};

// Every modal interaction and every reach into the desktop goes through here, so that tests can
// script the user's answers. Production code uses the real Qt classes.
class Dialogs
{
  public:
    virtual ~Dialogs() = default;

    // "Save Changes ?" with Yes, No and Cancel, Yes the default, no icon.
    virtual SaveAnswer askSaveChanges(QWidget *parent) = 0;
    // Asked before a file the user did not confirm in the dialog is replaced.
    virtual bool askReplace(QWidget *parent, const QString &path) = 0;
    // A plain message: the text, OK, no icon.
    virtual void message(QWidget *parent, const QString &text) = 0;
    // The application's error report: the text, OK, an error icon.
    virtual void errorReport(QWidget *parent, const QString &text) = 0;
    // Accepts only existing files.
    virtual FileDialogResult openFile(QWidget *parent, const FileDialogRequest &request) = 0;
    // Asks before it returns the name of an existing file.
    virtual FileDialogResult saveFile(QWidget *parent, const FileDialogRequest &request) = 0;
    // A question with Yes and No, Yes the default, no icon. True for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &question) = 0;
    // An existing folder, the dialog starting in directory; empty when the user cancels.
    virtual QString chooseFolder(QWidget *parent, const QString &directory) = 0;
    // The desktop's open action; the outcome is ignored.
    virtual void openUrl(const QString &target) = 0;
    virtual void setClipboardText(const QString &text) = 0;

    static Dialogs &current();
    // Tests install their own; nullptr brings back the real one. Not owned.
    static void install(Dialogs *dialogs);
};

class QtDialogs : public Dialogs
{
  public:
    SaveAnswer askSaveChanges(QWidget *parent) override;
    bool askReplace(QWidget *parent, const QString &path) override;
    void message(QWidget *parent, const QString &text) override;
    void errorReport(QWidget *parent, const QString &text) override;
    FileDialogResult openFile(QWidget *parent, const FileDialogRequest &request) override;
    FileDialogResult saveFile(QWidget *parent, const FileDialogRequest &request) override;
    bool askYesNo(QWidget *parent, const QString &question) override;
    QString chooseFolder(QWidget *parent, const QString &directory) override;
    void openUrl(const QString &target) override;
    void setClipboardText(const QString &text) override;
};

} // namespace velocard
