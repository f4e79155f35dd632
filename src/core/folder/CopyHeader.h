#pragma once

#include "core/Failure.h"

#include <QString>

namespace velocard {

class FieldSource;

// Copy Header to All Languages for the document at path: every other language record of its car
// takes the source's header values (Identy, Classe, CopCar, SerialNumber, the four ratings),
// header-only, as Save VIV writes a header. For an archive that is every language record in it,
// the open one included, in one atomic store, all or none. For a record file it is each other
// record file of its car (same folder, same name before the extension), each stored atomically;
// the file at path itself is left to the caller, which saves it whole first: under each other
// file's lock it is read again and must still hold the source's header values, else the copy
// fails with ChangedMeanwhile and the files not written yet stay as they are. The failures name
// the path and the cause; a file that fails otherwise leaves the others done.
Failures CopyHeaderToCar(const QString &path, const FieldSource &source);

} // namespace velocard
