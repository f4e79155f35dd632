#pragma once

#include "core/record/RecordCodec.h"

#include <QString>
#include <optional>

namespace velocard {

// What the window enables for a document state. The commands that open documents, "Serial
// Numbers", "Exit" and "About..." are always enabled and are not listed.
struct EnabledControls
{
    bool save = false;            // the Save button and "&Save"
    bool saveAs = false;          // "Save &As..."
    bool close = false;           // "&Close"
    bool saveViv = false;         // "Save V&IV"
    bool closeViv = false;        // "Clo&se VIV"
    bool headerPage = false;      // page "Geral": the values an archive save writes back
    bool textPages = false;       // pages "Car Data", "Engine", "History" and "Colors"
    bool languageSelector = true; // locked while an archive is open, so its save finds the record it read
    bool copyHeader = false;      // "Copy &Header to All Languages": while a document is open

    friend bool operator==(const EnabledControls &, const EnabledControls &) = default;
};

// What a document is: a record file, read and written whole, or a car archive, whose record of one
// language is read and whose header alone is written, in place.
enum class DocumentKind
{
    RecordFile,
    Archive,
};

// The open document: a record file, an archive, or none. At most one is open; opening one kind
// closes the other, and a document that is not open has no changes.
class DocumentState
{
  public:
    const QString &fileName() const { return FileName; }
    const QString &vivFileName() const { return VivFileName; }
    bool fileModified() const { return FileModified; }
    bool vivModified() const { return VivModified; }
    // The open document, whichever it is, has changes that are not saved.
    bool hasChanges() const { return FileModified || VivModified; }

    bool isOpen() const { return !FileName.isEmpty() || !VivFileName.isEmpty(); }
    bool isRecordFileOpen() const { return !FileName.isEmpty(); }
    bool isArchiveOpen() const { return !VivFileName.isEmpty(); }
    // The path of the open document, empty when none is.
    const QString &path() const { return isArchiveOpen() ? VivFileName : FileName; }

    // An empty path opens nothing: the state is then that of no document.
    void openRecordFile(const QString &path);
    void openArchive(const QString &path);
    void open(DocumentKind kind, const QString &path);
    void close();

    // A field changed: the open document, if any, has changes. True when it was marked.
    bool fieldChanged();
    // The open document's changes were saved, or do not count (those a read made).
    void markUnmodified();

    // The title, then " - [ ", the document's path and " ]" while one is open.
    QString caption() const;
    EnabledControls enabledControls() const;
    // How a save writes the open document: a record file as a whole record, an archive's record as
    // its header only, in place. None while no document is open.
    std::optional<WriteMode> writeMode() const;

    friend bool operator==(const DocumentState &, const DocumentState &) = default;

  private:
    QString FileName;
    QString VivFileName;
    bool FileModified = false;
    bool VivModified = false;
};

} // namespace velocard
