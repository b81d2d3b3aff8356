/*
 * Holds a page's sheet and caption, and runs its one-time set-up.
 */
#include "config/ConfigPage.h"

CConfigPage::CConfigPage(CConfigPropSheet* sheet, const QString& caption) : m_sheet(sheet), m_caption(caption) {}

void CConfigPage::EnsureSetUp() {
    if (m_setUp) return;
    m_setUp = true;
    OnInitDialog();
}
