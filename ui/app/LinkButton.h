#pragma once
// A button that shows as a link: its text underlined in the palette's link
// colour, no button face, a pointing hand over it. It is a button to the
// keyboard (Tab reaches it; Return and Space follow it) and a link to assistive
// technology (role link, its one action following it).
#include <QPushButton>

class CLinkButton : public QPushButton {
    Q_OBJECT

public:
    explicit CLinkButton(const QString& text, QWidget* parent = nullptr);

protected:
    // A flat button shows no focus of its own: the link's is framed once the
    // keyboard has moved the focus.
    void paintEvent(QPaintEvent* event) override;
};
