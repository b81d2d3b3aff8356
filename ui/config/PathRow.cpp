/*
 * A labelled path edit with a browse button beside it. The button's click runs OnBrowse, which
 * writes the chosen path into the edit, so Text() returns either what was typed or what was
 * chosen.
 */
#include "config/PathRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "config/ConfigText.h"
#include "config/FolderPicker.h"

CPathRow::CPathRow(const QString& label, const QString& name, const QString& extension, QWidget* parent)
    : QWidget(parent), m_extension(extension) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(label, this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(name + QStringLiteral("Edit"));
    ui::LimitHubBytes(m_edit, ui::kMaxFolderBytes);
    // The buddy ties the label to the edit, so a mnemonic in the label text would focus the edit.
    m_label->setBuddy(m_edit);
    m_button = new QPushButton(QStringLiteral("..."), this);
    m_button->setObjectName(name + QStringLiteral("Browse"));
    m_button->setFixedWidth(32);
    layout->addWidget(m_label);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &CPathRow::OnBrowse);
}

QString CPathRow::Text() const { return m_edit->text(); }

void CPathRow::SetText(const QString& text) { m_edit->setText(text); }

void CPathRow::SetEnabled(bool enabled, bool withButton) {
    m_edit->setEnabled(enabled);
    if (withButton) m_button->setEnabled(enabled);
}

void CPathRow::SetLabelWidth(int pixels) { m_label->setFixedWidth(pixels); }

void CPathRow::OnBrowse() {
    // The folder chooser starts from the current text; the file chooser gets only the extension.
    const QString chosen = m_extension.isEmpty() ? ui::ChooseFolder(window(), m_edit->text())
                                                 : ui::ChooseExistingFile(window(), m_extension);
    // An empty result leaves the edit's text as it was.
    if (!chosen.isEmpty()) m_edit->setText(chosen);
}
