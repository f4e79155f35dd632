/*
 * Keeps which document is open and whether it has unsaved changes, in two paths and two flags.
 * Opening and closing first reset the whole object, so at most one path is set and no flag
 * outlives its document. Caption, enabled controls and write mode are worked out from these fields
 * at each call, so they cannot lag behind them.
 */
#include "core/document/DocumentState.h"

#include "core/Version.h"

#include <QDir>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

void DocumentState::openRecordFile(const QString &path)
{
    *this = DocumentState();
    FileName = path;
}

void DocumentState::openArchive(const QString &path)
{
    *this = DocumentState();
    VivFileName = path;
}

void DocumentState::open(DocumentKind kind, const QString &path)
{
    if (kind == DocumentKind::Archive)
        openArchive(path);
    else
        openRecordFile(path);
}

void DocumentState::close()
{
    *this = DocumentState();
}

bool DocumentState::fieldChanged()
{
    // Just the flag of the open kind is set; with no document open both stay false, which keeps
    // hasChanges false as well.
    if (isRecordFileOpen())
        FileModified = true;
    else if (isArchiveOpen())
        VivModified = true;
    else
        return false;
    return true;
}

void DocumentState::markUnmodified()
{
    FileModified = false;
    VivModified = false;
}

QString DocumentState::caption() const
{
    const QString title = ProgramTitle.toString();
    // The file as the system names it (C:\cars\fedata.ger), whichever way its name came.
    return isOpen() ? title + u" - [ "_s + QDir::toNativeSeparators(path()) + u" ]"_s : title;
}

EnabledControls DocumentState::enabledControls() const
{
    EnabledControls e;
    e.save = FileModified;
    e.saveAs = isRecordFileOpen();
    e.close = isRecordFileOpen();
    e.saveViv = VivModified;
    e.closeViv = isArchiveOpen();
    e.headerPage = isOpen();
    e.textPages = isRecordFileOpen() && !isArchiveOpen();
    e.languageSelector = !isArchiveOpen();
    e.copyHeader = isOpen();
    return e;
}

std::optional<WriteMode> DocumentState::writeMode() const
{
    if (isRecordFileOpen())
        return WriteMode::WholeRecord;
    if (isArchiveOpen())
        return WriteMode::HeaderOnly;
    return std::nullopt;
}

} // namespace velocard
