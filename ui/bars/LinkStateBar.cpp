/*
 * A dock widget whose only content is a painted lamp. SetState stores the state and asks the lamp
 * to repaint, and the lamp reads the state back from the bar at each paint through StateColour.
 */
#include "bars/LinkStateBar.h"

#include <QPainter>
#include <QWidget>

class CLinkStateBar::Lamp : public QWidget {
public:
    explicit Lamp(CLinkStateBar* bar) : QWidget(bar), m_bar(bar) {
        setObjectName(QStringLiteral("Lamp"));
        setMinimumSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(StateColour(m_bar->State()));
        // The rectangle is shrunk by one pixel on the right and bottom so its outline stays inside
        // the widget: on a 20 by 20 lamp the outline covers pixels 0 to 19.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    CLinkStateBar* m_bar;
};

CLinkStateBar::CLinkStateBar(QWidget* parent) : QDockWidget(QStringLiteral("网络连接状态"), parent) {
    setObjectName(QStringLiteral("LinkStateBar"));
    m_lamp = new Lamp(this);
    setWidget(m_lamp);
}

QColor CLinkStateBar::StateColour(int state) {
    switch (state) {
        case 0: return QColor(255, 0, 0);
        case 1: return QColor(0, 255, 0);
        case 2: return QColor(255, 255, 255);
        default: return QColor(255, 255, 0);
    }
}

void CLinkStateBar::SetState(int state) {
    // An unchanged state causes no repaint.
    if (m_nState == state) return;
    m_nState = state;
    m_lamp->update();
}
