/*
 * Turns the text of an INI settings file into a map of keys and values and back, and hooks both
 * directions into QSettings as a custom format. Reading splits the bytes into logical lines, then
 * unescapes section names, keys and values; a value that is not one plain string is carried along
 * as its raw text. Writing groups the map by the first part of each key, builds the whole text in
 * memory and then sends it to the device in checked pieces. The two directions share a
 * mutex-guarded table of files whose last read failed. A failed read enters the file there, and a
 * later write to it is refused until its size or time changes or a read succeeds.
 */
#include "core/settings/SettingsFile.h"

#include <QByteArrayView>
#include <QChar>
#include <QDateTime>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringDecoder>
#include <QStringView>
#include <QVariant>
#include <algorithm>
#include <array>
#include <utility>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// Line breaks count as space here, which is how NextLine passes over blank lines. Trimming around
// keys and values tests for space and tab alone instead.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Tells AppendEscapedString which characters a preceding numeric escape would swallow when the
// text is read back.
bool IsHexDigit(char32_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The -1 for a character that is no hexadecimal digit is what ends a "\x" run in UnescapedString.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The next logical line from pos: leading spaces skipped, comment lines (";" first) skipped,
// quotes may span line breaks, a backslash keeps the next character in the line. Returns false
// at the end of the data.
bool NextLine(QByteArrayView data, qsizetype &pos, QByteArrayView &line, qsizetype &equals)
{
    const qsizetype size = data.size();
    bool inQuotes = false;
    // Counted from the start of the data while scanning and made relative to the line at the end;
    // -1 stays when the line has no "=" outside quotes. Just the first one counts, so "a=b=c" has
    // the key "a".
    equals = -1;
    qsizetype start = pos;
    while (start < size && IsSpace(data[start]))
        ++start;
    qsizetype i = start;
    while (i < size) {
        const char c = data[i++];
        switch (c) {
        case '=':
            if (!inQuotes && equals == -1)
                equals = i - 1;
            break;
        case '\n':
        case '\r':
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                // The line break is handed back and skipped as leading space by the next call.
                --i;
                goto done;
            }
            break;
        case '\\':
            if (i < size) {
                const char next = data[i++];
                // A two-character line break after the backslash is taken as one, or its second
                // half would end the line.
                if (i < size) {
                    const char after = data[i];
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
            break;
        case '"':
            inQuotes = !inQuotes;
            break;
        case ';':
            if (i == start + 1) {
                // A comment runs to the end of its physical line; quotes and backslashes in it
                // mean nothing. The scan then restarts at the next text, so the comment never
                // becomes part of a line.
                while (i < size && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < size && IsSpace(data[i]))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                // The ";" is handed back, so the next call finds it in first place and skips the
                // rest as a comment: "a=1;note" gives the line "a=1".
                --i;
                goto done;
            }
            break;
        default:
            break;
        }
    }
done:
    pos = i;
    line = data.sliced(start, i - start);
    if (equals >= 0)
        equals -= start;
    // Leading space and comments are skipped, so an empty line can only mean that the data is used
    // up.
    return !line.isEmpty();
}

// "%XX" and "%UXXXX" stand for one character, "\" for "/".
QString UnescapedKey(QByteArrayView key)
{
    const QString decoded = QString::fromUtf8(key);
    QString result;
    result.reserve(decoded.size());
    for (qsizetype i = 0; i < decoded.size();) {
        const QChar c = decoded[i];
        if (c == u'\\') {
            result += u'/';
            ++i;
            continue;
        }
        // A "%" in last place has nothing after it to look at and stands for itself; the test also
        // keeps the next index inside the text.
        if (c != u'%' || i == decoded.size() - 1) {
            result += c;
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        qsizetype digits = 2;
        if (decoded[first] == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        // With too few characters left, ok stays false and nothing is sliced past the end. "%41"
        // gives "A" and "%U0142" gives the character U+0142.
        const ushort code = first + digits <= decoded.size()
                                ? QStringView(decoded).sliced(first, digits).toUShort(&ok, 16)
                                : 0;
        if (!ok) {
            // A "%" without valid digits is kept, and the characters after it are read as ordinary
            // ones.
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

// Characters before limit came from an escape or from quotes and are kept even when they are
// blank: in "a\t" followed by two spaces the limit is 2, so the tab stays and the spaces go.
void ChopTrailingSpaces(QString &text, qsizetype limit)
{
    qsizetype end = text.size();
    while (end > limit && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    text.truncate(end);
}

// The value's text unescaped. Returns false when it is a list (a comma outside quotes).
bool UnescapedString(QByteArrayView text, QString &result)
{
    static constexpr std::array<std::pair<char, char>, 11> escapes = {{{'a', '\a'},
                                                                       {'b', '\b'},
                                                                       {'f', '\f'},
                                                                       {'n', '\n'},
                                                                       {'r', '\r'},
                                                                       {'t', '\t'},
                                                                       {'v', '\v'},
                                                                       {'"', '"'},
                                                                       {'?', '?'},
                                                                       {'\'', '\''},
                                                                       {'\\', '\\'}}};
    const qsizetype size = text.size();
    qsizetype i = 0;
    bool inQuotes = false;
    bool quoted = false;
    // One decoder for the whole value, as Qt reads it: a sequence cut by an escape stays cut, and a
    // byte order mark is dropped only at the value's start.
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    while (i < size && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    qsizetype chopLimit = 0;
    while (i < size) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
            if (i >= size)
                break;
            // An escape that matches none of the cases below is dropped with its character. An
            // escaped line break also adds nothing, which is how a value continues on the next
            // line.
            const char code = text[i++];
            const auto named = std::find_if(escapes.begin(), escapes.end(),
                                            [code](const auto &escape) { return escape.first == code; });
            if (named != escapes.end()) {
                result += QLatin1Char(named->second);
            } else if (code == 'x' || (code >= '0' && code <= '7')) {
                const bool hex = code == 'x';
                char16_t value = hex ? 0 : char16_t(code - '0');
                bool any = !hex;
                // The run takes as many digits as follow, with no fixed length, and the value
                // keeps its low 16 bits: "\x12345" gives U+2345. AppendEscapedString has to escape
                // a digit after such a run for this reason.
                while (i < size) {
                    const int digit =
                        hex ? HexValue(text[i]) : (text[i] >= '0' && text[i] <= '7' ? text[i] - '0' : -1);
                    if (digit < 0)
                        break;
                    value = char16_t((value << (hex ? 4 : 3)) + digit);
                    any = true;
                    ++i;
                }
                // "\x" without a digit adds no character; ClosedText relies on that.
                if (any)
                    result += QChar(value);
            } else if (code == '\n' || code == '\r') {
                if (i < size && (text[i] == '\n' || text[i] == '\r') && text[i] != code)
                    ++i;
            }
            chopLimit = result.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            // Spaces after a closing quote are separators and are skipped; those inside the quotes
            // are part of the text.
            if (!inQuotes) {
                while (i < size && (text[i] == ' ' || text[i] == '\t'))
                    ++i;
            }
            chopLimit = result.size();
        } else if (c == ',' && !inQuotes) {
            return false;
        } else {
            // Takes the whole run up to the next character with a meaning. It starts one further
            // on, so a comma inside quotes is consumed as text and the loop moves ahead each time.
            qsizetype j = i + 1;
            while (j < size && text[j] != '\\' && text[j] != '"' && (inQuotes || text[j] != ','))
                ++j;
            result += fromUtf8(text.sliced(i, j - i));
            i = j;
        }
    }
    if (!quoted)
        ChopTrailingSpaces(result, chopLimit);
    return true;
}

QVariant ValueFrom(QByteArrayView text)
{
    // Copies the bytes, because the view points into the buffer of ReadSettingsFile, which is gone
    // once the map is in use.
    const auto unparsed = [&] { return QVariant::fromValue(UnparsedSetting{text.toByteArray()}); };
    QString value;
    if (!UnescapedString(text, value))
        return unparsed();
    // Undoes the doubling done by AppendString, and has to come before the type tests: "@@Size(1)"
    // is the plain string "@Size(1)".
    if (value.startsWith(u"@@"_s))
        return value.mid(1);
    if (value.startsWith(u'@') && value.endsWith(u')')) {
        // Cuts the eight characters of "@String(" and the closing parenthesis: "@String(ab)" has
        // 11 characters, so 11 - 9 = 2 are kept from position 8.
        if (value.startsWith(u"@String("_s))
            return value.mid(8, value.size() - 9);
        static const QStringList typed = {u"@ByteArray("_s, u"@Variant("_s, u"@DateTime("_s,
                                          u"@Rect("_s,      u"@Size("_s,    u"@Point("_s};
        if (value == u"@Invalid()"_s)
            return unparsed();
        for (const QString &prefix : typed) {
            if (value.startsWith(prefix))
                return unparsed();
        }
    }
    return value;
}

// The reverse of UnescapedKey, working on UTF-16 units: a space gives "%20", U+0142 gives
// "%U0142", and a character outside the basic plane gives two "%U" groups that read back as its
// two surrogates.
void AppendEscapedKey(QStringView key, QByteArray &out)
{
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == u'/') {
            out += '\\';
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                   c == u'_' || c == u'-' || c == u'.') {
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += HexDigits[c / 16];
            out += HexDigits[c % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += HexDigits[(c >> shift) & 0xF];
        }
    }
}

void AppendEscapedString(const QString &text, QByteArray &out)
{
    const qsizetype start = out.size();
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Outside quotes a ";" would end the line in NextLine and a "," would turn the value into
        // a list in UnescapedString.
        if (c == u';' || c == u',' || c == u'=')
            needsQuotes = true;
        // The flag stays set after this escape, since the new "\x" run would swallow a following
        // digit too: U+0001 followed by "AB" is written "\x1\x41\x42".
        if (escapeNextIfDigit && IsHexDigit(c)) {
            out += "\\x" + QByteArray::number(int(c), 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (c) {
        case u'\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case u'\a':
            out += "\\a";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\v':
            out += "\\v";
            break;
        case u'"':
        case u'\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1F || c == 0xFEFF) {
                // A byte order mark written as it is would be dropped at a value's start.
                out += "\\x" + QByteArray::number(int(c), 16);
                escapeNextIfDigit = true;
            } else if (c < 0x80) {
                out += char(c);
            } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                out += QStringView(text).sliced(i, 2).toUtf8();
                ++i;
            } else {
                out += QStringView(text).sliced(i, 1).toUtf8();
            }
        }
    }
    // Blanks at either end would be trimmed on reading without quotes. The buffer already holds
    // earlier text, so the opening quote goes in at start; the size test covers an empty value,
    // which is written as nothing.
    if (needsQuotes || (out.size() > start && (out[start] == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// A string as Qt keeps it in the file: one with a NUL character is marked, a leading "@" is
// doubled so that it is not taken for a type.
void AppendString(const QString &text, QByteArray &out)
{
    // Tested before the leading "@": inside the "@String(...)" wrapping the text is read back as
    // it stands, so an "@" there must not be doubled.
    if (text.contains(QChar(u'\0')))
        AppendEscapedString(u"@String("_s + text + u')', out);
    else if (text.startsWith(u'@'))
        AppendEscapedString(u'@' + text, out);
    else
        AppendEscapedString(text, out);
}

// A value's text as it stood in the file, made to end its line where it is written again: a quote
// the file left open (up to its end) is closed, a backslash that escaped nothing is dropped, and an
// escaped line break at the end, which would join the next line, becomes an escape of nothing
// ("\x"). None of these changes what the text reads as.
QByteArray ClosedText(QByteArray text)
{
    const auto isBreak = [](char c) { return c == '\n' || c == '\r'; };
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            if (i + 1 == text.size()) {
                // What it leaves may end in an escaped line break: looked at again.
                text.chop(1);
                return ClosedText(text);
            }
            // The length from the backslash to the end: 2 is a backslash and one line break
            // character, 3 a backslash and a two-character break. The loop is left from here, so
            // an open quote is still closed below.
            const qsizetype rest = text.size() - i;
            if (isBreak(text[i + 1]) &&
                (rest == 2 || (rest == 3 && isBreak(text[i + 2]) && text[i + 2] != text[i + 1]))) {
                text.truncate(i);
                text += "\\x";
                break;
            }
            // Steps over the escaped character, so that an escaped quote does not count as opening
            // or closing.
            ++i;
        } else if (text[i] == '"') {
            inQuotes = !inQuotes;
        }
    }
    if (inQuotes)
        text += '"';
    return text;
}

// Appends one value, or returns false for a type the format does not write. WriteSettingsFile then
// fails before the device has received a byte.
bool AppendValue(const QVariant &value, QByteArray &out)
{
    if (value.metaType() == QMetaType::fromType<UnparsedSetting>()) {
        out += ClosedText(value.value<UnparsedSetting>().text);
        return true;
    }
    if (value.typeId() != QMetaType::QString)
        return false; // the store writes strings only
    AppendString(value.toString(), out);
    return true;
}

bool WriteAll(QIODevice &device, const QByteArray &text)
{
    static constexpr qsizetype chunk = qsizetype(64) * 1024;
    for (qsizetype done = 0; done < text.size();) {
        const qsizetype part = std::min(chunk, text.size() - done);
        // The device may take less than it is offered, so the loop goes on from what was accepted.
        // A result of 0 counts as failure, or the loop could run without end.
        const qint64 written = device.write(text.constData() + done, part);
        if (written <= 0)
            return false;
        done += written;
    }
    // The last buffered bytes reach the file here; a save file would commit them unchecked.
    if (auto *file = qobject_cast<QFileDevice *>(&device))
        return file->flush() && file->error() == QFileDevice::NoError;
    return true;
}

// The files whose last read failed, with their size and time as they were then.
struct Unreadable
{
    QMutex mutex;
    // Keyed by absolute path; each entry holds size and modification time. Access needs the mutex
    // above.
    QHash<QString, std::pair<qint64, QDateTime>> files;
};

Unreadable &UnreadableFiles()
{
    static Unreadable unreadable;
    return unreadable;
}

std::pair<qint64, QDateTime> StampOf(const QString &path)
{
    const QFileInfo info(path);
    return {info.size(), info.lastModified()};
}

// The key used in the table of unreadable files, in the same absolute form that
// IsUnreadableSettingsFile looks up. It is empty for a device that is not a file, and callers then
// leave out the file checks.
QString FileNameOf(const QIODevice &device)
{
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    return file ? QFileInfo(file->fileName()).absoluteFilePath() : QString();
}

// Records how a read ended: success clears an earlier failure of the same file, failure stores the
// file's present stamp.
void RememberRead(const QIODevice &device, bool ok)
{
    const QString path = FileNameOf(device);
    if (path.isEmpty())
        return;
    Unreadable &unreadable = UnreadableFiles();
    const QMutexLocker lock(&unreadable.mutex);
    if (ok)
        unreadable.files.remove(path);
    else
        unreadable.files.insert(path, StampOf(path));
}

// The read function QSettings calls. It adds the bookkeeping that WriteSettings depends on;
// ReadSettingsFile called directly leaves no record.
bool ReadSettings(QIODevice &device, QSettings::SettingsMap &map)
{
    const bool ok = ReadSettingsFile(device, map);
    RememberRead(device, ok);
    return ok;
}

bool WriteSettings(QIODevice &device, const QSettings::SettingsMap &map)
{
    const QString path = FileNameOf(device);
    // Refused before anything is written: the map may lack what the failed read could not take in,
    // and writing it would lose that part of the file.
    if (!path.isEmpty() && IsUnreadableSettingsFile(path))
        return false;
    // The new file would take the place of whatever is there: never of a FIFO, a device or a folder.
    const QFileInfo target(path);
    // A path where nothing exists yet passes, so a first store can create the file.
    if (!path.isEmpty() && target.exists() && !target.isFile())
        return false;
    return WriteSettingsFile(device, map);
}

} // namespace

bool IsUnreadableSettingsFile(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    Unreadable &unreadable = UnreadableFiles();
    const QMutexLocker lock(&unreadable.mutex);
    const auto it = unreadable.files.constFind(absolute);
    if (it == unreadable.files.cend())
        return false;
    // An unchanged stamp means the content that failed is still there. With a different one the
    // entry is dropped and writing is allowed again.
    if (it.value() == StampOf(absolute))
        return true;
    // Changed or gone since: the next read tells.
    unreadable.files.erase(it);
    return false;
}

// A malformed line makes the result false but does not stop the reading, so the map still receives
// what can be understood. The line views point into bytes, which therefore has to outlive the
// loop.
bool ReadSettingsFile(QIODevice &device, QSettings::SettingsMap &map)
{
    QByteArray bytes = device.readAll();
    QByteArrayView data(bytes);
    // A byte order mark left in place would hide the "[" of a section header on the first line.
    if (data.startsWith("\xef\xbb\xbf"))
        data = data.sliced(3);
    bool ok = true;
    QString section;
    qsizetype pos = 0;
    QByteArrayView line;
    qsizetype equals = -1;
    while (NextLine(data, pos, line, equals)) {
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            if (close < 0)
                ok = false;
            const QByteArray name =
                (close < 0 ? line.sliced(1) : line.sliced(1, close - 1)).toByteArray().trimmed();
            // [General] in any letter case means keys without a group, while [%General] is a real
            // group of that name. WriteSettingsFile makes the same distinction, so the two do not
            // merge.
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.mid(1)) + u'/';
            else
                section = UnescapedKey(name) + u'/';
            continue;
        }
        if (equals < 0) {
            ok = false;
            continue;
        }
        // Blanks before the "=" are not part of the key: "size = 5" has the key "size". Those
        // after it are skipped by UnescapedString.
        qsizetype keyEnd = equals;
        while (keyEnd > 0 && (line[keyEnd - 1] == ' ' || line[keyEnd - 1] == '\t'))
            --keyEnd;
        // As QSettings names keys: no empty part between slashes, none at either end.
        const QString key =
            (section + UnescapedKey(line.first(keyEnd))).split(u'/', Qt::SkipEmptyParts).join(u'/');
        if (key.isEmpty())
            continue;
        // A key that occurs again replaces the earlier value.
        map.insert(key, ValueFrom(line.sliced(equals + 1)));
    }
    return ok;
}

bool WriteSettingsFile(QIODevice &device, const QSettings::SettingsMap &map)
{
    // Keys outside any group come first, under [General]; then the groups in order of their names.
    QMap<QString, QList<std::pair<QString, QVariant>>> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Split at the first slash only: "a/b/c" goes to section "a" as "b/c", and the remaining
        // slash is written as a backslash.
        const qsizetype slash = it.key().indexOf(u'/');
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        sections[section].append({slash < 0 ? it.key() : it.key().mid(slash + 1), it.value()});
    }
#if defined(Q_OS_WIN)
    const QByteArray eol = "\r\n";
#else
    const QByteArray eol = "\n";
#endif
    QByteArray text;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        if (it != sections.cbegin())
            text += eol;
        QByteArray header;
        AppendEscapedKey(it.key(), header);
        if (header.isEmpty())
            text += "[General]";
        else if (header.compare("general", Qt::CaseInsensitive) == 0)
            text += "[%" + header + ']'; // its letter case kept, so that it reads back as itself
        else
            text += '[' + header + ']';
        text += eol;
        for (const auto &[key, value] : it.value()) {
            AppendEscapedKey(key, text);
            text += '=';
            // The text goes to the device after the loop, so a value that cannot be written leaves
            // the device untouched.
            if (!AppendValue(value, text))
                return false;
            text += eol;
        }
    }
    return WriteAll(device, text);
}

QSettings::Format SettingsFileFormat()
{
    // Registered once, on first use: each call of registerFormat would add another format, and
    // SettingsStore compares a store's format with this one. With no case rule given, QSettings
    // treats keys that differ in letter case as different.
    static const QSettings::Format format = QSettings::registerFormat(u"conf"_s, ReadSettings, WriteSettings);
    return format;
}

} // namespace velocard
