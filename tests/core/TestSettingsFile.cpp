/*
 * Holds ReadSettingsFile and WriteSettingsFile to the INI format of QSettings: the same bytes must
 * give the same keys, strings and status, and the same map must give the same bytes. Qt's side
 * goes through a file in a temporary folder, because QSettings works on a path, while the side
 * under test runs on a QBuffer. Further tests read a file, write it and read it again, or write to
 * a device that runs full and expect the failure to be reported. The tests share no state.
 */
#include "core/settings/SettingsFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <algorithm>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

// A value as a reader hands it over: the text of a string, or a mark for anything else.
QString Shown(const QVariant &value)
{
    // The prefix keeps the two cases apart: a string with the text "no string" comes out as
    // "string:no string". Values of other types look alike here, so a test that cares about the
    // type has to compare it as well.
    return value.typeId() == QMetaType::QString ? u"string:"_s + value.toString() : u"no string"_s;
}

struct Reading
{
    QMap<QString, QString> values;
    bool ok = true;
};

// What Qt's own INI format reads from the bytes.
Reading ReadByQt(const QByteArray &bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"qt.ini"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    // QFile buffers its writes, so the bytes have to be handed over before QSettings opens the
    // path by itself.
    file.close();
    QSettings settings(path, QSettings::IniFormat);
    Reading reading;
    for (const QString &key : settings.allKeys())
        reading.values.insert(key, Shown(settings.value(key)));
    reading.ok = settings.status() == QSettings::NoError;
    return reading;
}

// Takes over the map even when the read reports failure, so that what is kept of a malformed file
// is compared along with the status.
Reading ReadByUs(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QSettings::SettingsMap map;
    Reading reading;
    reading.ok = ReadSettingsFile(buffer, map);
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        reading.values.insert(it.key(), Shown(it.value()));
    return reading;
}

// The file Qt's own INI format writes for these values, set in key order into an empty file.
QByteArray WrittenByQt(const QSettings::SettingsMap &map)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"qt.ini"_s);
    {
        // The destructor writes pending changes to the file, so this block has to end before the
        // file is opened below.
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    QFile file(path);
    // Opened without QIODevice::Text, which would turn CR LF into LF and hide the line ends from
    // the comparison.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray WrittenByUs(const QSettings::SettingsMap &map)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!WriteSettingsFile(buffer, map))
        qFatal("the write failed");
    return bytes;
}

// The two long values of writePastTheRoomFails as a file: three lines, which end in CR LF on Windows.
#ifdef Q_OS_WIN
constexpr qint64 TwoValuesSize = 200021;
#else
// Without CR: 10 bytes for "[General]" and its line end, then twice 3 for the key and equals sign,
// 100000 for the value and 1 for the line end, so 10 + 2 * 100004 = 200018. Three CRs more make
// 200021.
constexpr qint64 TwoValuesSize = 200018;
#endif

// A device with room for a given number of bytes; a write past them fails, as on a full disk.
class ShortDevice : public QIODevice
{
  public:
    explicit ShortDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }
    QByteArray written;

  protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // Takes what still fits and returns that count. With room for 4096 bytes and 4000 written,
        // a write of 200 stores 96 and returns 96; the next one finds no room and gets -1. A
        // writer whose last write is cut short sees no -1, so it has to check the count.
        const qint64 part = std::min(size, m_room - qint64(written.size()));
        if (part <= 0)
            return -1;
        written.append(data, part);
        return part;
    }

  private:
    qint64 m_room;
};

} // namespace

// Qt Test runs the private slots as tests; a slot whose name ends in _data fills the table for the
// test of the same name, which then runs once per row.
class TestSettingsFile : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void readsAsQtReads_data();
    void readsAsQtReads();
    void writesAsQtWrites_data();
    void writesAsQtWrites();
    void valuesThatAreNoStringSurviveARewrite();
    void rewriteReadsBackTheSame_data();
    void rewriteReadsBackTheSame();
    void writePastTheRoomFails_data();
    void writePastTheRoomFails();
    void lastFlushThatFailsFailsTheWrite();
};

void TestSettingsFile::readsAsQtReads_data()
{
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("plain values") << QByteArray("[General]\nmrureg=24\n1n=Ferrari 355 F1\n");
    QTest::newRow("no section line") << QByteArray("mrureg=3\n");
    QTest::newRow("spaces around key and value") << QByteArray("  1n  =   Car   \n");
    QTest::newRow("quoted spaces kept") << QByteArray("1n=\"  Car  \"\n");
    QTest::newRow("quotes in the middle") << QByteArray("1n=a \"b c\" d\n");
    // A doubled backslash in the literal is one in the file: the reader gets a backslash and an n
    // here, not a line feed made by the compiler.
    QTest::newRow("escapes") << QByteArray("1n=one\\ntwo\\tthree\\\\four\\\"five\\a\\b\\f\\r\\v\\?\\'\n");
    QTest::newRow("hex and octal escapes") << QByteArray("1n=\\x41\\x20ac\\101\\0x\\x\n");
    QTest::newRow("unknown escape") << QByteArray("1n=a\\qb\n");
    QTest::newRow("escaped trailing space kept") << QByteArray("1n=a\\x20\n");
    QTest::newRow("list") << QByteArray("1n=Smith, John\n");
    QTest::newRow("quoted comma") << QByteArray("1n=\"Smith, John\"\n");
    QTest::newRow("equals and semicolon quoted") << QByteArray("1n=\"k=v;w\"\n");
    QTest::newRow("equals in the value") << QByteArray("1n=k=v\n");
    QTest::newRow("semicolon ends the value") << QByteArray("1n=abc;comment\n2n=x\n");
    QTest::newRow("comment lines") << QByteArray("; a comment\n1n=a\n  ;another\n2n=b\n");
    QTest::newRow("hash is no comment") << QByteArray("#1=a\n1n=#b\n");
    QTest::newRow("doubled at sign") << QByteArray("1n=@@Variant(x)\n");
    QTest::newRow("at sign of no type") << QByteArray("1n=@home\n");
    // Qt hands these over as typed values where the other reader may keep the unparsed text. Shown
    // gives both the same mark, so the row checks which keys hold strings and which do not.
    QTest::newRow("typed values") << QByteArray(
        "1n=@Point(1 2)\n1s=@Invalid()\n1a=@ByteArray(ab)\n"
        "2n=@Size(3 4)\n2s=@Rect(1 2 3 4)\n2a=@Variant(\\0\\0\\0\\x2\\0)\n");
    QTest::newRow("string with a nul") << QByteArray("1n=@String(a\\0b)\n");
    QTest::newRow("line breaks inside quotes") << QByteArray("1n=\"one\ntwo\"\n2n=b\n");
    QTest::newRow("continued line") << QByteArray("1n=one\\\ntwo\n2n=b\n");
    QTest::newRow("windows line ends") << QByteArray("[General]\r\n1n=a\r\n2n=b\r\n");
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbfmrureg=2\n");
    QTest::newRow("UTF-8 text") << QByteArray("1n=\xc5\xa0koda \xe2\x82\xac\n");
    QTest::newRow("empty value") << QByteArray("1n=\n1s=\"\"\n");
    QTest::newRow("sections") << QByteArray(
        "[General]\nmrureg=2\n\n[MRU%20Items]\nF0=/cars/a.eng\nF1=/b.viv\n");
    QTest::newRow("section named General") << QByteArray("[%General]\nx=1\n[general]\ny=2\n");
    QTest::newRow("escaped keys") << QByteArray("a%20b=1\nc\\d=2\n%E9%U20AC=3\n%zz=4\n%U12=5\n");
    QTest::newRow("letter case of keys") << QByteArray("MruReg=1\nmrureg=2\n");
    QTest::newRow("last of equal keys") << QByteArray("1n=a\n1n=b\n");
    QTest::newRow("section met twice") << QByteArray("[a]\nx=1\n[b]\ny=2\n[a]\nz=3\n");
    QTest::newRow("line without a value") << QByteArray("mrureg=2\njunk\n1n=a\n");
    QTest::newRow("section never closed") << QByteArray("[MRU Items\nF0=a\n");
    QByteArray junk;
    // Mixed bytes that are the same on each run, so a failure repeats. The factor 7919 is odd, so
    // 256 steps in a row pass through each byte value once, beginning with 13, 252, 235; 4096
    // steps do so 16 times.
    for (int i = 0; i < 4096; ++i)
        junk += char((i * 7919 + 13) % 256);
    QTest::newRow("binary junk") << junk;
    QTest::newRow("empty file") << QByteArray();
}

void TestSettingsFile::readsAsQtReads()
{
    QFETCH(QByteArray, file);
#ifdef Q_OS_WIN
    if (qstrcmp(QTest::currentDataTag(), "letter case of keys") == 0)
        QSKIP("on Windows Qt's own INI format folds names that differ in letter case into one; the "
              "store's format keeps both, and the store matches them");
#endif
    const Reading ours = ReadByUs(file);
    const Reading qt = ReadByQt(file);
    QCOMPARE(ours.values, qt.values);
    QCOMPARE(ours.ok, qt.ok);
}

void TestSettingsFile::writesAsQtWrites_data()
{
    QTest::addColumn<QSettings::SettingsMap>("map");

    const auto one = [](const QString &value) { return QSettings::SettingsMap{{u"1n"_s, value}}; };
    QTest::newRow("empty") << one(QString());
    QTest::newRow("number") << one(u"24"_s);
    QTest::newRow("spaces around") << one(u"  Car  "_s);
    QTest::newRow("leading space") << one(u" Car"_s);
    QTest::newRow("comma") << one(u"Smith, John"_s);
    QTest::newRow("semicolon") << one(u"a;b"_s);
    QTest::newRow("equals sign") << one(u"k=v"_s);
    QTest::newRow("quotes") << one(u"\"Le Mans\""_s);
    QTest::newRow("backslash path") << one(u"C:\\cars\\fedata.ger"_s);
    QTest::newRow("leading at sign") << one(u"@Variant(x)"_s);
    QTest::newRow("hash") << one(u"#1"_s);
    QTest::newRow("control characters") << one(u"one\ntwo\t\r\a\b\f\v\x1f\x01"_s);
    // The literal is in two pieces because the compiler would take A, b and c as further digits of
    // the escape. The file has the same clash: an escape written in hex must not swallow the
    // letter after it.
    QTest::newRow("hex digit after an escape") << one(u"\x1f"
                                                      u"Abc"_s);
    // In one literal, \012 would be a single octal escape, a line feed, so the nul goes in as a
    // QChar with the digits behind it.
    QTest::newRow("nul") << one(QString(QChar(u'\0')) + u"12"_s);
    QTest::newRow("delete and beyond ASCII") << one(u"\x7f\x80\xff"_s);
    QTest::newRow("beyond Latin-1") << one(u"Škoda Ōsaka €"_s);
    QTest::newRow("beyond the basic plane") << one(u"car \U0001F3CE"_s);
    QTest::newRow("long") << one(QString(100000, u'x'));
    QTest::newRow("keys to escape") << QSettings::SettingsMap{
        {u"a b"_s, u"1"_s}, {u"%é€"_s, u"2"_s}, {u"x.y-z_w"_s, u"3"_s}};
    // The part before a slash names a group. mrureg and 1n have none and stand under [General], so
    // General/x, which lies in a group of that name, needs a different section line.
    QTest::newRow("groups") << QSettings::SettingsMap{{u"mrureg"_s, u"2"_s},
                                                      {u"1n"_s, u"Car"_s},
                                                      {u"MRU Items/F0"_s, u"/cars/a.eng"_s},
                                                      {u"MRU Items/F1"_s, u"/cars/b.viv"_s},
                                                      {u"General/x"_s, u"1"_s},
                                                      {u"a/b/c"_s, u"deep"_s}};
}

void TestSettingsFile::writesAsQtWrites()
{
    QFETCH(QSettings::SettingsMap, map);
    QCOMPARE(WrittenByUs(map), WrittenByQt(map));
}

void TestSettingsFile::valuesThatAreNoStringSurviveARewrite()
{
    // Left by other programs or by hand: kept as they stand while the strings around them change.
    const QByteArray before =
        "[General]\n1a=@ByteArray(ab\\x1\\xff)\n1n=@Point(1 2)\n1s=Smith, \"John, Jr\"\n"
        "2n=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\0\\x5)\n2s=@Invalid()\nmrureg=2\n";
    // The keys above stand in the order the map sorts them, 1a to mrureg, so a rewrite can be
    // compared byte for byte with the text it came from.
    QByteArray bytes = before;
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    QSettings::SettingsMap map;
    QVERIFY(ReadSettingsFile(in, map));
    // The point has not been turned into a QPoint: it is held as an UnparsedSetting, so that its
    // text can go back as it was.
    QCOMPARE(map.value(u"1n"_s).metaType(), QMetaType::fromType<UnparsedSetting>());
    map.insert(u"mrureg"_s, u"3"_s);

    QByteArray expected = before;
    expected.replace("mrureg=2", "mrureg=3");
#ifdef Q_OS_WIN
    expected.replace("\n", "\r\n"); // lines end as Windows ends them
#endif
    const QByteArray after = WrittenByUs(map);
    QCOMPARE(after, expected);
    QCOMPARE(ReadByQt(after).values.size(), ReadByQt(before).values.size());
}

void TestSettingsFile::rewriteReadsBackTheSame_data()
{
    QTest::addColumn<QByteArray>("file");

    // Files whose values, written again, could run into the next line or name another key.
    QTest::newRow("quote left open to the end") << QByteArray("[a]\n1n=x, \"y\n[b]\nz=1");
    // Nothing follows the backslash here. Written back in front of a line end, it would continue
    // the line, as in the row "continued line" above, and pull in what comes next.
    QTest::newRow("backslash at the very end") << QByteArray("1n=a, b\\");
    QTest::newRow("escaped line break at the end") << QByteArray("1n=a, b\\\r");
    QTest::newRow("escaped line break, then a lone backslash") << QByteArray("1n=, \\\n\\");
    QTest::newRow("sections named General in two letter cases")
        << QByteArray("[%GeNeral]\nx=1\n[%General]\ny=2\n");
    QTest::newRow("keys with empty parts") << QByteArray("[]\na=1\n[s]\n1/=2\nb//c=3\n");
    // The last literal starts apart because b is a hex digit and would be read into the escape
    // before it.
    QTest::newRow("byte order mark inside a value") << QByteArray("1n=a\\x1\xef\xbb\xbf\n1s=\xef\xbb\xbf"
                                                                  "b\n");
}

void TestSettingsFile::rewriteReadsBackTheSame()
{
    QFETCH(QByteArray, file);
    QByteArray bytes = file;
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    QSettings::SettingsMap before;
    QVERIFY(ReadSettingsFile(in, before));

    // This first rewrite is later compared with a second one, not with the file: it may spell a
    // value differently, but from then on the bytes must stay the same.
    QByteArray written = WrittenByUs(before);
    QBuffer again(&written);
    again.open(QIODevice::ReadOnly);
    QSettings::SettingsMap after;
    QVERIFY(ReadSettingsFile(again, after));
    QCOMPARE(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QCOMPARE(after.value(it.key()).metaType(), it.value().metaType());
        QCOMPARE(Shown(after.value(it.key())), Shown(it.value()));
    }
    QCOMPARE(WrittenByUs(after), written);
}

void TestSettingsFile::writePastTheRoomFails_data()
{
    QTest::addColumn<qint64>("room");
    QTest::addColumn<bool>("succeeds");

    // Where the room ends, with one-byte line ends: 1 byte holds the opening bracket, 4096 and
    // 65536 both end inside the first value, which starts after 13 bytes, and the last failing row
    // lacks just the final line feed.
    QTest::newRow("no room") << qint64(0) << false;
    QTest::newRow("room for a byte") << qint64(1) << false;
    QTest::newRow("room for a page") << qint64(4096) << false;
    QTest::newRow("room for a chunk") << qint64(65536) << false;
    QTest::newRow("room for all but the last byte") << TwoValuesSize - 1 << false;
    QTest::newRow("room for every byte") << TwoValuesSize << true;
}

void TestSettingsFile::writePastTheRoomFails()
{
    QFETCH(qint64, room);
    QFETCH(bool, succeeds);

    const QSettings::SettingsMap map{{u"1n"_s, QString(100000, u'n')}, {u"1s"_s, QString(100000, u's')}};
    const QByteArray whole = WrittenByUs(map);
    // Ties the constant to what is really written; were it off, the two rows at the edge would
    // test the wrong sizes.
    QCOMPARE(whole.size(), TwoValuesSize);
    ShortDevice device(room);
    QCOMPARE(WriteSettingsFile(device, map), succeeds);
    if (succeeds)
        QCOMPARE(device.written, whole);
}

void TestSettingsFile::lastFlushThatFailsFailsTheWrite()
{
    // Every write fits the file's buffer; only handing the buffer to the device fails.
    QFile full(u"/dev/full"_s);
    if (!full.exists())
        QSKIP("no /dev/full here, the device that is always full");
    QVERIFY(full.open(QIODevice::WriteOnly));
    // These are 20 bytes, "[General]" and "mrureg=24" with their line ends, and the file is still
    // open at the return, so the failure has to come from a flush made and checked inside
    // WriteSettingsFile.
    QVERIFY(!WriteSettingsFile(full, QSettings::SettingsMap{{u"mrureg"_s, u"24"_s}}));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "TestSettingsFile.moc"
