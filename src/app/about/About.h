#pragma once

#include <QDialog>
#include <QImage>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

namespace velocard {

class TUrlLabel;

// The About box: the banner, the version, the credits and the two links. Made once at start-up
// and shown modally each time; it holds no data.
class TAboutForm : public QDialog
{
    Q_OBJECT

  public:
    // The credits are this program's own; the addresses lie on a domain reserved for examples.
    static constexpr char16_t AuthorName[] = u"Zeno Carvel";
    static constexpr char16_t AuthorNick[] = u"zurno";
    static constexpr char16_t AuthorMail[] = u"zurno@example.org";
    static constexpr char16_t HomePage[] = u"https://velocard.example.org/";

    enum class Contents
    {
        BuiltNow,
        BuiltWhenShown, // the box is made at every start-up but seldom opened
    };

    explicit TAboutForm(QWidget *parent = nullptr, Contents contents = Contents::BuiltNow);

    // The banner as it is kept: 200 x 95 in a palette of at most 256 colours.
    static QImage drawBanner();
    const QImage &banner() const;

    // Declared in this order; the later ones stand on top of the earlier ones.
    QFrame *Bevel1 = nullptr;
    QLabel *Image1 = nullptr;
    QPushButton *Button1 = nullptr;
    QFrame *Bevel2 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    TUrlLabel *UrlLabel1 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    TUrlLabel *UrlLabel3 = nullptr;

    void setVisible(bool visible) override;

  private:
    void buildContents();
    void FormCreate();
    void layOut();

    mutable QImage m_banner;
};

} // namespace velocard
