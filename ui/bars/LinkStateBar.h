#pragma once
// The lamp "网络连接状态": a rectangle in the colour of the link's state, with a
// one-pixel black outline. White until the timer first sets a state.
#include <QDockWidget>

class CLinkStateBar : public QDockWidget {
    Q_OBJECT

public:
    explicit CLinkStateBar(QWidget* parent = nullptr);
    void SetState(int state);
    int State() const { return m_nState; }
    // The colour a state is shown in.
    static QColor StateColour(int state);

private:
    class Lamp;
    int m_nState = 2;
    Lamp* m_lamp;
};
