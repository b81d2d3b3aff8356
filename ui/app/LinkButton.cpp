/*
 * Gives CLinkButton a link's look and a link's accessible interface. A factory, installed by the
 * first button made, answers for every CLinkButton with LinkInterface, whose name falls back to
 * the button's text and whose press action clicks the button only while it is enabled. The
 * constructor sets the look, and paintEvent adds the keyboard focus frame that a flat button
 * lacks.
 */
#include "app/LinkButton.h"

#include <QAccessibleWidget>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace {

class LinkInterface : public QAccessibleWidget {
public:
    explicit LinkInterface(CLinkButton* button) : QAccessibleWidget(button, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        // An accessible name set on the button wins; without one, the visible text becomes the
        // name.
        if (t == QAccessible::Name && own.isEmpty()) return Button()->text();
        return own;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = true;
        return state;
    }
    // Press comes first, ahead of whatever actions the base class lists.
    QStringList actionNames() const override { return QStringList{pressAction()} << QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            // A disabled button ignores the action, as it ignores a mouse click.
            if (Button()->isEnabled()) Button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction()) return {QStringLiteral("Return"), QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    CLinkButton* Button() const { return static_cast<CLinkButton*>(widget()); }
};

QAccessibleInterface* LinkFactory(const QString&, QObject* object) {
    auto* button = qobject_cast<CLinkButton*>(object);
    // Returning null for any other object leaves it to the next factory or to Qt's default
    // interface.
    return button ? new LinkInterface(button) : nullptr;
}

}  // namespace

CLinkButton::CLinkButton(const QString& text, QWidget* parent) : QPushButton(parent) {
    // The factory goes in once per process, on the first button made, however many buttons follow.
    static const bool installed = [] {
        QAccessible::installFactory(LinkFactory);
        return true;
    }();
    (void)installed;
    // The text once it is a link: a change told of makes Qt keep the interface it
    // has then.
    setText(text);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette colours = palette();
    // The disabled group is left out, so a disabled link keeps the style's dimmed text.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        colours.setColor(group, QPalette::ButtonText, colours.color(group, QPalette::Link));
    setPalette(colours);
    // As wide as its text: a link, not a button's face.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CLinkButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    // As the style frames a focus: once the keyboard has moved it.
    if (!hasFocus() || !(frame.state & QStyle::State_KeyboardFocusChange)) return;
    // The focus frame is drawn against the window colour, since the flat button shows no face of
    // its own.
    frame.backgroundColor = palette().color(QPalette::Window);
    QStylePainter painter(this);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
}
