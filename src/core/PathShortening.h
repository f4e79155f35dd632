#pragma once

#include <QString>
#include <functional>

namespace velocard {

// How wide a text is drawn, in pixels of whatever font the caller measures with.
using TextWidth = std::function<int(const QString &)>;

// The widest path a recent-file entry shows, in pixels of the menu font.
inline constexpr int RecentPathWidth = 200;

// Shortens a path until it is no wider than maxWidth: first the folder after the drive becomes
// "...", then the folders behind it go one at a time, then the drive, then the "...". The file name
// is never cut, even when it alone is too wide. A path that fits comes back whole.
QString ShortenPath(const QString &path, const TextWidth &width, int maxWidth = RecentPathWidth);

// "&" number " " shortened path: the number is the entry's access key. An "&" inside the path is
// doubled so that the menu shows it rather than taking it as a second access key.
QString RecentEntryCaption(int number, const QString &path, const TextWidth &width,
                           int maxWidth = RecentPathWidth);

} // namespace velocard
