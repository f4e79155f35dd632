/*
 * Supplies fixed input bytes and the matching expected strings. SampleHeader() and SampleTexts()
 * feed SampleRecord(), which becomes the English entry of SampleArchive(); the other languages
 * start from the same texts through SampleLanguageRecord(). DecodedSampleTexts() derives its
 * strings from SampleTexts(), so a changed text carries over to both sides, except text 2, which
 * is spelled out in each. Everything but the key list is built anew on each call.
 */
#pragma once

// The records and the archive the CLI tests work on.

#include "RecordFixtures.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace samples {

// The keys in the order the tool prints them.
inline const QStringList Keys = {
    QStringLiteral("Identy"),       QStringLiteral("Classe"),      QStringLiteral("CopCar"),
    QStringLiteral("SerialNumber"), QStringLiteral("cpAccel"),     QStringLiteral("CpTopSpeed"),
    QStringLiteral("cpHandling"),   QStringLiteral("cpBraking"),   QStringLiteral("Manufacturer"),
    QStringLiteral("Model"),        QStringLiteral("CarName"),     QStringLiteral("Price"),
    QStringLiteral("Status"),       QStringLiteral("Weight"),      QStringLiteral("WeightDist"),
    QStringLiteral("LengthEdit"),   QStringLiteral("WidthEdit"),   QStringLiteral("HeightEdit"),
    QStringLiteral("Engine"),       QStringLiteral("Displac"),     QStringLiteral("HP"),
    QStringLiteral("Torque"),       QStringLiteral("MaxSpeed"),    QStringLiteral("Brakes"),
    QStringLiteral("Tires"),        QStringLiteral("TopSpeed"),    QStringLiteral("Time60"),
    QStringLiteral("Time100"),      QStringLiteral("Transmision"), QStringLiteral("Gearbox"),
    QStringLiteral("Hist1"),        QStringLiteral("Hist2"),       QStringLiteral("Hist3"),
    QStringLiteral("Hist4"),        QStringLiteral("Hist5"),       QStringLiteral("Hist6"),
    QStringLiteral("Hist7"),        QStringLiteral("Hist8"),       QStringLiteral("Color1"),
    QStringLiteral("Color2"),       QStringLiteral("Color3"),      QStringLiteral("Color4"),
    QStringLiteral("Color5"),       QStringLiteral("Color6"),      QStringLiteral("Color7"),
    QStringLiteral("Color8"),       QStringLiteral("Color9"),      QStringLiteral("Color10"),
};

inline velocard::fixtures::HeaderValues SampleHeader()
{
    velocard::fixtures::HeaderValues h;
    h.identity = "AB";
    h.classByte = 1;
    h.police = 1;
    // 4660 in decimal, the number notes.txt also mentions. Its two bytes differ, so swapped byte
    // order would show as 0x3412, or 13330.
    h.serial = 0x1234;
    h.ratings = {5, 0, 12, 20};
    h.foreignSeed = velocard::fixtures::ForeignSeed;
    return h;
}

// Texts as the record stores them, with bytes from the code page's upper half.
inline QList<QByteArray> SampleTexts()
{
    QList<QByteArray> list = velocard::fixtures::SampleTexts("Text", " ");
    list[0] = "Ford";
    list[1] = "";
    // Each hex escape ends at a backslash, a space or the closing quote; a hex digit right after
    // one would be read as part of it.
    list[2] = "Caf\xE9 \x80\x81 \xFF";
    list[20] = "manual";
    list[22] = "a=b";
    return list;
}

// The same texts as the tool shows them.
inline QStringList DecodedSampleTexts()
{
    QStringList list;
    // Latin-1 maps each byte to the code point of the same value, which is right for every text
    // but the one replaced below.
    for (const QByteArray &text : SampleTexts())
        list.append(QString::fromLatin1(text));
    // Byte 0x80 is the euro sign, U+20AC, where Latin-1 would give U+0080; 0x81 stays U+0081.
    list[2] = QStringLiteral("Caf\u00E9 \u20AC\u0081 \u00FF");
    return list;
}

inline QByteArray SampleRecord()
{
    return velocard::fixtures::Record(velocard::fixtures::Header(SampleHeader()), SampleTexts());
}

// A record for one more language: identity, serial number and manufacturer tell it apart.
inline QByteArray SampleLanguageRecord(const QByteArray &identity, quint16 serial,
                                       const QByteArray &manufacturer)
{
    velocard::fixtures::HeaderValues h;
    h.identity = identity;
    h.classByte = 0;
    h.serial = serial;
    h.ratings = {1, 2, 3, 4};
    // Keeps the low byte only, so 0x0201 seeds with 1 and 0x0302 with 2.
    h.foreignSeed = quint8(serial);
    QList<QByteArray> list = SampleTexts();
    list[0] = manufacturer;
    return velocard::fixtures::Record(velocard::fixtures::Header(h), list);
}

// Entry indexes of SampleArchive().
enum ArchiveEntry
{
    // Must keep the order of the list in SampleArchive(): counting from 0, English is 2.
    Model3d,
    German,
    English,
    French,
    Readme,
    British,
};

// Laid out like a car's archive: other files between records of several languages.
inline velocard::fixtures::Archive SampleArchive()
{
    QByteArray model(300, '\0');
    // Wraps at 256: i = 37 gives 259, stored as 3. As 7 is odd, the first 256 bytes take every
    // value once, zero included.
    for (int i = 0; i < model.size(); ++i)
        model[i] = char(i * 7);
    // The French name is split in two literals because the "a" after \xE7 would otherwise count as
    // a hex digit.
    return velocard::fixtures::BuildArchive({
        {"body.mesh", model},
        {"fedata.ger", SampleLanguageRecord("GER1", 0x0201, "Deutsch")},
        {"fedata.eng", SampleRecord()},
        {"fedata.fre", SampleLanguageRecord("FR", 0x0302,
                                            "Fran\xE7"
                                            "ais")},
        {"notes.txt", "serial 4660\r\nclass B\r\n"},
        {"fedata.bri", SampleLanguageRecord("UK", 0x0403, "Brit")},
    });
}

} // namespace samples
