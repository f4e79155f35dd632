/*
 * Tests reading and writing a car record: a 47-byte header, a table of forty 4-byte offsets
 * counted from the record's start, and the texts, each ended by a zero byte. ReadRecord stores
 * into a FieldSink and WriteRecord takes values from a FieldSource; CarRecord serves as both.
 * Helpers below replace one side, PlainSource with values out of range and RecordingSink with a
 * log of the stores. Expected bytes are built by the fixtures, so reader and writer are checked
 * against them as well as against each other.
 */
#include "RecordFixtures.h"

#include "core/io/MemoryImage.h"
#include "core/record/CarRecord.h"
#include "core/record/RecordCodec.h"

#include <QTest>
#include <functional>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

// A source that holds values outside the field ranges, as an editor field does while being typed in.
struct PlainSource : FieldSource
{
    // 4660 is 0x1234, whose two bytes differ, so a wrong byte order would show. The file holds 34
    // 12.
    int serial = 4660;
    QByteArray identyBytes = "AB";
    int classIndex = 1;
    bool police = false;
    std::array<int, RatingCount> ratingValues{1, 2, 3, 4};
    std::array<QByteArray, TextCount> texts;
    // Left unset, this says that no header was read before, so the writer has to fill the bytes
    // outside the fields by itself.
    std::optional<QByteArray> header;

    int serialNumber() const override { return serial; }
    QByteArray identy() const override { return identyBytes; }
    int classe() const override { return classIndex; }
    bool copCar() const override { return police; }
    int rating(Rating r) const override { return ratingValues.at(size_t(r)); }
    QByteArray text(int index) const override { return texts.at(size_t(index)); }
    std::optional<QByteArray> headerAsRead() const override { return header; }
};

// Records every store, in order, with a way to replay it on another sink.
class RecordingSink : public FieldSink
{
  public:
    // One store: what holds its name and value as text for comparing, and replay performs the same
    // store on another sink.
    struct Call
    {
        QString what;
        std::function<void(FieldSink &)> replay;
    };
    QList<Call> calls;

    QStringList names() const
    {
        QStringList out;
        for (const Call &c : calls)
            out.append(c.what);
        return out;
    }

    void setSerialNumber(int v) override
    {
        // The lambdas here copy their values, because a replay runs long after the setter has
        // returned.
        add(u"SerialNumber=%1"_s.arg(v), [v](FieldSink &s) { s.setSerialNumber(v); });
    }
    void setIdenty(const QByteArray &b) override
    {
        // Hex keeps zero and high bytes visible and distinct in the text that is compared.
        add(u"Identy=%1"_s.arg(QString::fromLatin1(b.toHex())), [b](FieldSink &s) { s.setIdenty(b); });
    }
    void setClasse(int v) override
    {
        add(u"Classe=%1"_s.arg(v), [v](FieldSink &s) { s.setClasse(v); });
    }
    void setCopCar(bool v) override
    {
        add(u"CopCar=%1"_s.arg(v), [v](FieldSink &s) { s.setCopCar(v); });
    }
    void setRating(Rating r, int v) override
    {
        // The name comes from the codec's own table of field names, which
        // storesValuesInRecordOrder() uses for its expected order too.
        add(u"%1=%2"_s.arg(RatingFieldNames.at(size_t(r))).arg(v),
            [r, v](FieldSink &s) { s.setRating(r, v); });
    }
    void setText(int index, const QByteArray &b) override
    {
        add(u"%1=%2"_s.arg(TextFieldNames.at(size_t(index))).arg(QString::fromLatin1(b.toHex())),
            [index, b](FieldSink &s) { s.setText(index, b); });
    }
    void setHeaderAsRead(const QByteArray &b) override
    {
        add(u"header=%1"_s.arg(QString::fromLatin1(b.toHex())), [b](FieldSink &s) { s.setHeaderAsRead(b); });
    }

  private:
    void add(const QString &what, std::function<void(FieldSink &)> replay)
    {
        calls.append({what, std::move(replay)});
    }
};

// Writes into an empty image at position 0, so each byte of the result was put there by
// WriteRecord.
QByteArray WriteWhole(const FieldSource &source)
{
    MemoryImage image;
    WriteRecord(image, 0, source, WriteMode::WholeRecord);
    return image.bytes();
}

// Returns the record even if the read failed, with the values stored up to then. A caller that
// needs a complete read passes ok and checks it.
CarRecord Read(const QByteArray &bytes, qint64 base = 0, bool *ok = nullptr)
{
    MemoryImage image(bytes);
    CarRecord record;
    const bool result = ReadRecord(image, base, record);
    if (ok)
        *ok = result;
    return record;
}

// k counts from 1 and the table follows the header directly: entry 1 lies at 47, entry 40 at 47 +
// 4 * 39 = 203. The base added is 0, so the result is the raw offset.
qint32 TableEntry(const QByteArray &record, int k)
{
    MemoryImage image(record);
    image.seek(fixtures::HeaderSize + 4 * (k - 1));
    return ReadLittleEndian(image, 4, 0);
}

QList<QByteArray> Texts(const CarRecord &r)
{
    QList<QByteArray> out;
    for (int k = 0; k < TextCount; ++k)
        out.append(r.text(k));
    return out;
}

// Lets a data row name the field it means. The keys must match the names used here and in
// RatingFieldNames.
QVariant FieldValue(const CarRecord &r, const QString &key)
{
    if (key == "SerialNumber"_L1)
        return r.serialNumber();
    if (key == "Identy"_L1)
        return r.identy();
    if (key == "Classe"_L1)
        return r.classe();
    if (key == "CopCar"_L1)
        return r.copCar();
    for (int i = 0; i < RatingCount; ++i) {
        if (key == RatingFieldNames.at(size_t(i)))
            return r.rating(Rating(i));
    }
    // An unknown key gives an invalid value, which equals no expected one, so a misspelt row fails
    // instead of passing unseen.
    return {};
}

} // namespace

class TestRecordCodec : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void readsHeaderFields_data();
    void readsHeaderFields();
    void writesHeaderFields_data();
    void writesHeaderFields();
    void emptyRecordIsHeaderTableAndFortyZeros();
    void tableEntriesFollowTheTextLengths();
    void textsRoundTripWhole_data();
    void textsRoundTripWhole();
    void valuesSurviveSaveAndOpen_data();
    void valuesSurviveSaveAndOpen();
    void unchangedSaveGivesTheFileBack_data();
    void unchangedSaveGivesTheFileBack();
    void headerOnlyChangesOnlyOwnedBytes_data();
    void headerOnlyChangesOnlyOwnedBytes();
    void readsAtBase_data();
    void readsAtBase();
    void textsOutOfOrderOrSharedReadAndSaveInTableOrder();
    void storesValuesInRecordOrder();
    void failedReadLeavesExactlyTheValuesReached_data();
    void failedReadLeavesExactlyTheValuesReached();
    void readLittleEndian_data();
    void readLittleEndian();
    void writeLittleEndian_data();
    void writeLittleEndian();
    void readText_data();
    void readText();
};

void TestRecordCodec::readsHeaderFields_data()
{
    QTest::addColumn<int>("at");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");

    // Bytes given as a plain literal end at their first zero, so rows with zero bytes build a
    // QByteArray with an explicit length.
    auto row = [](const char *name, int at, QByteArray bytes, const char *key, QVariant expected) {
        QTest::newRow(name) << at << bytes << QString::fromLatin1(key) << expected;
    };
    // The lowest serial number is 1, so a stored 0 is raised to it.
    row("serial 00 00 reads as the minimum", 24, QByteArray("\0\0", 2), "SerialNumber", 1);
    row("serial 01 00", 24, QByteArray("\x01\0", 2), "SerialNumber", 1);
    row("serial 34 12", 24, "\x34\x12", "SerialNumber", 4660);
    row("serial FF FF", 24, "\xff\xff", "SerialNumber", 65535);
    row("identity of four characters", 0, "WXYZ", "Identy", QByteArray("WXYZ"));
    row("identity of two characters", 0, QByteArray("AB\0\0", 4), "Identy", QByteArray("AB"));
    // The field has four bytes, but the bytes behind its first zero do not belong to the value: A,
    // 0, C, D reads as "A".
    row("identity ends at the first zero byte", 0, QByteArray("A\0CD", 4), "Identy", QByteArray("A"));
    row("identity starting with zero is empty", 0, QByteArray("\0BCD", 4), "Identy", QByteArray());
    row("identity with high bytes", 0, "\xe9\x80\xff\x01", "Identy", QByteArray("\xe9\x80\xff\x01"));
    row("class 0 is A", 10, QByteArray(1, '\0'), "Classe", 0);
    row("class 1 is B", 10, "\x01", "Classe", 1);
    row("class 2 is C", 10, "\x02", "Classe", 2);
    // Bytes from 02 to FE read as class C; FF alone means no class and reads as -1.
    row("class 3 is C", 10, "\x03", "Classe", 2);
    row("class 7F is C", 10, "\x7f", "Classe", 2);
    row("class FE is C", 10, "\xfe", "Classe", 2);
    row("class FF is none", 10, "\xff", "Classe", -1);
    row("police 0 unchecked", 16, QByteArray(1, '\0'), "CopCar", false);
    row("police 1 checked", 16, "\x01", "CopCar", true);
    // Just the value 1 counts as checked, so a test for "not zero" would fail here and in the next
    // row.
    row("police 2 unchecked", 16, "\x02", "CopCar", false);
    row("police FF unchecked", 16, "\xff", "CopCar", false);
    row("acceleration 0", 40, QByteArray(1, '\0'), "cpAccel", 0);
    row("top speed 20", 41, "\x14", "CpTopSpeed", 20);
    row("handling 21 reads as 20", 42, "\x15", "cpHandling", 20);
    row("braking 7", 43, "\x07", "cpBraking", 7);
    // The byte is unsigned: FF is 255 and is lowered to 20. Read as signed it would be -1.
    row("braking FF reads as 20", 43, "\xff", "cpBraking", 20);
}

void TestRecordCodec::readsHeaderFields()
{
    QFETCH(int, at);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, key);
    QFETCH(QVariant, expected);

    QByteArray record = fixtures::Record(fixtures::Header(), fixtures::SampleTexts("t"));
    // As many bytes go in as come out, so the table and the texts behind the header stay where
    // they are.
    record.replace(at, bytes.size(), bytes);
    bool ok = false;
    const CarRecord r = Read(record, 0, &ok);
    QVERIFY(ok);
    QCOMPARE(FieldValue(r, key), expected);
    // A patched header field must not influence the texts.
    QCOMPARE(Texts(r), fixtures::SampleTexts("t"));
}

void TestRecordCodec::writesHeaderFields_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("at");
    QTest::addColumn<QByteArray>("expected");

    auto row = [](const char *name, const char *key, QVariant value, int at, QByteArray expected) {
        QTest::newRow(name) << QString::fromLatin1(key) << value << at << expected;
    };
    row("identity of two is padded with zeros", "Identy", QByteArray("AB"), 0, QByteArray("AB\0\0", 4));
    row("identity of four fills all bytes", "Identy", QByteArray("ABCD"), 0, "ABCD");
    row("identity of one", "Identy", QByteArray("Z"), 0, QByteArray("Z\0\0\0", 4));
    row("empty identity", "Identy", QByteArray(), 0, QByteArray(4, '\0'));
    // The fifth byte, 09, is the one the header already holds at offset 4. The E of the value must
    // not replace it.
    row("identity never spills past four bytes", "Identy", QByteArray("ABCDE"), 0, "ABCD\x09");
    row("no class writes FF", "Classe", -1, 10, "\xff");
    row("class A", "Classe", 0, 10, QByteArray(1, '\0'));
    row("class C", "Classe", 2, 10, "\x02");
    row("police checked", "CopCar", true, 16, "\x01");
    row("police unchecked", "CopCar", false, 16, QByteArray(1, '\0'));
    row("serial 1", "SerialNumber", 1, 24, QByteArray("\x01\0", 2));
    row("serial 4660", "SerialNumber", 4660, 24, "\x34\x12");
    row("serial 65535", "SerialNumber", 65535, 24, "\xff\xff");
    // 65536 is 0x10000, whose low 16 bits are zero. The writer cuts here and does not raise the
    // value to 1; that happens when the record is read.
    row("serial 65536 while typing keeps its low bits", "SerialNumber", 65536, 24, QByteArray("\0\0", 2));
    row("serial 65537 while typing", "SerialNumber", 65537, 24, QByteArray("\x01\0", 2));
    row("acceleration 0", "cpAccel", 0, 40, QByteArray(1, '\0'));
    row("top speed 5", "CpTopSpeed", 5, 41, "\x05");
    row("braking 7", "cpBraking", 7, 43, "\x07");
    // The writer does not limit a rating to 20 either: 21 goes out as hex 15, and a later read
    // would give 20.
    row("handling 21 while typing", "cpHandling", 21, 42, "\x15");
    row("braking 256 while typing keeps its low byte", "cpBraking", 256, 43, QByteArray(1, '\0'));
}

void TestRecordCodec::writesHeaderFields()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(int, at);
    QFETCH(QByteArray, expected);

    // PlainSource hands its values over unchecked, which the rows with 65536, 21 and 256 depend
    // on.
    PlainSource source;
    if (key == "Identy"_L1)
        source.identyBytes = value.toByteArray();
    else if (key == "Classe"_L1)
        source.classIndex = value.toInt();
    else if (key == "CopCar"_L1)
        source.police = value.toBool();
    else if (key == "SerialNumber"_L1)
        source.serial = value.toInt();
    else
        for (int i = 0; i < RatingCount; ++i) {
            // Names decide which rating is set, so the rows do not depend on the order of the
            // ratings.
            if (key == RatingFieldNames.at(size_t(i)))
                source.ratingValues.at(size_t(i)) = value.toInt();
        }

    const QByteArray whole = WriteWhole(source);
    QCOMPARE(whole.mid(at, expected.size()), expected);

    // The same value is now written over an existing record. Both modes must give the same bytes
    // for a field, and this one must not change the size.
    MemoryImage image(fixtures::Record(fixtures::Header(), fixtures::SampleTexts("t")));
    const qint64 sizeBefore = image.size();
    WriteRecord(image, 0, source, WriteMode::HeaderOnly);
    QCOMPARE(image.bytes().mid(at, expected.size()), expected);
    QCOMPARE(image.size(), sizeBefore);
}

void TestRecordCodec::emptyRecordIsHeaderTableAndFortyZeros()
{
    const QByteArray bytes = WriteWhole(CarRecord());
    // 47 bytes of header, 40 * 4 of table and one ending zero for each of the forty empty texts:
    // 47 + 160 + 40 = 247.
    QCOMPARE(bytes.size(), 247);

    fixtures::HeaderValues v;
    // What an untouched CarRecord writes: no identity, FF for no class, the lowest serial 1 and
    // ratings of 0.
    v.identity = "";
    v.classByte = 0xFF;
    v.serial = 1;
    v.ratings = {0, 0, 0, 0};
    QCOMPARE(bytes.left(fixtures::HeaderSize).toHex(' '), fixtures::Header(v).toHex(' '));
    // An empty text still takes one byte, so the offsets rise by one: entry 1 is 207 and entry 40
    // is 246.
    for (int k = 1; k <= TextCount; ++k)
        QCOMPARE(TableEntry(bytes, k), 206 + k);
    QCOMPARE(bytes.mid(207), QByteArray(40, '\0'));
}

void TestRecordCodec::tableEntriesFollowTheTextLengths()
{
    CarRecord r;
    r.setText(0, "Ford");
    r.setText(1, "");
    const QByteArray bytes = WriteWhole(r);
    QCOMPARE(TableEntry(bytes, 1), 207);
    // "Ford" takes five bytes with its zero, so text 2 starts at 207 + 5 = 212. Being empty it
    // takes one, which puts text 3 at 213.
    QCOMPARE(TableEntry(bytes, 2), 212);
    QCOMPARE(TableEntry(bytes, 3), 213);
    // The first zero ends "Ford", the second is the whole of the empty text 2.
    QCOMPARE(bytes.mid(207, 6), QByteArray("Ford\0\0", 6));
    QCOMPARE(bytes.size(), 207 + 5 + 39);
}

void TestRecordCodec::textsRoundTripWhole_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QByteArray>("text");

    QByteArray high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high += char(b);
    // Starts at 01 because a zero byte would end the text.
    QByteArray low;
    for (int b = 0x01; b <= 0x7F; ++b)
        low += char(b);
    QTest::newRow("300 characters") << 0 << QByteArray(300, 'x');
    QTest::newRow("bytes 80 to FF") << 10 << high;
    QTest::newRow("bytes 01 to 7F") << 22 << low;
    // Zero bytes in the filler would cut the text short on reading, so they are replaced. Field 39
    // is the last one and has no table entry after it.
    QTest::newRow("last colour, long") << 39 << fixtures::Filler(5000, 3).replace('\0', '?');
}

void TestRecordCodec::textsRoundTripWhole()
{
    QFETCH(int, field);
    QFETCH(QByteArray, text);

    CarRecord r;
    // Gives each field a text of its own, so that two fields swapped or one shifted would show in
    // the comparison at the end.
    for (int k = 0; k < TextCount; ++k)
        r.setText(k, "v" + QByteArray::number(k));
    r.setText(field, text);

    const QByteArray bytes = WriteWhole(r);
    // Fields count from 0 and table entries from 1, hence the + 1.
    const qint32 at = TableEntry(bytes, field + 1);
    QCOMPARE(bytes.mid(at, text.size()), text);
    QCOMPARE(bytes.at(at + text.size()), '\0');
    // The next text has to start right behind this one's zero. The last field has no next entry,
    // and asking for one would read text bytes as an offset.
    if (field + 1 < TextCount)
        QCOMPARE(TableEntry(bytes, field + 2), at + text.size() + 1);

    bool ok = false;
    const CarRecord back = Read(bytes, 0, &ok);
    QVERIFY(ok);
    QCOMPARE(Texts(back), Texts(r));
}

void TestRecordCodec::valuesSurviveSaveAndOpen_data()
{
    QTest::addColumn<QByteArray>("identy");
    QTest::addColumn<int>("classe");
    QTest::addColumn<bool>("cop");
    QTest::addColumn<int>("serial");
    QTest::addColumn<QList<int>>("ratings");

    // -1 has to travel as FF and come back as -1, not as class C like the other high bytes.
    QTest::newRow("no class survives") << QByteArray("AB") << -1 << false << 1 << QList<int>{0, 5, 0, 7};
    // Takes the upper ends of the ranges: serial 65535, ratings of 20 and an identity of four
    // characters without an ending zero.
    QTest::newRow("class A, police") << QByteArray("ABCD") << 0 << true << 65535 << QList<int>{20, 0, 20, 0};
    QTest::newRow("class B") << QByteArray("X") << 1 << false << 4660 << QList<int>{1, 2, 3, 4};
    QTest::newRow("class C, empty identity") << QByteArray() << 2 << true << 256 << QList<int>{0, 0, 0, 20};
}

void TestRecordCodec::valuesSurviveSaveAndOpen()
{
    QFETCH(QByteArray, identy);
    QFETCH(int, classe);
    QFETCH(bool, cop);
    QFETCH(int, serial);
    QFETCH(QList<int>, ratings);

    // Set through CarRecord's setters with values inside the ranges; a rating above 20 or a serial
    // of 0 would not come back from the read unchanged.
    CarRecord r;
    r.setIdenty(identy);
    r.setClasse(classe);
    r.setCopCar(cop);
    r.setSerialNumber(serial);
    for (int i = 0; i < RatingCount; ++i)
        r.setRating(Rating(i), ratings.at(i));

    bool ok = false;
    const CarRecord back = Read(WriteWhole(r), 0, &ok);
    QVERIFY(ok);
    QCOMPARE(back.identy(), identy);
    QCOMPARE(back.classe(), classe);
    QCOMPARE(back.copCar(), cop);
    QCOMPARE(back.serialNumber(), serial);
    for (int i = 0; i < RatingCount; ++i)
        QCOMPARE(back.rating(Rating(i)), ratings.at(i));
}

void TestRecordCodec::unchangedSaveGivesTheFileBack_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("at");
    QTest::addColumn<QByteArray>("normalised");

    const QByteArray constants = fixtures::Header();
    // Holds other values in the bytes that belong to no field. They have to survive a read and a
    // save, which works through the header the record keeps from reading.
    const QByteArray foreign = fixtures::HeaderWithForeignFixedBytes();
    using fixtures::Patched;

    // Rows without a change expected carry the bytes already there as "normalised".
    QTest::newRow("constants in the fixed bytes") << constants << 0 << constants.left(1);
    QTest::newRow("other values in the fixed bytes") << foreign << 0 << foreign.left(1);
    QTest::newRow("no class") << Patched(foreign, 10, "\xff") << 10 << QByteArray("\xff");
    // The byte is read as class 2 and written from that value, so 03 does not come back. The rows
    // below change for the same reason: hex 1e is 30, is read as 20 and is written as 14.
    QTest::newRow("class byte 3 becomes C") << Patched(foreign, 10, "\x03") << 10 << QByteArray("\x02");
    QTest::newRow("police byte 2 becomes unchecked")
        << Patched(foreign, 16, "\x02") << 16 << QByteArray(1, '\0');
    QTest::newRow("serial 0 becomes 1")
        << Patched(foreign, 24, QByteArray(2, '\0')) << 24 << QByteArray("\x01\0", 2);
    QTest::newRow("rating 30 becomes 20") << Patched(foreign, 41, "\x1e") << 41 << QByteArray("\x14");
    QTest::newRow("bytes after an identity's zero are cleared")
        << Patched(foreign, 0, QByteArray("A\0CD", 4)) << 0 << QByteArray("A\0\0\0", 4);
}

void TestRecordCodec::unchangedSaveGivesTheFileBack()
{
    QFETCH(QByteArray, header);
    QFETCH(int, at);
    QFETCH(QByteArray, normalised);

    const QByteArray original = fixtures::Record(header, fixtures::SampleTexts("txt"));
    bool ok = false;
    const CarRecord r = Read(original, 0, &ok);
    QVERIFY(ok);

    // Starts from the original and changes just the normalised bytes. As the whole file is
    // compared, a change in the table or the texts would fail too.
    QByteArray expected = original;
    expected.replace(at, normalised.size(), normalised);
    QCOMPARE(WriteWhole(r).toHex(' '), expected.toHex(' '));
}

void TestRecordCodec::headerOnlyChangesOnlyOwnedBytes_data()
{
    QTest::addColumn<qint64>("base");
    QTest::newRow("record at the start") << qint64(0);
    QTest::newRow("record inside an archive") << qint64(1000);
}

void TestRecordCodec::headerOnlyChangesOnlyOwnedBytes()
{
    QFETCH(qint64, base);

    const QByteArray record =
        fixtures::Record(fixtures::HeaderWithForeignFixedBytes(), fixtures::SampleTexts("old"));
    // Filler on both sides shows a write that starts too early or runs past the record. With base
    // 0 there is none in front.
    const QByteArray before = fixtures::Filler(base, 5) + record + fixtures::Filler(300, 6);

    // The source read another record, with other fixed bytes and texts: none of that may reach the image.
    fixtures::HeaderValues v;
    // These values lie in the ranges the reader keeps. A class byte of 3, for example, would be
    // read as 2, and the comparison with Header(v) below would no longer hold.
    v.identity = "WXYZ";
    v.classByte = 2;
    v.police = 1;
    v.serial = 0xBEEF;
    v.ratings = {1, 2, 3, 4};
    CarRecord source = Read(fixtures::Record(fixtures::Header(v), fixtures::SampleTexts("new")));
    // Any byte of 77 that turns up outside the fields would show that the kept header was written,
    // which belongs to WholeRecord and not to HeaderOnly.
    source.setHeaderAsRead(QByteArray(HeaderSize, '\x77'));

    MemoryImage image(before);
    QVERIFY(WriteRecord(image, base, source, WriteMode::HeaderOnly));
    const QByteArray after = image.bytes();
    QCOMPARE(after.size(), before.size());

    const QByteArray expectedOwned = fixtures::Header(v);
    for (qsizetype i = 0; i < after.size(); ++i) {
        // Negative for the filler in front of the record, which is why both ends are checked
        // before the position is used as a header offset.
        const qsizetype inRecord = i - base;
        // Bytes of a field must hold the new value; the other header bytes, the table, the texts
        // and the filler must be as before.
        if (inRecord >= 0 && inRecord < HeaderSize && fixtures::IsOwnedHeaderByte(inRecord))
            QVERIFY2(after.at(i) == expectedOwned.at(inRecord), qPrintable(u"owned byte %1"_s.arg(inRecord)));
        else
            QVERIFY2(after.at(i) == before.at(i), qPrintable(u"byte %1 changed"_s.arg(i)));
    }
}

void TestRecordCodec::readsAtBase_data()
{
    QTest::addColumn<qint64>("base");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QList<QByteArray>>("texts");

    const QList<QByteArray> texts = fixtures::SampleTexts("at");
    const QByteArray record = fixtures::Record(fixtures::Header(), texts);
    QTest::newRow("base 0") << qint64(0) << record << texts;
    // Table offsets count from the record's start, so the same record bytes are valid behind any
    // number of others.
    QTest::newRow("base 1") << qint64(1) << QByteArray(1, '\0') + record << texts;
    QTest::newRow("base 4096 behind bytes with zeros")
        << qint64(4096) << fixtures::Filler(4096, 2) + record + "tail" << texts;

    // Offsets are signed: a record may take its texts from before its start.
    QByteArray before;
    QList<qint32> offsets;
    const qint64 base = 500;
    for (const QByteArray &t : texts) {
        // Taken before the text is added, so it points to the text's first byte. The first one is
        // 0 - 500 = -500, and base plus offset leads back to position 0.
        offsets.append(qint32(before.size() - base));
        before += t + '\0';
    }
    // Pads up to the base so that the record starts exactly at 500. This needs the texts to take
    // no more than 500 bytes together, as leftJustified does not shorten a longer array.
    before = before.leftJustified(base, 'p');
    QTest::newRow("texts before the record")
        << base << before + fixtures::RecordWithOffsets(fixtures::Header(), offsets, {}) << texts;
}

void TestRecordCodec::readsAtBase()
{
    QFETCH(qint64, base);
    QFETCH(QByteArray, image);
    QFETCH(QList<QByteArray>, texts);

    bool ok = false;
    const CarRecord r = Read(image, base, &ok);
    QVERIFY(ok);
    QCOMPARE(r.serialNumber(), 4660);
    QCOMPARE(r.identy(), QByteArray("AB"));
    QCOMPARE(Texts(r), texts);
    // The header kept must come from the base onwards; read from position 0 it would hold the
    // bytes in front of the record.
    QCOMPARE(r.headerAsRead(), std::optional<QByteArray>(fixtures::Header()));
}

void TestRecordCodec::textsOutOfOrderOrSharedReadAndSaveInTableOrder()
{
    // Texts laid out backwards, and entries 5 and 6 sharing one text.
    QList<QByteArray> texts = fixtures::SampleTexts("o");
    // Index 5 is table entry 6, which gets the text of entry 5.
    texts[5] = texts[4];
    const QByteArray original = fixtures::BackwardsRecord(fixtures::Header(), texts, 5);

    bool ok = false;
    const CarRecord r = Read(original, 0, &ok);
    QVERIFY(ok);
    QCOMPARE(Texts(r), texts);
    // Saving lays the texts out afresh in table order and writes the shared text twice, so the
    // result equals an ordinary record and not the original.
    QCOMPARE(WriteWhole(r).toHex(' '), fixtures::Record(fixtures::Header(), texts).toHex(' '));
}

void TestRecordCodec::storesValuesInRecordOrder()
{
    MemoryImage image(fixtures::Record(fixtures::Header(), fixtures::SampleTexts("t")));
    RecordingSink sink;
    QVERIFY(ReadRecord(image, 0, sink));

    QStringList order;
    // Keeps the part before the first "=", the field's name; the values do not matter for the
    // order.
    for (const QString &what : sink.names())
        order.append(what.section(u'=', 0, 0));
    // The kept header is left out because its place in the order is not checked here, just that it
    // is stored once, with the right bytes.
    order.removeAll(u"header"_s);
    QStringList expected = {u"SerialNumber"_s, u"Identy"_s, u"Classe"_s, u"CopCar"_s};
    for (QLatin1StringView name : RatingFieldNames)
        expected.append(name);
    for (QLatin1StringView name : TextFieldNames)
        expected.append(name);
    QCOMPARE(order, expected);
    QCOMPARE(sink.names().count(u"header=%1"_s.arg(QString::fromLatin1(fixtures::Header().toHex()))), 1);
}

void TestRecordCodec::failedReadLeavesExactlyTheValuesReached_data()
{
    QTest::addColumn<qint64>("base");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("reached");

    const QByteArray r = fixtures::Record(fixtures::Header(), fixtures::SampleTexts("t"));
    // Copies the intact record and overwrites table entry k, counted from 1, so that one offset
    // alone is bad.
    auto withEntry = [&r](int k, qint32 value) {
        QByteArray b = r;
        fixtures::PutLittleEndian(b, fixtures::HeaderSize + 4 * (k - 1), quint32(value), 4);
        return b;
    };
    // Stores reached by a complete read: serial, identity, class, police, four ratings, the header
    // as read (9), then the forty texts.
    QTest::newRow("empty image") << qint64(0) << QByteArray() << 0;
    // The serial takes bytes 24 and 25 and is read first, so 26 bytes are the least that store
    // anything.
    QTest::newRow("too short for the serial") << qint64(0) << r.left(25) << 0;
    // The identity's bytes 0 to 3 are present too, but with 26 bytes the read gets no further than
    // the serial.
    QTest::newRow("serial only") << qint64(0) << r.left(26) << 1;
    QTest::newRow("header up to the ratings") << qint64(0) << r.left(44) << 8;
    // The ratings end at byte 43 and are stored, but the header is kept only if all 47 bytes can
    // be read, so the count stays at 8.
    QTest::newRow("header short of its last byte") << qint64(0) << r.left(46) << 8;
    QTest::newRow("header without a table") << qint64(0) << r.left(47) << 9;
    QTest::newRow("table cut inside entry 1") << qint64(0) << r.left(50) << 9;
    // The table is complete, but entry 1 points to 207, which is the end of the image, and no text
    // is stored.
    QTest::newRow("table without texts") << qint64(0) << r.left(207) << 9;
    QTest::newRow("shorter than base plus 207") << qint64(10) << QByteArray(10, 'x') + r.left(206) << 9;
    // 39 texts are stored before the last one runs into the end without finding its zero: 9 + 39 =
    // 48.
    QTest::newRow("last text without its zero") << qint64(0) << r.chopped(1) << 48;
    // The 16 texts before the bad one are kept: 9 + 16 = 25.
    QTest::newRow("text 17 past the end") << qint64(0) << withEntry(17, qint32(r.size()) + 10) << 25;
    QTest::newRow("text 17 at the end") << qint64(0) << withEntry(17, qint32(r.size())) << 25;
    // With base 0 the text would start at -1, outside the image. A negative offset is an error
    // only if base plus offset leaves the image.
    QTest::newRow("text 3 at -1") << qint64(0) << withEntry(3, -1) << 11;
    QTest::newRow("text 3 at the lowest offset")
        << qint64(0) << withEntry(3, std::numeric_limits<qint32>::min()) << 11;
    // Base and offset are added in 32 bits: 16 + 2147483647 wraps to -2147483633, and a read there
    // has to fail instead of finding some text.
    QByteArray wraps = QByteArray(16, 'x') + withEntry(40, std::numeric_limits<qint32>::max());
    QTest::newRow("text 40 whose position wraps negative") << qint64(16) << wraps << 48;
    // At base -1 the serial still lies inside the image; the header read before position 0 fails.
    QTest::newRow("negative base") << qint64(-1) << r.mid(1) << 1;
    QTest::newRow("base at the end") << qint64(r.size()) << r << 0;
}

void TestRecordCodec::failedReadLeavesExactlyTheValuesReached()
{
    QFETCH(qint64, base);
    QFETCH(QByteArray, image);
    QFETCH(int, reached);

    // What a complete read of the same record at base 0 stores, in order.
    MemoryImage intact(fixtures::Record(fixtures::Header(), fixtures::SampleTexts("t")));
    RecordingSink complete;
    QVERIFY(ReadRecord(intact, 0, complete));
    // 9 header stores and 40 texts. The counts in the rows are meant against this list.
    QCOMPARE(complete.calls.size(), 49);

    MemoryImage damaged(image);
    RecordingSink sink;
    // A damaged record is reported by the return value; an exception that left ReadRecord would
    // fail the test.
    QVERIFY(!ReadRecord(damaged, base, sink));
    // The entries hold values as well as names, so this also shows that what was stored before the
    // failure is right.
    QCOMPARE(sink.names(), complete.names().mid(0, reached));

    // A record's fields that were filled before keep what the read did not reach.
    CarRecord previous;
    // 999 and "PREV" differ from the fixture's 4660 and "AB", so a value that was kept can be told
    // from one that was read.
    previous.setSerialNumber(999);
    previous.setIdenty("PREV");
    previous.setClasse(0);
    previous.setCopCar(true);
    for (int k = 0; k < TextCount; ++k)
        previous.setText(k, "before");
    // Builds the expected record by applying just the stores that were reached to the old values.
    CarRecord expected = previous;
    for (const RecordingSink::Call &c : sink.calls)
        c.replay(expected);
    CarRecord fields = previous;
    // A fresh image, as the first read may have moved the position of the other one.
    MemoryImage again(image);
    QVERIFY(!ReadRecord(again, base, fields));
    QVERIFY(fields == expected);
}

void TestRecordCodec::readLittleEndian_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<qint32>("base");
    QTest::addColumn<qint32>("expected");

    QTest::newRow("2 bytes, least significant first") << QByteArray("\x34\x12") << 2 << 0 << 4660;
    // Two bytes read as unsigned, 65535, while four bytes read as signed: FE FF FF FF is -2.
    QTest::newRow("2 bytes are unsigned") << QByteArray("\xff\xff") << 2 << 0 << 65535;
    QTest::newRow("2 bytes plus base") << QByteArray("\x01\x00", 2) << 2 << 100 << 101;
    QTest::newRow("4 bytes") << QByteArray("\x78\x56\x34\x12") << 4 << 0 << 0x12345678;
    QTest::newRow("4 bytes are signed") << QByteArray("\xfe\xff\xff\xff") << 4 << 0 << -2;
    QTest::newRow("negative plus base") << QByteArray("\xfe\xff\xff\xff") << 4 << 10 << 8;
    QTest::newRow("lowest value") << QByteArray("\x00\x00\x00\x80", 4) << 4 << 0
                                  << std::numeric_limits<qint32>::min();
    // The largest value plus 1 gives the lowest. failedReadLeavesExactlyTheValuesReached() relies
    // on this wrap for its text 40.
    QTest::newRow("sum wraps in 32 bits")
        << QByteArray("\xff\xff\xff\x7f") << 4 << 1 << std::numeric_limits<qint32>::min();
}

void TestRecordCodec::readLittleEndian()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(qint32, base);
    QFETCH(qint32, expected);

    // The bytes behind the number show that exactly count bytes are taken, as the position check
    // confirms.
    MemoryImage image(bytes + "rest");
    QCOMPARE(ReadLittleEndian(image, count, base), expected);
    QCOMPARE(image.position(), qint64(count));

    // One byte too few has to throw rather than give a number made from the bytes that are there.
    MemoryImage tooShort(bytes.left(count - 1));
    QVERIFY_THROWS_EXCEPTION(ImageReadError, ReadLittleEndian(tooShort, count, base));
}

void TestRecordCodec::writeLittleEndian_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("2 bytes") << qint64(4660) << 2 << QByteArray("\x34\x12");
    QTest::newRow("2 bytes cut to the low bits") << qint64(65536) << 2 << QByteArray(2, '\0');
    QTest::newRow("-1 in 2 bytes") << qint64(-1) << 2 << QByteArray("\xff\xff");
    QTest::newRow("4 bytes") << qint64(0x12345678) << 4 << QByteArray("\x78\x56\x34\x12");
    QTest::newRow("-2 in 4 bytes") << qint64(-2) << 4 << QByteArray("\xfe\xff\xff\xff");
    // The ninth hex digit falls away and CF is left, so the value is cut and no error is raised.
    QTest::newRow("wider value cut to 4 bytes") << qint64(0x1'0000'00CF) << 4 << QByteArray("\xcf\0\0\0", 4);
}

void TestRecordCodec::writeLittleEndian()
{
    QFETCH(qint64, value);
    QFETCH(int, count);
    QFETCH(QByteArray, expected);

    MemoryImage image(QByteArray("abcdefgh"));
    // Writing in the middle shows both edges: with two bytes the result is "ab", the number, then
    // "efgh".
    image.seek(2);
    WriteLittleEndian(image, value, count);
    QCOMPARE(image.bytes(), QByteArray("ab") + expected + QByteArray("abcdefgh").mid(2 + count));
    QCOMPARE(image.position(), qint64(2 + count));
}

void TestRecordCodec::readText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QByteArray>("expected");

    // The zeros lie at 3, 7 and 8 and the size is 12. The length is given because the literal has
    // zeros inside.
    const QByteArray b("one\0two\0\0end", 12);
    QTest::newRow("first") << b << qint64(0) << false << QByteArray("one");
    QTest::newRow("from the middle of a text") << b << qint64(1) << false << QByteArray("ne");
    QTest::newRow("second") << b << qint64(4) << false << QByteArray("two");
    // Position 8 is itself a zero, so the text is empty. That is a valid result and differs from
    // finding no zero at all, as at 9.
    QTest::newRow("empty") << b << qint64(8) << false << QByteArray();
    QTest::newRow("no zero before the end") << b << qint64(9) << true << QByteArray();
    QTest::newRow("at the end") << b << qint64(12) << true << QByteArray();
    QTest::newRow("past the end") << b << qint64(100) << true << QByteArray();
    QTest::newRow("negative") << b << qint64(-1) << true << QByteArray();
}

void TestRecordCodec::readText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, position);
    QFETCH(bool, fails);
    QFETCH(QByteArray, expected);

    MemoryImage image(bytes);
    // ReadText looks elsewhere and has to put the position back, after a failure too. None of the
    // rows starts at 3 or ends its text there, so a position not restored would show.
    image.seek(3);
    if (fails)
        QVERIFY_THROWS_EXCEPTION(ImageReadError, ReadText(image, position));
    else
        QCOMPARE(ReadText(image, position), expected);
    QCOMPARE(image.position(), qint64(3));
}

QTEST_GUILESS_MAIN(TestRecordCodec)
#include "TestRecordCodec.moc"
