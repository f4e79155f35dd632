#pragma once

#include "core/record/FieldSink.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <array>
#include <optional>
#include <tuple>

namespace velocard {

inline constexpr int SerialMinimum = 1;
inline constexpr int SerialMaximum = 65535;
inline constexpr int RatingMinimum = 0;
inline constexpr int RatingMaximum = 20;
inline constexpr int IdentyMaximumLength = 4;

// The field names of the record's forty texts, in table order.
extern const std::array<QLatin1StringView, TextCount> TextFieldNames;
// The field names of the four ratings, in record order.
extern const std::array<QLatin1StringView, RatingCount> RatingFieldNames;

// The values of one record as the editor's fields hold them, with the same field rules.
class CarRecord : public FieldSink, public FieldSource
{
  public:
    void setSerialNumber(int value) override;
    void setIdenty(const QByteArray &bytes) override;
    void setClasse(int index) override;
    void setCopCar(bool checked) override { m_copCar = checked; }
    void setRating(Rating rating, int value) override;
    void setText(int index, const QByteArray &bytes) override { m_texts.at(size_t(index)) = bytes; }
    void setHeaderAsRead(const QByteArray &header) override { m_header = header; }

    int serialNumber() const override { return m_serial; }
    QByteArray identy() const override { return m_identy; }
    int classe() const override { return m_classe; }
    bool copCar() const override { return m_copCar; }
    int rating(Rating rating) const override { return m_ratings.at(size_t(rating)); }
    QByteArray text(int index) const override { return m_texts.at(size_t(index)); }
    std::optional<QByteArray> headerAsRead() const override { return m_header; }

    // Spelled out: a defaulted comparison would be deleted, as the interface bases have none.
    bool operator==(const CarRecord &o) const
    {
        return std::tie(m_serial, m_identy, m_classe, m_copCar, m_ratings, m_texts, m_header) ==
               std::tie(o.m_serial, o.m_identy, o.m_classe, o.m_copCar, o.m_ratings, o.m_texts, o.m_header);
    }

  private:
    int m_serial = SerialMinimum;
    QByteArray m_identy;
    int m_classe = -1;
    bool m_copCar = false;
    std::array<int, RatingCount> m_ratings{};
    std::array<QByteArray, TextCount> m_texts;
    std::optional<QByteArray> m_header;
};

// The class field's rule: -1 (or less) is none, 3 or more selects the last item.
constexpr int ClampClassIndex(int index)
{
    return index < 0 ? -1 : (index > 2 ? 2 : index);
}

// The serial and rating fields' rules: a value outside the range takes the nearest end.
constexpr int ClampSerialNumber(int value)
{
    return value < SerialMinimum ? SerialMinimum : (value > SerialMaximum ? SerialMaximum : value);
}
constexpr int ClampRating(int value)
{
    return value < RatingMinimum ? RatingMinimum : (value > RatingMaximum ? RatingMaximum : value);
}

} // namespace velocard
