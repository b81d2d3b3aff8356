#pragma once
// A path field of the configuration: its label, the edit (limited to what the
// file keeps) and the "..." button that fills it from a chooser: a folder, or an
// existing file of one kind.
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

class CPathRow : public QWidget {
    Q_OBJECT

public:
    // An empty extension browses for a folder, otherwise for a file of that kind.
    // name prefixes the object names of the edit ("<name>Edit") and the button
    // ("<name>Browse").
    CPathRow(const QString& label, const QString& name, const QString& extension, QWidget* parent);

    QLineEdit* Edit() const { return m_edit; }
    QPushButton* Button() const { return m_button; }
    QLabel* Label() const { return m_label; }
    QString Text() const;
    void SetText(const QString& text);
    // The edit and, when withButton, its button.
    void SetEnabled(bool enabled, bool withButton = true);
    void SetLabelWidth(int pixels);

private:
    void OnBrowse();

    QString m_extension;
    QLabel* m_label;
    QLineEdit* m_edit;
    QPushButton* m_button;
};
