#pragma once

#include <QByteArray>
#include <optional>

namespace velocard {

inline constexpr int TextCount = 40;
inline constexpr int HeaderSize = 47;
inline constexpr int TextAreaStart = HeaderSize + 4 * TextCount; // 207

enum class Rating
{
    Accel = 0,
    TopSpeed = 1,
    Handling = 2,
    Braking = 3
};
inline constexpr int RatingCount = 4;

// ReadRecord stores every value through one of these, in record order, so an editor can apply
// its field rules and raise its change signals exactly as a user's edit would.
class FieldSink
{
  public:
    virtual ~FieldSink() = default;
    virtual void setSerialNumber(int value) = 0;
    virtual void setIdenty(const QByteArray &bytes) = 0;
    // An item index: -1 for none, 3 or more selects the last class.
    virtual void setClasse(int index) = 0;
    virtual void setCopCar(bool checked) = 0;
    virtual void setRating(Rating rating, int value) = 0;
    // index counts from 0 in the order of the record's text table.
    virtual void setText(int index, const QByteArray &bytes) = 0;
    // The header exactly as read, so a later write keeps the bytes the editor does not own.
    virtual void setHeaderAsRead(const QByteArray &header) = 0;
    // A sink that has no use for a text is spared its bytes; the text is still read up to its zero
    // byte, so the read fails exactly where it would.
    virtual bool keepsText(int index) const
    {
        Q_UNUSED(index);
        return true;
    }
};

// WriteRecord takes every value from one of these.
class FieldSource
{
  public:
    virtual ~FieldSource() = default;
    virtual int serialNumber() const = 0;
    virtual QByteArray identy() const = 0;
    virtual int classe() const = 0;
    virtual bool copCar() const = 0;
    virtual int rating(Rating rating) const = 0;
    virtual QByteArray text(int index) const = 0;
    // The 47 header bytes of the record being edited, when one was read.
    virtual std::optional<QByteArray> headerAsRead() const = 0;
};

} // namespace velocard
