#pragma once

// Scripted answers for the dialog seam: queue what the user will answer, run the command, then
// look at what was asked and shown. An unscripted question is recorded and answered with Cancel (or No).

#include "app/common/Dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace velocard::test {

class ScriptedFileDialog : public FileDialogControl
{
  public:
    QString name;
    QString suffix;
    QString currentFileName() const override { return name; }
    void setCurrentFileName(const QString &n) override { name = n; }
    void setDefaultSuffix(const QString &s) override { suffix = s; }
};

struct FileAnswer
{
    bool accept = true;
    // The chosen path; when empty, the dialog's directory joined with the name in the dialog.
    QString path;
    // The chosen type; -1 keeps the last type picked, or the preselected one.
    int filterIndex = -1;
    // Types the user picks, one after another, while the dialog is open.
    QList<int> typePicks;
    // Typed into the name box after the picks, before accepting.
    QString typedName;
};

class ScriptedDialogs : public Dialogs
{
  public:
    ScriptedDialogs()
    {
        live().append(this);
        Dialogs::install(this);
    }
    // Only the installed one hands the seam back: to the newest scripted one still alive, or to
    // the real dialogs. One that was replaced by a newer one leaves that one in place.
    ~ScriptedDialogs() override
    {
        live().removeOne(this);
        if (&Dialogs::current() == this)
            Dialogs::install(live().isEmpty() ? nullptr : live().last());
    }
    ScriptedDialogs(const ScriptedDialogs &) = delete;
    ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;

    QList<SaveAnswer> saveAnswers;
    QList<bool> replaceAnswers;
    QList<FileAnswer> openAnswers;
    QList<FileAnswer> saveFileAnswers;
    QList<bool> yesNoAnswers;
    // The folder the user picks; an empty one cancels.
    QStringList folderAnswers;

    int saveQuestions = 0;
    QStringList replaceQuestions;
    QStringList messages;
    QStringList errors;
    QStringList openedUrls;
    QString clipboard;
    QList<FileDialogRequest> openRequests;
    QList<FileDialogRequest> saveRequests;
    QStringList unexpected;
    QString lastDialogSuffix;
    QStringList yesNoQuestions;
    QStringList folderDialogStarts;
    // Runs while a message box would be on screen, to look at the window behind it.
    std::function<void()> whileMessageShows;

    SaveAnswer askSaveChanges(QWidget *) override
    {
        ++saveQuestions;
        if (saveAnswers.isEmpty()) {
            unexpected << QStringLiteral("save question");
            return SaveAnswer::Cancel;
        }
        return saveAnswers.takeFirst();
    }
    bool askReplace(QWidget *, const QString &path) override
    {
        replaceQuestions << path;
        if (replaceAnswers.isEmpty()) {
            unexpected << QStringLiteral("replace question");
            return false;
        }
        return replaceAnswers.takeFirst();
    }
    void message(QWidget *, const QString &text) override
    {
        messages << text;
        if (whileMessageShows)
            whileMessageShows();
    }
    void errorReport(QWidget *, const QString &text) override { errors << text; }
    FileDialogResult openFile(QWidget *, const FileDialogRequest &request) override
    {
        openRequests << request;
        return answer(openAnswers, request, QStringLiteral("open dialog"));
    }
    FileDialogResult saveFile(QWidget *, const FileDialogRequest &request) override
    {
        saveRequests << request;
        return answer(saveFileAnswers, request, QStringLiteral("save dialog"));
    }
    bool askYesNo(QWidget *, const QString &question) override
    {
        yesNoQuestions << question;
        if (yesNoAnswers.isEmpty()) {
            unexpected << QStringLiteral("yes/no question");
            return false;
        }
        return yesNoAnswers.takeFirst();
    }
    QString chooseFolder(QWidget *, const QString &directory) override
    {
        folderDialogStarts << directory;
        if (folderAnswers.isEmpty()) {
            unexpected << QStringLiteral("folder dialog");
            return QString();
        }
        return folderAnswers.takeFirst();
    }
    void openUrl(const QString &target) override { openedUrls << target; }
    void setClipboardText(const QString &text) override { clipboard = text; }

    static FileAnswer choose(const QString &path, int filterIndex = -1)
    {
        FileAnswer a;
        a.path = path;
        a.filterIndex = filterIndex;
        return a;
    }
    static FileAnswer cancel()
    {
        FileAnswer a;
        a.accept = false;
        return a;
    }

  private:
    static QList<ScriptedDialogs *> &live()
    {
        static QList<ScriptedDialogs *> instances;
        return instances;
    }

    FileDialogResult answer(QList<FileAnswer> &queue, const FileDialogRequest &request, const QString &what)
    {
        if (queue.isEmpty()) {
            unexpected << what;
            return {};
        }
        const FileAnswer a = queue.takeFirst();
        ScriptedFileDialog dialog;
        dialog.name = request.fileName;
        dialog.suffix = request.defaultSuffix;
        int filter = request.selectedFilter;
        for (int pick : a.typePicks) {
            filter = pick;
            if (request.typeChanged)
                request.typeChanged(pick, dialog);
        }
        if (!a.typedName.isEmpty())
            dialog.name = a.typedName;
        lastDialogSuffix = dialog.suffix;
        if (!a.accept)
            return {};
        FileDialogResult result;
        result.accepted = true;
        if (!a.path.isEmpty()) {
            result.path = a.path;
        } else {
            const QFileInfo named(dialog.name);
            result.path = named.isAbsolute() ? dialog.name : QDir(request.directory).filePath(dialog.name);
        }
        result.filterIndex = a.filterIndex >= 0 ? a.filterIndex : filter;
        return result;
    }
};

} // namespace velocard::test
