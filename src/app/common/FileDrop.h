#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <functional>

class QMimeData;
class QWidget;

namespace velocard {

// Lets a window take one file dropped anywhere on it. A drag of one local file that is no folder
// is accepted; a drag of several files or of a folder is refused without a word. Drags of text or
// of web links are left to the window's fields. The dropped file is handed to open once the drop
// is over, so that the questions an open asks do not hold up the program the file came from.
class FileDrop : public QObject
{
    Q_OBJECT

  public:
    FileDrop(QWidget *window, std::function<void(const QString &path)> open);

    // The local file a drag carries, when it is the one this takes; empty otherwise.
    static QString droppableFile(const QMimeData *data);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QWidget *m_window;
    std::function<void(const QString &)> m_open;
};

} // namespace velocard
