#include "app/common/WhenIdle.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace velocard {

namespace {

// Waits for the window's first paint, which comes only once the window is exposed; the zero timer
// posted then runs after that paint and whatever was queued before it.
class FirstPaintWatch : public QObject
{
  public:
    FirstPaintWatch(QWidget &window, std::function<void()> whenIdle)
        : QObject(&window), m_whenIdle(std::move(whenIdle))
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_armed) {
            m_armed = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                const std::function<void()> whenIdle = std::move(m_whenIdle);
                deleteLater();
                whenIdle();
            });
        }
        return false;
    }

  private:
    std::function<void()> m_whenIdle;
    bool m_armed = false;
};

} // namespace

void CallWhenShownAndIdle(QWidget &window, std::function<void()> whenIdle)
{
    new FirstPaintWatch(window, std::move(whenIdle));
}

} // namespace velocard
